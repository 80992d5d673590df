/*
 * Turns a picture into the BMP bytes the face engine takes and wraps the engine's C functions. A
 * picture goes through MakeFaceFrame and DetectSingleFaces; the box found goes with the same frame
 * to FaceFeatureExtract, and the copied feature can then be given to Compare. Calls into the
 * engine share one process-wide lock. FRefused holds the program's own reason for a failure, which
 * LastError prefers to the library's text, so LastError belongs straight after the failed call.
 */
#include "payment/facestore/FaceEngineLibrary.h"

#include "Public/LogUtils.h"
#include "platform/Gbk.h"

#include <QBuffer>
#include <QImage>

#include <cstring>
#include <limits>
#include <mutex>

namespace payment::facestore {

namespace {

// 96 dpi, as pixels per metre.
constexpr int kDotsPerMeter = 3780;
// An error text is read no further than this, in case it is not terminated.
constexpr size_t kMaxErrorText = 1024;

// One mutex for all TFaceEngineLibrary objects, since a lock per object would let two of them
// enter the same engine at once. It is not recursive: a method holding it must not call another
// that takes it.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

TFaceFrame MakeFaceFrame(const QImage& picture) {
  if (picture.isNull()) return {};
  // Qt's BMP writer gives 24 bits per pixel for every 32-bit format and 8
  // for the indexed and grey ones, so the picture goes through RGB32.
  QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  rgb.setDotsPerMeterX(kDotsPerMeter);
  rgb.setDotsPerMeterY(kDotsPerMeter);
  TFaceFrame frame;
  QBuffer out(&frame.buffer);
  out.open(QIODevice::WriteOnly);
  // The limit is checked before the zero byte is added, so the final size still fits int32_t. A
  // 640 x 480 picture makes 54 + 640 * 3 * 480 = 921654 bytes, which is what ImageSize() reports.
  if (!rgb.save(&out, "BMP") ||
      frame.buffer.size() >= qsizetype{std::numeric_limits<int32_t>::max()}) {
    return {};
  }
  frame.buffer.append('\0');
  frame.width = rgb.width();
  frame.height = rgb.height();
  return frame;
}

std::shared_ptr<TFaceEngineLibrary> TFaceEngineLibrary::Load(const QString& setting) {
  std::shared_ptr<TFaceEngineLibrary> lib(new TFaceEngineLibrary);
  if (!lib->FLib.Load(setting, {"_StartServer", "_StopServer", "_DetectSingleFaces",
                                "_FaceFeatureExtract", "_FaceFeatureCompare", "_GetArcLastErr"})) {
    WriteLog(LOG_ERROR, QStringLiteral(" 人脸引擎: the face engine library (sFaceEngineLib) is not "
                                       "usable: %1")
                            .arg(lib->FLib.Error()));
    return nullptr;
  }
  // FLib.Load succeeds only when each name is resolved, so none of these is null and the methods
  // call them without a check. The cast does not verify the type, so name and type must be paired
  // with care.
  lib->FStartServer = lib->FLib.Function<TStartServer>("_StartServer");
  lib->FStopServer = lib->FLib.Function<TStopServer>("_StopServer");
  lib->FDetectSingleFaces = lib->FLib.Function<TDetectSingleFaces>("_DetectSingleFaces");
  lib->FFaceFeatureExtract = lib->FLib.Function<TFaceFeatureExtract>("_FaceFeatureExtract");
  lib->FFaceFeatureCompare = lib->FLib.Function<TFaceFeatureCompare>("_FaceFeatureCompare");
  lib->FGetArcLastErr = lib->FLib.Function<TGetArcLastErr>("_GetArcLastErr");
  return lib;
}

bool TFaceEngineLibrary::StartServer(int32_t a, int32_t b, int32_t c, int32_t d) {
  std::lock_guard guard(LibraryLock());
  // Cleared so that an earlier refusal cannot hide the library's text for this call.
  FRefused.clear();
  return FStartServer(a, b, c, d) != 0;
}

bool TFaceEngineLibrary::StopServer() {
  std::lock_guard guard(LibraryLock());
  FRefused.clear();
  return FStopServer() != 0;
}

bool TFaceEngineLibrary::DetectSingleFaces(const TFaceFrame& frame, TFaceRect& face, bool& live) {
  // Reset before any return, so a failed call does not leave the previous face behind.
  face = TFaceRect{};
  live = false;
  std::lock_guard guard(LibraryLock());
  FRefused.clear();
  if (frame.IsNull()) {
    FRefused = QStringLiteral("没有图像");
    return false;
  }
  uint8_t liveness = 1;
  if (FDetectSingleFaces(frame.Image(), frame.ImageSize(), &face, &liveness) == 0) return false;
  if (face.Found == 0) return true;
  // A box the program cannot use on this picture counts as no face: it
  // could neither be shown on the mask nor cut out.
  const bool inside = face.Left >= 0 && face.Top >= 0 && face.Right <= frame.width &&
                      face.Bottom <= frame.height && face.Left < face.Right &&
                      face.Top < face.Bottom;
  // Right and Bottom may equal the picture's size: at a width of 640, a box from 600 to 640 is
  // kept and one from 600 to 650 is dropped.
  if (!inside) {
    WriteLog(LOG_DEBUG, QStringLiteral(" 人脸引擎: face box (%1, %2, %3, %4) lies off the %5 x %6 "
                                       "picture or has no area; taken as no face")
                            .arg(face.Left)
                            .arg(face.Top)
                            .arg(face.Right)
                            .arg(face.Bottom)
                            .arg(frame.width)
                            .arg(frame.height));
    face.Found = 0;
    return true;
  }
  live = liveness != 0;
  return true;
}

bool TFaceEngineLibrary::FaceFeatureExtract(const TFaceFrame& frame, const TFaceRect& face,
                                            QByteArray& feature) {
  feature.clear();
  // Held until the copy below is made, since another thread's call could overwrite the library's
  // buffer.
  std::lock_guard guard(LibraryLock());
  FRefused.clear();
  if (frame.IsNull()) {
    FRefused = QStringLiteral("没有图像");
    return false;
  }
  TFaceFeature out{nullptr, 0};
  if (FFaceFeatureExtract(frame.Image(), frame.ImageSize(), &face, &out) == 0) return false;
  if (out.Feature == nullptr || out.FeatureSize <= 0 || out.FeatureSize > kMaxEngineFeatureSize) {
    FRefused = QStringLiteral("人脸特征无效 (%1 字节)").arg(out.Feature ? out.FeatureSize : 0);
    return false;
  }
  // The buffer is the library's and lasts only until its next call.
  feature = QByteArray(reinterpret_cast<const char*>(out.Feature), out.FeatureSize);
  return true;
}

float TFaceEngineLibrary::Compare(const uint8_t* own, int32_t ownSize, const uint8_t* enrolled,
                                  int32_t enrolledSize) {
  const TFaceFeature a{own, ownSize};
  const TFaceFeature b{enrolled, enrolledSize};
  // TFaceMatcher::Match calls Compare with the enrolled store locked, so the order is store lock,
  // then this one; nothing holding this lock may take a store's.
  std::lock_guard guard(LibraryLock());
  return FFaceFeatureCompare(&a, &b);
}

QString TFaceEngineLibrary::LastError() {
  std::lock_guard guard(LibraryLock());
  if (!FRefused.isEmpty()) return FRefused;
  const char* text = FGetArcLastErr();
  if (text == nullptr) return QStringLiteral("人脸引擎未给出错误说明");
  return platform::GbkDecode(QByteArrayView(text, strnlen(text, kMaxErrorText)));
}

}  // namespace payment::facestore
