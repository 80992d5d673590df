/*
 * Places a form on a chosen screen and shows a modal message box driven by a Windows-style flag
 * word. The low four bits of the flags choose the buttons, the next four the icon and the next
 * four the default button. Each button carries its answer ID as a property, so the result is read
 * from the clicked button and not from its label or position.
 */
#include "Public/GuiRoutines.h"

#include "Public/LogUtils.h"
#include "Public/PubFunc.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <utility>
#include <vector>

void CenterFormOnMonitor(QWidget* form, int monitor) {
  if (!form) return;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (monitor < 0 || monitor >= screens.size()) return;
  const QRect area = screens[monitor]->geometry();
  // The frame size counts the title bar and borders, which move() positions as well, so the whole
  // window is centred.
  form->move(CenteredOnMonitor(form->frameGeometry().size(), area));
}

namespace {

using TButtonRow = std::vector<std::pair<int, QString>>;

// The order of a row matters, as the default-button flag is an index into it. MB_OK and the values
// 7 to 15 get the lone OK.
TButtonRow ButtonsOf(unsigned flags) {
  const QString ok = QStringLiteral("确定");
  const QString cancel = QStringLiteral("取消");
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {{IDOK, ok}, {IDCANCEL, cancel}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, QStringLiteral("中止(&A)")},
              {IDRETRY, QStringLiteral("重试(&R)")},
              {IDIGNORE, QStringLiteral("忽略(&I)")}};
    case MB_YESNOCANCEL:
      return {
          {IDYES, QStringLiteral("是(&Y)")}, {IDNO, QStringLiteral("否(&N)")}, {IDCANCEL, cancel}};
    case MB_YESNO:
      return {{IDYES, QStringLiteral("是(&Y)")}, {IDNO, QStringLiteral("否(&N)")}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, QStringLiteral("重试(&R)")}, {IDCANCEL, cancel}};
    case MB_CANCELTRYCONTINUE:
      return {{IDCANCEL, cancel},
              {IDTRYAGAIN, QStringLiteral("重试(&T)")},
              {IDCONTINUE, QStringLiteral("继续(&C)")}};
    default:
      return {{IDOK, ok}};
  }
}

// Compared as one number, not bit by bit: 0x30 is the warning icon although it contains the bits
// of 0x10 and 0x20.
QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int ShowMsgBox(const QString& text, const QString& caption, unsigned flags) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) {
    WriteLog(LOG_ERROR, QStringLiteral(" ShowMsgBox off the GUI thread: ") + text);
    return 0;
  }
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption);
  box.setText(text);
  box.setIcon(IconOf(flags));
  box.setWindowModality(Qt::ApplicationModal);
  if (flags & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);

  // One role for all keeps the buttons in the order the dialogs were written
  // for, and leaves Escape to the buttons chosen below.
  std::vector<QPushButton*> buttons;
  QPushButton* escape = nullptr;
  const TButtonRow row = ButtonsOf(flags);
  for (const auto& [id, label] : row) {
    QPushButton* button = box.addButton(label, QMessageBox::ActionRole);
    button->setProperty(kMsgBoxIdProperty, id);
    if (id == IDCANCEL) escape = button;
    buttons.push_back(button);
  }
  // Stays null for rows such as Yes/No, so Escape has no button to press there.
  if (row.size() == 1) escape = buttons.front();
  box.setEscapeButton(escape);
  // Yes/No with MB_DEFBUTTON2 is 0x104: (0x104 >> 8) & 0xF is 1, which picks No. An index past the
  // row falls back to the first button.
  const size_t defaultIndex = (flags >> 8) & 0xF;
  box.setDefaultButton(defaultIndex < buttons.size() ? buttons[defaultIndex] : buttons.front());
  if (flags & MB_SETFOREGROUND) box.activateWindow();

  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (!clicked) clicked = escape;
  return clicked ? clicked->property(kMsgBoxIdProperty).toInt() : IDCANCEL;
}
