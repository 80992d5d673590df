/*
 * Runs the main menu: a window of tiles whose actions open the screens registered in
 * MainMenuScreens. The constructor builds controls, actions and background helpers, and the first
 * FormShow posts the launch of the engine. UpdateActions derives the state and hint of the work,
 * dish, settings and summary actions from the engine, the settings and the registered screens; a
 * timer repeats it, and the handlers for work and dishes check again before acting. Buttons follow
 * their actions through signals, so code changes the action and not the button. The destructor
 * stops the helpers in an order that matters.
 */
#include "shell/menu/FrmMain.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "Public/PubFunc.h"
#include "engine/ConnEKTO.h"
#include "shell/FrmDBLock.h"
#include "shell/Messages.h"
#include "shell/menu/EngineStarter.h"
#include "shell/menu/MenuServer.h"
#include "shell/menu/MenuSource.h"
#include "shell/menu/PngButton.h"
#include "shell/menu/SyncThread.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QTimer>

// Created on first use and handed out by reference. UpdateActions reads it on every run, so a
// screen registered later is picked up at the next tick.
TMainMenuScreens& MainMenuScreens() {
  static TMainMenuScreens screens;
  return screens;
}

namespace {

constexpr int kTile = 160;
constexpr int kGap = 4;
// The inner panel holds the two rows of three tiles with a margin of 18, the
// outer one the inner with a margin of 14.
constexpr int kInnerMargin = 18;
constexpr int kOuterMargin = 14;
// 3 * 160 + 2 * 4 + 2 * 18 = 524 wide, and below 2 * 160 + 4 + 2 * 18 = 360 high.
constexpr int kInnerWidth = 3 * kTile + 2 * kGap + 2 * kInnerMargin;
constexpr int kInnerHeight = 2 * kTile + kGap + 2 * kInnerMargin;
// With 14 on each side the outer panel is 552 by 388.
constexpr int kOuterWidth = kInnerWidth + 2 * kOuterMargin;
constexpr int kOuterHeight = kInnerHeight + 2 * kOuterMargin;

// Without an AppRunClass the defaults of TRunPara serve, so callers need no check for that case.
// The shared pointer keeps the settings alive while they are read.
std::shared_ptr<const TRunPara> Settings() {
  return AppRunClass ? AppRunClass->Para() : std::make_shared<const TRunPara>();
}

QString LangText(int n) { return AppRunClass ? AppRunClass->GetLagDisplay(0, n) : QString(); }

// A missing file gives a null pixmap, and an image label then shows only its style sheet
// background.
QPixmap Skin(const QString& name) {
  const QString path = TFilePath::SystemPngPath() + name;
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

// The parent owns the label. The transparent background lets the picture behind it show through.
QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixelSize, const QString& color,
                  Qt::Alignment align, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setGeometry(at);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(align);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return label;
}

const QString kWaiting = QStringLiteral("正在等待识别引擎就绪");

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("主页面"));
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("frmMain"));
  resize(kDesignWidth, kDesignHeight);
  // The controls come first because MakeActions connects each action to a button that must already
  // exist.
  MakeControls();
  MakeActions();

  // FormCreate: the skins, each only when its file is there.
  PngBtn_Work->SetPicture(Skin(QStringLiteral("Main/Work.png")));
  PngBtn_SYS->SetPicture(Skin(QStringLiteral("Main/Sys.png")));
  PngBtn_Sum->SetPicture(Skin(QStringLiteral("Main/Data.png")));
  PngBtn_Default->SetPicture(Skin(QStringLiteral("Main/Default.png")));
  PngBtn_Comm->SetPicture(Skin(QStringLiteral("Main/Comm.png")));
  PngBtn_PassWord->SetPicture(Skin(QStringLiteral("Main/PassWord.png")));
  PngBtn_Help->SetPicture(Skin(QStringLiteral("Main/Help.png")));
  PngBtn_Exit->SetPicture(Skin(QStringLiteral("Main/Exit.png")));
  img_Header->setPixmap(Skin(QStringLiteral("Header.png")));
  img_bg->setPixmap(Skin(QStringLiteral("backgroup.png")));
  img_Logo->setPixmap(Skin(QStringLiteral("Logo.png")));
  FScreenKind = 0;

  FEngine = std::make_unique<TEngineStarter>();
  const auto para = Settings();
  // Read once, at construction: turning collection on later does not create the menu server.
  if (para->bDishCollection) {
    FMenu = std::make_unique<TContextMenu>();
    // The handler keeps a bare pointer to FMenu, so the server has to be gone before the menu is;
    // the destructor keeps to that order.
    FMenuServer =
        std::make_unique<TMenuServer>([menu = FMenu.get()](QByteArrayView body, QByteArray& reply) {
          return menu->Reply(body, reply);
        });
    const uint16_t port = EktoClient ? EktoClient->MenuPort : TEKTO::kMenuPort;
    // A server that cannot start is dropped, so a non-null FMenuServer means one that started.
    // UpdateActions and Act_DefaultExecute rely on this.
    if (!FMenuServer->Start(port)) FMenuServer.reset();
  }
  if (AppRunClass)
    FSyncThread =
        std::make_unique<TSyncThread>(false, AppRunClass->FWaress, AppRunClass->FArrangeDishs,
                                      TSyncThread::kPeriod, AppRunClass->FBAWLists);

  FPort = std::make_unique<platform::TMessagePort>(
      this, [this](const platform::TWinMessage& m) { return WndProc(m); });
  // The actions' states follow the program's state while it is idle.
  FIdle = new QTimer(this);
  FIdle->setInterval(250);
  connect(FIdle, &QTimer::timeout, this, &TfrmMain::UpdateActions);
  FIdle->start();
  // Sets the first states without waiting 250 ms for the timer.
  UpdateActions();
}

