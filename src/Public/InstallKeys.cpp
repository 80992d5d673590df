/*
 * Holds the current key set as an immutable object behind a shared pointer. Loading or setting
 * builds a new set and swaps the pointer under a mutex; readers copy the pointer under the same
 * mutex and look up names after releasing it. The first lookup loads the default file unless keys
 * were set before.
 */
#include "Public/InstallKeys.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "platform/ProfileIni.h"

#include <QFile>

#include <sys/stat.h>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::mutex& KeysLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const TInstallKeys>& CurrentKeys() {
  static std::shared_ptr<const TInstallKeys> keys = std::make_shared<const TInstallKeys>();
  return keys;
}

// Set once keys were loaded or given; a first use before that loads the file.
std::atomic<bool> gKeysSet{false};

std::shared_ptr<const TInstallKeys> Snapshot() {
  // The mutex is taken only after the load, because SetInstallKeys locks it too and std::mutex is
  // not recursive.
  static std::once_flag firstUse;
  std::call_once(firstUse, [] {
    if (!gKeysSet.load()) LoadInstallKeys();
  });
  std::lock_guard guard(KeysLock());
  return CurrentKeys();
}

// Only names listed here are read from the file; a key constant left out would be reported
// missing.
const QStringView kAllKeys[] = {kKeyScrambleDefault,   kKeyScrambleFallback, kKeyCardPassPhrase,
                                kKeyCardDefaultSector, kKeyTagCipher,        kKeyDSMerchant,
                                kKeyDSCipher,          kKeyDSCipherIV};

}  // namespace

std::optional<QString> TInstallKeys::Value(QStringView name) const {
  const auto it = values_.find(name.toString().toLower());
  if (it == values_.end() || it->second.isEmpty()) return std::nullopt;
  return it->second;
}

void TInstallKeys::Set(QStringView name, const QString& value) {
  values_[name.toString().toLower()] = value;
}

QString InstallKeysFile() { return TFilePath::ParaPath() + QStringLiteral("keys.ini"); }

bool LoadInstallKeys(const QString& file) {
  TInstallKeys keys;
  const auto doc = platform::ProfileIni::Load(file);
  if (!doc) {
    WriteLog(LOG_ERROR, QStringLiteral(" LoadInstallKeys: %1 is missing or unreadable; every "
                                       "installation key is missing")
                            .arg(file));
    // A failed load replaces keys set earlier with an empty set and counts as set, so a later
    // lookup does not retry the file.
    SetInstallKeys(keys);
    return false;
  }
  // Any group or other bit triggers the warning: 0640 & 077 is 040, while 0600 gives 0.
  struct stat st {};
  if (::stat(QFile::encodeName(file).constData(), &st) == 0 && (st.st_mode & 077) != 0) {
    WriteLog(LOG_WARN, QStringLiteral(" LoadInstallKeys: %1 can be read by other users; it "
                                      "should be owner-only (chmod 600)")
                           .arg(file));
  }
  for (QStringView name : kAllKeys) {
    keys.Set(name, doc->ReadString(u"Keys", name));
  }
  SetInstallKeys(keys);
  return true;
}

void SetInstallKeys(const TInstallKeys& keys) {
  // A reader still holding the previous set keeps it alive until its lookup ends.
  auto next = std::make_shared<const TInstallKeys>(keys);
  std::lock_guard guard(KeysLock());
  CurrentKeys() = std::move(next);
  gKeysSet.store(true);
}

std::optional<QString> InstallKey(QStringView name, QStringView user) {
  auto value = Snapshot()->Value(name);
  if (!value) {
    WriteLog(
        LOG_ERROR,
        QStringLiteral(" %1: the installation key %2 is missing (Para/keys.ini)").arg(user, name));
  }
  return value;
}
