/*
 * Runs a time synchronisation on request and shows its progress in two bars, one for the whole and
 * one for the current part. The button only triggers Act_Syn, whose enabled state follows
 * FSync.Running(). The run happens inside Act_SynExecute, and its callbacks move the bars and let
 * the window repaint in between.
 */
#include "backoffice/FrmSyn.h"

#include "backoffice/ScreenParts.h"
#include "shell/menu/PngButton.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

Tfrm_Syn::Tfrm_Syn(TTimeSync sync, QWidget* parent) : TfrmBase(parent), FSync(std::move(sync)) {
  SetUpScreen(this, QStringLiteral("frmSyn"), QStringLiteral("同步"));
  MakeControls();
  PngBtn_Exit->SetPicture(Skin(QStringLiteral("Default/Exit.png")));
}

void Tfrm_Syn::MakeControls() {
  MakeScreenFrame(this, QStringLiteral("数据交换"), 766);
  PngBtn_Exit = MakeHeaderButton(this, true);
  PngBtn_Exit->setText(QStringLiteral("返回"));

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnl_Syn"));
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet(QStringLiteral("#pnl_Syn { background: rgba(255, 255, 255, 215); }"));
  panel->setGeometry(283, 190, 800, 420);
  const QString dark = QStringLiteral("#1f2933");
  MakeLabel(panel, QRect(60, 40, 300, 32), 20, dark)->setText(QStringLiteral("总进度"));
  // Takes the member pointers by reference, so one call creates a bar with its label and stores
  // both in the form.
  const auto bar = [&](int top, QProgressBar*& progress, QLabel*& label) {
    progress = new QProgressBar(panel);
    progress->setGeometry(60, top, 580, 32);
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    label = MakeLabel(panel, QRect(656, top, 90, 32), 20, dark);
    // Every change of a bar shows its percentage beside it.
    connect(progress, &QProgressBar::valueChanged, label,
            [label](int value) { label->setText(QString::asprintf("%d%%", value)); });
  };
  bar(80, rzprgrsbr_T, lbl_T);
  MakeLabel(panel, QRect(60, 140, 300, 32), 20, dark)->setText(QStringLiteral("分进度"));
  bar(180, rzprgrsbr_D, lbl_D);
  lbl_Info = MakeLabel(panel, QRect(60, 236, 680, 40), 20, QStringLiteral("#1d3f72"));
  PngBtn_Syn = new QPushButton(QStringLiteral("开始同步"), panel);
  PngBtn_Syn->setGeometry(300, 310, 200, 60);
  PngBtn_Syn->setFocusPolicy(Qt::NoFocus);
  UseFont(PngBtn_Syn, 22);

  Act_Syn = new QAction(QStringLiteral("开始同步"), this);
  // The action is the single place that decides whether a run may start; the button copies its
  // state at every change. A disabled action also ignores trigger().
  connect(Act_Syn, &QAction::changed, PngBtn_Syn,
          [this] { PngBtn_Syn->setEnabled(Act_Syn->isEnabled()); });
  connect(Act_Syn, &QAction::triggered, this, &Tfrm_Syn::Act_SynExecute);
  connect(PngBtn_Syn, &QPushButton::clicked, Act_Syn, &QAction::trigger);
  connect(PngBtn_Exit, &QAbstractButton::clicked, this, &Tfrm_Syn::Act_Close);
}

// Resets the display for a new showing. The labels are written by hand because a bar that already
// stands at 0 sends no valueChanged.
void Tfrm_Syn::FormShow() {
  TfrmBase::FormShow();
  rzprgrsbr_T->setValue(0);
  rzprgrsbr_D->setValue(0);
  lbl_T->setText(QStringLiteral("0%"));
  lbl_D->setText(QStringLiteral("0%"));
  Act_SynUpdate();
}

void Tfrm_Syn::Act_SynUpdate() { Act_Syn->setEnabled(!FSync.Running()); }

void Tfrm_Syn::Act_SynExecute() {
  // Guards direct calls as well, since the method is public and events are processed while a run
  // is under way.
  if (FSync.Running()) return;
  FSync.Run(
      [this](int total, int detail) {
        rzprgrsbr_T->setValue(total);
        rzprgrsbr_D->setValue(detail);
        Act_SynUpdate();
        // Run works on the GUI thread, so without this the bars would not repaint until it
        // returned. User input is held back, so a click cannot close the form or start a second
        // run from within the callback.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      },
      [this](const QString& text) { lbl_Info->setText(text); });
  // Works out the state again once Run has returned, as the last progress call may have left the
  // button disabled.
  Act_SynUpdate();
}

void Tfrm_Syn::Act_Close() { close(); }
