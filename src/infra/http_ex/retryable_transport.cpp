#include "infra/http_ex/retryable_transport.h"

#include <thread>

#include "infra/http_ex/retry.h"

namespace morvelin::http_ex {

Result<HttpResponse> RetryableTransport::RoundTrip(const CancelContext& ctx, const HttpRequest& req) {
  auto res = inner_->Do(ctx, req);
  for (int resends = 0; resends < 3 && (!res || res->status >= 400); ++resends) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(pauseUnit_.ns * (int64_t{1} << resends)));
    res = inner_->Do(ctx, req);
  }
  return res;
}

std::unique_ptr<RetryableClient> NewDefaultRetryableClient() {
  ClientOptions o;
  o.connectTimeout = Seconds(30);
  o.keepAlive = Seconds(30);
  o.tlsHandshakeTimeout = Seconds(10);
  o.responseHeaderTimeout = Seconds(10);
  o.expectContinueTimeout = Seconds(1);
  o.maxConnsPerHost = 4000;
  o.maxIdleHandles = 100;
  o.followRedirects = true;
  o.tls = GetHttpTransportTlsConf();
  return std::make_unique<RetryableClient>(std::make_shared<HttpClient>(o), Seconds(15));
}

}  // namespace morvelin::http_ex
