/*
 * Fills in the configured CA file where the request names none, warns about plain http, then
 * passes the request on.
 */
#include "payment/common/PayHttp.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"

#include <atomic>

namespace payment {
namespace {
std::atomic<bool> plainHttpWarned{false};
}

void ResetPlainHttpWarning() { plainHttpWarned.store(false); }

platform::THttpReply PayHttpRequest(platform::THttpRequest request, std::stop_token stop) {
  if (request.caFile.isEmpty() && AppRunClass != nullptr) {
    request.caFile = AppRunClass->Para()->sPayCAFile;
  }
  // The flag is exchanged only for http addresses, so https requests do not use up the warning,
  // and of several threads just one logs it.
  if (request.url.startsWith("http:") && !plainHttpWarned.exchange(true)) {
    WriteLog(4, QStringLiteral("payment service reached over plain http (%1): nothing protects "
                               "these requests; use an https address")
                    .arg(QString::fromUtf8(request.url.left(request.url.indexOf('/', 7)))));
  }
  return platform::HttpRequest(request, stop);
}

}  // namespace payment
