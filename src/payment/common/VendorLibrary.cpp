/*
 * Finds, loads and releases a device library, and turns a serial port setting into a port number.
 * Load first drops what was loaded before, even if the new load then fails. It works on local
 * objects and hands them to the members only when the file and all its functions are there, so
 * Loaded() means a complete table. Pointers taken from Function() are dead after Unload, the next
 * Load or destruction.
 */
#include "payment/common/VendorLibrary.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

namespace payment {

TVendorLibrary::TVendorLibrary() = default;

TVendorLibrary::~TVendorLibrary() { Unload(); }

QString TVendorLibrary::ResolvePath(const QString& setting) {
  const QString trimmed = setting.trimmed();
  if (trimmed.isEmpty()) return {};
  if (QDir::isAbsolutePath(trimmed)) return QDir::cleanPath(trimmed);
  return QDir::cleanPath(TFilePath::AppPath() + trimmed);
}

bool TVendorLibrary::Load(const QString& setting, const std::vector<std::string>& functions) {
  Unload();
  FFile = ResolvePath(setting);
  if (FFile.isEmpty()) {
    FError = QStringLiteral("no library file is set");
    return false;
  }
  if (!QFileInfo(FFile).isFile()) {
    FError = QStringLiteral("library file %1 not found").arg(FFile);
    return false;
  }
  auto lib = std::make_unique<QLibrary>(FFile);
  if (!lib->load()) {
    FError = QStringLiteral("library %1 cannot be loaded: %2").arg(FFile, lib->errorString());
    return false;
  }
  QStringList missing;
  std::map<std::string, void (*)()> resolved;
  for (const auto& name : functions) {
    auto fn = lib->resolve(name.c_str());
    if (fn == nullptr) {
      missing << QString::fromStdString(name);
    } else {
      resolved[name] = fn;
    }
  }
  if (!missing.isEmpty()) {
    FError = QStringLiteral("library %1 lacks %2").arg(FFile, missing.join(QStringLiteral(", ")));
    // QLibrary's destructor does not unload the file, so it is done by hand here.
    lib->unload();
    return false;
  }
  FLib = std::move(lib);
  FFunctions = std::move(resolved);
  FLoaded = true;
  FError.clear();
  return true;
}

void TVendorLibrary::Unload() {
  // The table goes first, as its pointers lead into the library about to be unloaded. FFile and
  // FError stay readable.
  FFunctions.clear();
  FLoaded = false;
  if (FLib) {
    FLib->unload();
    FLib.reset();
  }
}

int SerialPortNumber(const QString& setting) {
  const QString text = setting.trimmed();
  static const QRegularExpression com(QStringLiteral("^COM(\\d{1,5})$"),
                                      QRegularExpression::CaseInsensitiveOption);
  // The \D before the group makes it take the whole trailing number: /dev/ttyS12 gives 12 and so
  // port 13, where the greedy .* would otherwise leave just the 2.
  static const QRegularExpression path(QStringLiteral("^/.*\\D(\\d{1,5})$"));
  if (auto m = com.match(text); m.hasMatch()) return m.captured(1).toInt();
  if (auto m = path.match(text); m.hasMatch()) return m.captured(1).toInt() + 1;
  WriteLog(4, QStringLiteral("serial port setting \"%1\" is neither COMn nor a device path; port 3 is used")
                  .arg(text));
  return 3;
}

}  // namespace payment
