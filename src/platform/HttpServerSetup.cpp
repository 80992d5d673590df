#include "platform/HttpServerSetup.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Worker threads made on demand: a connection waits for a thread only when
// kMaxConnectionThreads of them are busy.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(lock_);
      jobs_.push_back(std::move(fn));
      // Idle threads each take one job; the jobs beyond them need threads of
      // their own.
      if (jobs_.size() > idle_ && threads_.size() < kMaxConnectionThreads) {
        threads_.emplace_back([this] { Work(); });
      }
    }
    wake_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    std::unique_lock lock(lock_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;  // only the accepting thread adds to it
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

void PrepareHttpServer(httplib::Server& server, size_t maxBody) {
  server.set_socket_options(ServerSocketOptions);
  server.new_task_queue = [] { return new ConnectionThreads(); };
  server.set_read_timeout(kReadTimeout);
  server.set_write_timeout(kWriteTimeout);
  server.set_keep_alive_timeout(kKeepAliveTimeout.count());
  server.set_payload_max_length(maxBody);
}

int BindHttpServer(httplib::Server& server, const char* host, uint16_t port) {
  // The library listens with a queue of 5; the socket is only reachable
  // here, while it is made.
  auto listening = std::make_shared<int>(-1);
  server.set_socket_options([listening](int sock) {
    ServerSocketOptions(sock);
    *listening = sock;
  });
  int bound = -1;
  if (port == 0) {
    bound = server.bind_to_any_port(host);
  } else if (server.bind_to_port(host, port)) {
    bound = port;
  }
  server.set_socket_options(ServerSocketOptions);
  if (bound <= 0) return -1;
  if (*listening >= 0) ::listen(*listening, SOMAXCONN);
  return bound;
}

}  // namespace platform
