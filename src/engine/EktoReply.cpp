/*
 * Reads members out of the engine's JSON leniently: a missing key or an unsuitable type yields a
 * default. ReadEnvelope parses the reply without exceptions and takes code and message from its
 * head through Int and Text; the document stays in the envelope, so the body can be read later
 * with the same helpers.
 */
#include "engine/EktoReply.h"

#include <limits>
#include <string>

namespace ekto_reply {

QString Text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  // Other types become their JSON text: 5 gives "5", true gives "true".
  return QString::fromStdString(it->dump());
}

int32_t Int(const json& object, const char* key, int32_t fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  int64_t value = 0;
  if (it->is_number_integer()) {
    value = it->get<int64_t>();
  } else if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return fallback;
    value = static_cast<int64_t>(u);
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // Checked before the cast, which is undefined for a double out of range; the fraction is then
    // dropped, so 12.7 gives 12.
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
      return fallback;
    }
    value = static_cast<int64_t>(d);
  } else if (it->is_string()) {
    bool ok = false;
    // Text must be a whole number: " 12 " gives 12, "12.5" the fallback.
    const int parsed = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
    return ok ? parsed : fallback;
  } else {
    return fallback;
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return fallback;
  }
  return static_cast<int32_t>(value);
}

bool Flag(const json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) {
    const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    // As text only these two count, so "2" is false although the number 2 is true.
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
  }
  return false;
}

// The pointer leads into the object and is valid only while that object lives unchanged.
const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<Envelope> ReadEnvelope(const QString& reply) {
  Envelope e;
  e.doc = json::parse(reply.toStdString(), nullptr, false);
  if (e.doc.is_discarded() || !e.doc.is_object() || !e.doc.contains("head")) return std::nullopt;
  const json& head = e.doc["head"];
  // A head without a readable code still gives an envelope, with -9999.
  e.code = Int(head, "code", -9999);
  e.msg = Text(head, "msg");
  return e;
}

}  // namespace ekto_reply
