// The overlay drawing over arbitrary documents, on a picture of 64 x 48
// (smaller than one label): whatever the document holds, the routine answers,
// the picture keeps its size and no label it draws starts off the picture.
#include "checkout/display/DrawLineAndText.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The drawing measures and draws text, which needs the GUI application.
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                         static_cast<qsizetype>(size));
  QImage picture(64, 48, QImage::Format_RGB888);
  picture.fill(Qt::gray);
  DrawDishLabels(text, picture);
  if (picture.size() != QSize(64, 48)) std::abort();
  if (const auto entries = ParseOverlayDocument(text)) {
    for (const TLabelRecord& r : LayoutDishLabels(*entries, picture.size(), MeasureLabelText)) {
      if (r.onPicture && (r.left < 0 || r.top < 0)) std::abort();
    }
  }
  return 0;
}
