/*
 * Points the process-wide application path at a temporary folder and writes and reads fixtures
 * below it. As that path is shared, two of these objects alive at once would disturb each other.
 */
#include "support/TestHome.h"

#include "Public/FilePath.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TestHome::TestHome() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  TFilePath::SetAppPath(dir_.path());
}

// The body runs before `dir_` is destroyed, so the application path is changed before the folder
// is removed.
TestHome::~TestHome() { TFilePath::SetAppPath(QString()); }

QString TestHome::Path() const { return QDir(dir_.path()).absolutePath() + u'/'; }

void TestHome::WriteBytes(const QString& relative, const QByteArray& bytes) const {
  const QString path = File(relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write fixture");
  }
}

void TestHome::WriteGbk(const QString& relative, const QString& text) const {
  // Existing CRLFs are first reduced to LF, or they would end up as CR CR LF: "a\r\nb\n" becomes
  // "a\nb\n", then "a\r\nb\r\n".
  QString crlf = text;
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  WriteBytes(relative, platform::GbkEncode(crlf));
}

// A file that can't be opened gives the same empty result as an empty one.
QByteArray TestHome::ReadBytes(const QString& relative) const {
  QFile f(File(relative));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QByteArray HexBytes(const char* hex) {
  QByteArray digits(hex);
  digits.replace(' ', "");
  return QByteArray::fromHex(digits);
}

// Falls back to the current folder when the variable is unset or empty.
QString TestSourceDir() {
  const QByteArray dir = qgetenv("VELMORA_TEST_SOURCE");
  return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}
