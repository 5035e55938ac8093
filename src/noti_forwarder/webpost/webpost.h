// The POST with three attempts that the Slack, Teams and webhook forwarders
// share: each attempt sends the whole request again, a failed attempt is
// logged at error level and followed by a 2-second pause (the third too).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::noti_forwarder::webpost {

inline constexpr int kAttempts = 3;
inline constexpr Duration kPause = Seconds(2);

// Which replies end the loop as a success.
enum class Accept { Only200, Any2xx };

// Sends `req` up to three times. `what` names the request in the log lines
// ("slack webhook", "teams webhook", "webhook"): a transport failure logs
// "failed to send <what> request, Attempt: N. Error: E\n", a refused status
// "failed to send <what> request successfully. status_code: S[, response: B]".
// After three failures: "all retry attempts failed".
Result<http_ex::HttpResponse> RetryRequest(http_ex::HttpClient& client, const http_ex::HttpRequest& req,
                                           std::string_view what, Accept accept);

// A POST of `body` to `url` through RetryRequest, returning the reply body.
// `what` as above; the errors read "failed to create HTTP request: %v",
// "failed to send <what> request: %v" and "unable to read response body.
// error: %v".
Result<std::string> Post(http_ex::HttpClient& client, std::string_view url, std::string body,
                         std::vector<std::pair<std::string, std::string>> headers, std::string_view what,
                         Accept accept);

// The client settings of the posting kinds: 60 seconds for a whole request.
http_ex::ClientOptions ClientSettings();

// Replaces the pause between attempts (tests record it instead of
// waiting); an empty function restores the real sleep.
void SetPauseForTesting(std::function<void(Duration)> pause);

}  // namespace morvelin::noti_forwarder::webpost
