// What the simulated vendor libraries share besides SimControl: the JSON
// control file, read again whenever it changes, and the call log, kept in
// memory (bounded) and appended to a file when one is named.
#pragma once

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace simlib {

class ControlFile {
 public:
  const std::string& Path() const { return path_; }
  // A new file is read at the next look, whatever it holds.
  void SetPath(std::string path) {
    path_ = std::move(path);
    stamp_ = Stamp{};
  }
  // The file's text, when it exists and changed (a new time, size or file)
  // since the last look.
  bool Changed(std::string& text) {
    if (path_.empty()) return false;
    const Stamp now = StampOf(path_);
    if (now == stamp_) return false;
    stamp_ = now;
    if (!now.exists) return false;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return true;
  }

  // Why the file's last text was refused; empty when it was applied.
  std::string error;

 private:
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }

  std::string path_;
  Stamp stamp_;
};

class CallLog {
 public:
  static constexpr size_t kLimit = 10000;

  // A file each call is appended to, one JSON line per call; empty: none.
  std::string file;

  const std::vector<nlohmann::ordered_json>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  void Record(nlohmann::ordered_json entry) {
    if (!file.empty()) {
      const std::string line = entry.dump() + "\n";
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
      }
    }
    if (calls_.size() >= kLimit) calls_.erase(calls_.begin());
    calls_.push_back(std::move(entry));
  }

 private:
  std::vector<nlohmann::ordered_json> calls_;
};

// SimControl's answer into the caller's buffer: the length of the whole
// text, or -1 when the control was refused.
inline int32_t WriteAnswer(const std::string& text, bool applied, char* reply, int32_t replySize) {
  if (reply && replySize > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(replySize - 1));
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
  }
  return applied ? static_cast<int32_t>(text.size()) : -1;
}

}  // namespace simlib
