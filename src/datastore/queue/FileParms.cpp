/*
 * Opens and owns the queue files of a run and clears out old archives. OpenRecordQueues builds a
 * TFileParms with the archive and pending queues, turning a failed open into a log line and a null
 * result; the dead-letter queue is left for a later OpenBadFile.
 */
#include "datastore/queue/FileParms.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

TFileParms::~TFileParms() = default;

bool TFileParms::OpenDateFile(const QString& mutexPrefix, const QString& fileName) {
  // Freed before the new queue is built: TMidData holds an exclusive lock on its file, so
  // reopening the same file while the old object lives would fail.
  FDateFile.reset();
  TQueueOptions sparse;
  sparse.sparse = true;
  FDateFile =
      std::make_unique<TMidData>(mutexPrefix + QStringLiteral("dateFile"), fileName, sparse);
  return true;
}

bool TFileParms::OpenTmpFile(const QString& mutexPrefix, const QString& fileName) {
  FTmpFile.reset();
  FTmpFile = std::make_unique<TMidData>(mutexPrefix + QStringLiteral("tmpFile"), fileName);
  return true;
}

bool TFileParms::OpenBadFile(const QString& mutexPrefix, const QString& fileName) {
  FBadFile.reset();
  FBadFile = std::make_unique<TMidData>(mutexPrefix + QStringLiteral("badFile"), fileName);
  return true;
}

bool TFileParms::Working() const { return FTmpFile && FTmpFile->Working(); }

QString ConsBadFileName() { return TFilePath::DataPath() + QStringLiteral("ConsBad.ocd"); }

std::unique_ptr<TFileParms> OpenRecordQueues() {
  const QString prefix = QStringLiteral("cons");
  auto parms = std::make_unique<TFileParms>();
  try {
    QDir().mkpath(TFilePath::DataPath());
    parms->OpenDateFile(prefix, TFilePath::ConsDataFile());
    parms->OpenTmpFile(prefix, TFilePath::ConsTmpFile());
  } catch (const EMIdData& e) {
    // When the pending queue fails, the return also destroys parms and so closes the archive queue
    // already opened.
    WriteLog(LOG_ERROR, QStringLiteral("记录队列文件打开失败，不能记录交易：") + e.Message());
    return nullptr;
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("记录队列文件打开失败，不能记录交易：") +
                            QString::fromLocal8Bit(e.what()));
    return nullptr;
  }
  return parms;
}

int DeleteOldArchiveQueues(const QString& dataFolder, const QDate& today, int keepDays) {
  if (keepDays <= 0 || !today.isValid()) return 0;
  static const QRegularExpression name(QStringLiteral("^ConsData(\\d{8})\\.ocd$"));
  // The oldest day still kept: with keepDays 1 that is yesterday, and only files from before it
  // go.
  const QDate oldest = today.addDays(-keepDays);
  int deleted = 0;
  const QDir folder(dataFolder);
  for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
    const auto match = name.match(file);
    if (!match.hasMatch()) continue;
    const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
    // Eight digits need not form a date, so a name with month 13 matches the pattern but is left
    // alone.
    if (!day.isValid() || day >= oldest) continue;
    if (QFile::remove(folder.filePath(file))) {
      ++deleted;
      WriteLog(LOG_MSG, QStringLiteral(" 删除过期的存档队列文件：%1").arg(file));
    } else {
      WriteLog(LOG_WARN, QStringLiteral(" 过期的存档队列文件无法删除：%1").arg(file));
    }
  }
  return deleted;
}
