/*
 * Holds the program's run-time state and ties it to SYSTEM.INI, the language files, the data store
 * hooks and the background threads. InitRunPara loads what the start-up needs; settings are then
 * read as immutable snapshots that SetPara swaps under a short lock, while FLock keeps a load and
 * a save from overlapping. Threads are rows in a table, started and stopped in two separate
 * orders. The destructor ends them before it lets go of the stores.
 */
#include "Public/AppRunClass.h"

#include "platform/VideoInputs.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "platform/ProfileIni.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TAppRunClass* AppRunClass = nullptr;

std::atomic<bool> bParaLoaded{false};
std::atomic<bool> bUseVexa{false};
std::atomic<bool> bDBHostOnline{true};
std::atomic<bool> bServerOnline{true};
std::atomic<bool> bLocalDBOK{true};
std::atomic<bool> bVexaOffline{false};
std::atomic<bool> bArcFaceStarted{false};
std::atomic<bool> bYKTOffline{false};
TLockedText FaceAccountID;
std::atomic<QObject*> hDisplay{nullptr};
std::atomic<QObject*> hMain{nullptr};
std::atomic<QObject*> hWorking{nullptr};
std::atomic<QObject*> hDBLock{nullptr};

// Puts a value in braces when it holds a character with a meaning in a connection string, or
// blanks at either end. Closing braces inside are doubled, so a;b}c becomes {a;b}}c}. An empty
// value stays as it is.
QString OdbcQuote(const QString& value) {
  const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
                     !value.contains(u'=') && value.trimmed() == value;
  if (plain) return value;
  QString escaped = value;
  escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
  return u'{' + escaped + u'}';
}

namespace {
std::mutex programThreadLock;
// Built on first use, so a module can hand in its row during static initialization, whatever the
// order of the modules. Callers hold programThreadLock.
std::vector<TThreadSlot>& ProgramThreads() {
  static std::vector<TThreadSlot> rows;
  return rows;
}
}  // namespace

void AddProgramThread(TThreadSlot slot) {
  std::lock_guard guard(programThreadLock);
  ProgramThreads().push_back(std::move(slot));
}

// Contexts already made keep their own copy of the row.
void RemoveProgramThread(const QString& name) {
  std::lock_guard guard(programThreadLock);
  std::erase_if(ProgramThreads(), [&](const TThreadSlot& s) { return s.name == name; });
}

// FPara starts with default settings, so Para() never returns null, even before LoadSysPara.
TAppRunClass::TAppRunClass()
    : SysDevEnum(platform::VideoInputs()), FPara(std::make_shared<const TRunPara>()) {
  bParaLoaded.store(false);
  bUseVexa.store(false);
  std::lock_guard guard(programThreadLock);
  for (const TThreadSlot& slot : ProgramThreads()) FThreads.push_back({slot, nullptr});
}

TAppRunClass::~TAppRunClass() {
  // Set before the threads are awaited, so that a long job checking it can give up early.
  bClosing.store(true);
  StopThreads();
  // The hooks go once no thread runs. Each reset below drops only this context's share; an object
  // that someone else still holds lives on.
  FDataStore = {};
  FMeals.reset();
  FWaress.reset();
  FTags.reset();
  FDefaultWaress.reset();
  FArrangeDishs.reset();
  FBAWLists.reset();
  FTRecss.reset();
  FDRecss.reset();
  FFileParms.reset();
  FPool.reset();
  // The face stores, then the device list, last.
  FaceFeatures.reset();
  SimilarFaces.reset();
  SysDevEnum.reset();
}

// A caller keeps the snapshot it got even when the settings are swapped meanwhile. Code that needs
// several values to agree should take one snapshot and read them all from it.
std::shared_ptr<const TRunPara> TAppRunClass::Para() const {
  std::lock_guard guard(FParaSwap);
  return FPara;
}

void TAppRunClass::SetPara(TRunPara para) {
  // Built before the lock is taken, so readers wait only for the pointer swap.
  auto next = std::make_shared<const TRunPara>(std::move(para));
  std::lock_guard guard(FParaSwap);
  FPara = std::move(next);
}

bool TAppRunClass::LoadSysPara() {
  std::lock_guard guard(FLock);
  const auto ini = platform::ProfileIni::Load(TFilePath::SystemIniFile());
  // An unreadable file leaves the present settings and both flags untouched.
  if (!ini) return false;
  TRunParaReadNotes notes;
  TRunPara para = ReadRunPara(*ini, TFilePath::AppPath(), &notes);
  for (const QString& key : notes.unreadableSecrets) {
    WriteLog(LOG_WARN, QStringLiteral(" LoadSysPara: %1 is stored enciphered, but s3desKey cannot "
                                      "decipher it; it reads as empty")
                           .arg(key));
  }
  // Worked out before para is moved away. Type index 0 is enough alone, 2 counts only together
  // with bUseFace, and other values give false.
  const bool vexa = para.iTypeIndex == 0 || (para.iTypeIndex == 2 && para.bUseFace);
  SetPara(std::move(para));
  // Raised after the snapshot is in place, so whoever sees it set gets loaded settings from
  // Para().
  bParaLoaded.store(true);
  bUseVexa.store(vexa);
  return true;
}

