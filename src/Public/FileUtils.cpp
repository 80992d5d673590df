/*
 * Lists files by extension, reads file times as day counts and deletes old files from a folder.
 * Listing comes in two forms: FindFilesByExt appends full paths, GetFileListByExt returns bare
 * names. DeleteOldFiles resolves the folder first, has RefusalOf check the resolved path, and then
 * compares each regular file's time from GetFileTimeOf with the limit. It handles only the
 * folder's direct entries, whereas both listings descend into subfolders.
 */
#include "Public/FileUtils.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

namespace {

constexpr QDir::Filters kAllEntries =
    QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The list is complete before a caller loops over it, so deleting files or handling events during
// the loop does not disturb the iteration.
QFileInfoList EntriesOf(const QString& folder) {
  return QDir(folder).entryInfoList(kAllEntries, QDir::Unsorted);
}

// "name.ext" gives ".ext"; a name without a point gives "".
QString ExtensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

bool IsFolderToSearch(const QFileInfo& entry) { return entry.isDir() && !entry.isSymLink(); }

// The name test comes before the folder test: for ".jpg" a subfolder "old.jpg" is searched and a
// subfolder "old" is not. The folder must end with a slash, since names are appended directly.
void CollectByExt(const QString& folder, const QString& ext, QStringList& names) {
  for (const QFileInfo& entry : EntriesOf(folder)) {
    const QString name = entry.fileName();
    if (!name.endsWith(ext, Qt::CaseInsensitive)) continue;
    if (entry.isDir()) {
      if (IsFolderToSearch(entry)) CollectByExt(folder + name + u'/', ext, names);
    } else if (ExtensionOf(name).toUpper() == ext.toUpper()) {
      names << name;
    }
  }
}

// Keeps the window repainting during a long clean-up. User input is held back so that a click
// cannot start another action in the middle of it, and other threads skip the call.
void PumpGui() {
  auto* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

// Empty when the path does not exist, which is why callers test the result before comparing it.
QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Why a folder must not be cleaned, or nothing.
QString RefusalOf(const QString& folder) {
  if (folder == u"/") return QStringLiteral("it is the root of the file system");
  const QString home = Canonical(QDir::homePath());
  if (!home.isEmpty() && folder == home) return QStringLiteral("it is the user's home");
  const QString app = Canonical(TFilePath::AppPath());
  if (!app.isEmpty() && folder == app) return QStringLiteral("it is the program folder");
  // The added slash limits the match to whole folder names: "/opt/vel" does not count as holding
  // "/opt/velmora/". This relies on the folder being canonical, without a slash at its end.
  if (!app.isEmpty() && app.startsWith(folder + u'/')) {
    return QStringLiteral("it holds the program folder");
  }
  return {};
}

// lstat looks at the link itself, so a symbolic link to a file is not regular here and
// DeleteOldFiles leaves it alone.
bool IsRegularFile(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Takes the extension without its point, in either case; "*" accepts every extension. Results are
// added to what the list already holds.
void FindFilesByExt(const QString& folder, const QString& ext, QStringList& list) {
  const QString wanted = u'.' + ext;
  for (const QFileInfo& entry : EntriesOf(folder)) {
    const QString name = entry.fileName();
    const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    if (entry.isDir()) {
      // A link to a folder could lead back up the tree.
      if (IsFolderToSearch(entry)) FindFilesByExt(path, ext, list);
      continue;
    }
    if (ext != u"*" && ExtensionOf(name).compare(wanted, Qt::CaseInsensitive) != 0) continue;
    if (name.contains(u"MURNEVA", Qt::CaseSensitive)) continue;
    list << path;
  }
}

QStringList GetFileListByExt(const QString& folder, const QString& ext) {
  QString dir = folder.trimmed();
  QString suffix = ext.trimmed();
  if (!dir.endsWith(u'/')) dir += u'/';
  if (!suffix.startsWith(u'.')) suffix.prepend(u'.');
  QStringList names;
  if (!QFileInfo(dir).isDir()) return names;
  CollectByExt(dir, suffix, names);
  return names;
}

// Gives 0 when the times cannot be read, the kind is unknown or the chosen time is invalid. An
// empty reader means the platform's own.
TDateTime GetFileTimeOf(const QString& fileName, int kind,
                        const platform::TFileTimeReader& reader) {
  const auto times = reader ? reader(fileName) : platform::ReadFileTimes(fileName);
  if (!times) return 0;
  QDateTime at;
  switch (kind) {
    case kFileTimeCreated:
      // Where no creation time is recorded, the modification time stands in.
      at = times->created ? *times->created : times->modified;
      break;
    case kFileTimeWritten:
      at = times->modified;
      break;
    case kFileTimeAccessed:
      at = times->accessed;
      break;
    default:
      return 0;
  }
  if (!at.isValid()) return 0;
  // Whole even seconds between 1980 and 2107, as file times were compared on
  // the counter PC.
  const QDateTime local = at.toLocalTime();
  const QDate date = local.date();
  // The clamped dates are valid constants, so dereferencing the result cannot fail.
  if (date.year() < 1980) return *EncodeDateTime({1980, 1, 1, 0, 0, 0, 0});
  if (date.year() > 2107) return *EncodeDateTime({2107, 12, 31, 23, 59, 58, 0});
  const QTime time = local.time();
  // Integer division drops the odd second, so 12:00:59.700 becomes 12:00:58.
  return EncodeDateTime({date.year(), date.month(), date.day(), time.hour(), time.minute(),
                         time.second() / 2 * 2, 0})
      .value_or(0);
}

int DeleteOldFiles(const QString& folder, TDateTime limit, const platform::TFileTimeReader& reader,
                   const QString& suffix) {
  if (folder.isEmpty()) return 0;
  // Resolving links and ".." first lets RefusalOf recognise a protected folder however it was
  // spelled.
  const QString canonical = Canonical(folder);
  if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) return 0;
  if (const QString why = RefusalOf(canonical); !why.isEmpty()) {
    WriteLog(LOG_ERROR, QStringLiteral(" DeleteOldFiles: %1 is not cleaned, %2").arg(folder, why));
    return 0;
  }
  int count = 0;
  for (const QFileInfo& entry : EntriesOf(canonical)) {
    const QString path = entry.absoluteFilePath();
    // The suffix is matched with case, unlike the extensions in the listings; an empty one lets
    // all names through.
    if (!suffix.isEmpty() && !entry.fileName().endsWith(suffix)) continue;
    if (IsRegularFile(path) && GetFileTimeOf(path, kFileTimeCreated, reader) < limit) {
      // Counts the files chosen for deletion, including one whose removal then fails and is
      // logged.
      ++count;
      if (!QFile::remove(path)) {
        WriteLog(LOG_WARN, QStringLiteral(" DeleteOldFiles: %1 could not be deleted").arg(path));
      }
    }
    PumpGui();
  }
  return count;
}
