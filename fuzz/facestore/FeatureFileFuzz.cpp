// A feature file over arbitrary bytes (everything in it came from the
// platform): it is a person or nothing, a person's cid can name a file and
// its feature is 1032 bytes or none; and a person written out again as a
// file reads back to the same person.
#include "payment/facestore/FeatureFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace payment::facestore;

namespace {

bool Same(const TFaceFeatureItem& a, const TFaceFeatureItem& b) {
  return a.cid == b.cid && a.certNo == b.certNo && a.icCode == b.icCode && a.name == b.name &&
         a.mobile == b.mobile && a.custType == b.custType;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  TFaceFeatureItem item;
  QString note;
  if (!ParseFeatureFile(bytes, true, item, note)) {
    if (note.isEmpty()) std::abort();
    return 0;
  }
  if (!IsSafeCid(item.cid) || (item.FeatureSize() != 0 && item.FeatureSize() != kFeatureSize) ||
      (item.Feature() == nullptr) != (item.FeatureSize() == 0)) {
    std::abort();
  }
  const nlohmann::ordered_json element = {{"cid", item.cid.toStdString()},
                                          {"certNo", item.certNo.toStdString()},
                                          {"icCode", item.icCode.toStdString()},
                                          {"name", item.name.toStdString()},
                                          {"mobile", item.mobile.toStdString()},
                                          {"custType", item.custType}};
  // Escapes may make the text larger than a file may be; then it is not
  // written at all.
  const QByteArray text = FeatureFileText(element);
  TFaceFeatureItem again;
  if (text.size() <= kMaxFeatureFileSize &&
      (!ParseFeatureFile(text, true, again, note) || !Same(item, again))) {
    std::abort();
  }
  return 0;
}
