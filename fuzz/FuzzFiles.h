#pragma once
// What the fuzz targets over files share: a throw-away program folder for
// the whole run, and writing an input into a file there.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

// The folder, made at the first call and removed when the run ends.
inline const QString& Folder() {
  static QTemporaryDir dir;
  static const QString path = [] {
    if (!dir.isValid()) std::abort();
    return dir.path() + u'/';
  }();
  return path;
}

inline void WriteFile(const QString& path, QByteArrayView bytes) {
  QDir().mkpath(path.left(path.lastIndexOf(u'/')));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(bytes.data(), bytes.size());
}

// An outcome the code promises, checked on every input; a broken promise
// is reported as a crash.
inline void Require(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace fuzz
