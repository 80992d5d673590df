/*
 * Turns field lists into signed request texts and service replies into plain structs, keeping no
 * state and doing no I/O. BuildDsRequest signs the fields together with the key, then sends the
 * signature in the key's stead. A reply is read in two steps: ReadDsEnvelope yields the enciphered
 * data, which the caller deciphers and hands to ReadDsPayload. Text that is not a JSON object
 * leaves `read` false instead of throwing.
 */
#include "payment/terminals/DsService.h"

#include "Public/Ciphers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace payment {
namespace {

using nlohmann::json;

// Inserts NAME=value before the first field that sorts after NAME.
std::vector<TDsField> WithField(std::vector<TDsField> fields, const QString& name,
                                const QString& value) {
  // The signature depends on this order. With fields A and Z, MCKEY lands between them; when no
  // name is greater, it goes last.
  const auto at = std::find_if(fields.begin(), fields.end(),
                               [&](const TDsField& f) { return f.first > name; });
  fields.insert(at, {name, value});
  return fields;
}

QString Joined(const std::vector<TDsField>& fields, QStringView separator) {
  QString out;
  for (const auto& [name, value] : fields) {
    if (!out.isEmpty()) out += separator;
    out += name + u'=' + value;
  }
  return out;
}

std::optional<json> ParseObject(const QByteArray& utf8) {
  json j = json::parse(utf8.begin(), utf8.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

QString Text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// A whole number as JSON number or as decimal text.
std::optional<int> WholeNumber(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto v = value.get<uint64_t>();
      // Checked before the cast, which would otherwise change the value: 3000000000 gives nothing,
      // so ReadDsPayload reports -1.
      if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
      return static_cast<int>(v);
    }
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
      return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.is_string()) {
    bool ok = false;
    const int v = QString::fromStdString(value.get<std::string>()).toInt(&ok);
    if (ok) return v;
  }
  return std::nullopt;
}

}  // namespace

QString DsMac(const QString& text) { return MD5Hex(text, true); }

TDsRequestText BuildDsRequest(const std::vector<TDsField>& fields, const QString& merchantKey) {
  TDsRequestText out;
  // WithField works on a copy, so the key enters macSource but not the text that is sent.
  out.macSource = Joined(WithField(fields, QStringLiteral("MCKEY"), merchantKey), u"");
  out.mac = DsMac(out.macSource);
  out.text = Joined(WithField(fields, QStringLiteral("MAC"), out.mac), u"&");
  return out;
}

TDsEnvelope ReadDsEnvelope(const QString& reply) {
  TDsEnvelope out;
  // A shorter reply has no room for the two wrapper characters. They are dropped unseen: ({})
  // becomes {}.
  if (reply.size() < 2) return out;
  const auto object = ParseObject(reply.mid(1, reply.size() - 2).toUtf8());
  if (!object) return out;
  out.read = true;
  const auto success = object->find("IS_SUCCESS");
  // Only the string "T" counts; a JSON true leaves success false.
  out.success = success != object->end() && success->is_string() && success->get<std::string>() == "T";
  out.msg = Text(*object, "MSG");
  if (const auto data = object->find("DATA"); data != object->end() && data->is_string()) {
    out.data = QString::fromStdString(data->get<std::string>());
  }
  return out;
}

TDsPayload ReadDsPayload(const QByteArray& plain) {
  TDsPayload out;
  const auto object = ParseObject(plain);
  if (!object) return out;
  out.read = true;
  if (const auto status = object->find("status"); status != object->end()) {
    out.status = WholeNumber(*status).value_or(-1);
  }
  out.message = Text(*object, "message");
  out.item = Text(*object, "item");
  return out;
}

}  // namespace payment
