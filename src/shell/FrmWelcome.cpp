/*
 * Shows the start-up splash: a background with a panel that holds the title, progress bar, step
 * text and version. The constructor lays the panel out at a fixed 666 x 237, and FormShow centres
 * it from the window's size at that moment. SetInfo then changes the step text while the program
 * starts.
 */
#include "shell/FrmWelcome.h"

#include "Public/FilePath.h"
#include "Public/PubFunc.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

TfrmWelcome::TfrmWelcome(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("欢迎"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setObjectName(QStringLiteral("frmWelcome"));
  resize(kDesignWidth, kDesignHeight);
  setStyleSheet(QStringLiteral("#frmWelcome { background-color: #13294b; }"));

  img_bg = new QLabel(this);
  img_bg->setScaledContents(true);
  // This sheet has no selector, so it reaches the child widgets too; the labels below therefore
  // set their own background to transparent.
  img_bg->setStyleSheet(
      QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1d3f72, "
                     "stop:1 #0d1f3c);"));
  SetFillParent(img_bg);

  Panel1 = new QWidget(img_bg);
  Panel1->setGeometry(0, 0, 666, 237);

  // Created before the other children of the panel, so it lies beneath them; without the picture
  // file it stays without a pixmap.
  img_background = new QLabel(Panel1);
  img_background->setGeometry(0, 0, 666, 237);
  img_background->setScaledContents(true);
  const QString picture = TFilePath::SystemPngPath() + QStringLiteral("Loading.png");
  if (QFile::exists(picture)) img_background->setPixmap(QPixmap(picture));

  lbl_Title = new QLabel(QStringLiteral("Velmora 智能结算台"), Panel1);
  lbl_Title->setGeometry(40, 40, 586, 56);
  lbl_Title->setAlignment(Qt::AlignCenter);
  QFont title = lbl_Title->font();
  title.setPixelSize(34);
  title.setBold(true);
  lbl_Title->setFont(title);
  lbl_Title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  rzprgrsts_init = new QProgressBar(Panel1);
  rzprgrsts_init->setGeometry(183, 130, 300, 14);
  rzprgrsts_init->setRange(0, 100);
  rzprgrsts_init->setValue(0);
  rzprgrsts_init->setTextVisible(false);
  rzprgrsts_init->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #8fb3e8; border-radius: 6px; background: #0d1f3c; }"
      "QProgressBar::chunk { border-radius: 5px; background: #4fc3f7; }"));

  lbl_Info = new QLabel(QStringLiteral("正在启动..."), Panel1);
  lbl_Info->setGeometry(83, 152, 500, 28);
  lbl_Info->setAlignment(Qt::AlignCenter);
  QFont info = lbl_Info->font();
  info.setPixelSize(16);
  lbl_Info->setFont(info);
  lbl_Info->setStyleSheet(QStringLiteral("color: #e3f2fd; background: transparent;"));

  lbl_Ver = new QLabel(QStringLiteral("版本 : %1").arg(GetAppVersion()), Panel1);
  lbl_Ver->setGeometry(446, 200, 200, 22);
  lbl_Ver->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont ver = lbl_Ver->font();
  ver.setPixelSize(13);
  lbl_Ver->setFont(ver);
  lbl_Ver->setStyleSheet(QStringLiteral("color: #b0c4de; background: transparent;"));
}

void TfrmWelcome::FormShow() {
  TfrmBase::FormShow();
  // Dividing by 2.0 keeps the half pixel for RoundHalfEven: a height of 768 gives (768 - 237) /
  // 2.0 = 265.5.
  Panel1->move(RoundHalfEven((width() - Panel1->width()) / 2.0),
               RoundHalfEven((height() - Panel1->height()) / 2.0));
}

void TfrmWelcome::SetInfo(const QString& text) {
  lbl_Info->setText(text);
  // update() would wait for the event loop; repaint() draws the label before it returns.
  lbl_Info->repaint();
}