bool TAppRunClass::SaveRunPara(const QString& selector, const TRunPara& settings) {
  std::lock_guard guard(FLock);
  // An unknown selector counts as success and changes nothing.
  if (!IsRunParaSelector(selector)) return true;
  // Starts from the current snapshot, so the other groups keep their values. The new settings take
  // effect before the file is written and stay in effect when writing fails.
  TRunPara next = *Para();
  CopyRunParaGroup(selector, settings, next);
  SetPara(next);
  bool complete = true;
  QStringList skipped;
  QStringList refused;
  const bool written =
      platform::ProfileIni::Update(TFilePath::SystemIniFile(), [&](platform::ProfileDoc& doc) {
        complete = WriteRunParaGroup(selector, next, doc, &skipped, &refused);
      });
  if (!written) {
    WriteLog(LOG_ERROR, QStringLiteral(" SaveRunPara(%1): SYSTEM.INI could not be written")
                            .arg(selector));
  }
  for (const QString& key : refused) {
    WriteLog(LOG_ERROR, QStringLiteral(" SaveRunPara(%1): %2 not saved, its value holds a line "
                                       "break")
                            .arg(selector, key));
  }
  for (const QString& key : skipped) {
    WriteLog(LOG_ERROR, QStringLiteral(" SaveRunPara(%1): %2 not saved, s3desKey is shorter "
                                       "than 24 characters")
                            .arg(selector, key));
  }
  return written && complete;
}

bool TAppRunClass::LoadCSConfig() { return CSConfig.Load(TFilePath::CSConfigFile()); }

bool TAppRunClass::SaveCSConfig(bool create) {
  return CSConfig.Save(TFilePath::CSConfigFile(), create);
}

