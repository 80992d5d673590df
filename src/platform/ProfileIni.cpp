/*
 * Reads and edits INI text without disturbing the lines it does not change. ProfileDoc holds the
 * file as lines, each with its decoded text and its original bytes; look-ups scan the text, an
 * edit drops the bytes, and ToBytes encodes only lines without bytes. The typed Read and Write
 * methods go through Value and SetValue. ProfileIni::Update wraps load, change and atomic save in
 * one lock, so that two updates within the process cannot overwrite each other.
 */
#include "platform/ProfileIni.h"

#include "platform/AtomicFile.h"
#include "platform/Gbk.h"

#include <QFile>

#include <cmath>

namespace platform {

namespace {

bool SameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a section header line, or nothing when the line is none.
std::optional<QStringView> HeaderName(QStringView line) {
  const QStringView t = line.trimmed();
  if (!t.startsWith(u'[')) return std::nullopt;
  const qsizetype close = t.indexOf(u']');
  // "[ Main ] x" gives "Main"; without a closing bracket the rest of the line is the name.
  return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

// Both members view the text of the line, so they end with it or with its next change.
struct KeyLine {
  QStringView key;
  QStringView value;
};

std::optional<KeyLine> SplitKeyLine(QStringView line) {
  const QStringView t = line.trimmed();
  if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'[')) return std::nullopt;
  const qsizetype eq = t.indexOf(u'=');
  if (eq <= 0) return std::nullopt;
  // Only the first '=' splits: "a = b=c" gives the key "a" and the value "b=c".
  return KeyLine{t.left(eq).trimmed(), t.mid(eq + 1).trimmed()};
}

// A CR or LF would end the line and start another one in the file.
bool Refused(QStringView section, QStringView key, QStringView value) {
  for (QStringView t : {section, key, value}) {
    if (t.contains(u'\r') || t.contains(u'\n')) return true;
  }
  return false;
}

QString Unquote(QStringView value) {
  if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                            (value.front() == u'\'' && value.back() == u'\''))) {
    return value.mid(1, value.size() - 2).toString();
  }
  return value.toString();
}

}  // namespace

ProfileDoc ProfileDoc::FromBytes(QByteArrayView gbk) {
  ProfileDoc doc;
  // Split on the bytes: LF and CR never occur inside a double-byte character
  // of code page 936, and each line is decoded by itself, so a line that is
  // not code page 936 spoils nothing but its own text.
  qsizetype start = 0;
  while (start < gbk.size()) {
    qsizetype end = gbk.indexOf('\n', start);
    // The end includes the LF, so "a=1\r\nb=2" becomes lines of 5 and 3 bytes, and no line is
    // stored here with empty bytes.
    end = end < 0 ? gbk.size() : end + 1;
    const QByteArrayView bytes = gbk.sliced(start, end - start);
    QByteArrayView body = bytes;
    if (body.endsWith('\n')) body.chop(1);
    if (body.endsWith('\r')) body.chop(1);
    doc.lines_.push_back({GbkDecode(body), bytes.toByteArray()});
    start = end;
  }
  return doc;
}

QByteArray ProfileDoc::ToBytes() const {
  QByteArray out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    // Empty bytes mark a line made or changed by Replace or Insert; it gets CRLF whatever the file
    // used.
    if (line.bytes.isEmpty()) {
      out += GbkEncode(line.text);
      out += "\r\n";
      continue;
    }
    out += line.bytes;
    // The last line of a file may lack its end; a line after it needs one.
    if (!line.bytes.endsWith('\n') && i + 1 < lines_.size()) out += "\r\n";
  }
  return out;
}

// Leaves the bytes empty, without which ToBytes would write the old line again.
void ProfileDoc::Replace(qsizetype at, QString text) {
  lines_[static_cast<size_t>(at)] = {std::move(text), {}};
}

void ProfileDoc::Insert(qsizetype at, QString text) {
  lines_.insert(lines_.begin() + at, Line{std::move(text), {}});
}

qsizetype ProfileDoc::FindSection(QStringView section) const {
  for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
    const auto name = HeaderName(lines_[i].text);
    if (name && SameName(*name, section)) return i;
  }
  return -1;
}

qsizetype ProfileDoc::SectionEnd(qsizetype header) const {
  // Stops at the next header or, for the last section, at the number of lines; keys are looked for
  // strictly between.
  qsizetype i = header + 1;
  while (i < static_cast<qsizetype>(lines_.size()) && !HeaderName(lines_[i].text)) ++i;
  return i;
}

qsizetype ProfileDoc::FindKey(qsizetype header, QStringView key) const {
  const qsizetype end = SectionEnd(header);
  for (qsizetype i = header + 1; i < end; ++i) {
    const auto kl = SplitKeyLine(lines_[i].text);
    if (kl && SameName(kl->key, key)) return i;
  }
  return -1;
}

bool ProfileDoc::HasSection(QStringView section) const { return FindSection(section) >= 0; }

QHash<QString, QString> ProfileDoc::SectionValues(QStringView section) const {
  QHash<QString, QString> values;
  const qsizetype header = FindSection(section);
  if (header < 0) return values;
  const qsizetype end = SectionEnd(header);
  for (qsizetype i = header + 1; i < end; ++i) {
    const auto kl = SplitKeyLine(lines_[i].text);
    if (!kl) continue;
    // Callers must look keys up in lower case. The first of several equal keys wins, as it does in
    // FindKey.
    const QString key = kl->key.toString().toLower();
    if (!values.contains(key)) values.insert(key, Unquote(kl->value));
  }
  return values;
}

