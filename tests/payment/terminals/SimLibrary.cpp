/*
 * Loads the simulated library, finds its control function and exchanges JSON commands and answers
 * with it, throwing when any of these steps fails so that a test never runs against a half-made
 * simulator.
 */
#include "SimLibrary.h"

#include <stdexcept>
#include <string>

SimLibrary::SimLibrary(const char* file) : file_(QString::fromLocal8Bit(file)), lib_(file_) {
  if (!lib_.load()) throw std::runtime_error("cannot load " + lib_.errorString().toStdString());
  control_ = reinterpret_cast<decltype(control_)>(lib_.resolve("SimControl"));
  if (control_ == nullptr) throw std::runtime_error("no SimControl in " + file_.toStdString());
  Reset();
}

nlohmann::json SimLibrary::Control(const nlohmann::json& command) {
  const std::string text = command.dump();
  std::string out(1 << 16, '\0');
  int32_t n = control_(text.c_str(), out.data(), static_cast<int32_t>(out.size()));
  // The returned length leaves out the closing NUL, so a length equal to the buffer size is
  // already too long. The same command is then sent again with n + 1 bytes.
  if (n >= static_cast<int32_t>(out.size())) {
    out.assign(static_cast<size_t>(n) + 1, '\0');
    n = control_(text.c_str(), out.data(), static_cast<int32_t>(out.size()));
  }
  if (n < 0) throw std::runtime_error("SimControl refused " + text);
  out.resize(static_cast<size_t>(n));
  return nlohmann::json::parse(out);
}

nlohmann::json SimLibrary::CallsOf(const std::string& fn) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : Calls()) {
    if (c["fn"] == fn) out.push_back(c);
  }
  return out;
}