TfrmMain::~TfrmMain() {
  // The port goes first because its callback uses this object; no message may reach WndProc while
  // the rest is taken down.
  FPort.reset();
  FIdle->stop();
  // No engine job, no re-sync and no menu request may run once the menu
  // is gone: each is waited for here.
  FEngine.reset();
  FSyncThread.reset();
  FMenuServer.reset();
  FMenu.reset();
  QObject* self = this;
  // Clears hMain only if it still names this menu, so one that has registered since stays. The
  // exchange overwrites `self` when it fails, hence the local variable.
  hMain.compare_exchange_strong(self, nullptr);
}

void TfrmMain::MakeControls() {
  // Siblings made later lie on top, so the background is created first and the header before its
  // logo and caption.
  img_bg = new QLabel(this);
  img_bg->setScaledContents(true);
  img_bg->setStyleSheet(QStringLiteral("background: #e9eef6;"));
  SetFillParent(img_bg);
  img_Header = new QLabel(this);
  img_Header->setGeometry(0, 0, kDesignWidth, 88);
  img_Header->setScaledContents(true);
  img_Header->setStyleSheet(QStringLiteral("background: #1d3f72;"));
  img_Logo = new QLabel(this);
  img_Logo->setGeometry(15, 30, 44, 44);
  img_Logo->setScaledContents(true);
  lbl_1 = MakeLabel(this, QRect(72, 26, 300, 52), 30, QStringLiteral("white"),
                    Qt::AlignVCenter | Qt::AlignLeft, true);
  lbl_1->setText(QStringLiteral("主页"));

  PngBtn_Help = new TPngButton(this);
  PngBtn_Help->setGeometry(kDesignWidth - 260, 22, 116, 52);
  PngBtn_Help->SetCaptionBeside(true);
  PngBtn_Exit = new TPngButton(this);
  PngBtn_Exit->setGeometry(kDesignWidth - 136, 22, 116, 52);
  PngBtn_Exit->SetCaptionBeside(true);

  RPl_1 = new QWidget(this);
  RPl_1->setObjectName(QStringLiteral("RPl_1"));
  RPl_1->setAttribute(Qt::WA_StyledBackground);
  RPl_1->setStyleSheet(QStringLiteral("#RPl_1 { background: rgba(255, 255, 255, 120); }"));
  // Centred across the window and in the space below the 88-pixel header, then raised by 14.
  RPl_1->setGeometry((kDesignWidth - kOuterWidth) / 2,
                     88 + (kDesignHeight - 88 - kOuterHeight) / 2 - 14, kOuterWidth, kOuterHeight);
  RPl_2 = new QWidget(RPl_1);
  RPl_2->setObjectName(QStringLiteral("RPl_2"));
  RPl_2->setAttribute(Qt::WA_StyledBackground);
  RPl_2->setStyleSheet(QStringLiteral("#RPl_2 { background: rgba(255, 255, 255, 215); }"));
  RPl_2->setGeometry(kOuterMargin, kOuterMargin, kInnerWidth, kInnerHeight);

  // Holds the addresses of the member pointers in reading order, so the loop can both place and
  // assign them. For i = 4, PngBtn_Comm, column and row are both 1, which puts the tile at 18 +
  // 164 = 182 in both directions.
  TPngButton** tiles[] = {&PngBtn_Work,    &PngBtn_SYS,  &PngBtn_Sum,
                          &PngBtn_Default, &PngBtn_Comm, &PngBtn_PassWord};
  for (int i = 0; i < 6; ++i) {
    auto* button = new TPngButton(RPl_2);
    button->setGeometry(kInnerMargin + (i % 3) * (kTile + kGap),
                        kInnerMargin + (i / 3) * (kTile + kGap), kTile, kTile);
    *tiles[i] = button;
  }

  lbl_2 = MakeLabel(this, QRect(24, 700, 700, 26), 16, QStringLiteral("#3e4c59"),
                    Qt::AlignVCenter | Qt::AlignLeft);
  lbl_Ver = MakeLabel(this, QRect(24, 728, 700, 26), 16, QStringLiteral("#3e4c59"),
                      Qt::AlignVCenter | Qt::AlignLeft);
  lbl_Other = MakeLabel(this, QRect(kDesignWidth - 724, 728, 700, 26), 16,
                        QStringLiteral("#3e4c59"), Qt::AlignVCenter | Qt::AlignRight);
}