std::optional<QString> ProfileDoc::Value(QStringView section, QStringView key) const {
  const qsizetype header = FindSection(section);
  if (header < 0) return std::nullopt;
  const qsizetype at = FindKey(header, key);
  if (at < 0) return std::nullopt;
  return Unquote(SplitKeyLine(lines_[at].text)->value);
}

bool ProfileDoc::SetValue(QStringView section, QStringView key, QStringView value) {
  // Checked before the first edit, so a refused call leaves the document as it was.
  if (Refused(section, key, value)) return false;
  const qsizetype header = FindSection(section);
  if (header < 0) {
    // A new section goes to the end, set off by a blank line.
    if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty()) Insert(lines_.size(), {});
    Insert(lines_.size(), u'[' + section.toString() + u']');
    Insert(lines_.size(), key.toString() + u'=' + value.toString());
    return true;
  }
  const qsizetype at = FindKey(header, key);
  if (at >= 0) {
    // Keep the key as the file spells it; only the value changes.
    Replace(at, SplitKeyLine(lines_[at].text)->key.toString() + u'=' + value.toString());
    return true;
  }
  // A new key follows the last non-blank line of its section, so the blank
  // line before the next section stays where it is.
  qsizetype insert = SectionEnd(header);
  while (insert - 1 > header && lines_[insert - 1].text.trimmed().isEmpty()) --insert;
  // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the new line goes in
  // at 2.
  Insert(insert, key.toString() + u'=' + value.toString());
  return true;
}

QString ProfileDoc::ReadString(QStringView section, QStringView key, const QString& def) const {
  return Value(section, key).value_or(def);
}

int ProfileDoc::ReadInteger(QStringView section, QStringView key, int def) const {
  const auto v = Value(section, key);
  if (!v) return def;
  return ParseProfileInteger(*v).value_or(def);
}

bool ProfileDoc::ReadBool(QStringView section, QStringView key, bool def) const {
  // Any integer but 0 is true; a word such as "true" does not parse and yields def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double ProfileDoc::ReadFloat(QStringView section, QStringView key, double def) const {
  const auto v = Value(section, key);
  if (!v) return def;
  return ParseProfileFloat(*v).value_or(def);
}

bool ProfileDoc::WriteString(QStringView section, QStringView key, QStringView value) {
  return SetValue(section, key, value);
}

bool ProfileDoc::WriteInteger(QStringView section, QStringView key, qint64 value) {
  return SetValue(section, key, QString::number(value));
}

bool ProfileDoc::WriteBool(QStringView section, QStringView key, bool value) {
  return SetValue(section, key, value ? u"1" : u"0");
}

bool ProfileDoc::WriteFloat(QStringView section, QStringView key, double value) {
  return SetValue(section, key, FormatProfileFloat(value));
}

std::optional<int> ParseProfileInteger(QStringView text) {
  QStringView t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool negative = false;
  // The sign comes off before the base prefix, so "-$1F" is read as hexadecimal 31 and then
  // negated to -31.
  if (t.front() == u'-' || t.front() == u'+') {
    negative = t.front() == u'-';
    t = t.mid(1);
  }
  int base = 10;
  if (t.startsWith(u'$')) {
    base = 16;
    t = t.mid(1);
  } else if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
    base = 16;
    t = t.mid(2);
  }
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, base);
  // A sign still in front here is a misplaced one, as in "--5" or "$-5"; refusing it also keeps v
  // from being negative, so -v cannot overflow.
  if (!ok || t.front() == u'-' || t.front() == u'+') return std::nullopt;
  const qlonglong signedValue = negative ? -v : v;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return std::nullopt;
  return static_cast<int>(signedValue);
}

std::optional<double> ParseProfileFloat(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Fifteen significant digits write 0.1 as "0.1"; seventeen would show 0.10000000000000001.
QString FormatProfileFloat(double value) { return QString::number(value, 'g', 15); }

namespace ProfileIni {

// Recursive, so a thread may hold it around several Update calls, each of which takes it again.
std::recursive_mutex& WriteLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::optional<ProfileDoc> Load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return ProfileDoc::FromBytes(f.readAll());
}

bool Update(const QString& path, const std::function<void(ProfileDoc&)>& change) {
  std::lock_guard guard(WriteLock());
  ProfileDoc doc;
  QFile f(path);
  if (f.exists()) {
    // A file that exists but cannot be opened ends the update; going on would replace it with a
    // document holding only the change. A missing file starts empty.
    if (!f.open(QIODevice::ReadOnly)) return false;
    doc = ProfileDoc::FromBytes(f.readAll());
    f.close();
  }
  change(doc);
  // No mode is given, so the file becomes owner-only whatever it was before.
  return WriteFileAtomically(path, doc.ToBytes());
}

QString ReadString(const QString& path, QStringView section, QStringView key, const QString& def) {
  const auto doc = Load(path);
  return doc ? doc->ReadString(section, key, def) : def;
}

bool WriteString(const QString& path, QStringView section, QStringView key, QStringView value) {
  // The lambda drops SetValue's result, so a refusal has to be caught here; otherwise the
  // unchanged document would be written and reported as success.
  if (Refused(section, key, value)) return false;
  return Update(path, [&](ProfileDoc& doc) { doc.SetValue(section, key, value); });
}

}  // namespace ProfileIni

}  // namespace platform
