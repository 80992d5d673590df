#pragma once
// A vendor's device library, loaded at run time from the file a setting
// names, with the C functions it must export resolved by name. A missing
// file or function leaves the library unloaded with an error text that names
// it; the device path then stays off. Calls into one library are the
// caller's to serialise (one lock per device object).

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLibrary;

namespace payment {

class TVendorLibrary {
 public:
  TVendorLibrary();
  ~TVendorLibrary();
  TVendorLibrary(const TVendorLibrary&) = delete;
  TVendorLibrary& operator=(const TVendorLibrary&) = delete;

  // Loads the file (relative paths are taken from the program folder) and
  // resolves every function. False, with Error() naming the file or the
  // missing functions and the loader's reason, when any is missing; an
  // empty setting counts as missing.
  bool Load(const QString& setting, const std::vector<std::string>& functions);
  void Unload();
  bool Loaded() const { return FLoaded; }
  QString Error() const { return FError; }
  QString FileName() const { return FFile; }

  // The resolved function, cast to its C type; null while not loaded.
  template <class Fn>
  Fn Function(const std::string& name) const {
    auto it = FFunctions.find(name);
    return it == FFunctions.end() ? nullptr : reinterpret_cast<Fn>(it->second);
  }

  // The file a setting names: absolute as given, otherwise in the program
  // folder.
  static QString ResolvePath(const QString& setting);

 private:
  std::unique_ptr<QLibrary> FLib;
  std::map<std::string, void (*)()> FFunctions;
  bool FLoaded = false;
  QString FError;
  QString FFile;
};

// The port number a vendor library takes for a serial port setting: "COMn"
// gives n; a device path (as the settings screen stores it) gives its
// trailing digits + 1 (/dev/ttyS0 is the first port); anything else gives 3,
// with a warning line.
int SerialPortNumber(const QString& setting);

}  // namespace payment
