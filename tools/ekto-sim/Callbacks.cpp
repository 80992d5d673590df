/*
 * Runs two threads over the shared state: one walks the scenario's trays and queues a notice at
 * each step, the other takes the front item once it is due and posts it with libcurl. A body is
 * built when its item is queued, but the address is looked up only when it is sent. The queue and
 * the record of finished posts are guarded by state.m, and both threads wait on state.cv. The post
 * itself runs without the lock, so a slow receiver holds up later posts but not the other users of
 * the state.
 */
#include "Callbacks.h"

#include <curl/curl.h>

#include <algorithm>

namespace ektosim {

namespace {

// libcurl may call this several times for one reply, so the data is appended. Returning anything
// but the full byte count would make the transfer fail.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The engine writes its bodies indented, with Windows line ends.
std::string EngineText(const ojson& doc) {
  // With the replace handler, invalid UTF-8 in a scenario string becomes the replacement character
  // instead of making dump throw.
  const std::string text = doc.dump(2, ' ', false, ojson::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

Callbacks::Callbacks(SimState& state) : state_(state) {
  // Both threads use state_ and queue_ as soon as they start, so they are started in the body,
  // when all members exist.
  poster_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  timeline_ = std::jthread([this](std::stop_token stop) { Timeline(stop); });
}

Callbacks::~Callbacks() { Stop(); }

// The flag ends the waits on state.cv, which the stop tokens alone do not wake. A post under way
// is finished first, within its timeout, and items still queued are dropped. The caller must not
// hold state.m, since the threads need it to leave. A second call finds nothing to join.
void Callbacks::Stop() {
  {
    std::lock_guard guard(state_.m);
    state_.stopping = true;
  }
  state_.cv.notify_all();
  if (poster_.joinable()) {
    poster_.request_stop();
    poster_.join();
  }
  if (timeline_.joinable()) {
    timeline_.request_stop();
    timeline_.join();
  }
}

std::string Callbacks::PlateBody(const Scenario& s, const std::string& status) {
  ojson body;
  body["machine_uuid"] = s.machineUuid;
  body["special"] = s.special;
  body["plate_status"] = status;
  return EngineText(body);
}

std::string Callbacks::DiscernBody(const Scenario& s, int tray) {
  ojson body;
  ojson results = ojson::array();
  // An index outside the list, such as -1, gives an empty "results" array and no "mode".
  if (tray >= 0 && tray < static_cast<int>(s.trays.size())) {
    const Tray& t = s.trays[static_cast<size_t>(tray)];
    if (!t.mode.empty()) body["mode"] = t.mode;
    for (const Dish& d : t.dishes) results.push_back(d.result);
  }
  body["results"] = std::move(results);
  return EngineText(body);
}

std::string Callbacks::MenuBody(const Scenario& s) {
  ojson body;
  body["machine_uuid"] = s.machineUuid;
  body["special"] = s.special;
  return body.dump();
}

void Callbacks::QueuePlate(const std::string& status, int64_t afterMs) {
  queue_.push_back({state_.NowMs() + afterMs, "plate", PlateBody(state_.scenario, status)});
  // The stable sort keeps items with equal due times in the order they were queued: with 500 and
  // 700 waiting, a new 500 goes between them.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Item& a, const Item& b) { return a.dueMs < b.dueMs; });
  // The new item may be due before the one the poster is waiting for, so it must wake and work out
  // its wait again.
  state_.cv.notify_all();
}

void Callbacks::QueueDiscern(int tray, int64_t afterMs) {
  queue_.push_back({state_.NowMs() + afterMs, "discern", DiscernBody(state_.scenario, tray)});
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Item& a, const Item& b) { return a.dueMs < b.dueMs; });
  state_.cv.notify_all();
}

void Callbacks::QueueMenu(int64_t afterMs) {
  queue_.push_back({state_.NowMs() + afterMs, "menu", MenuBody(state_.scenario)});
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Item& a, const Item& b) { return a.dueMs < b.dueMs; });
  state_.cv.notify_all();
}

