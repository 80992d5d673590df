// The language file as the start-up reads it: the 301 texts of the first
// file in Language/, over arbitrary bytes.
#include "Public/AppRunClass.h"
#include "Public/FilePath.h"

#include "FuzzFiles.h"
#include "QuietLogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs();
  static TAppRunClass* context = [] {
    TFilePath::SetAppPath(fuzz::Folder());
    return new TAppRunClass();
  }();
  fuzz::WriteFile(
      TFilePath::LanguageFile(QStringLiteral("CHS.ini")),
      QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  fuzz::Require(context->LoadLanguage());
  for (int n = -1; n <= 302; ++n) (void)context->GetLagDisplay(n % 3, n);
  fuzz::Require(context->GetLagDisplay(0, 301).isEmpty());
  return 0;
}
