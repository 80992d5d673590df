/*
 * Asks a SQL Server for its databases and folders and builds the program's database on it, over
 * ODBC connections opened by OpenOdbcConnection. The catalog holds a ScopedOdbc for the length of
 * one question, while TOdbcServerLink keeps one connection name and reopens it on another database
 * as the creation proceeds. TDatabaseInitializeCommand::Execute drives that link: on master to
 * look for the database and create it, on the new database to run the script, and on master again
 * to drop it when the script fails. Server errors travel as text through the error pointers until
 * CreateDatabase raises them and Execute shows them.
 */
#include "shell/DBInit.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "platform/Gbk.h"
#include "platform/ProfileIni.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// The values must follow the field order of TServerLogin: all three are strings, so a swapped pair
// would still compile.
TServerLogin LoginOf(const TRunPara& p) { return {p.sDBServer, p.sDBLoginName, p.sDBLoginPW}; }

// A connection name of our own, so that nothing else's connection is
// touched.
QString NewConnectionName() {
  // A fresh UUID on each call matters because addDatabase replaces a connection that already has
  // the name.
  return QStringLiteral("dbinit-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// One short-lived connection to a server's database.
class ScopedOdbc {
 public:
  ScopedOdbc(const TServerLogin& login, const QString& database, QString* error)
      : name_(NewConnectionName()) {
    // addDatabase registers the name even when opening fails, so the destructor has a connection
    // to remove either way.
    ok_ = OpenOdbcConnection(name_, login, database, 10, error);
  }
  // No handle to the connection may be alive when removeDatabase runs, or Qt warns that it is
  // still in use. The false keeps database() from reopening a closed connection just to close it.
  ~ScopedOdbc() {
    { QSqlDatabase::database(name_, false).close(); }
    QSqlDatabase::removeDatabase(name_);
  }
  bool ok() const { return ok_; }
  // Gives another handle to the same connection; callers must let go of it before this object
  // ends.
  QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

 private:
  QString name_;
  bool ok_ = false;
};

// Appends to values without clearing them, and a null values only runs the query. An empty result
// is a success; false means the server refused the statement.
bool QueryFirstColumn(QSqlDatabase db, const QString& sql, QStringList* values, QString* error) {
  QSqlQuery q(db);
  // Has to be set before exec; rows are read once in order, so none need to be cached for going
  // back.
  q.setForwardOnly(true);
  if (!q.exec(sql)) {
    if (error) *error = q.lastError().text().trimmed();
    return false;
  }
  while (q.next()) {
    if (values) *values << q.value(0).toString();
  }
  return true;
}

}  // namespace

bool OpenOdbcConnection(const QString& name, const TServerLogin& login, const QString& database,
                        int timeoutSeconds, QString* error) {
  const QString connString =
      SqlServerConnString(login.server, database, login.user, login.password);
  // The connection stays registered under the name even if open() fails below; removing it is left
  // to the caller.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
  db.setDatabaseName(connString);
  // Both places take the same number: 10 gives
  // "SQL_ATTR_LOGIN_TIMEOUT=10;SQL_ATTR_CONNECTION_TIMEOUT=10". The options count only when set
  // before open().
  db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                           .arg(timeoutSeconds));
  if (db.open()) return true;
  QString text = db.lastError().text().trimmed();
  // A driver may fail without a text; the fallback keeps the message shown to the user from being
  // empty.
  if (text.isEmpty()) text = QStringLiteral("无法连接数据库服务器");
  WriteLog(LOG_ERROR, QStringLiteral(" ODBC connection failed: ") +
                          MaskedConnString(connString, login.password));
  WriteLog(LOG_ERROR, QStringLiteral(" ODBC: ") + text);
  if (error) *error = text;
  return false;
}

TBrowseTarget BrowseTargetFromSettings() {
  return ParseBrowseTarget(platform::ProfileIni::ReadString(TFilePath::SystemIniFile(), u"SYSTEM",
                                                            QStringView(kBrowseSettingKey)));
}

// ---- the dialog's server side ----

QStringList TOdbcServerCatalog::ListServers() {
  return BrowseSqlServers(BrowseTargetFromSettings());
}

