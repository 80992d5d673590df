#include "shell/AppFactory.h"

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/DateTimeUtils.h"
#include "Public/FilePath.h"
#include "Public/FileUtils.h"
#include "Public/GuiRoutines.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "Public/PubFunc.h"
#include "datastore/DataStore.h"
#include "datastore/SqlDialect.h"
#include "datastore/SqliteDatabase.h"
#include "datastore/TradeRecords.h"
#include "datastore/queue/FileParms.h"
#include "payment/facestore/FaceStores.h"
#include "platform/WindowMessages.h"
#include "shell/Command.h"
#include "shell/DBInit.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <exception>

namespace {

const QString kShortDate = QStringLiteral("yyyy-MM-dd");
const QString kLongDate = QStringLiteral("yyyy'年'M'月 'd'日'");
const QString kTime = QStringLiteral("HH:mm:ss");

constexpr int kOldFileDays = 15;

}  // namespace

void PlaceOnMonitor(QWidget* form, const QRect& monitor) {
  form->move(form->pos() + monitor.topLeft());
  form->show();
  // Wholly onto the monitor; a form larger than it keeps its top-left
  // corner on the monitor's.
  const QRect frame = form->frameGeometry();
  int left = frame.left();
  int top = frame.top();
  if (left + frame.width() > monitor.left() + monitor.width()) {
    left = monitor.left() + monitor.width() - frame.width();
  }
  if (top + frame.height() > monitor.top() + monitor.height()) {
    top = monitor.top() + monitor.height() - frame.height();
  }
  if (left < monitor.left()) left = monitor.left();
  if (top < monitor.top()) top = monitor.top();
  form->move(form->pos() + QPoint(left - frame.left(), top - frame.top()));
}

TAppFactory::TAppFactory(IStartupUi& ui, QStringList arguments)
    : FUi(ui), FArguments(std::move(arguments)) {
  platform::ResumeMessages();
  FUi.ShowSplash();
  AppRunClass = new TAppRunClass();
  AttachDataStore(*AppRunClass);
  payment::facestore::AttachFaceStores(*AppRunClass);
  // A failure shows at the first step of the start-up, which loads again.
  AppRunClass->LoadSysPara();
  CleanOldFiles();
}

void TAppFactory::CleanOldFiles() {
  const TDateTime limit = NowDateTime() - kOldFileDays;
  try {
    DeleteOldFiles(TFilePath::LogPath(), limit);
  } catch (...) {
  }
  const auto p = AppRunClass->Para();
  // The photo folders are set only while photos are saved. They are named
  // by hand, so only the pictures the program writes there may go.
  for (const QString& folder : {p->sFacePhotoPath, p->sDishPhotoPath}) {
    if (!folder.trimmed().isEmpty()) DeleteOldFiles(folder, limit, {}, QStringLiteral(".jpg"));
  }
  // Every start day makes an archive queue; nothing else ever deletes one.
  DeleteOldArchiveQueues(TFilePath::DataPath(), QDate::currentDate(), p->iArchiveKeepDays);
}

TAppFactory::~TAppFactory() {
  // Long jobs (the customer display's feature download among them) skip
  // their work from the first moment of the shutdown, before the screens
  // that start them go.
  if (AppRunClass) AppRunClass->BeginShutdown();
  // From here on no thread may wait on a screen: the GUI thread is about to
  // stop the threads that might.
  platform::ShutdownMessages();
  try {
    ApplicationForms().mainForm.reset();
    const auto wait = FUi.ShowWaitBox(QStringLiteral("正在退出程序，释放系统资源，请稍候..."));
    hDisplay.store(nullptr);
    ApplicationForms().customerDisplay.reset();
    ApplicationForms().keyboard.reset();
    FUi.FreeSplash();
    if (AppRunClass) {
      AppRunClass->StopThreads();
      delete AppRunClass;
      AppRunClass = nullptr;
    }
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, QStringLiteral(" shutdown: ") + QString::fromUtf8(e.what()));
  }
}

QString TAppFactory::LangText(int number) const {
  return AppRunClass ? AppRunClass->GetLagDisplay(0, number) : QString();
}