void TfrmMain::MakeActions() {
  // Links both ways: a click triggers the action, and a change of the action is copied to the
  // button. Nothing is copied at the time of linking, so a state must be set after this call to
  // reach the button.
  const auto make = [this](const char* name, TPngButton* button) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    // A button shows its action: enabled state and hint.
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [action, button] {
      button->setEnabled(action->isEnabled());
      button->setToolTip(action->toolTip());
      button->setStatusTip(action->toolTip());
    });
    return action;
  };
  Act_Work = make("Act_Work", PngBtn_Work);
  Act_SYS = make("Act_SYS", PngBtn_SYS);
  Act_Sum = make("Act_Sum", PngBtn_Sum);
  Act_Default = make("Act_Default", PngBtn_Default);
  Act_Comm = make("Act_Comm", PngBtn_Comm);
  Act_PassWord = make("Act_PassWord", PngBtn_PassWord);
  Act_Help = make("Act_Help", PngBtn_Help);
  Act_Exit = make("Act_Exit", PngBtn_Exit);

  connect(Act_Work, &QAction::triggered, this, &TfrmMain::Act_WorkExecute);
  connect(Act_Default, &QAction::triggered, this, &TfrmMain::Act_DefaultExecute);
  connect(Act_SYS, &QAction::triggered, this, [this] { OpenScreen(MainMenuScreens().settings); });
  connect(Act_Sum, &QAction::triggered, this, [this] { OpenScreen(MainMenuScreens().summary); });
  connect(Act_Comm, &QAction::triggered, this, [this] { OpenScreen(MainMenuScreens().timeSync); });
  connect(Act_Help, &QAction::triggered, this, &TfrmMain::Act_HelpExecute);
  connect(Act_Exit, &QAction::triggered, this, &TfrmMain::Act_ExitExecute);
  // The time synchronisation entry is disabled by design, and password
  // changes have no screen.
  Act_Comm->setEnabled(false);
  Act_Comm->setToolTip(QStringLiteral("数据交换未开放"));
  Act_PassWord->setEnabled(false);
  Act_PassWord->setToolTip(QStringLiteral("修改密码未开放"));
  Act_Help->setToolTip(QStringLiteral("帮助"));
  Act_Exit->setToolTip(QStringLiteral("退出程序"));
}

