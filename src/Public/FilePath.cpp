/*
 * Works out the program folder on first use and keeps it in one string guarded by a mutex, from
 * which the other paths are built. Both are function-local statics, so they exist even when a path
 * is asked for during static initialisation.
 */
#include "Public/FilePath.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex& PathLock() {
  static std::mutex lock;
  return lock;
}

QString& Override() {
  static QString path;
  return path;
}

QString WithSlash(QString folder) {
  // A relative folder is resolved against the current directory now, so later directory changes do
  // not move it.
  folder = QDir::cleanPath(QDir(folder).absolutePath());
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString DefaultAppPath() {
  const QByteArray home = qgetenv("VELMORA_HOME");
  if (!home.isEmpty()) return WithSlash(QString::fromLocal8Bit(home));
  // The executable's own folder; /proc/self/exe works before any
  // QCoreApplication exists.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  return WithSlash(QFileInfo(exe.symLinkTarget()).absolutePath());
}

}  // namespace

QString TFilePath::AppPath() {
  std::lock_guard guard(PathLock());
  QString& path = Override();
  // Runs with the lock held, so DefaultAppPath must not call AppPath.
  if (path.isEmpty()) path = DefaultAppPath();
  return path;
}

void TFilePath::SetAppPath(const QString& folder) {
  std::lock_guard guard(PathLock());
  // Clearing the string makes the next AppPath read VELMORA_HOME again.
  Override() = folder.isEmpty() ? QString() : WithSlash(folder);
}

QString TFilePath::ConsDataFile() {
  return DataPath() + QStringLiteral("ConsData") + QDate::currentDate().toString(u"yyyyMMdd") +
         QStringLiteral(".ocd");
}
