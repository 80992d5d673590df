/*
 * Runs a modal entry pad that takes digits from its own buttons and digits or Latin letters from a
 * keyboard. Both routes change the same edit, whose textChanged signal sends a row of asterisks to
 * the customer display, so the typed characters are not sent there. OK copies the entry to FPin
 * before accepting, because closing by any result goes through done(), which wipes the edit and
 * hides the display's panel.
 */
#include "payment/pinpad/FrmPassword.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "checkout/CheckoutMessages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// The customer display's PIN panel: 100 shows the entry (masked), 101 hides
// the panel.
constexpr quintptr kDisplayPinEntry = 100;
constexpr quintptr kDisplayPinHide = 101;

// Does nothing when no display is registered, so the pad also works without one.
void SendToDisplay(quintptr command, const QString& text = {}) {
  if (QObject* display = hDisplay.load()) {
    platform::SendMessage(display, WM_DISPLAYCMD, command, 0, text);
  }
}

// The fallback serves both a missing AppRunClass and a number without text.
QString LanguageText(int number, const QString& fallback) {
  const QString text = AppRunClass ? AppRunClass->GetLagDisplay(0, number) : QString();
  return text.isEmpty() ? fallback : text;
}

// Explicit ASCII ranges: QChar's own letter and digit tests would also let full-width digits and
// other scripts through.
bool AcceptedCharacter(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Layout: the title across the top, the edit under it, the digit block on
// the left with OK and cancel stacked beside it.
constexpr int kMargin = 31;
constexpr int kKeyWidth = 80;
constexpr int kKeyHeight = 60;
constexpr int kGap = 9;
constexpr int kPadTop = 188;

}  // namespace

// Builds the widgets with fixed captions, which showEvent may replace by language texts. The style
// sheet selects by object name, so renaming a widget here also loses its styling.
TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPassword"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);
  QFont face = font();
  // The counter PCs have 微软雅黑; elsewhere the installed CJK face stands in.
  face.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  setFont(face);
  // Password character 42 is the asterisk, the same mask the customer display gets.
  setStyleSheet(QStringLiteral(
      "QDialog#frmPassword { background: rgb(54, 54, 65); }"
      "QLabel#Panel1 { background: rgb(40, 40, 49); color: white; font-size: 26px;"
      " border-bottom: 2px solid rgb(0, 170, 200); }"
      "QLineEdit { background: white; color: rgb(30, 30, 38); border: 2px solid rgb(0, 170, 200);"
      " border-radius: 6px; padding: 0 12px; font-size: 30px; lineedit-password-character: 42; }"
      "QPushButton { color: white; font-size: 28px; border-radius: 8px;"
      " border: 1px solid rgb(104, 104, 124);"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(88, 88, 106),"
      " stop:1 rgb(70, 70, 86)); }"
      "QPushButton:pressed { background: rgb(0, 150, 180); }"
      "QPushButton#PNGButton11 { font-size: 22px; background: rgb(120, 96, 60); }"
      "QPushButton#btnOK { font-size: 30px; border: none;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(46, 170, 96),"
      " stop:1 rgb(34, 140, 78)); }"
      "QPushButton#btnCancel { font-size: 30px; border: none;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(200, 84, 78),"
      " stop:1 rgb(168, 62, 58)); }"
      "QPushButton#btnOK:pressed, QPushButton#btnCancel:pressed { background: rgb(0, 150, 180); }"));

  Panel1 = new QLabel(QStringLiteral("支付密码"), this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, kWidth, 80);
  Panel1->setAlignment(Qt::AlignCenter);

  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setGeometry(kMargin, 110, 426, 46);
  edtPassword->setMaxLength(kMaxLength);
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setPlaceholderText(QStringLiteral("请输入卡密码"));
  // The key filter below decides what may be typed; paste and input
  // methods would go around it.
  edtPassword->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Za-z]{0,6}")), edtPassword));
  edtPassword->setContextMenuPolicy(Qt::NoContextMenu);
  edtPassword->setAcceptDrops(false);
  edtPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
  // Without this the edit would handle its keys directly and eventFilter would never see them.
  edtPassword->installEventFilter(this);
  // textChanged, unlike textEdited, also fires for setText and clear, so the on-screen buttons
  // update the display as well.
  connect(edtPassword, &QLineEdit::textChanged, this, &TfrmPassword::edtPasswordChange);

  const auto makeButton = [this](const QString& name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // The edit keeps the focus; no button is a default for Enter.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
  };
  // Three keys to a row, 1 at the top left. Digit 5 has row 1 and column 1, so it sits at x = 31 +
  // 89 = 120, y = 188 + 69 = 257.
  for (int digit = 1; digit <= 9; ++digit) {
    const int row = (digit - 1) / 3;
    const int column = (digit - 1) % 3;
    BtnNum[digit] = makeButton(
        QStringLiteral("BtnNum_%1").arg(digit), QString::number(digit),
        QRect(kMargin + column * (kKeyWidth + kGap), kPadTop + row * (kKeyHeight + kGap),
              kKeyWidth, kKeyHeight));
  }
  const int bottomRow = kPadTop + 3 * (kKeyHeight + kGap);
  // 169 is two keys and the gap between them (80 + 9 + 80), which leaves the third column for the
  // clear button.
  BtnNum[0] = makeButton(QStringLiteral("BtnNum_0"), QStringLiteral("0"),
                         QRect(kMargin, bottomRow, 169, kKeyHeight));
  // Connected only after the 0 key exists, since the loop covers the whole array.
  for (QPushButton* button : BtnNum) {
    connect(button, &QPushButton::clicked, this, [this, button] { BtnNumClick(button); });
  }
  PNGButton11 = makeButton(QStringLiteral("PNGButton11"), QStringLiteral("清除"),
                           QRect(kMargin + 2 * (kKeyWidth + kGap), bottomRow, kKeyWidth, kKeyHeight));
  connect(PNGButton11, &QPushButton::clicked, this, &TfrmPassword::PNGButton11Click);
  const int sideColumn = kWidth - kMargin - 160;
  btnOK = makeButton(QStringLiteral("btnOK"), QStringLiteral("确认"),
                     QRect(sideColumn, kPadTop, 160, 128));
  connect(btnOK, &QPushButton::clicked, this, &TfrmPassword::btnOKClick);
  // Placed so that its lower edge meets that of the bottom row: 395 + 60 - 128 = 327, and 327 +
  // 128 = 455.
  btnCancel = makeButton(QStringLiteral("btnCancel"), QStringLiteral("放弃"),
                         QRect(sideColumn, bottomRow + kKeyHeight - 128, 160, 128));
  connect(btnCancel, &QPushButton::clicked, this, &TfrmPassword::btnCancelClick);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  // Takes the focus back every second, so keyboard input reaches the edit again after something
  // else had it.
  connect(Timer1, &QTimer::timeout, this, [this] { edtPassword->setFocus(); });
  Timer1->start();

  // Opens the display's panel with an empty entry already at construction; the matching hide is
  // sent by done().
  SendToDisplay(kDisplayPinEntry, QString());
}

