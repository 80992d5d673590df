#pragma once
// A helper process of a crash test: started with its standard output on a
// pipe that the test reads while it runs (so a full pipe never slows it
// down), told how far it got by the lines it writes, and killed where the
// test wants.

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class PipedChild {
 public:
  explicit PipedChild(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    fd_ = fds[0];
  }
  ~PipedChild() {
    if (pid_ > 0) Kill();
    if (fd_ >= 0) ::close(fd_);
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  bool Started() const { return pid_ > 0; }

  // Hands every line the child writes to `line` until `enough` holds, the
  // child closes its output, or `limit` has passed; whether `enough` held.
  bool ReadUntil(const std::function<void(const std::string&)>& line,
                 const std::function<bool()>& enough, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!enough() && fd_ >= 0 && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (!ReadSome(line)) break;
    }
    return enough();
  }

  // SIGKILL, then waits; the rest of what it wrote still reaches `line`.
  int Kill(const std::function<void(const std::string&)>& line = {}) {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return Wait(line);
  }

  // Waits for the end and reads what is left; the signal that ended the
  // child, 0 when it exited by itself.
  int Wait(const std::function<void(const std::string&)>& line = {}) {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    while (fd_ >= 0 && ReadSome(line)) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  // As Wait, for a child that ends by itself; one that is still there
  // after `limit` is killed, and -1 says so.
  int WaitAtMost(std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > giveUp) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  bool ReadSome(const std::function<void(const std::string&)>& line) {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      if (line) line(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};
