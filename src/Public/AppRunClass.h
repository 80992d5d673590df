#pragma once
// The run-time context: the one object that every part of the program reaches
// through the global AppRunClass. It holds the settings (as snapshots), the
// card configuration, the start state, the language tables, and the
// background threads that the layers above register with it.

#include "Public/CSConfig.h"
#include "Public/RunPara.h"
#include "Public/SQLConnParam.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAppRunClass;
namespace platform {
class IVideoInputs;
}
// The face feature stores; the context holds them, the payment layer
// (payment/facestore/FaceStores.h, AttachFaceStores) makes them.
namespace payment::facestore {
class TFaceFeatures;
}
// The data store's objects; the context holds them, the data store layer
// (datastore/DataStore.h, AttachDataStore) makes them.
class TADOConnectionPool;
class TMeals;
class Twaress;
class TTags;
class TDefaultWaress;
class TArrangeDishs;
class TBAWLists;
class TTRecss;
class TDRecss;
class TFileParms;

// What the data store layer plugs into the context.
struct TDataStoreHooks {
  // Receives the connection parameters as a whole (InitDBConnection).
  std::function<void(const TSQLConnParam&)> assignConnParam;
  // Loads the master data (LoadDataFromDB).
  std::function<bool()> loadDataFromDB;
};

// Start state of this run: automatic start by "-zd", with the user and
// password that came with it (kept in memory only).
struct TRunState {
  bool bAutoRun = false;
  QString User;
  QString Password;
};

// A background thread as the context starts and stops it.
class TBackgroundThread {
 public:
  virtual ~TBackgroundThread() = default;
  // Asks the thread to end; returns at once.
  virtual void Terminate() = 0;
  // Returns once the thread has ended.
  virtual void WaitFor() = 0;
};

// One row of the context's thread table, registered by the layer that owns
// the thread. StartThreads walks the rows by startOrder and starts each whose
// condition holds; StopThreads stops the running ones by stopOrder.
struct TThreadSlot {
  QString name;
  int startOrder = 0;
  int stopOrder = 0;
  std::function<bool(const TRunPara&, const TAppRunClass&)> condition;
  // Creates and starts the thread.
  std::function<std::unique_ptr<TBackgroundThread>(TAppRunClass&)> create;
};

class TAppRunClass {
 public:
  TAppRunClass();
  virtual ~TAppRunClass();
  TAppRunClass(const TAppRunClass&) = delete;
  TAppRunClass& operator=(const TAppRunClass&) = delete;

  // ---- settings (SYSTEM.INI) ----
  std::shared_ptr<const TRunPara> Para() const;
  bool LoadSysPara();
  // Copies the selector's group from `settings` into the settings and writes
  // its keys at once. False when a key could not be written.
  bool SaveRunPara(const QString& selector, const TRunPara& settings);

  // ---- card configuration (Para/CSConfig.occ) ----
  TCSConfig CSConfig;
  bool LoadCSConfig();
  bool SaveCSConfig(bool create);

  // ---- language texts ----
  bool LoadLanguage();
  void ScanLanguageFiles();
  bool LoadLanguageIni(int table, const QString& fileName);
  QString GetLagDisplay(int table, int number) const;
  const QStringList& LangFiles() const { return FLangFiles; }
  // LoadLanguage found no language file at all; the start-up tells the
  // operator and ends.
  bool NoLanguageFile() const { return FNoLanguageFile; }

  // Settings, card configuration and language texts, each only when the one
  // before succeeded.
  bool InitRunPara();

  // ---- database ----
  QString GetConnStr() const;
  bool InitDBConnection();
  TSQLConnParam ConnParam() const;
  // Meals, card lists, dishes and dish arrangement; false while no data
  // store is attached.
  bool LoadDataFromDB();
  void SetDataStoreHooks(TDataStoreHooks hooks);

