/*
 * Collects up to four characters from an on-screen keypad and returns them once confirmed. Each
 * key carries a tag; btn_number passes it with the characters so far to ApplyIdDigitKey, stores
 * the result in IdDigits and has ShowDigits redraw the boxes. IdDigits is the only state, and the
 * boxes merely mirror it. done() empties it unless the dialog was accepted, and AskIdDigits runs
 * the answer through ConfirmedIdDigits before returning it.
 */
#include "checkout/dialogs/FrmUserConfirm.h"

#include "Public/GuiRoutines.h"
#include "checkout/dialogs/DialogParts.h"
#include "checkout/dialogs/DialogRules.h"
#include "shell/FrmBase.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

namespace {

// An identity card: the picture above the prompt.
QPixmap CardPicture() {
  QPixmap pixmap(132, 84);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x8f, 0xb8, 0xef), 3));
  p.setBrush(QColor(0x1d, 0x3f, 0x72));
  p.drawRoundedRect(QRectF(2, 2, 128, 80), 10, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8f, 0xb8, 0xef));
  p.drawEllipse(QRectF(16, 18, 26, 26));
  // Qt counts angles in sixteenths of a degree, so 180 * 16 is a half circle: the shoulders below
  // the head.
  p.drawChord(QRectF(10, 44, 38, 40), 0, 180 * 16);
  // Three bars getting shorter, 58, 44 and 30 pixels wide, at y = 20, 36 and 52.
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(58, 20 + 16 * i, 58 - 14 * i, 7), 3, 3);
  // The last four places of the number, highlighted.
  p.setBrush(QColor(0xff, 0xc0, 0x3d));
  p.drawRoundedRect(QRectF(86, 66, 30, 7), 3, 3);
  return pixmap;
}

}  // namespace

Tfrm_UserConfirm::Tfrm_UserConfirm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_UserConfirm"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setWindowOpacity(200.0 / 255.0);
  setFixedSize(500, 650);
  setStyleSheet(QStringLiteral("Tfrm_UserConfirm { background: black; }"));
  const QString white = QStringLiteral("white");

  img_Card = new QLabel(this);
  img_Card->setObjectName(QStringLiteral("img_Card"));
  img_Card->setGeometry(184, 18, 132, 84);
  img_Card->setPixmap(CardPicture());
  lbl_SimilarCount =
      MakeDialogLabel(this, QStringLiteral("lbl_SimilarCount"), QRect(300, 8, 40, 32), 18,
                      QStringLiteral("#1f2933"), Qt::AlignCenter, true);
  lbl_SimilarCount->setStyleSheet(
      QStringLiteral("color: #1f2933; background: #ffc03d; border-radius: 16px;"));
  lbl_Prompt = MakeDialogLabel(this, QStringLiteral("lbl_Prompt"), QRect(0, 112, 500, 44), 28,
                               white, Qt::AlignCenter, true);
  lbl_Prompt->setText(QStringLiteral("请输入身份证后四位号码"));

  pnl_Input = new QFrame(this);
  pnl_Input->setObjectName(QStringLiteral("pnl_Input"));
  pnl_Input->setGeometry(30, 170, 440, 160);
  pnl_Input->setStyleSheet(QStringLiteral("#pnl_Input { background: #2b3442; }"));
  for (int i = 0; i < 4; ++i) {
    auto* box = new QLineEdit(pnl_Input);
    edt[i] = box;
    box->setObjectName(QStringLiteral("edt_%1").arg(i + 1));
    // Boxes 85 wide at a pitch of 105: the fourth runs from 335 to 420 inside the 440 wide panel.
    box->setGeometry(20 + 105 * i, 14, 85, 76);
    // The boxes only display. Read-only and without focus, they cannot drift from IdDigits.
    box->setReadOnly(true);
    box->setMaxLength(1);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignCenter);
    UseDesignFont(box, 48, true);
    box->setStyleSheet(QStringLiteral("color: #1f2933; background: white; border: none;"
                                      " border-radius: 6px;"));
  }
  btn_cancel = MakeDialogButton(pnl_Input, QStringLiteral("btn_cancel"), QRect(20, 102, 190, 46),
                                QStringLiteral("取消"), 22, QStringLiteral("#6b7788"));
  btn_Ok = MakeDialogButton(pnl_Input, QStringLiteral("btn_Ok"), QRect(230, 102, 190, 46),
                            QStringLiteral("确认"), 22, QStringLiteral("#2f6fc4"));
  connect(btn_cancel, &QPushButton::clicked, this, [this] {
    IdDigits.clear();
    reject();
  });
  // OK accepts whatever has been typed, even too few characters; the length is dealt with after
  // exec(), in ConfirmedIdDigits.
  connect(btn_Ok, &QPushButton::clicked, this, [this] { accept(); });

  // 1 2 3 / 4 5 6 / 7 8 9 / X 0 DEL
  const int layout[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kIdKeyX, 0, kIdKeyDelete};
  // The position i sets the place on the grid, the tag sets the meaning: i = 10 is tag 0, in
  // column 1 and row 3, so x = 185 and y = 570.
  for (int i = 0; i < 12; ++i) {
    const int tag = layout[i];
    const QString caption = tag == kIdKeyX        ? QStringLiteral("X")
                            : tag == kIdKeyDelete ? QStringLiteral("DEL")
                                                  : QString::number(tag);
    auto* key = MakeDialogButton(this, QStringLiteral("btn_%1").arg(caption),
                                 QRect(30 + 155 * (i % 3), 348 + 74 * (i / 3), 130, 62), caption,
                                 30, QStringLiteral("#3a4556"));
    key->setProperty("tag", tag);
    // The tag is also the array index, so the special keys' tags must stay within 10 and 11 as
    // long as the array has twelve places.
    btn_key[tag] = key;
    // The tag is captured by value, because the loop variable is gone when the key is pressed.
    connect(key, &QPushButton::clicked, this, [this, tag] { btn_number(tag); });
  }
}

void Tfrm_UserConfirm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show requested by the program centres the window and refreshes the boxes, not one from
  // the window system.
  if (event->spontaneous()) return;
  SetRoundRegion(pnl_Input, 5, 5);
  CenterFormOnMonitor(this, 0);
  ShowDigits();
}

void Tfrm_UserConfirm::btn_number(int tag) {
  // The rules for a full entry, for X and for DEL lie in ApplyIdDigitKey; this method stores
  // whatever it returns.
  IdDigits = ApplyIdDigitKey(IdDigits, tag);
  ShowDigits();
}

void Tfrm_UserConfirm::ShowDigits() {
  for (int i = 0; i < 4; ++i) {
    // Boxes past the end of IdDigits are blanked, so a deleted character disappears. With "12"
    // typed, boxes 3 and 4 are empty.
    edt[i]->setText(i < IdDigits.size() ? QString(IdDigits[i]) : QString());
  }
}

void Tfrm_UserConfirm::done(int result) {
  // Covers Escape as well, since QDialog's reject() also ends in done().
  if (result != Accepted) IdDigits.clear();
  QDialog::done(result);
}

QString AskIdDigits(QWidget* parent, int similarCount) {
  Tfrm_UserConfirm keypad(parent);
  keypad.IdDigits.clear();
  keypad.lbl_SimilarCount->setText(QString::number(similarCount));
  const int result = keypad.exec();
  // Both the result code and the characters are passed on, so a cancelled dialog and a short entry
  // are judged in one place.
  return ConfirmedIdDigits(result == QDialog::Accepted, keypad.IdDigits);
}