void Callbacks::QueueRaw(const std::string& kind, const std::string& body) {
  // The body goes out unchanged, after items already due earlier. Send takes any kind other than
  // "plate" and "menu" to the result address.
  queue_.push_back({state_.NowMs(), kind, body});
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Item& a, const Item& b) { return a.dueMs < b.dueMs; });
  state_.cv.notify_all();
}

void Callbacks::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    Item item;
    {
      std::unique_lock lock(state_.m);
      if (state_.stopping) return;
      if (queue_.empty()) {
        // No predicate is needed: after any wake, spurious or not, the loop checks the stop flag
        // and the queue afresh.
        state_.cv.wait(lock);
        continue;
      }
      const int64_t wait = queue_.front().dueMs - state_.NowMs();
      if (wait > 0) {
        // With the front due at 1500 and the clock at 1200 this waits up to 300 ms. An item queued
        // meanwhile for 1300 wakes it and is then the front.
        state_.cv.wait_for(lock, std::chrono::milliseconds(wait));
        continue;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Send(item);
  }
}

void Callbacks::Send(const Item& item) {
  CallbackRecord record;
  record.kind = item.kind;
  record.body = item.body;
  {
    std::lock_guard guard(state_.m);
    // Reading the address here lets an item queued before its address was registered still reach
    // it.
    record.url = item.kind == "plate"  ? state_.plateUrl
                 : item.kind == "menu" ? state_.menuUrl
                                       : state_.notifyUrl;
    record.atMs = state_.NowMs();
  }
  if (!record.url.empty()) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // An empty value removes the header, so curl does not wait for a "100 Continue" before sending
    // a larger body.
    headers = curl_slist_append(headers, "Expect:");
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, record.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // An empty string turns off any proxy, including one set in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(item.body.size()));
    // curl does not copy this data, so item.body must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, item.body.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &record.reply);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    // An HTTP error such as 404 also counts as CURLE_OK here, so it shows in the status and not in
    // the error.
    if (rc == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &record.status);
    } else {
      record.error = error[0] != '\0' ? error : curl_easy_strerror(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  } else {
    record.error = "no address registered";
  }
  // Every item leaves a record, even when the post failed or had no address.
  std::lock_guard guard(state_.m);
  state_.callbacks.push_back(std::move(record));
}

void Callbacks::Timeline(std::stop_token stop) {
  // The scenario begins once both tray and result addresses are known.
  {
    std::unique_lock lock(state_.m);
    state_.cv.wait(lock, [&] {
      return state_.stopping || stop.stop_requested() ||
             (!state_.notifyUrl.empty() && !state_.plateUrl.empty());
    });
    if (state_.stopping || state_.scenario.trays.empty() || !state_.scenario.autoRun) return;
  }
  if (!state_.Sleep(state_.scenario.startDelayMs)) return;
  // With idle 1000, recognise 500 and stay 2000, a tray's "0" is queued at 1000 ms, its result at
  // 1500 and its "1" at 3500, counted from the start of its turn. Looping repeats the trays but
  // not the start delay.
  do {
    for (int i = 0; i < static_cast<int>(state_.scenario.trays.size()); ++i) {
      const Tray& tray = state_.scenario.trays[static_cast<size_t>(i)];
      if (!state_.Sleep(tray.idleMs)) return;
      {
        std::lock_guard guard(state_.m);
        // The tray index and the notice change under one lock, so the painted picture and the
        // queue agree.
        state_.trayOn = i;
        QueuePlate("0", 0);
      }
      if (!state_.Sleep(tray.recogniseMs)) return;
      {
        std::lock_guard guard(state_.m);
        QueueDiscern(i, 0);
      }
      if (!state_.Sleep(tray.stayMs)) return;
      {
        std::lock_guard guard(state_.m);
        state_.trayOn = -1;
        QueuePlate("1", 0);
      }
    }
  } while (state_.scenario.loop);
}

}  // namespace ektosim