void TfrmPassword::showEvent(QShowEvent* event) {
  // Each widget's present text is passed as the fallback, so a number without a translation leaves
  // the caption as it is.
  Panel1->setText(LanguageText(138, Panel1->text()));
  edtPassword->setPlaceholderText(LanguageText(137, edtPassword->placeholderText()));
  btnOK->setText(LanguageText(135, btnOK->text()));
  btnCancel->setText(LanguageText(136, btnCancel->text()));
  CenterFormOnMonitor(this, 0);
  QDialog::showEvent(event);
  edtPassword->setFocus();
}

// Appends the button's caption, so a digit button's text must stay its digit. The digit goes to
// the end wherever the cursor stands, and any selection, even a partial one, empties the whole
// entry first.
void TfrmPassword::BtnNumClick(QPushButton* button) {
  if (edtPassword->hasSelectedText()) edtPassword->clear();
  edtPassword->setFocus();
  // At the full length a further digit is ignored, and no change reaches the display.
  if (edtPassword->text().size() < kMaxLength) {
    edtPassword->setText(edtPassword->text() + button->text());
  }
  edtPassword->end(false);
}

void TfrmPassword::PNGButton11Click() {
  edtPassword->setFocus();
  edtPassword->clear();
}

void TfrmPassword::btnOKClick() {
  // Must come before accept(), which calls done() and empties the edit.
  FPin = edtPassword->text().trimmed();
  accept();
}

void TfrmPassword::btnCancelClick() { reject(); }

void TfrmPassword::edtPasswordChange() {
  // The display shows the entry masked; the characters stay here.
  SendToDisplay(kDisplayPinEntry, QString(edtPassword->text().size(), u'*'));
}

// Returning true swallows the key and false lets the edit have it. Only key presses on the edit
// are judged; other events go to the base class.
bool TfrmPassword::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edtPassword || event->type() != QEvent::KeyPress) {
    return QDialog::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on an empty entry is swallowed and the pad stays open.
      if (!edtPassword->text().trimmed().isEmpty()) btnOKClick();
      return true;
    case Qt::Key_Escape:
      btnCancelClick();
      // Swallowed so that QDialog does not handle Escape a second time.
      return true;
    // Let through by name, because Backspace carries a control character as its text and would
    // fail the test at the end.
    case Qt::Key_Backspace:
      return false;
    default:
      break;
  }
  // Keys that type nothing (arrows, Delete, Home) move and edit as usual;
  // of the typing keys only digits and Latin letters get through.
  const QString text = key->text();
  if (text.isEmpty()) return false;
  // "7" gives false and is typed; "-" gives true and is dropped, as is a key whose text is longer
  // than one character.
  return !(text.size() == 1 && AcceptedCharacter(text.front()));
}

// Both accept() and reject() end here, including the reject() that AskPassword posts when its
// caller is stopped.
void TfrmPassword::done(int result) {
  // Has to precede the hide command: clearing a non-empty edit fires edtPasswordChange, which
  // sends the entry command again and would bring the panel back.
  edtPassword->clear();
  Timer1->stop();
  SendToDisplay(kDisplayPinHide);
  QDialog::done(result);
}
