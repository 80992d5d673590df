/*
 * Builds a window of the design size with a centred title and a note below it; it adds no
 * behaviour of its own.
 */
#include "shell/FrmMainPlaceholder.h"

#include <QLabel>

TfrmMainPlaceholder::TfrmMainPlaceholder(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("主菜单"));
  // Only minimise and close are asked for, so the title bar offers no maximise button.
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("frmMainPlaceholder"));
  setStyleSheet(QStringLiteral("#frmMainPlaceholder { background-color: #f4f6fa; }"));
  resize(kDesignWidth, kDesignHeight);

  lbl_Title = new QLabel(QStringLiteral("主菜单"), this);
  lbl_Title->setGeometry(0, 250, kDesignWidth, 70);
  lbl_Title->setAlignment(Qt::AlignCenter);
  QFont title = lbl_Title->font();
  title.setPixelSize(44);
  title.setBold(true);
  lbl_Title->setFont(title);
  lbl_Title->setStyleSheet(QStringLiteral("color: #1d3f72;"));

  lbl_Note =
      new QLabel(QStringLiteral("系统已启动。主菜单将在下一项工作中提供，目前只显示本窗口。\n"
                                "关闭本窗口即退出程序。"),
                 this);
  // Starts 20 pixels below the title, which ends at 250 + 70 = 320.
  lbl_Note->setGeometry(0, 340, kDesignWidth, 90);
  lbl_Note->setAlignment(Qt::AlignCenter);
  QFont note = lbl_Note->font();
  note.setPixelSize(22);
  lbl_Note->setFont(note);
  lbl_Note->setStyleSheet(QStringLiteral("color: #3e4c59;"));
}
