#pragma once
// One blocking HTTP(S) request over libcurl, with exactly the body and
// headers given. TLS certificates and host names are always verified (the
// system store, or the CA file named); no option turns that off. Proxies from
// the environment are ignored. Replies over a size cap are refused.

#include <QByteArray>
#include <QString>

#include <stop_token>
#include <utility>
#include <vector>

namespace platform {

struct THttpRequest {
  // "GET" or "POST".
  QByteArray method = "POST";
  QByteArray url;
  // Sent as given ("Name: value" pairs); curl adds Host, and Accept and
  // Content-Type only when they are not given. "Expect: 100-continue" is
  // never sent.
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  int connectTimeoutMs = 5000;
  // The longest the peer may stay silent once connected.
  int readTimeoutMs = 5000;
  bool followRedirects = false;
  bool http10 = false;
  // A CA file for peers with a certificate of the site's own CA; empty: the
  // system's store.
  QString caFile;
  qsizetype maxReplyBytes = 1 << 20;
};

struct THttpReply {
  // A whole HTTP answer arrived (any status).
  bool ok = false;
  long status = 0;
  QByteArray body;
  // Why no answer arrived: refused, timed out, certificate, too long,
  // cancelled.
  QString error;
  bool timedOut = false;
  bool cancelled = false;
};

// A stop request aborts the transfer at once (error "cancelled").
THttpReply HttpRequest(const THttpRequest& request, std::stop_token stop = {});

}  // namespace platform
