/*
 * Loads a picture file, shrinking large ones while decoding, and reports each undecodable file
 * once.
 */
#include "checkout/display/DisplayPictures.h"

#include "Public/LogUtils.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <mutex>

namespace {

void LogOnce(const QString& file, const QString& error) {
  static std::mutex lock;
  static QSet<QString> logged;
  {
    // Held only for the set lookup, so the log is written outside the lock.
    std::lock_guard guard(lock);
    if (logged.contains(file)) return;
    logged.insert(file);
  }
  WriteLog(LOG_WARN, QStringLiteral("客显 - 图片无法读取 [%1] %2").arg(file, error));
}

}  // namespace

QImage LoadDisplayPicture(const QString& file, QSize fitInto) {
  if (!QFileInfo(file).isFile()) return {};
  QImageReader reader(file);
  const QSize size = reader.size();
  if (fitInto.isValid() && size.isValid() &&
      (size.width() > fitInto.width() || size.height() > fitInto.height())) {
    // Scales to exactly fitInto without keeping the proportions; one side being too large is
    // enough.
    reader.setScaledSize(fitInto);
  }
  QImage image = reader.read();
  if (image.isNull()) LogOnce(file, reader.errorString());
  return image;
}