// These three give a neutral answer when there is no starter, so their callers need no null check.
bool TfrmMain::FEngineStarted() const { return FEngine && FEngine->EngineStarted(); }
bool TfrmMain::FEngineReady() const { return FEngine && FEngine->EngineReady(); }
int64_t TfrmMain::FShellResult() const { return FEngine ? FEngine->ShellResult() : 0; }

void TfrmMain::UpdateActions() {
  const TMainMenuScreens& screens = MainMenuScreens();
  const bool ready = FEngineReady();
  const bool collection = Settings()->bDishCollection;
  const int64_t shell = FShellResult();
  // ShellResult holds either a failure code or a process id, so a non-zero value counts as a
  // failure only while the engine is not started. A missing program file, for example, gives 2 and
  // the hint shows the text for 2.
  const bool launchFailed = FEngineStartPosted && shell != 0 && !FEngineStarted();
  const QString notReady =
      launchFailed
          ? QStringLiteral("识别引擎未能启动：%1").arg(ShellResultText(static_cast<int>(shell)))
          : kWaiting;

  // Setting only what differs spares the buttons a round of change signals and tooltip updates on
  // every tick.
  const auto set = [](QAction* action, bool enabled, const QString& hint) {
    if (action->isEnabled() != enabled) action->setEnabled(enabled);
    if (action->toolTip() != hint) action->setToolTip(hint);
  };
  set(Act_Work, ready,
      !ready             ? notReady
      : screens.checkout ? QStringLiteral("进入结算")
                         : QStringLiteral("识别引擎已就绪；结算界面尚未安装"));
  // Without its menu server the engine cannot learn the dishes collected.
  const bool served = FMenuServer != nullptr;
  set(Act_Default, ready && collection && served && bool(screens.dishes),
      !collection      ? QStringLiteral("菜品采集未开启")
      : !served        ? QStringLiteral("菜品采集不可用：菜单服务端口无法监听")
      : !ready         ? notReady
      : screens.dishes ? QStringLiteral("菜品采集")
                       : QStringLiteral("菜品采集界面尚未安装"));
  set(Act_SYS, bool(screens.settings),
      screens.settings ? QStringLiteral("系统设置") : QStringLiteral("系统设置界面尚未安装"));
  set(Act_Sum, bool(screens.summary),
      screens.summary ? QStringLiteral("营业汇总") : QStringLiteral("营业汇总界面尚未安装"));
}

void TfrmMain::ApplyLanguage() {
  const auto para = Settings();
  // Run mode 1 gives the work tile a caption of its own, entry 250 instead of 0.
  PngBtn_Work->setText(LangText(para->iRunMode == 1 ? 250 : 0));
  PngBtn_SYS->setText(LangText(1));
  PngBtn_Sum->setText(LangText(2));
  PngBtn_Default->setText(LangText(3));
  PngBtn_Comm->setText(LangText(4));
  PngBtn_PassWord->setText(LangText(5));
  lbl_Ver->setText(QStringLiteral("%1 : %2").arg(LangText(6), GetAppVersion()));
  lbl_Other->setText(LangText(7));
  lbl_2->setText(LangText(8));
  PngBtn_Help->setText(LangText(9));
  PngBtn_Exit->setText(LangText(10));
}

