#pragma once
// INI files with the rules of the Windows profile functions, which the
// settings and the language files were written for: section and key names
// without regard to case, values trimmed (and freed of one pair of enclosing
// quotes), the first of duplicate keys or sections wins, comments, unknown
// lines and their order survive a write, CRLF line ends, code page 936.
// A write changes only the lines it writes: every other line goes back byte
// for byte as it was read, with its own line end, also where its bytes are
// not code page 936 (a comment in UTF-8).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class ProfileDoc {
 public:
  static ProfileDoc FromBytes(QByteArrayView gbk);
  QByteArray ToBytes() const;

  std::optional<QString> Value(QStringView section, QStringView key) const;
  // False, and nothing changed, when the section, key or value holds a CR or
  // LF: no value can add a line to the file.
  bool SetValue(QStringView section, QStringView key, QStringView value);
  bool HasSection(QStringView section) const;
  // Every key of the section with its value as Value reads it, in one walk
  // over the file; the keys in lower case.
  QHash<QString, QString> SectionValues(QStringView section) const;

  // Typed reads with the conversions of the profile-file readers the
  // settings rely on: a missing key or a value that does not parse gives the
  // default.
  QString ReadString(QStringView section, QStringView key, const QString& def = {}) const;
  int ReadInteger(QStringView section, QStringView key, int def) const;
  bool ReadBool(QStringView section, QStringView key, bool def) const;
  double ReadFloat(QStringView section, QStringView key, double def) const;

  // Each as SetValue.
  bool WriteString(QStringView section, QStringView key, QStringView value);
  bool WriteInteger(QStringView section, QStringView key, qint64 value);
  bool WriteBool(QStringView section, QStringView key, bool value);
  bool WriteFloat(QStringView section, QStringView key, double value);

  bool operator==(const ProfileDoc&) const = default;

 private:
  // Index of the header line of the first section with that name, or -1.
  qsizetype FindSection(QStringView section) const;
  // Index of the first key line of that name within the section, or -1.
  qsizetype FindKey(qsizetype header, QStringView key) const;
  qsizetype SectionEnd(qsizetype header) const;

  struct Line {
    // Without its line end, decoded.
    QString text;
    // As read, with its line end; empty for a line written here, which goes
    // out as code page 936 with CRLF.
    QByteArray bytes;
    bool operator==(const Line&) const = default;
  };
  void Replace(qsizetype at, QString text);
  void Insert(qsizetype at, QString text);

  std::vector<Line> lines_;
};

// Text to number conversions of the profile readers, shared with callers that
// parse such values themselves.
std::optional<int> ParseProfileInteger(QStringView text);
std::optional<double> ParseProfileFloat(QStringView text);
QString FormatProfileFloat(double value);

namespace ProfileIni {

// Every write of a profile file in this process holds this lock, so two
// threads writing different keys of one file both survive.
std::recursive_mutex& WriteLock();

// The file's content, or nothing when it does not exist or cannot be read.
std::optional<ProfileDoc> Load(const QString& path);

// Reads the file (empty when missing), applies `change` and replaces the file
// atomically, all under WriteLock. False when the file could not be written.
bool Update(const QString& path, const std::function<void(ProfileDoc&)>& change);

QString ReadString(const QString& path, QStringView section, QStringView key,
                   const QString& def = {});
// False when the file could not be written or the value was refused (a CR
// or LF in it); a refused value leaves the file untouched.
bool WriteString(const QString& path, QStringView section, QStringView key, QStringView value);

}  // namespace ProfileIni

}  // namespace platform
