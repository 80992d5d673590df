#pragma once
// The DS face-pay service's request and reply texts, apart from the
// transport and the cipher. A request is a list of NAME=value fields signed
// with the merchant key: the signature source carries "MCKEY=<key>" and the
// request itself "MAC=<signature>", each in its alphabetical place. A reply
// is a JSON object wrapped in one character on each side whose "DATA" member
// holds the enciphered payload.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace payment {

// NAME, value.
using TDsField = std::pair<QString, QString>;

struct TDsRequestText {
  QString macSource;  // NAME=value pairs with MCKEY, joined without separator
  QString mac;        // MD5 of macSource, 32 upper-case hex digits
  QString text;       // NAME=value pairs with MAC, joined with '&'
};

// The fields are given in the service's order (which is alphabetical);
// MCKEY and MAC go before the first field whose name sorts after theirs.
TDsRequestText BuildDsRequest(const std::vector<TDsField>& fields, const QString& merchantKey);

// MD5 of the text (its code page 936 bytes) as 32 upper-case hex digits.
QString DsMac(const QString& text);

// The outer layer of a reply.
struct TDsEnvelope {
  bool read = false;     // a JSON object once the wrapper is dropped
  bool success = false;  // "IS_SUCCESS" is "T"
  QString msg;           // "MSG"
  std::optional<QString> data;  // "DATA", when it is text
};
TDsEnvelope ReadDsEnvelope(const QString& reply);

// The deciphered payload.
struct TDsPayload {
  bool read = false;  // a JSON object
  int status = -1;    // "status"; -1 when missing or not a whole number
  QString message;    // "message"
  QString item;       // "item" (the operate key of getOperatekey)
};
TDsPayload ReadDsPayload(const QByteArray& plain);

}  // namespace payment
