/*
 * Shows a warning message with two buttons and turns the operator's choice into a bool. The
 * constructor lays out the widgets, which are children of the dialog and freed with it. Both
 * buttons end the modal loop, but the answer travels in BackedOut rather than in the dialog
 * result. ConfirmTradeWarning creates the box, runs it and returns the flag inverted.
 */
#include "checkout/dialogs/FrmCancelMsg.h"

#include "Public/GuiRoutines.h"
#include "checkout/dialogs/DialogParts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// A warning sign: an amber triangle with an exclamation mark.
QPixmap WarningPicture() {
  // The 8 pixel pen reaches 4 pixels beyond the path, so the base corners at x = 4 and x = 100
  // just fill the width of 104. Moving a corner outwards would clip the stroke.
  QPixmap pixmap(104, 96);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath triangle;
  triangle.moveTo(52, 6);
  triangle.lineTo(100, 90);
  triangle.lineTo(4, 90);
  triangle.closeSubpath();
  p.setPen(QPen(QColor(0xff, 0xd4, 0x3b), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xfa, 0xb0, 0x05));
  p.drawPath(triangle);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x29, 0x33));
  p.drawRoundedRect(QRectF(46, 30, 12, 38), 6, 6);
  p.drawEllipse(QRectF(45, 73, 14, 14));
  return pixmap;
}

}  // namespace

TFrmCancelbox::TFrmCancelbox(const QString& message, QWidget* parent) : TfrmBase(parent) {
  setObjectName(QStringLiteral("FrmCancelbox"));
  setWindowTitle(QStringLiteral("交易警告"));
  // A dialog frame with its caption and no system buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  resize(631, 299);
  setStyleSheet(QStringLiteral("TFrmCancelbox { background: #1d3f72; }"));

  img_Warning = new QLabel(this);
  img_Warning->setObjectName(QStringLiteral("img_Warning"));
  img_Warning->setGeometry(28, 48, 112, 112);
  img_Warning->setAlignment(Qt::AlignCenter);
  img_Warning->setPixmap(WarningPicture());

  memo_info = new QPlainTextEdit(this);
  memo_info->setObjectName(QStringLiteral("memo_info"));
  memo_info->setGeometry(156, 30, 450, 160);
  memo_info->setReadOnly(true);
  memo_info->setFrameShape(QFrame::NoFrame);
  memo_info->setFocusPolicy(Qt::NoFocus);
  memo_info->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_info->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  UseDesignFont(memo_info, 32);
  memo_info->setPlainText(u' ' + message);

  PngBtn_Exit = MakeDialogButton(this, QStringLiteral("PngBtn_Exit"), QRect(78, 214, 200, 62),
                                 QStringLiteral("  确认"), 26, QStringLiteral("#e0592a"));
  PNGButton1 = MakeDialogButton(this, QStringLiteral("PNGButton1"), QRect(353, 214, 200, 62),
                                QStringLiteral("  取消"), 26, QStringLiteral("#3f7fd0"));
  // Replaces the captions given at creation with the operator's language texts.
  PngBtn_Exit->setText(OperatorText(24));
  PNGButton1->setText(OperatorText(17));

  connect(PngBtn_Exit, &QPushButton::clicked, this, [this] { accept(); });
  connect(PNGButton1, &QPushButton::clicked, this, [this] {
    // ConfirmTradeWarning reads this flag, not the result code that reject() leaves.
    BackedOut = true;
    reject();
  });
}

void TFrmCancelbox::FormShow() {
  // Centring comes after the base class's show work, so the position set here is the last one
  // applied.
  TfrmBase::FormShow();
  CenterFormOnMonitor(this, 0);
}

bool ConfirmTradeWarning(QWidget* parent, const QString& message) {
  // The box lives on the stack: exec() blocks until it closes, so the flag can still be read
  // afterwards.
  TFrmCancelbox box(message, parent);
  box.exec();
  return !box.BackedOut;
}
