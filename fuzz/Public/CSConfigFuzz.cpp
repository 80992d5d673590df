// The card configuration over arbitrary files: only 683 bytes load; what
// loads reads its key and sector and comes back whole from a save.
#include "Public/CSConfig.h"

#include "FuzzFiles.h"
#include "QuietLogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs();
  static const QString file = fuzz::Folder() + QStringLiteral("Para/CSConfig.occ");
  static const QString copy = fuzz::Folder() + QStringLiteral("Para/copy.occ");
  fuzz::WriteFile(
      file, QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  TCSConfig config;
  const bool loaded = config.Load(file);
  fuzz::Require(loaded == (size == TCSConfig::kSize));
  if (!loaded) return 0;
  fuzz::Require(config.CardKeyText().size() <= TCSConfig::kCardKeyMax);
  (void)config.Sector();
  config.SetCardKeyText(config.CardKeyText());
  fuzz::Require(config.Save(copy, true));
  TCSConfig again;
  fuzz::Require(again.Load(copy) && again.Snapshot() == config.Snapshot());
  return 0;
}
