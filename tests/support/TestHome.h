#pragma once
// A throw-away program folder for one test: TFilePath points into it for the
// test's lifetime, and files can be laid out in it in code page 936.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // The folder, ending with '/'.
  QString Path() const;
  QString File(const QString& relative) const { return Path() + relative; }

  // Writes raw bytes, making the folders on the way.
  void WriteBytes(const QString& relative, const QByteArray& bytes) const;
  // Writes text as GBK with CRLF line ends (lines given with "\n").
  void WriteGbk(const QString& relative, const QString& text) const;
  QByteArray ReadBytes(const QString& relative) const;

 private:
  QTemporaryDir dir_;
};

// Bytes written as hex digits in fixtures ("ba ec" or "baec").
QByteArray HexBytes(const char* hex);

// The folder of the test sources (fixtures live in <subsystem>/data/).
QString TestSourceDir();