void TAppFactory::ShowProgress(const QString& text, int value) {
  WriteLog(LOG_MSG, QStringLiteral(" Startup %1: %2").arg(value).arg(text));
  FUi.ShowProgress(text, value);
}

bool TAppFactory::ShowStarting() {
  FUi.SetSplashText(QStringLiteral("正在启动"));
  return true;
}

bool TAppFactory::HideWelcome() {
  FUi.HideSplash();
  return true;
}

bool TAppFactory::IsFirstRun() const { return AppRunClass->Para()->bFrist; }

bool TAppFactory::SqlServerProvider() const {
  return AppRunClass->Para()->sDBProvider.compare(u"SQL Server", Qt::CaseInsensitive) == 0;
}

bool TAppFactory::CheckDateTimeFormat() {
  if (GetLongDateFormat() == kLongDate && GetShortDateFormat() == kShortDate &&
      GetTimeFormat() == kTime) {
    return false;
  }
  SetLocaleFormats();
  return true;
}

bool TAppFactory::InitRunState() {
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
  TRunState state = AppRunClass->RunState;
  const auto p = AppRunClass->Para();
  if (p->bAutoRun && FArguments.size() > 1 && FArguments[1] == u"-zd") {
    state.bAutoRun = true;
    state.User = FArguments.size() > 2 ? UnscrambleText(FArguments[2], QString()) : QString();
    state.Password = FArguments.size() > 3 ? UnscrambleText(FArguments[3], QString()) : QString();
  }
  if (!p->bAutoRun) state.bAutoRun = false;
  AppRunClass->RunState = state;
  return true;
}

void TAppFactory::WaitStartDelay() {
  if (!AppRunClass->RunState.bAutoRun) return;
  for (int n = AppRunClass->Para()->iRunDelay; n >= 1; --n) {
    ShowProgress(QStringLiteral("系统已设置了延时启动，系统会在 %1 秒后启动. ").arg(n), 3);
    FUi.ProcessMessages();
    FUi.Sleep(1000);
  }
}

bool TAppFactory::ShowDBSetDialog() {
  if (!FUi.RunDBSetDialog(&FDataFolder)) return false;
  return AppRunClass->InitDBConnection();
}

bool TAppFactory::InitDatabase() {
  if (!SqlServerProvider()) return CreateEmbeddedDatabase();
  TDatabaseInitializeCommand command(0);
  command.SetUi(&FUi);
  command.SetDataFolder(FDataFolder);
  return command.Execute();
}

bool TAppFactory::CreateEmbeddedDatabase() {
  const QString file = SqliteDatabaseFile(AppRunClass->Para()->sDBDataName);
  // A database that is there already is used as it is, as on a server.
  if (QFileInfo::exists(file)) {
    WriteLog(LOG_MSG, QStringLiteral(" CreateEmbeddedDatabase: using ") + file);
    return true;
  }
  const QString schema = SqliteSchemaFile();
  if (!QFileInfo::exists(schema)) {
    FUi.MsgBox(QStringLiteral("无法找到数据库初始化文件，数据库初始化失败，系统无法启动。"),
               QStringLiteral("提示"), MB_TOPMOST | MB_ICONERROR);
    return false;
  }
  QString error;
  if (!CreateSqliteDatabase(file, schema, &error)) {
    WriteLog(LOG_ERROR, QStringLiteral(" CreateEmbeddedDatabase: ") + error);
    FUi.MsgBox(QStringLiteral("执行脚本出错：") + error, QStringLiteral("程序中止"), MB_ICONERROR);
    return false;
  }
  WriteLog(LOG_MSG, QStringLiteral(" CreateEmbeddedDatabase: created ") + file);
  return true;
}

bool TAppFactory::LoadDataFromDB() { return AppRunClass->LoadDataFromDB(); }

bool TAppFactory::CreateMainForm() {
  TfrmMainCommand command(0);
  return command.Execute();
}

bool TAppFactory::CreateKeyboard() {
  TfrmKeyCommand command(0);
  return command.Execute();
}

bool TAppFactory::CreateCustomerScreen() {
  if (AppRunClass->Para()->iRunMode == 1) return true;
  if (QGuiApplication::screens().size() > 1) {
    TfrmMonitorCommand command(0);
    const bool ok = command.Execute();
    hDisplay.store(ok ? command.Handle.data() : nullptr);
    return ok;
  }
  hDisplay.store(nullptr);
  return true;
}

