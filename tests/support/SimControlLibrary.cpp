/*
 * Drives a simulator loaded into the test's own process through one exported function that takes
 * JSON text and fills a buffer with JSON. Control, and through it State, Calls and CallsOf, goes
 * through ControlText, which handles the buffer.
 */
#include "support/SimControlLibrary.h"

#include <gtest/gtest.h>

#include <QLibrary>

#include <vector>

SimControlLibrary::SimControlLibrary(const QString& path) : lib_(std::make_unique<QLibrary>(path)) {
  control_ = reinterpret_cast<TControl>(lib_->resolve("SimControl"));
  if (control_ == nullptr) ADD_FAILURE() << "no SimControl in " << path.toStdString();
  // QLibrary's destructor doesn't unload, so state from an earlier test in this process may still
  // be there; hence the reset.
  Control({{"reset", true}, {"controlFile", ""}, {"callLogFile", ""}});
}

SimControlLibrary::~SimControlLibrary() = default;

nlohmann::json SimControlLibrary::ControlText(const std::string& text, int* result) {
  if (control_ == nullptr) return {};
  std::vector<char> reply(1 << 16);
  int32_t n = control_(text.c_str(), reply.data(), static_cast<int32_t>(reply.size()));
  // A result as large as the buffer or larger is taken as the length needed without the final
  // zero: 70000 leads to a buffer of 70001. The same text is then sent a second time.
  if (n >= static_cast<int32_t>(reply.size())) {
    reply.resize(static_cast<size_t>(n) + 1);
    n = control_(text.c_str(), reply.data(), static_cast<int32_t>(reply.size()));
  }
  if (result) *result = n;
  return nlohmann::json::parse(reply.data());
}

nlohmann::json SimControlLibrary::Control(const nlohmann::json& knobs) {
  int result = 0;
  auto answer = ControlText(knobs.dump(), &result);
  EXPECT_GE(result, 0) << answer.dump();
  return answer;
}

nlohmann::json SimControlLibrary::CallsOf(const std::string& fn) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& call : Calls()) {
    if (call["fn"] == fn) out.push_back(call);
  }
  return out;
}
