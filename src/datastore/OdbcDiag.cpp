/*
 * Reads the SQLSTATE from the ODBC statement handle behind a Qt query, and returns an empty string
 * when there is no such handle or no diagnostic record.
 */
#include "datastore/OdbcDiag.h"

#include <QSqlResult>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

QString OdbcSqlState(const QSqlQuery& query) {
  const QSqlResult* result = query.result();
  if (result == nullptr) return {};
  const QVariant handle = result->handle();
  // QODBC hands out its statement handle as a plain pointer; QSQLITE's has
  // another type name.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "void*") != 0) return {};
  SQLHANDLE stmt = *static_cast<SQLHANDLE const*>(handle.constData());
  if (stmt == nullptr) return {};
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {0};
  SQLINTEGER native = 0;
  // A longer message is cut and reported as SQL_SUCCESS_WITH_INFO, which is accepted below because
  // only the state is used.
  SQLCHAR message[8];
  SQLSMALLINT length = 0;
  const SQLRETURN r =
      SQLGetDiagRecA(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return {};
  return QString::fromLatin1(reinterpret_cast<const char*>(state));
}