bool TOdbcServerCatalog::ListDatabases(const TServerLogin& login, QStringList* names,
                                       QString* error) {
  ScopedOdbc c(login, QStringLiteral("Master"), error);
  // The query is skipped when the connection failed, and error then holds the connection's text
  // instead of the query's.
  return c.ok() && QueryFirstColumn(c.db(), ListDatabasesSql(), names, error);
}

// The return value says whether the server could be asked, *exists what it answered; on failure
// *exists is left untouched. A row of 0, 1, 1 gives true, while 1, 0, 1 (a file of that name) or
// no row gives false.
bool TOdbcServerCatalog::FolderExists(const TServerLogin& login, const QString& folder,
                                      bool* exists, QString* error) {
  ScopedOdbc c(login, QStringLiteral("Master"), error);
  if (!c.ok()) return false;
  // Declared after c and so destroyed before it, which releases the connection before c removes
  // it.
  QSqlQuery q(c.db());
  q.setForwardOnly(true);
  if (!q.exec(FileExistSql(folder))) {
    if (error) *error = q.lastError().text().trimmed();
    return false;
  }
  // Columns: file exists, is a folder, parent folder exists.
  *exists = q.next() && q.value(1).toInt() == 1;
  return true;
}

// ---- the creation's link ----

TOdbcServerLink::TOdbcServerLink() : FName(NewConnectionName()) {}

TOdbcServerLink::~TOdbcServerLink() { Disconnect(); }

bool TOdbcServerLink::Connect(const TServerLogin& login, const QString& database, QString* error) {
  // Frees the name first, whether the last connection was open or had failed, since each Connect
  // registers FName again.
  Disconnect();
  return OpenOdbcConnection(FName, login, database, 10, error);
}

bool TOdbcServerLink::QueryColumn(const QString& sql, QStringList* values, QString* error) {
  return QueryFirstColumn(QSqlDatabase::database(FName, false), sql, values, error);
}

bool TOdbcServerLink::Exec(const QString& sql, QString* error) {
  QSqlQuery q(QSqlDatabase::database(FName, false));
  if (q.exec(sql)) return true;
  if (error) *error = q.lastError().text().trimmed();
  return false;
}

TScriptOutcome TOdbcServerLink::RunBatches(const QList<TSqlBatch>& batches) {
  // This handle ends with the function, so a Disconnect right after the run finds no user of the
  // connection.
  QSqlDatabase db = QSqlDatabase::database(FName, false);
  return RunSqlBatches(db, batches);
}

void TOdbcServerLink::Disconnect() {
  // Makes repeated calls harmless: Execute disconnects on paths where RunScript has already done
  // so or never connected.
  if (!QSqlDatabase::contains(FName)) return;
  { QSqlDatabase::database(FName, false).close(); }
  QSqlDatabase::removeDatabase(FName);
}

// ---- the command ----

TDatabaseInitializeCommand::TDatabaseInitializeCommand(int32_t param)
    : TAuthObserverCommand(param) {}

const TCommandClass& TDatabaseInitializeCommand::Class() {
  static const TCommandClass c = MakeCommandClass(
      QStringLiteral("TDatabaseInitializeCommand"), QStringLiteral("初始化数据库"),
      QStringLiteral(
          "本操作有相当的危险性，如果不是第一次初始化数据库，请执行本操作之前，务必对当前"
          "数据库进行备份操作，本操作执行后将对数据库中所有数据进行完全的删除，操作具有不"
          "可逆性，请谨慎使用"));
  return c;
}

// Leaves the link connected to master on every way out, the exceptions included; Execute closes
// it.
int TDatabaseInitializeCommand::CreateDatabase(const TRunPara& settings) {
  const auto wait = FUi->ShowWaitBox(QStringLiteral("正在创建数据库实体，请稍候..."));
  QString error;
  if (!FLink->Connect(LoginOf(settings), QStringLiteral("master"), &error)) {
    throw EAppException(error);
  }
  QStringList names;
  if (!FLink->QueryColumn(CheckDatabasesSql(), &names, &error)) throw EAppException(error);
  // Checked before anything is changed: an existing database is left as it is, and the 1 makes
  // Execute skip the script.
  if (DatabaseListed(names, settings.sDBDataName)) {
    FUi->MsgBox(QStringLiteral("数据库已经存在!"), QStringLiteral("提示"),
                MB_TOPMOST | MB_ICONQUESTION);
    return 1;
  }
  const QString sql = CreateDatabaseSql(settings.sDBDataName, FDataFolder);
  WriteLog(LOG_MSG, QStringLiteral(" CreateDatabase: ") + sql);
  if (!FLink->Exec(sql, &error)) throw EAppException(error);
  FUi->MsgBox(QStringLiteral("数据库实体创建成功，点击确定继续创建数据库对象！"),
              QStringLiteral("提示"), MB_TOPMOST | MB_ICONINFORMATION);
  return 0;
}

