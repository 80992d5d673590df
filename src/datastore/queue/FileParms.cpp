#include "datastore/queue/FileParms.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

#include <QDir>

TFileParms::~TFileParms() = default;

bool TFileParms::OpenDateFile(const QString& mutexPrefix, const QString& fileName) {
  FDateFile.reset();
  FDateFile = std::make_unique<TMidData>(mutexPrefix + QStringLiteral("dateFile"), fileName);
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
    WriteLog(LOG_ERROR, QStringLiteral("记录队列文件打开失败，不能记录交易：") + e.Message());
    return nullptr;
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("记录队列文件打开失败，不能记录交易：") +
                            QString::fromLocal8Bit(e.what()));
    return nullptr;
  }
  return parms;
}
