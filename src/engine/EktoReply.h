#pragma once
// Reading the engine's replies: the envelope {"head":{"code","msg"},"body"}
// every operation gets, and its members as the engine writes them (numbers
// sometimes as text). Anything the engine sends is taken apart here, so a
// reply of any shape gives defaults, never a fault.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace ekto_reply {

using json = nlohmann::json;

// A member as text: strings as they are, numbers and Booleans as written,
// nothing for a missing or null member.
QString Text(const json& object, const char* key);
// A member as a signed 32-bit number; integers given as text are read too.
int32_t Int(const json& object, const char* key, int32_t fallback);
// A member as a flag: true, a non-zero number, "true" or "1".
bool Flag(const json& object, const char* key);
// The member, or nothing when it is missing or null.
const json* Member(const json& object, const char* key);

// The reply envelope. Nothing when the text is not a JSON object with a
// head.
struct Envelope {
  json doc;
  int code = -9999;
  QString msg;
  const json* Body() const { return Member(doc, "body"); }
};

std::optional<Envelope> ReadEnvelope(const QString& reply);

}  // namespace ekto_reply
