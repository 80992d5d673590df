#pragma once
// The HTTPS client of the payment services (gateways, face-pay service,
// face-pass platform): platform::HttpRequest with the site's CA file from
// the setting sPayCAFile when the request names none, and one warning per run
// when a service is reached over plain http.

#include "platform/HttpClient.h"

#include <stop_token>

namespace payment {

platform::THttpReply PayHttpRequest(platform::THttpRequest request, std::stop_token stop = {});

// For tests: the plain-http warning is given again.
void ResetPlainHttpWarning();

}  // namespace payment
