#pragma once
// The keys of this installation: values that the counter's services and
// stored data depend on but that must not be part of the program. They live
// in one owner-only file, Para/keys.ini (code page 936, profile-file rules),
// read once at start-up:
//
//   [Keys]
//   ScrambleDefaultKey=   text scrambler, default key (14 characters; a
//                         caller without a key uses its first character)
//   ScrambleFallbackKey=  text scrambler, the decoder's fallback key
//                         (30 characters)
//   CardKeyPassPhrase=    pass phrase of the card sector key stored in
//                         Para/CSConfig.occ (30 characters)
//   CardDefaultSectorKey= card sector key used when none is stored
//                         (12 hex digits)
//   TagCipherKey=         RFID tag cipher key (32 hex digits), the one the
//                         tag identifiers in the database were made with
//   DSMerchantKey=        DS face-pay service: merchant key (16 characters)
//   DSCipherKey=          DS face-pay service: cipher key (16 characters)
//   DSCipherIV=           DS face-pay service: initialisation vector
//                         (16 digits)
//
// A routine that needs a key and finds none logs an error that names the
// key (never a value) and gives its failure result.

#include <QString>
#include <QStringView>

#include <map>
#include <optional>

inline constexpr QStringView kKeyScrambleDefault = u"ScrambleDefaultKey";
inline constexpr QStringView kKeyScrambleFallback = u"ScrambleFallbackKey";
inline constexpr QStringView kKeyCardPassPhrase = u"CardKeyPassPhrase";
inline constexpr QStringView kKeyCardDefaultSector = u"CardDefaultSectorKey";
inline constexpr QStringView kKeyTagCipher = u"TagCipherKey";
inline constexpr QStringView kKeyDSMerchant = u"DSMerchantKey";
inline constexpr QStringView kKeyDSCipher = u"DSCipherKey";
inline constexpr QStringView kKeyDSCipherIV = u"DSCipherIV";

class TInstallKeys {
 public:
  // An empty value counts as missing.
  std::optional<QString> Value(QStringView name) const;
  void Set(QStringView name, const QString& value);

 private:
  std::map<QString, QString> values_;  // by lower-case name
};

// Para/keys.ini of the program folder.
QString InstallKeysFile();

// Reads the keys file and makes its keys the installation's keys; the
// start-up calls it, and a key wanted before that loads the file. False, with
// a log line, when the file is missing or unreadable (every key is then
// missing). A file that others than its owner may read is used, with a
// warning.
bool LoadInstallKeys(const QString& file = InstallKeysFile());
// Tests and tools give the keys directly.
void SetInstallKeys(const TInstallKeys& keys);

// The installation's key of that name; nothing, and an error line naming
// the key, when it is missing. `user` names the routine that needed it.
std::optional<QString> InstallKey(QStringView name, QStringView user);
