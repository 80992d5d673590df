// Helper of the crash tests: runs a payment service on the program folder
// given until every trade it should upload is marked uploaded (exit 0), or
// until it is killed.
//
//   payment_crash_child <onecard|vexa> <program folder> <trades>
#include "ServiceRun.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 64;
  const QString service = QString::fromLocal8Bit(argv[1]);
  TFilePath::SetAppPath(QString::fromLocal8Bit(argv[2]));
  const int expected = QString::fromLocal8Bit(argv[3]).toInt();
  SetDebugSink({});
  ServiceRun run(service == u"vexa" ? PaymentService::Vexa : PaymentService::OneCard);
  if (!run.Started()) return 2;
  while (run.Uploaded() != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
