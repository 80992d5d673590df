/*
 * Drives one libcurl transfer on a private multi handle in the calling thread. HttpRequest sets
 * the options and hands a Transfer to the callbacks: Collect fills the reply body, Progress notes
 * the time of the last traffic, and Run checks that time and the stop token between steps. The
 * flags left in Transfer then decide which error the reply carries. What the options point to must
 * live until Run returns.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace platform {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  // curl_global_init has to precede other curl use; call_once makes threads that arrive together
  // wait until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  using Clock = std::chrono::steady_clock;
  CURL* curl = nullptr;
  std::stop_token stop;
  int silenceMs = 0;
  bool connected = false;
  bool timedOut = false;
  bool cancelled = false;
  bool tooLong = false;
  qsizetype maxBytes = 0;
  curl_off_t down = 0, up = 0;
  Clock::time_point last;
  QByteArray* body = nullptr;
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* t = static_cast<Transfer*>(target);
  const size_t n = size * count;
  // Checked before the append, so the body never exceeds the cap: with a cap of 1000 and 900 bytes
  // held, 100 more fit and 101 are refused.
  if (t->body->size() + static_cast<qsizetype>(n) > t->maxBytes) {
    t->tooLong = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body->append(data, static_cast<qsizetype>(n));
  return n;
}

// Every change of the byte counts is activity: the silence limit counts from
// the last one.
int Progress(void* target, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(target);
  // curl also calls this when nothing moved; such calls must leave `last` alone, or a silent peer
  // would never time out.
  if (dlnow != t->down || ulnow != t->up) {
    t->down = dlnow;
    t->up = ulnow;
    t->last = Transfer::Clock::now();
  }
  return 0;
}

struct Easy {
  CURL* curl = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  // The easy handle leaves the multi handle before either is cleaned up, and the header list lives
  // until the transfer no longer uses it.
  ~Easy() {
    if (multi != nullptr && curl != nullptr) curl_multi_remove_handle(multi, curl);
    curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

// Runs the transfer in steps of at most 50 ms, so that a stop request (which
// also wakes the wait) and the silence limit end it at once rather than at
// curl's next progress call, which may be a second away.
CURLcode Run(Easy& easy, Transfer& t) {
  // Registered for the length of this function only; its destructor waits for a running callback,
  // so the wake-up cannot touch a multi handle that is gone.
  std::stop_callback wake(t.stop, [&easy] { curl_multi_wakeup(easy.multi); });
  curl_multi_add_handle(easy.multi, easy.curl);
  int running = 1;
  while (true) {
    if (curl_multi_perform(easy.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (t.stop.stop_requested()) {
      t.cancelled = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    const auto now = Transfer::Clock::now();
    if (!t.connected) {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(easy.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
      if (connectTime > 0) {  // before that the connect time-out rules
        // The silence clock starts here, so the time spent connecting does not count towards
        // silenceMs.
        t.connected = true;
        t.last = now;
      }
    } else if (now - t.last >= std::chrono::milliseconds(t.silenceMs)) {
      t.timedOut = true;
      return CURLE_OPERATION_TIMEDOUT;
    }
    curl_multi_poll(easy.multi, nullptr, 0, 50, nullptr);
  }
  int left = 0;
  // A running count of 0 says only that the transfer ended; its result, success or failure, is in
  // the DONE message.
  while (CURLMsg* msg = curl_multi_info_read(easy.multi, &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_FAILED_INIT;
}

}  // namespace

THttpReply HttpRequest(const THttpRequest& request, std::stop_token stop) {
  InitCurlOnce();
  THttpReply reply;
  Easy easy;
  CURL* curl = easy.curl;
  if (curl == nullptr || easy.multi == nullptr) {
    reply.error = QStringLiteral("HTTP client could not be made");
    return reply;
  }
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers) {
    const QByteArray line = name + ": " + value;
    easy.headers = curl_slist_append(easy.headers, line.constData());
    if (name.compare("Expect", Qt::CaseInsensitive) == 0) hasExpect = true;
  }
  // A header name with nothing after the colon tells curl to leave out the header it would add
  // itself.
  if (!hasExpect) easy.headers = curl_slist_append(easy.headers, "Expect:");

  Transfer transfer;
  transfer.curl = curl;
  transfer.stop = stop;
  transfer.silenceMs = request.readTimeoutMs;
  transfer.maxBytes = request.maxReplyBytes;
  transfer.body = &reply.body;

  char error[CURL_ERROR_SIZE] = {};
  const QByteArray url = request.url;
  const QByteArray caFile = request.caFile.toLocal8Bit();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
  // At most five hops, and a URL that begins with https: is not led on to plain http.
  if (request.followRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.startsWith("https:") ? "https" : "http,https");
  }
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                     request.method == "POST" ? nullptr : request.method.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets a body with zero bytes in it go out whole; POSTFIELDS keeps the
    // pointer and makes no copy.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
  }

  const CURLcode rc = Run(easy, transfer);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.ok = true;
    return reply;
  }
  // A partial body is dropped, so a reply that is not ok has an empty one.
  reply.body.clear();
  if (transfer.cancelled) {
    reply.cancelled = true;
    reply.error = QStringLiteral("cancelled");
  } else if (transfer.timedOut) {
    reply.timedOut = true;
    reply.error = QStringLiteral("Read timed out: nothing received for %1 ms")
                      .arg(request.readTimeoutMs);
  } else if (transfer.tooLong) {
    reply.error = QStringLiteral("reply longer than %1 bytes").arg(request.maxReplyBytes);
  } else {
    // curl's own connect time-out ends here: timedOut is set as well, but the text is curl's.
    reply.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    reply.error = QString::fromLocal8Bit(error[0] != '\0' ? error : curl_easy_strerror(rc));
  }
  return reply;
}

}  // namespace platform
