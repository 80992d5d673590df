/*
 * Gives the rest of the program one place for system calls, date formats, single INI values and
 * text handling. Clock, processes and serial ports are reached through the platform layer, and a
 * failed clock change or process start is logged here. The date formats are shared by all threads
 * and sit in a function-local static behind a mutex. Both INI routines run their work inside
 * WithExistingIni, which holds the profile lock from the existence check until the work is done.
 */
#include "Public/PubFunc.h"

#include "Public/AppVersion.h"
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "platform/Process.h"
#include "platform/ProfileIni.h"
#include "platform/SerialPorts.h"
#include "platform/SystemClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <cmath>
#include <mutex>

// ---- system ----

void ProcessOneMessage() {
  // Event handlers run inside this call, so a caller must expect its own objects to have changed
  // when it returns.
  if (!QCoreApplication::instance()) return;
  if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
    dispatcher->processEvents(QEventLoop::AllEvents);
  } else {
    // A plain thread has no dispatcher, but events posted to its objects
    // still wait for it.
    QCoreApplication::sendPostedEvents();
  }
}

bool SetPCTime(TDateTime local) {
  const auto clock = platform::SystemClock();
  bool set = false;
  const QDateTime moment = DateTimeToQDateTime(local);
  // Years 1 to 9999; anything else is not a moment the clock can take.
  const bool valid = std::isfinite(local) && local > -693594.0 && local < 2958466.0;
  // The flag stays false both for a moment out of range and for a clock that refuses the change,
  // so one warning below serves both cases.
  if (valid && moment.isValid()) set = clock->SetLocalTime(moment);
  if (!set) {
    WriteLog(
        LOG_WARN,
        QStringLiteral(" SetPCTime: the clock was not set to %1").arg(FormatDateTimeMs(local)));
  }
  // Comes after the attempt to set, so that listeners which read the clock now see the new time.
  clock->BroadcastTimeChange();
  return set;
}

namespace {

struct TLocaleFormats {
  QString shortDate, longDate, time;
};

std::mutex& FormatsLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold FormatsLock for as long as they use the reference: C++ makes the first
// initialisation thread-safe, but not later access to the strings. The desktop's formats are read
// on the first call, even when that comes from SetLocaleFormats, which then overwrites all three.
TLocaleFormats& Formats() {
  static TLocaleFormats formats = [] {
    const QLocale desktop = QLocale::system();
    // The formats are kept to 99 characters, as the start-up compares them.
    return TLocaleFormats{desktop.dateFormat(QLocale::ShortFormat).left(99),
                          desktop.dateFormat(QLocale::LongFormat).left(99),
                          desktop.timeFormat(QLocale::LongFormat).left(99)};
  }();
  return formats;
}

}  // namespace

QString GetShortDateFormat() {
  // The returned copy is made before the guard is released, so a concurrent SetLocaleFormats
  // cannot change the string halfway through.
  std::lock_guard guard(FormatsLock());
  return Formats().shortDate;
}

QString GetLongDateFormat() {
  std::lock_guard guard(FormatsLock());
  return Formats().longDate;
}

QString GetTimeFormat() {
  std::lock_guard guard(FormatsLock());
  return Formats().time;
}

bool SetLocaleFormats() {
  {
    std::lock_guard guard(FormatsLock());
    TLocaleFormats& f = Formats();
    f.shortDate = QStringLiteral("yyyy-MM-dd");
    // The quoted parts are literal text, so 5 March 2024 shows as 2024年3月 5日.
    f.longDate = QStringLiteral("yyyy'年'M'月 'd'日'");
    f.time = QStringLiteral("HH:mm:ss");
  }
  // Sent after the block has released the lock: a slot called directly may ask for a format, and
  // locking this non-recursive mutex twice in one thread would hang.
  emit platform::TSystemNotices::Instance()->LocaleFormatsChanged();
  return true;
}

QPoint CenteredOnMonitor(const QSize& form, const QRect& monitor) {
  int left = monitor.left() + (monitor.width() - form.width()) / 2;
  int top = monitor.top() + (monitor.height() - form.height()) / 2;
  // Left plus width is used because QRect::right() is one less. For a 1400x800 form on a 1280x1024
  // monitor at (1920, 0), centring gives left 1860, the right edge pulls it to 1800, and the left
  // edge, checked last and so the winner, puts it at 1920. Top stays at 112.
  const int right = monitor.left() + monitor.width();
  const int bottom = monitor.top() + monitor.height();
  if (left + form.width() > right) left = right - form.width();
  if (left < monitor.left()) left = monitor.left();
  if (top + form.height() > bottom) top = bottom - form.height();
  if (top < monitor.top()) top = monitor.top();
  return {left, top};
}

EProcessCreate::EProcessCreate() : std::runtime_error(Text().toStdString()) {}

int RunAndWait(const QString& program, const QStringList& arguments,
               const QMap<QString, QString>& environment) {
  const platform::TProcessResult result = platform::RunProcess(program, arguments, environment);
  if (!result.started) {
    WriteLog(LOG_ERROR, QStringLiteral(" RunAndWait: %1 could not be started").arg(program));
    throw EProcessCreate();
  }
  // A program that ran and failed is no exception here; its non-zero exit code goes to the caller
  // to judge.
  return result.exitCode;
}

QString FormatAppVersion(const QString& version) {
  if (version.trimmed().isEmpty()) return QStringLiteral("unknown");
  QStringList parts = version.trimmed().split(u'.');
  if (parts.size() > 4) return QStringLiteral("0.0.0.0");
  for (const QString& part : parts) {
    bool ok = false;
    const uint n = part.toUInt(&ok);
    if (!ok || n > 65535) return QStringLiteral("0.0.0.0");
  }
  while (parts.size() < 4) parts << QStringLiteral("0");
  QStringList numbers;
  for (const QString& part : parts) numbers << QString::number(part.toUInt());
  return numbers.join(u'.');
}

