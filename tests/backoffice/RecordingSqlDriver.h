#pragma once
// A Qt SQL driver that records every statement with its bound values and
// answers the procedure SEARCHCONSUMS with rows the test gives: what the
// pool sends to SQL Server, seen without one.

#include "datastore/SqlDialect.h"

#include <QString>
#include <QVariantList>

#include <vector>

struct TRecordedStatement {
  QString sql;
  QVariantList values;
};

class RecordingDriver {
 public:
  static constexpr const char* kName = "VELMORA_RECORDING";
  // Registers the driver with Qt once.
  static void Install();
  static void Reset();
  static std::vector<TRecordedStatement> Statements();
  // MealName, ConsTimes, ConsMoneys, SmallSums, ConsSums per row.
  static std::vector<QVariantList>& Rows();
};

// The SQL Server dialect on the recording driver.
class RecordingServerDialect : public TSqlServerDialect {
 public:
  QString DriverName() const override { return QString::fromLatin1(RecordingDriver::kName); }
  void Configure(QSqlDatabase&, const TSQLConnParam&) const override {}
};
