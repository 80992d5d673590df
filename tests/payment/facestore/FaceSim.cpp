#include "payment/facestore/FaceSim.h"

#include <gtest/gtest.h>

#include <QLibrary>
#include <QProcess>

#include <vector>

FaceSim::FaceSim() : lib_(std::make_unique<QLibrary>(Path())) {
  control_ = reinterpret_cast<TControl>(lib_->resolve("SimControl"));
  if (control_ == nullptr) ADD_FAILURE() << "no SimControl in " << Path().toStdString();
  Control({{"reset", true}, {"controlFile", ""}, {"callLogFile", ""}});
}

FaceSim::~FaceSim() = default;

QString FaceSim::Path() { return QStringLiteral(FACE_ENGINE_SIM_LIB); }
QString FaceSim::MakerPath() { return QStringLiteral(FACE_SIM_MAKER); }

nlohmann::json FaceSim::ControlText(const std::string& text, int* result) {
  if (control_ == nullptr) return {};
  std::vector<char> reply(1 << 16);
  int32_t n = control_(text.c_str(), reply.data(), static_cast<int32_t>(reply.size()));
  if (n >= static_cast<int32_t>(reply.size())) {
    reply.resize(static_cast<size_t>(n) + 1);
    n = control_(text.c_str(), reply.data(), static_cast<int32_t>(reply.size()));
  }
  if (result) *result = n;
  return nlohmann::json::parse(reply.data());
}

nlohmann::json FaceSim::Control(const nlohmann::json& knobs) {
  int result = 0;
  auto answer = ControlText(knobs.dump(), &result);
  EXPECT_GE(result, 0) << answer.dump();
  return answer;
}

nlohmann::json FaceSim::CallsOf(const std::string& fn) {
  nlohmann::json out = nlohmann::json::array();
  const nlohmann::json answer = Control(nlohmann::json::object());
  for (const auto& call : answer["calls"]) {
    if (call["fn"] == fn) out.push_back(call);
  }
  return out;
}

bool FaceSim::Make(const QStringList& arguments) {
  QProcess maker;
  maker.start(MakerPath(), arguments);
  if (!maker.waitForFinished(30000)) return false;
  if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0) {
    ADD_FAILURE() << maker.readAllStandardError().toStdString();
    return false;
  }
  return true;
}
