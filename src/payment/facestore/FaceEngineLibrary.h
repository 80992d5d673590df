#pragma once
// The face engine's library (payment/vendor/FaceEngine.h), loaded from the
// file the setting sFaceEngineLib names, and the picture it is handed. What
// comes back from the library is checked before the program uses it: a box
// off the picture or without area is no face, a feature that is null, empty
// or over 64 KiB is a failed extraction, a null error text is replaced. The
// library keeps its engine for the whole process, so every call into it
// goes through one lock.

#include "payment/common/VendorLibrary.h"
#include "payment/facestore/FaceMatcher.h"
#include "payment/vendor/FaceEngine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QImage;

namespace payment::facestore {

// A camera picture as the engine takes it: a 24-bit BMP file image (file
// header, info header, bottom-up rows padded to four bytes) followed by one
// zero byte.
struct TFaceFrame {
  QByteArray buffer;
  int width = 0;
  int height = 0;

  bool IsNull() const { return buffer.isEmpty(); }
  const uint8_t* Image() const { return reinterpret_cast<const uint8_t*>(buffer.constData()); }
  // The BMP's bytes, without the zero byte.
  int32_t ImageSize() const { return buffer.isEmpty() ? 0 : static_cast<int32_t>(buffer.size() - 1); }
};

// The picture at 24 bits per pixel whatever its format; null for a null
// picture or one too large for the engine's 32-bit size. The resolution
// field is fixed, so the bytes depend on the pixels alone.
TFaceFrame MakeFaceFrame(const QImage& picture);

// Features the engine hands out larger than this are refused.
inline constexpr int32_t kMaxEngineFeatureSize = 64 * 1024;

class TFaceEngineLibrary : public IFeatureCompare {
 public:
  // Null, with one error line in the main log naming the file or the
  // missing functions and the loader's reason, when the library cannot be
  // loaded.
  static std::shared_ptr<TFaceEngineLibrary> Load(const QString& setting);

  bool StartServer(int32_t a, int32_t b, int32_t c, int32_t d);
  bool StopServer();
  // False: an engine error (LastError says which). True with face.Found 0:
  // no face, also when the library's box lies off the picture or has no
  // area. `live`: the face was judged live.
  bool DetectSingleFaces(const TFaceFrame& frame, TFaceRect& face, bool& live);
  // The feature of the face just detected, copied out of the library's
  // buffer. False when the library failed or handed out no usable feature.
  bool FaceFeatureExtract(const TFaceFrame& frame, const TFaceRect& face, QByteArray& feature);
  float Compare(const uint8_t* own, int32_t ownSize, const uint8_t* enrolled,
                int32_t enrolledSize) override;
  // Why the last call failed: the program's own reason when it refused
  // what the library gave, otherwise the library's text.
  QString LastError();

 private:
  TFaceEngineLibrary() = default;

  TVendorLibrary FLib;
  TStartServer FStartServer = nullptr;
  TStopServer FStopServer = nullptr;
  TDetectSingleFaces FDetectSingleFaces = nullptr;
  TFaceFeatureExtract FFaceFeatureExtract = nullptr;
  TFaceFeatureCompare FFaceFeatureCompare = nullptr;
  TGetArcLastErr FGetArcLastErr = nullptr;
  QString FRefused;
};

}  // namespace payment::facestore