void TAppRunClass::ScanLanguageFiles() {
  FLangFiles.clear();
  QDir dir(TFilePath::LanguagePath());
  const QFileInfoList entries =
      dir.entryInfoList({QStringLiteral("*.ini")},
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDir::NoSort);
  for (const QFileInfo& e : entries) {
    if (e.isDir()) continue;
    FLangFiles << e.fileName();
  }
  // Directory order means nothing on Linux; the choice of "the first file"
  // must not depend on it.
  std::sort(FLangFiles.begin(), FLangFiles.end(), [](const QString& a, const QString& b) {
    // Names that differ only in case compare equal here, so the exact comparison settles them:
    // En.ini comes before en.ini.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
}

bool TAppRunClass::LoadLanguageIni(int table, const QString& fileName) {
  const auto ini = platform::ProfileIni::Load(TFilePath::LanguageFile(fileName));
  if (!ini) return false;
  const QHash<QString, QString> values = ini->SectionValues(u"LANGUAGE");
  std::vector<QString> texts;
  texts.reserve(301);
  // A key missing from the file gives an empty text, so a loaded table has 301 entries and the
  // number is the index. The table is replaced only after the file was read.
  for (int n = 0; n <= 300; ++n) texts.push_back(values.value(QString::number(n)));
  (table == 0 ? FLangMain : FLangSecond) = std::move(texts);
  return true;
}

bool TAppRunClass::LoadLanguage() {
  ScanLanguageFiles();
  FNoLanguageFile = FLangFiles.isEmpty();
  if (FNoLanguageFile) {
    WriteLog(LOG_MSG, QStringLiteral(" 缺少语言文件，系统无法正常启动！"));
    return false;
  }
  const QString first = FLangFiles.first();
  // Both tables start from the same file, the first in sorted order.
  if (!LoadLanguageIni(0, first) || !LoadLanguageIni(1, first)) {
    WriteLog(LOG_MSG, QStringLiteral(" 缺少语言包(主)"));
    return false;
  }
  return true;
}

QString TAppRunClass::GetLagDisplay(int table, int number) const {
  if (table != 0 && table != 1) return {};
  const std::vector<QString>& t = table == 0 ? FLangMain : FLangSecond;
  // Before a table is loaded its size is 0, so any number gives an empty text.
  if (number < 0 || number >= static_cast<int>(t.size())) return {};
  return t[static_cast<size_t>(number)];
}

bool TAppRunClass::InitRunPara() {
  bDBHostOnline.store(true);
  bServerOnline.store(true);
  bLocalDBOK.store(true);
  hDisplay.store(nullptr);
  hMain.store(nullptr);
  hWorking.store(nullptr);
  hDBLock.store(nullptr);
  // Stops at the first failure; what was loaded before it stays in effect.
  return LoadSysPara() && LoadCSConfig() && LoadLanguage();
}

QString TAppRunClass::GetConnStr() const {
  const auto p = Para();
  if (p->sDBProvider.compare(u"SQL Server", Qt::CaseInsensitive) == 0) {
    // The four values go in with one arg() call. Chained calls would take a %2 inside a server
    // name or password for a placeholder.
    return QStringLiteral("DRIVER={FreeTDS};Server=%1;Port=1433;Database=%2;UID=%3;PWD=%4;")
        .arg(OdbcQuote(p->sDBServer), OdbcQuote(p->sDBDataName), OdbcQuote(p->sDBLoginName),
             OdbcQuote(p->sDBLoginPW));
  }
  return QStringLiteral("Provider=SQLite;Data Source=%1")
      .arg(OdbcQuote(TFilePath::DataPath() + p->sDBDataName + QStringLiteral(".db")));
}

bool TAppRunClass::InitDBConnection() {
  try {
    const auto p = Para();
    QString shown = GetConnStr();
    if (!p->sDBLoginPW.isEmpty()) {
      // The search text must be quoted just as GetConnStr quotes it, or the password would stay in
      // the log. For a;b it looks for PWD={a;b};.
      shown.replace(QStringLiteral("PWD=") + OdbcQuote(p->sDBLoginPW) + u';', QStringLiteral("PWD=******;"));
    }
    WriteLog(LOG_MSG, QStringLiteral(" InitDBConnection: ") + shown);
    TSQLConnParam param;
    param.Server = p->sDBServer;
    param.Port = 1433;
    param.User = p->sDBLoginName;
    param.Password = p->sDBLoginPW;
    param.Database = p->sDBDataName;
    param.Provider = p->sDBProvider;
    {
      // FParaSwap also guards FConnParam. It is released before the hook runs, so the hook may
      // call ConnParam() without blocking itself.
      std::lock_guard guard(FParaSwap);
      FConnParam = param;
    }
    if (FDataStore.assignConnParam) FDataStore.assignConnParam(param);
    return true;
  } catch (...) {
    return false;
  }
}

TSQLConnParam TAppRunClass::ConnParam() const {
  std::lock_guard guard(FParaSwap);
  return FConnParam;
}

bool TAppRunClass::LoadDataFromDB() {
  return FDataStore.loadDataFromDB ? FDataStore.loadDataFromDB() : false;
}

void TAppRunClass::SetDataStoreHooks(TDataStoreHooks hooks) { FDataStore = std::move(hooks); }

void TAppRunClass::RegisterThread(TThreadSlot slot) {
  std::lock_guard guard(FThreadLock);
  FThreads.push_back({std::move(slot), nullptr});
}

bool TAppRunClass::StartThreads() {
  const auto para = Para();
  if (para->iRunMode == 1) return true;
  // Held while condition and create run, so neither may call RegisterThread or ThreadRunning on
  // this context. It also keeps the pointers in order valid, since a new row could move the table.
  std::lock_guard guard(FThreadLock);
  std::vector<ThreadEntry*> order;
  for (ThreadEntry& e : FThreads) order.push_back(&e);
  // Rows with the same startOrder keep the order in which they were registered.
  std::stable_sort(order.begin(), order.end(), [](const ThreadEntry* a, const ThreadEntry* b) {
    return a->slot.startOrder < b->slot.startOrder;
  });
  for (ThreadEntry* e : order) {
    // Skipping running rows lets a second call start only those that are missing.
    if (e->running || !e->slot.create) continue;
    if (e->slot.condition && !e->slot.condition(*para, *this)) continue;
    e->running = e->slot.create(*this);
  }
  return true;
}

bool TAppRunClass::StopThreads() {
  std::lock_guard guard(FThreadLock);
  std::vector<ThreadEntry*> order;
  for (ThreadEntry& e : FThreads) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const ThreadEntry* a, const ThreadEntry* b) {
    return a->slot.stopOrder < b->slot.stopOrder;
  });
  for (ThreadEntry* e : order) {
    if (!e->running) continue;
    e->running->Terminate();
    // Each thread has ended before the next is asked to, so one that others depend on needs a
    // higher stopOrder. The wait holds FThreadLock: a thread must not call ThreadRunning on its
    // way out.
    e->running->WaitFor();
    // An empty pointer marks the row as stopped, so StartThreads can start it again.
    e->running.reset();
  }
  return true;
}

// True from create until StopThreads, even if the thread's own work has already finished.
bool TAppRunClass::ThreadRunning(const QString& name) const {
  std::lock_guard guard(FThreadLock);
  return std::any_of(FThreads.begin(), FThreads.end(),
                     [&](const ThreadEntry& e) { return e.slot.name == name && e.running; });
}
