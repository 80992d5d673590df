#pragma once
// One blocking HTTP client towards the recognition engine. Each client
// carries one request at a time: a second caller waits until the running
// request has ended. Requests go out as HTTP/1.0 with a JSON content type and
// "Connection: close".

#include <QByteArray>

#include <mutex>
#include <stdexcept>

// A request that got no HTTP reply at all (refused, timed out, broken).
class EEktoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TEktoHttp {
 public:
  TEktoHttp();
  ~TEktoHttp();
  TEktoHttp(const TEktoHttp&) = delete;
  TEktoHttp& operator=(const TEktoHttp&) = delete;

  struct Reply {
    long status = 0;
    QByteArray body;
  };

  // Both throw EEktoError when no reply arrives.
  Reply Post(const QByteArray& url, const QByteArray& body);
  Reply Get(const QByteArray& url);

  static constexpr int kConnectTimeoutMs = 5000;
  // The longest the engine may stay silent while a reply is awaited.
  static constexpr int kReadTimeoutMs = 5000;

 private:
  Reply Perform(const QByteArray& url, const QByteArray* body);

  std::mutex lock_;
  void* curl_ = nullptr;
};