QString GetAppVersion() { return FormatAppVersion(QStringLiteral(VELMORA_APP_VERSION)); }

void EnumSerialPorts(QStringList& list, const TSerialPortSource& source) {
  // An empty std::function tests false, which selects the real ports.
  list << (source ? source() : platform::ListSerialPorts());
}

// ---- single values of SYSTEM.INI ----

namespace {

// Holding the profile lock, so that SYSTEM.INI cannot appear or go between
// the check and the write.
template <typename Fn>
void WithExistingIni(Fn&& fn) {
  std::lock_guard guard(platform::ProfileIni::WriteLock());
  const QString file = TFilePath::SystemIniFile();
  if (!QFileInfo(file).isFile()) return;
  fn(file);
}

}  // namespace

int IniInteger(const QString& section, const QString& key, int value, bool read) {
  // Stays 0 when the file is missing or cannot be loaded, so a caller cannot tell these cases from
  // a stored 0.
  int result = 0;
  WithExistingIni([&](const QString& file) {
    if (read) {
      if (const auto doc = platform::ProfileIni::Load(file)) {
        result = doc->ReadInteger(section, key, 0);
      }
      return;
    }
    if (!platform::ProfileIni::Update(
            file, [&](platform::ProfileDoc& doc) { doc.WriteInteger(section, key, value); })) {
      WriteLog(LOG_ERROR,
               QStringLiteral(" IniInteger: [%1] %2 could not be written").arg(section, key));
    }
  });
  return result;
}

void IniString(const QString& section, const QString& key, const QString& value, QString& out,
               bool read) {
  WithExistingIni([&](const QString& file) {
    if (read) {
      const auto doc = platform::ProfileIni::Load(file);
      // A file that exists but cannot be loaded empties the output; only a missing file leaves the
      // caller's value alone.
      out = doc ? doc->ReadString(section, key) : QString();
      return;
    }
    // Set from inside the update callback, because a refused value is separate from a failed file
    // update and gets its own log entry.
    bool accepted = true;
    if (!platform::ProfileIni::Update(file, [&](platform::ProfileDoc& doc) {
          accepted = doc.WriteString(section, key, value);
        })) {
      WriteLog(LOG_ERROR,
               QStringLiteral(" IniString: [%1] %2 could not be written").arg(section, key));
    } else if (!accepted) {
      WriteLog(LOG_ERROR, QStringLiteral(" IniString: [%1] %2 not written, its value holds a line "
                                         "break")
                              .arg(section, key));
    }
  });
}

// ---- text helpers ----

bool SplitString(const QString& text, const QString& separator, QStringList* list) {
  if (!list) return false;
  list->clear();
  // Handled apart because QString::split with an empty separator would cut the text between all
  // its characters.
  if (separator.isEmpty()) {
    *list << text;
  } else {
    *list = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
  }
  return true;
}

QString MaskName(const QString& name) {
  // Works on whole code points, so a rare character stored as a surrogate pair counts once and is
  // never cut in half.
  const QList<uint> chars = name.toUcs4();
  QStringList pieces;  // from the end
  bool kept = false;
  // Walks backwards so that the first non-ASCII character met is the last of the name: 王小明 becomes
  // "* * 明". The pieces are put in reading order afterwards, each kept whole, so the blank still
  // follows its star.
  for (auto it = chars.crbegin(); it != chars.crend(); ++it) {
    const char32_t c = *it;
    if (c < 0x80) {
      pieces << QString::fromUcs4(&c, 1);
    } else if (!kept) {
      pieces << QString::fromUcs4(&c, 1);
      kept = true;
    } else {
      pieces << QStringLiteral("* ");
    }
  }
  QString masked;
  for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) masked += *it;
  return masked;
}

QString CleanJsonText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  // The longer pattern must go first; removing the bare CR LF first would leave its two blanks
  // behind. Deeper indentation keeps what exceeds two blanks.
  return StrReplaceAll(StrReplaceAll(trimmed, QStringLiteral("\r\n  "), QString()),
                       QStringLiteral("\r\n"), QString());
}

namespace {

// Folds A to Z only: the callers look for line breaks and blanks, and a fold
// of other letters could make one Chinese character match another.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

}  // namespace

QString StrReplaceAll(const QString& text, const QString& pattern, const QString& replacement) {
  if (text.isEmpty() || pattern.isEmpty()) return text;
  const qsizetype n = pattern.size();
  QString result;
  qsizetype copied = 0;
  bool found = false;
  // The bound keeps every comparison inside the text. After a match the scan goes on behind it in
  // the source, so inserted text is not searched again: replacing "aa" by "x" in "aAa" matches at
  // 0, moves to 2 and ends with "xa".
  for (qsizetype at = 0; at + n <= text.size();) {
    bool match = true;
    for (qsizetype i = 0; i < n && match; ++i) {
      match = Fold(text[at + i].unicode()) == Fold(pattern[i].unicode());
    }
    if (!match) {
      ++at;
      continue;
    }
    if (!found) result.reserve(text.size());
    found = true;
    result += QStringView(text).mid(copied, at - copied);
    result += replacement;
    at += n;
    copied = at;
  }
  // Without a match the original is returned, and no new buffer was reserved for it.
  if (!found) return text;
  result += QStringView(text).mid(copied);
  return result;
}