  // The pool and the master-data containers, freed by the destructor in
  // this order, then the trade and detail containers and the record queues,
  // the pool last of them.
  std::shared_ptr<TADOConnectionPool> FPool;
  std::shared_ptr<TMeals> FMeals;
  std::shared_ptr<Twaress> FWaress;
  std::shared_ptr<TTags> FTags;
  std::shared_ptr<TDefaultWaress> FDefaultWaress;
  std::shared_ptr<TArrangeDishs> FArrangeDishs;
  std::shared_ptr<TBAWLists> FBAWLists;
  // One trade and one detail container, and the record queues (none when
  // they could not be opened: the run then records no trades).
  std::shared_ptr<TTRecss> FTRecss;
  std::shared_ptr<TDRecss> FDRecss;
  std::shared_ptr<TFileParms> FFileParms;

  // The video-capture devices (the settings screen lists them, the face
  // capture opens one), made with the context from platform::VideoInputs()
  // and freed after the pool.
  std::shared_ptr<platform::IVideoInputs> SysDevEnum;

  // Every enrolled face and the candidates of the last face match, freed by
  // the destructor after the data store.
  std::shared_ptr<payment::facestore::TFaceFeatures> FaceFeatures;
  std::shared_ptr<payment::facestore::TFaceFeatures> SimilarFaces;

  // ---- background threads ----
  void RegisterThread(TThreadSlot slot);
  bool StartThreads();
  // Idempotent; the destructor calls it for whatever still runs.
  bool StopThreads();
  bool ThreadRunning(const QString& name) const;

  // ---- shutdown ----
  // Set once shutdown has begun; long jobs check it and skip their work.
  std::atomic<bool> bClosing{false};
  void BeginShutdown() { bClosing.store(true); }

  TRunState RunState;

 private:
  void SetPara(TRunPara para);

  // Held while the settings are loaded from or saved to SYSTEM.INI.
  std::mutex FLock;
  mutable std::mutex FParaSwap;
  std::shared_ptr<const TRunPara> FPara;
  TSQLConnParam FConnParam;
  TDataStoreHooks FDataStore;

  std::vector<QString> FLangMain;
  std::vector<QString> FLangSecond;
  QStringList FLangFiles;
  bool FNoLanguageFile = false;

  struct ThreadEntry {
    TThreadSlot slot;
    std::unique_ptr<TBackgroundThread> running;
  };
  mutable std::mutex FThreadLock;
  std::vector<ThreadEntry> FThreads;
};

// The run-time context of this run; set by the start-up before any other
// part of the program runs.
extern TAppRunClass* AppRunClass;

// Threads of the layers above the shell (the payment services): their
// modules start before the context is made, so they hand in their rows here,
// and every context made while a row is in takes it into its thread table.
void AddProgramThread(TThreadSlot slot);
void RemoveProgramThread(const QString& name);

// Program-wide flags and window handles.
extern std::atomic<bool> bParaLoaded;
extern std::atomic<bool> bUseVexa;
extern std::atomic<bool> bDBHostOnline;
extern std::atomic<bool> bServerOnline;
extern std::atomic<bool> bLocalDBOK;
extern std::atomic<QObject*> hDisplay;
extern std::atomic<QObject*> hMain;
extern std::atomic<QObject*> hWorking;
extern std::atomic<QObject*> hDBLock;

// Payment state shared by the checkout, the payment threads and the
// services: the face-pass platform is unreachable (its keeper thread writes
// it), the face engine runs (the customer display writes it), the one-card
// server is unreachable (the one-card link writes it).
extern std::atomic<bool> bVexaOffline;
extern std::atomic<bool> bArcFaceStarted;
extern std::atomic<bool> bYKTOffline;

// A text several threads read and write whole.
class TLockedText {
 public:
  QString Get() const {
    std::lock_guard lock(FLock);
    return FText;
  }
  void Set(const QString& text) {
    std::lock_guard lock(FLock);
    FText = text;
  }
  void Clear() { Set(QString()); }
  bool IsEmpty() const {
    std::lock_guard lock(FLock);
    return FText.isEmpty();
  }

 private:
  mutable std::mutex FLock;
  QString FText;
};

// The person the face recognition matched for the running trade (its cid);
// empty when none.
extern TLockedText FaceAccountID;