void TfrmMain::FormShow() {
  TfrmBase::FormShow();
  CenterFormOnMonitor(this, 0);
  img_Logo->move(15, 30);
  // Publishes this window as the main form; the destructor withdraws it.
  hMain.store(this);
  ApplyLanguage();
  const auto para = Settings();
  // The engine's client id is written before any request can be made.
  if (EktoClient) EktoClient->ClientID = para->sPosID;
  // The engine program is started once, however often the menu is shown.
  if (!FEngineStartPosted) {
    FEngineStartPosted = true;
    // The menu may be destroyed before the queued call runs, in which case the pointer is null
    // there and nothing happens.
    QPointer<TfrmMain> self(this);
    // The callback queues its work and returns. It must not wait for the GUI thread, because the
    // destructor cancels the starter on that thread and waits for a job in progress, so the two
    // would block each other.
    FEngine->Start(para->sEKTOPath, [self] {
      // A worker thread: the actions are updated on the GUI thread.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self] {
            if (self) self->UpdateActions();
          },
          Qt::QueuedConnection);
    });
  }
  SetRoundRegion(RPl_1, 20, 20);
  SetRoundRegion(RPl_2, 20, 20);
  UpdateActions();
}

// An empty function is ignored. A standard exception from the screen is logged and shown instead
// of escaping into the event loop, and the actions are refreshed in both cases.
void TfrmMain::OpenScreen(const std::function<void(QWidget*)>& screen) {
  if (!screen) return;
  try {
    screen(this);
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral("TfrmMain: ") + QString::fromLocal8Bit(e.what()));
    ShowMsgBox(QString::fromLocal8Bit(e.what()), QStringLiteral("提示"), MB_ICONERROR);
  }
  UpdateActions();
}

void TfrmMain::Act_WorkExecute() {
  // The action's state can be up to one timer tick old, so readiness is asked again here.
  if (!FEngineReady()) return;
  // Act_Work is enabled by the engine's readiness alone, so a missing checkout screen has to be
  // handled at this point.
  if (!MainMenuScreens().checkout) {
    ShowMsgBox(QStringLiteral("识别引擎已就绪，但结算界面尚未安装。"), QStringLiteral("提示"),
               MB_ICONINFORMATION);
    return;
  }
  OpenScreen(MainMenuScreens().checkout);
}

void TfrmMain::Act_DefaultExecute() {
  // Repeats the conditions of UpdateActions except for the missing screen, which OpenScreen
  // ignores by itself.
  if (!FEngineReady() || !Settings()->bDishCollection || !FMenuServer) return;
  OpenScreen(MainMenuScreens().dishes);
}

void TfrmMain::Act_HelpExecute() {
  // startDetached tells only whether xdg-open could be started; a viewer that fails afterwards
  // goes unnoticed. A missing file and a failed start share one message.
  const QString help = TFilePath::AppPath() + QStringLiteral("help.chm");
  // The desktop's viewer for the file, as the shell's "open" would pick it.
  if (!QFile::exists(help) || !QProcess::startDetached(QStringLiteral("xdg-open"), {help})) {
    ShowMsgBox(QStringLiteral("帮助文件 [help.chm] 不存在或损坏！ "), QStringLiteral("提示"),
               MB_ICONWARNING);
  }
}

void TfrmMain::Act_ExitExecute() {
  try {
    // The main form's closing ends the message loop; the shutdown follows.
    close();
  } catch (...) {
  }
}

// Messages other than WM_SHOWDBLOCK are ignored, and the result is 0 for every message.
qintptr TfrmMain::WndProc(const platform::TWinMessage& message) {
  if (message.msg == WM_SHOWDBLOCK) WMShowDBLock();
  return 0;
}

void TfrmMain::WMShowDBLock() {
  // exec below runs its own event loop, in which the same message can arrive again; these checks
  // prevent a second lock dialog.
  if (FDBLock || hDBLock.load()) return;
  bool exitChosen = false;
  {
    auto lock = std::make_unique<Tfrm_DBLock>();
    FDBLock = lock.get();
    lock->exec();
    // Copied out because the dialog is destroyed at the end of this block.
    exitChosen = lock->FExitChosen;
  }
  // Triggered only after the lock dialog is gone, so the main form does not close underneath it.
  if (exitChosen) Act_Exit->trigger();
}
