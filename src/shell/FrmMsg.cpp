/*
 * Shows a borderless wait box that stays on top; ShowMsg creates and paints it, and the same
 * pointer has to go to CloseMsg once to free it.
 */
#include "shell/FrmMsg.h"

#include "Public/GuiRoutines.h"

#include <QCoreApplication>
#include <QLabel>

TfrmMSG::TfrmMSG(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("消息"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setObjectName(QStringLiteral("frmMSG"));
  setStyleSheet(QStringLiteral("#frmMSG { background-color: #1f2933; }"));
  resize(367, 121);
  lbl_Info = new QLabel(this);
  lbl_Info->setGeometry(14, 20, 339, 81);
  lbl_Info->setAlignment(Qt::AlignCenter);
  lbl_Info->setWordWrap(true);
  QFont font = lbl_Info->font();
  font.setPixelSize(14);
  lbl_Info->setFont(font);
  lbl_Info->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
}

TfrmMSG* TShowMsg::ShowMsg(const QString& text) {
  auto* box = new TfrmMSG();
  box->lbl_Info->setText(u' ' + text);
  // The 255.0 makes this a floating-point division, about 0.86; whole numbers would give 0, an
  // invisible box.
  box->setWindowOpacity(220 / 255.0);
  // Centred before it is shown, so the box does not jump.
  CenterFormOnMonitor(box, 0);
  box->show();
  box->repaint();
  // The GUI thread stays busy after this; let the window system map the
  // box so that it is seen at all.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return box;
}

void TShowMsg::CloseMsg(TfrmMSG* box) {
  if (!box) return;
  box->close();
  delete box;
}
