// The engine's replies: the envelope and every member the operations read,
// over arbitrary text.
#include "engine/EktoReply.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace ekto_reply;

// The values read are dropped, as the run only looks for crashes. Text that yields no envelope, or
// an envelope without a body, ends the input early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto e = ReadEnvelope(reply);
  if (!e) return 0;
  const json* b = e->Body();
  if (b == nullptr) return 0;
  for (const char* key : {"machine_uuid", "result", "ws_addr", "frame_channel", "shm_name"}) {
    (void)Text(*b, key);
  }
  // The last argument, 0, is the fallback handed to Int.
  for (const char* key :
       {"frame_width", "frame_width_byte_size", "frame_width_byte_offset", "frame_height",
        "frame_height_byte_size", "frame_height_byte_offset", "frame_offset",
        "frame_pixel_byte_size", "shm_byte_size", "imgs_update_number"}) {
    (void)Int(*b, key, 0);
  }
  (void)Flag(*b, "detect_serivce_enable");
  if (const json* region = Member(*b, "region")) {
    for (const char* key : {"x", "y", "w", "h"}) (void)Int(*region, key, 0);
  }
  // The null test must come before is_array, which would otherwise be called through a null
  // pointer.
  if (const json* results = Member(*b, "results"); results && results->is_array()) {
    for (const json& item : *results) (void)Text(item, "resource_id");
  }
  // The same member was read as text above; here it is taken as an object holding base64 data, so
  // both readers meet whichever type arrives.
  if (const json* result = Member(*b, "result")) {
    (void)QByteArray::fromBase64Encoding(Text(*result, "data").toLatin1(),
                                         QByteArray::AbortOnBase64DecodingErrors);
  }
  return 0;
}
