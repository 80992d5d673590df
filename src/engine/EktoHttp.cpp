/*
 * Runs one blocking libcurl request at a time per client and returns status and body, or throws
 * EEktoError when the transfer fails. Post and Get both go through Perform, which sets the handle
 * up afresh for each request. During the transfer curl calls back into CollectBody with reply
 * bytes and into WatchSilence, which aborts a connection that has gone quiet.
 */
#include "engine/EktoHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <string>

namespace {

void InitCurlOnce() {
  // Clients constructed at the same time wait here until the one global initialisation is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// May run several times for one reply, so it appends; returning any other count than the one
// offered makes curl fail the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

// A read time-out in the sense of "nothing arrived for so long" once the
// connection stands, as the engine's clients have always had it; curl's
// total time-out would also cut a long but lively reply.
struct Silence {
  using Clock = std::chrono::steady_clock;
  CURL* curl = nullptr;
  int limitMs = 0;
  bool connected = false;
  bool timedOut = false;
  curl_off_t down = 0, up = 0;
  Clock::time_point last;
};

// Returning 0 lets the transfer go on, 1 aborts it. Bytes moving in either direction restart the
// clock: with a 5000 ms limit, a reply that brings something every 4 s may last for minutes.
int WatchSilence(void* target, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* s = static_cast<Silence*>(target);
  const auto now = Silence::Clock::now();
  if (!s->connected) {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(s->curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime <= 0) return 0;  // still connecting: the connect time-out rules
    s->connected = true;
    // Silence counts from here, so time spent connecting is not charged to the read limit.
    s->last = now;
  }
  if (dlnow != s->down || ulnow != s->up) {
    s->down = dlnow;
    s->up = ulnow;
    s->last = now;
    return 0;
  }
  if (now - s->last >= std::chrono::milliseconds(s->limitMs)) {
    s->timedOut = true;
    return 1;
  }
  return 0;
}

// curl does not copy the list, so it must outlive the transfer.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const char* header) { list = curl_slist_append(list, header); }
};

}  // namespace

TEktoHttp::TEktoHttp() {
  InitCurlOnce();
  curl_ = curl_easy_init();
}

TEktoHttp::~TEktoHttp() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

TEktoHttp::Reply TEktoHttp::Post(const QByteArray& url, const QByteArray& body) {
  return Perform(url, &body);
}

TEktoHttp::Reply TEktoHttp::Get(const QByteArray& url) { return Perform(url, nullptr); }

TEktoHttp::Reply TEktoHttp::Perform(const QByteArray& url, const QByteArray* body) {
  std::lock_guard guard(lock_);
  CURL* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) throw EEktoError("HTTP client could not be made");
  // Clears the last request's options, among them pointers to that call's local variables.
  curl_easy_reset(curl);

  HeaderList headers;
  headers.Add("Content-Type: application/json");
  headers.Add("Accept: */*");
  headers.Add("Connection: close");
  // An empty value removes the header, so curl does not wait for a "100 Continue" before sending a
  // large body.
  headers.Add("Expect:");

  Reply reply;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  // The engine is on this machine; a proxy from the environment must not
  // stand in between.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
  Silence silence;
  silence.curl = curl;
  silence.limitMs = kReadTimeoutMs;
  // Without this curl never calls WatchSilence.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WatchSilence);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &silence);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes; curl reads it in place, without a copy.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(curl);
  // Must precede the general check, which would report only an aborted callback.
  if (rc == CURLE_ABORTED_BY_CALLBACK && silence.timedOut) {
    throw EEktoError("Read timed out: no reply within " + std::to_string(kReadTimeoutMs) + " ms");
  }
  if (rc != CURLE_OK) {
    const std::string text = error[0] != '\0' ? std::string(error) : curl_easy_strerror(rc);
    throw EEktoError(text);
  }
  // An HTTP error status such as 500 is still a reply: it is returned, not thrown.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}