void TAppFactory::ShowForms() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QWidget* mainForm = ApplicationForms().mainForm.get();
  QWidget* display = ApplicationForms().customerDisplay.get();
  // Each form is given its screen before it is placed: X screens of one
  // display all begin at (0, 0), so a position alone never reaches the
  // second one.
  const auto place = [](QWidget* form, QScreen* screen) {
    form->setScreen(screen);
    PlaceOnMonitor(form, screen->geometry());
  };
  if (screens.size() == 1) {
    if (mainForm) place(mainForm, screens[0]);
    return;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (qsizetype i = screens.size() - 1; i >= 0; --i) {
    QWidget* form = screens[i] == primary ? mainForm : display;
    if (form) place(form, screens[i]);
  }
}

bool TAppFactory::Startup() {
  ShowProgress(QStringLiteral("初始化..."), 0);
  const bool paraLoaded = AppRunClass->InitRunPara();
  // The installation keys are read once, with the settings; a missing file
  // only disables what needs a key, and each such use says which key.
  if (paraLoaded) LoadInstallKeys();
  if (!paraLoaded) {
    if (AppRunClass->NoLanguageFile()) {
      FUi.MsgBox(QStringLiteral("缺少语言文件，系统无法正常启动！"), QStringLiteral("提示"),
                 MB_ICONWARNING);
      return false;
    }
    // Texts 216 and 215 exist only once the language file was read, which
    // comes after the settings and the card configuration.
    QString text = LangText(216);
    QString caption = LangText(215);
    if (text.isEmpty()) text = QStringLiteral("系统参数加载失败，程序无法启动！");
    if (caption.isEmpty()) caption = QStringLiteral("提示");
    FUi.MsgBox(text, caption, MB_ICONWARNING);
    return false;
  }
  // A trade key that the record queue could not hold whole would make every
  // retry of a trade store it again.
  QString why;
  const QString posId = AppRunClass->Para()->sPosID;
  if (!TTRecss::PosIdFits(posId, &why)) {
    const QString text =
        QStringLiteral("POS 编号 \"%1\" 无法使用，程序无法启动：%2").arg(posId, why);
    WriteLog(LOG_ERROR, QStringLiteral(" Startup: ") + text);
    FUi.MsgBox(text, QStringLiteral("提示"), MB_ICONWARNING);
    return false;
  }
  ShowStarting();
  ShowProgress(LangText(217) + QStringLiteral("..."), 5);
  CheckDateTimeFormat();
  InitRunState();
  WaitStartDelay();
  ShowProgress(LangText(220) + QStringLiteral("..."), 20);
  if (IsFirstRun()) {
    // The embedded database needs nobody to say where it is.
    if (SqlServerProvider()) {
      if (!ShowDBSetDialog()) return false;
    } else if (!AppRunClass->InitDBConnection()) {
      return false;
    }
    ShowProgress(LangText(221) + QStringLiteral("..."), 30);
    if (!InitDatabase()) return false;
    TRunPara copy = *AppRunClass->Para();
    copy.bFrist = false;
    AppRunClass->SaveRunPara(QStringLiteral("bFrist"), copy);
  } else if (!AppRunClass->InitDBConnection()) {
    return false;
  }
  FUi.RepaintSplash();
  ShowProgress(LangText(224) + QStringLiteral("..."), 50);
  if (!LoadDataFromDB()) {
    FUi.MsgBox(LangText(225), LangText(215), MB_ICONWARNING);
    return false;
  }
  ShowProgress(LangText(228) + QStringLiteral("..."), 68);
  AppRunClass->StartThreads();
  ShowProgress(LangText(230) + QStringLiteral("..."), 95);
  if (!CreateMainForm()) return false;
  ShowProgress(LangText(229) + QStringLiteral("..."), 90);
  if (!CreateCustomerScreen()) return false;
  ShowProgress(LangText(231) + QStringLiteral("..."), 98);
  HideWelcome();
  ShowForms();
  ShowProgress(QStringLiteral("初始化完成..."), 100);
  return true;
}
