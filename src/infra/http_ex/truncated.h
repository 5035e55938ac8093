// An exchange whose reply body is cut at a fixed size: for callers that show
// or inspect only the start of a reply (a provider's error text) and must not
// fail because the rest is long. The bytes past the cut are not read; the
// connection is closed rather than drained.
#pragma once

#include <cstddef>

#include "infra/http_ex/http_client.h"

namespace morvelin::http_ex {

// client.Do(ctx, req), except that `resp.body` holds at most the first `cap`
// bytes (cap > 0) and a longer body sets no bodyError. The client's
// maxBodyBytes does not apply to this exchange.
Result<HttpResponse> DoTruncated(HttpClient& client, const CancelContext& ctx, const HttpRequest& req, size_t cap);

}  // namespace morvelin::http_ex
