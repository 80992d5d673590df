#pragma once
// The first-run database set-up on SQL Server: what the connection dialog
// asks the server (its databases, whether a folder exists on it), and the
// command that creates the database and runs the creation script on it.
// Both talk to the server directly over ODBC (FreeTDS), not through the
// connection pool.

#include "Public/RunPara.h"
#include "shell/Role.h"
#include "shell/ServerBrowser.h"
#include "shell/ShellUi.h"
#include "shell/SqlScript.h"

#include <QString>
#include <QStringList>

#include <memory>

struct TServerLogin {
  QString server;
  QString user;
  QString password;
};

// The server side of the connection dialog.
class IDBServerCatalog {
 public:
  virtual ~IDBServerCatalog() = default;
  // The SQL Server machines of the local network.
  virtual QStringList ListServers() = 0;
  // The databases of the server; false with the error when it cannot be
  // asked.
  virtual bool ListDatabases(const TServerLogin& login, QStringList* names, QString* error) = 0;
  // Whether the folder exists as a folder on the server.
  virtual bool FolderExists(const TServerLogin& login, const QString& folder, bool* exists,
                            QString* error) = 0;
};

// The setting that says where the server list is asked for: "host" or
// "host:port" in [SYSTEM] of SYSTEM.INI; the broadcast when absent.
constexpr char16_t kBrowseSettingKey[] = u"sDBBrowseAddr";
TBrowseTarget BrowseTargetFromSettings();

class TOdbcServerCatalog : public IDBServerCatalog {
 public:
  QStringList ListServers() override;
  bool ListDatabases(const TServerLogin& login, QStringList* names, QString* error) override;
  bool FolderExists(const TServerLogin& login, const QString& folder, bool* exists,
                    QString* error) override;
};

// One connection to a database of a server, for the creation.
class ISqlServerLink {
 public:
  virtual ~ISqlServerLink() = default;
  // Connects to `database` (replacing an open connection); false with the
  // error.
  virtual bool Connect(const TServerLogin& login, const QString& database, QString* error) = 0;
  // The first column of every row of the query's result.
  virtual bool QueryColumn(const QString& sql, QStringList* values, QString* error) = 0;
  virtual bool Exec(const QString& sql, QString* error) = 0;
  virtual TScriptOutcome RunBatches(const QList<TSqlBatch>& batches) = 0;
  virtual void Disconnect() = 0;
};

class TOdbcServerLink : public ISqlServerLink {
 public:
  TOdbcServerLink();
  ~TOdbcServerLink() override;
  bool Connect(const TServerLogin& login, const QString& database, QString* error) override;
  bool QueryColumn(const QString& sql, QStringList* values, QString* error) override;
  bool Exec(const QString& sql, QString* error) override;
  TScriptOutcome RunBatches(const QList<TSqlBatch>& batches) override;
  void Disconnect() override;

 private:
  QString FName;
};

// Opens a QODBC connection to the server's database under `name`; false
// with the driver's error, which is logged with the password masked.
bool OpenOdbcConnection(const QString& name, const TServerLogin& login, const QString& database,
                        int timeoutSeconds, QString* error);

class TDatabaseInitializeCommand : public TAuthObserverCommand {
 public:
  explicit TDatabaseInitializeCommand(int32_t param = 0);
  static const TCommandClass& Class();
  const TCommandClass& ClassType() const override { return Class(); }

  // Where the boxes go and which link reaches the server; without a link
  // the ODBC one is used.
  void SetUi(IShellUi* ui) { FUi = ui; }
  void SetLink(std::unique_ptr<ISqlServerLink> link) { FLink = std::move(link); }
  // The folder on the server for the database files, as typed in the
  // dialog; empty leaves the place to the server.
  void SetDataFolder(const QString& folder) { FDataFolder = folder; }

  // True when the database exists afterwards and, for a new one, the
  // creation script ran through.
  bool Execute(int32_t param = 0) override;

  // 1 when the database existed, 0 when it was created; raises
  // EAppException on a server error.
  int CreateDatabase(const TRunPara& settings);
  bool RunScript(const TRunPara& settings);

 private:
  IShellUi* FUi = nullptr;
  std::unique_ptr<ISqlServerLink> FLink;
  QString FDataFolder;
};
