// Role tables over arbitrary bytes: the platform's reply, and the role file
// it leaves, which is read back; discounts of what loaded.
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "payment/vexa/Roles.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir home;
  TFilePath::SetAppPath(home.path());
  SetDebugSink({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  vexa::TRoles roles;
  if (!roles.LoadFromJson(text)) return 0;
  vexa::TRoles again;
  if (!again.LoadFromFile() || again.Items() != roles.Items()) __builtin_trap();
  for (const auto& item : roles.Items()) {
    Money out;
    for (int64_t cents : {int64_t{1}, int64_t{1234}, int64_t{-50}, int64_t{99999999}}) {
      roles.CalcDiscount(item.RoleCode, Money::FromCents(cents), out);
    }
  }
  return 0;
}