// Reading the file, connecting and running the batches share one outcome, so whichever fails first
// is logged and shown in the same place below.
bool TDatabaseInitializeCommand::RunScript(const TRunPara& settings) {
  QString error;
  QFile file(TFilePath::DBCreatorFile());
  TScriptOutcome outcome;
  if (!file.open(QIODevice::ReadOnly)) {
    outcome.ok = false;
    outcome.error = file.errorString();
  } else if (!FLink->Connect(LoginOf(settings), settings.sDBDataName, &error)) {
    outcome.ok = false;
    outcome.error = error;
  } else {
    // GO is a separator for client tools and no SQL statement, so the decoded script is cut into
    // batches before the server sees it.
    outcome = FLink->RunBatches(SplitGoBatches(platform::GbkDecode(file.readAll())));
    FLink->Disconnect();
    if (!outcome.ok) {
      // The error text is filled in last, so percent signs inside it are not taken for
      // placeholders.
      outcome.error =
          QStringLiteral("第 %1 行起的批处理：%2").arg(outcome.failedLine).arg(outcome.error);
    }
  }
  if (outcome.ok) return true;
  WriteLog(LOG_ERROR, QStringLiteral(" RunScript: ") + outcome.error);
  FUi->MsgBox(QStringLiteral("执行脚本出错：") + outcome.error, QStringLiteral("程序中止"),
              MB_ICONERROR);
  return false;
}

bool TDatabaseInitializeCommand::Execute(int32_t) {
  if (!FUi || !AppRunClass) return false;
  // A link given through SetLink is kept; the ODBC one is made once and reused by later runs.
  if (!FLink) FLink = std::make_unique<TOdbcServerLink>();
  const auto settings = AppRunClass->Para();
  int created;
  try {
    created = CreateDatabase(*settings);
  } catch (const EAppException& e) {
    FLink->Disconnect();
    FUi->MsgBox(e.Message(), QStringLiteral("提示"), MB_ICONERROR);
    return false;
  }
  // Closes the link to master; RunScript opens its own connection to the new database.
  FLink->Disconnect();
  if (created == 1) {
    FUi->MsgBox(QStringLiteral("系统将使用已存在的数据库！"), QStringLiteral("提示"),
                MB_TOPMOST | MB_ICONINFORMATION);
    return true;
  }
  const auto wait = FUi->ShowWaitBox(QStringLiteral("正在创建数据库成员，请稍候..."));
  if (!QFile::exists(TFilePath::DBCreatorFile())) {
    FUi->MsgBox(QStringLiteral("无法找到数据库初始化文件，数据库初始化失败，系统无法启动。"),
                QStringLiteral("提示"), MB_TOPMOST | MB_ICONERROR);
    return false;
  }
  if (!RunScript(*settings)) {
    // The database was made moments ago by this run and holds a half-built
    // schema. Left in place, the next start would find it, take it as
    // existing and never run the script again; without it, the next start
    // creates it afresh.
    QString error;
    // SQL Server refuses to drop a database that is in use, so the link goes to master first;
    // RunScript has closed its own connection by now. The drop is tried only if that connects, and
    // a failure here is just logged, as the user has already seen the script's error.
    if (!FLink->Connect(LoginOf(*settings), QStringLiteral("master"), &error) ||
        !FLink->Exec(QStringLiteral("DROP DATABASE ") + QuoteSqlName(settings->sDBDataName),
                     &error)) {
      WriteLog(LOG_ERROR,
               QStringLiteral(" RunScript: the new database could not be removed: ") + error);
    }
    FLink->Disconnect();
    return false;
  }
  FUi->MsgBox(QStringLiteral("数据库创建成功！"), QStringLiteral("提示"),
              MB_TOPMOST | MB_ICONINFORMATION);
  return true;
}
