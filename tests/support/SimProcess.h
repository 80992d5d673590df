#pragma once
// Runs one of the project's simulators (tools/<name>) as a child process for
// a test: on ports the kernel picks, read from the lines "<name>=<port>" it
// prints first, stopped with SIGTERM at the end. Its control endpoints under
// /sim/ are reached through it.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

class SimProcess {
 public:
  // `tool` names tools/<tool>/<tool> of the build; `ports` the port lines it
  // prints (the first is where /sim/ is served unless `controlPort` names
  // another). Check Started() before use.
  SimProcess(const QString& tool, const QStringList& args, const QStringList& ports = {"port"},
             const QString& controlPort = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Started() const { return started_; }
  uint16_t Port(const QString& name = QStringLiteral("port")) const;
  qint64 Pid() const { return process_.processId(); }

  // Throw std::runtime_error when the simulator cannot be reached or
  // answers with an error.
  nlohmann::json Get(const std::string& path);
  nlohmann::json Post(const std::string& path, const nlohmann::json& body);
  void Delete(const std::string& path);

  // SIGTERM, then waits; the exit code, or -1 when it did not end normally.
  int Stop();

  // $VELMORA_BUILD_DIR/tools/<tool>/<tool>
  static QString Binary(const QString& tool);

 private:
  QProcess process_;
  std::map<QString, uint16_t> ports_;
  QString control_;
  bool started_ = false;
};
