#pragma once
// The SQLSTATE of the last failure on an ODBC statement, which Qt's error
// object does not carry.

#include <QSqlQuery>
#include <QString>

// Empty when the query does not run on ODBC or reported nothing.
QString OdbcSqlState(const QSqlQuery& query);
