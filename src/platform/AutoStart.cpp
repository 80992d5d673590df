#include "platform/AutoStart.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

const QString kEntryName = QStringLiteral("TOVK_Velmora.desktop");

// One argument of Exec, quoted as the desktop entry wants it: inside double
// quotes, the quote, backtick, dollar and backslash take a backslash.
QString QuotedArgument(const QString& argument) {
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    // A literal percent sign would be read as a field code.
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  return quoted + u'"';
}

// The escapes of a string value, applied over the quoting: a backslash is
// written twice, line breaks and tabs as their escapes.
QString StringValue(const QString& text) {
  QString value;
  for (const QChar c : text) {
    if (c == u'\\') {
      value += QStringLiteral("\\\\");
    } else if (c == u'\n') {
      value += QStringLiteral("\\n");
    } else if (c == u'\r') {
      value += QStringLiteral("\\r");
    } else if (c == u'\t') {
      value += QStringLiteral("\\t");
    } else {
      value += c;
    }
  }
  return value;
}

}  // namespace

QString AutoStartConfigFolder() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative or empty value is to be ignored, as the base directory rules
  // say.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    folder = QDir::homePath() + QStringLiteral("/.config");
  }
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString AutoStartFile() {
  return AutoStartConfigFolder() + QStringLiteral("autostart/") + kEntryName;
}

QByteArray AutoStartEntry(const QString& program, const QString& home) {
  QString exec;
  if (!home.isEmpty()) {
    exec = QStringLiteral("env ") + QuotedArgument(QStringLiteral("VELMORA_HOME=") + home) + u' ';
  }
  exec += QuotedArgument(program) + QStringLiteral(" -zd");
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Velmora\n"
                            "Exec=") +
                        StringValue(exec) + QStringLiteral("\nTerminal=false\n");
  return entry.toUtf8();
}

TAutoStartOutcome SetAutoStart(bool on, const QString& program, const QString& home) {
  const QString config = AutoStartConfigFolder();
  if (!QFileInfo(config).isDir()) return {TAutoStartResult::NoConfigFolder, {}};
  const QString file = AutoStartFile();
  if (!on) {
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) {
      return {TAutoStartResult::Removed, {}};
    }
    QFile entry(file);
    if (!entry.remove()) {
      return {TAutoStartResult::RemoveFailed,
              QStringLiteral("无法删除开机启动项 %1：%2").arg(file, entry.errorString())};
    }
    return {TAutoStartResult::Removed, {}};
  }
  const QString folder = config + QStringLiteral("autostart");
  if (!QDir().mkpath(folder)) {
    return {TAutoStartResult::WriteFailed, QStringLiteral("无法创建文件夹 %1").arg(folder)};
  }
  errno = 0;
  if (!WriteFileAtomically(file, AutoStartEntry(program, home), 0644)) {
    const int error = errno;
    QString why = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                             : QStringLiteral("文件只读或不是普通文件");
    return {TAutoStartResult::WriteFailed,
            QStringLiteral("无法写入开机启动项 %1：%2").arg(file, why)};
  }
  return {TAutoStartResult::Written, {}};
}

}  // namespace platform
