/*
 * Supplies small general routines for the shell. The date and time formats live in one shared
 * record that the getters read and SetLocaleFormats overwrites, so a getter's answer depends on
 * whether that has run.
 */
#include "shell/PendingRoutines.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace {
struct Formats {
  QString shortDate = QStringLiteral("dd/MM/yyyy");
  QString longDate = QStringLiteral("dddd, d MMMM yyyy");
  QString time = QStringLiteral("HH:mm:ss");
};
Formats& F() {
  static Formats f;
  return f;
}
}  // namespace

int ShowMsgBox(const QString& text, const QString& caption, unsigned) {
  QMessageBox box;
  box.setWindowTitle(caption);
  box.setText(text);
  box.exec();
  return IDOK;
}

void CenterFormOnMonitor(QWidget* form, int monitor) {
  const auto screens = QGuiApplication::screens();
  // A null form or a monitor number outside the list leaves the form where it is.
  if (!form || monitor < 0 || monitor >= screens.size()) return;
  const QRect a = screens[monitor]->geometry();
  // A 367 x 121 form on a 1920 x 1080 screen at the origin goes to 776, 479; halves are dropped.
  form->move(a.left() + (a.width() - form->width()) / 2, a.top() + (a.height() - form->height()) / 2);
}

QString GetAppVersion() { return QStringLiteral("1.0.0.1"); }
QString GetShortDateFormat() { return F().shortDate; }
QString GetLongDateFormat() { return F().longDate; }
QString GetTimeFormat() { return F().time; }
bool SetLocaleFormats() {
  F().shortDate = QStringLiteral("yyyy-MM-dd");
  // Quoted characters are copied as they stand; the single M and d give no leading zero.
  F().longDate = QStringLiteral("yyyy'年'M'月 'd'日'");
  F().time = QStringLiteral("HH:mm:ss");
  return true;
}
QString UnscrambleText(const QString& text, const QString&) { return text; }
int DeleteOldFiles(const QString&, TDateTime) { return 0; }
void ProcessOneMessage() { QCoreApplication::processEvents(); }
