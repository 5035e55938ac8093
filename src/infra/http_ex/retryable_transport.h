// A sender that tries a request again, with growing pauses, while it fails or
// is answered with a status of 400 or above: at most four sends, pauses of
// 1, 2 and 4 units (1 s by default). The last reply or failure is returned.
#pragma once

#include <memory>

#include "core/duration.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::http_ex {

class RetryableTransport {
 public:
  explicit RetryableTransport(std::shared_ptr<HttpClient> inner, Duration pauseUnit = Seconds(1))
      : inner_(std::move(inner)), pauseUnit_(pauseUnit) {}
  // Pauses are not cut short by the context; a send after its deadline fails
  // at once.
  Result<HttpResponse> RoundTrip(const CancelContext& ctx, const HttpRequest& req);

 private:
  std::shared_ptr<HttpClient> inner_;
  Duration pauseUnit_;
};

// The ready-made client: 30 s connect, 10 s TLS handshake and reply headers,
// 4000 connections per host, proxies from the environment, the trust of
// GetHttpTransportTlsConf at construction, and 15 s for one whole exchange
// including every resend and pause.
class RetryableClient {
 public:
  RetryableClient(std::shared_ptr<HttpClient> inner, Duration overall, Duration pauseUnit = Seconds(1))
      : transport_(std::move(inner), pauseUnit), overall_(overall) {}
  Result<HttpResponse> Do(const CancelContext& ctx, const HttpRequest& req) {
    return transport_.RoundTrip(ctx.WithTimeout(overall_), req);
  }

 private:
  RetryableTransport transport_;
  Duration overall_;
};

std::unique_ptr<RetryableClient> NewDefaultRetryableClient();

}  // namespace morvelin::http_ex
