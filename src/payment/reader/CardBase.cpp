/*
 * Gives card readers their shared parts: messages stamped with the reader's clock, the log file's
 * place in the program folder, and defaults for LoadConfig and ReadCard that answer false until a
 * derived reader overrides them.
 */
#include "payment/reader/CardBase.h"

#include "Public/FilePath.h"

namespace payment {

TCardBase::TCardBase(int port) : FComPort(port), FMessages(LogFileName()) {}

TCardBase::~TCardBase() = default;

QString TCardBase::LogFileName() { return TFilePath::AppPath() + QStringLiteral("TOVKReaderLog.txt"); }

void TCardBase::AddMsg(const QString& text, int level) {
  FMessages.Add(Now().toString(QStringLiteral("yyyyMMdd.hhmmss")), text);
  if (level == 2) FLastMessage = text;
}

bool TCardBase::LoadConfig() {
  FConfigFile = TFilePath::AppPath() + QStringLiteral("Config.wtc");
  return false;
}

bool TCardBase::ReadCard(bool) {
  FCardNo.clear();
  FPhysicalNo.clear();
  FBalance = Money();
  FName.clear();
  return false;
}

}  // namespace payment
