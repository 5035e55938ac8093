// Discovery sources: where the names under a domain come from. What every
// source shares (the SourceError vocabulary, Fetch, Wait), the source
// interface with its factory (one shared instance per type), the mock
// source, and AskInOrder, which asks sources one after another until one
// gives a usable answer.
//
//   auto rest = NewDiscoveryService("lustrelRest");
//   auto names = (*rest)->DiscoverSubDomainsCtx(ctx, "example.test");
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::certificate::discovery {

// The two kinds of source failure (sentinels, compared by identity).
const Error& ErrSourceUnavailable();  // "discovery source unavailable"
const Error& ErrSourceRateLimited();  // "discovery source rate limited"

// Payload of a source failure. Its text: the reason, " status N" when
// StatusCode is set, ": cause" when there is a cause.
struct SourceError {
  const Error* Kind = nullptr;
  std::string Reason;
  int StatusCode = 0;
  std::optional<Error> Err;
};
Error NewSourceError(const Error& kind, std::string reason, int statusCode = 0, std::optional<Error> cause = {});

// Several errors as one: their texts joined by line feeds; IsError and
// AsSourceError look into each.
Error JoinErrors(const std::vector<Error>& errs);

// True when err is, wraps, or (through a SourceError's kind or a join)
// reaches target.
bool IsError(const Error& err, const Error& target);
// The first SourceError err is or wraps (joins searched in order).
const SourceError* AsSourceError(const Error& err);

// False only for "rate_limited" and "http_4xx".
bool Retryable(const Error& err);

// "timeout" (context ended or a network time-out) or "transport".
Error TransportError(const http_ex::CancelContext& ctx, const Error& cause);

// Waits for d; a "timeout" SourceError at once when the context ends first.
Result<void> Wait(const http_ex::CancelContext& ctx, Duration d);

struct FetchResult {
  int status = 0;
  std::string body;
};
// One GET; the status is left to the caller.
Result<FetchResult> Fetch(const http_ex::CancelContext& ctx, http_ex::HttpClient& client, const std::string& url,
                          const http_ex::Header& headers = {});

class DiscoveryService {
 public:
  virtual ~DiscoveryService() = default;
  virtual Result<types::DomainList> DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx,
                                                          const std::string& domain) = 0;
  virtual Result<types::DomainList> DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                                     const std::string& domain,
                                                                     const types::PaginationOptions& page) = 0;
};

// The fixed answer of the mock source.
class Mock : public DiscoveryService {
 public:
  Result<types::DomainList> DiscoverSubDomainsCtx(const http_ex::CancelContext&, const std::string&) override;
  Result<types::DomainList> DiscoverSubDomainsWithPagination(const http_ex::CancelContext&, const std::string&,
                                                             const types::PaginationOptions&) override;
};

// The REST source: the search service's JSON endpoint.
class LustrelRest : public DiscoveryService {
 public:
  LustrelRest(std::shared_ptr<http_ex::HttpClient> client, std::string baseURL, Duration politeWait,
              Duration retryBackoff, int maxAttempts);
  Result<types::DomainList> DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx, const std::string& domain) override;
  // The endpoint has no pages: the options are ignored.
  Result<types::DomainList> DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                             const std::string& domain,
                                                             const types::PaginationOptions& page) override;

 private:
  Result<std::string> get(const http_ex::CancelContext& ctx, const std::string& url);
  std::shared_ptr<http_ex::HttpClient> client_;
  std::string baseURL_;
  Duration politeWait_, retryBackoff_;
  int maxAttempts_;
};

// Where the sources are and how the REST source paces itself.
struct SourceSettings {
  // The JSON endpoint with its fixed query; empty: the REST source fails
  // with "transport".
  std::string restBaseURL;
  Duration restTimeout = Seconds(30);
  Duration politeWait = Seconds(2);
  Duration retryBackoff = Seconds(1);
  int maxAttempts = 3;
  // Name pins for the REST client ("host:port:address"), e.g. in tests.
  std::vector<std::string> resolve;
  // The search database ("host" or "host:port"); empty: the SQL source
  // fails with "transport".
  std::string sqlHost;
  Duration sqlConnectTimeout = Seconds(10);
  Duration sqlReadTimeout = Seconds(60);   // per reply
  Duration sqlWriteTimeout = Seconds(60);  // per query sent
};
// The settings the factory reads when it first makes a source.
SourceSettings& DiscoverySourceSettings();

// "lustrel" (SQL), "lustrelRest" (REST), "mock".
using DiscoveryServiceType = std::string;
// "mock" when mock_domain_discovery holds a true value; "lustrelRest" for "".
DiscoveryServiceType resolveType(const DiscoveryServiceType& type);
// The one shared instance of the type; "unkown discovery service %s" for an
// unknown type.
Result<std::shared_ptr<DiscoveryService>> NewDiscoveryService(const DiscoveryServiceType& type);
// Forgets every instance made so far (tests that change the settings).
void ResetDiscoveryServices();
// Makes the SQL source; set where that source is built in.
using SqlSourceFactory = std::function<Result<std::shared_ptr<DiscoveryService>>()>;
SqlSourceFactory& SqlSourceFactoryHook();

// ---- asking in order ----

template <class T>
struct Answer {
  T Value{};
  std::string Source;
  std::string Completeness;
  std::string Reason;
  bool Empty = false;
};

template <class T>
struct Step {
  std::string Source;
  Duration Timeout;  // 0 or less: the caller's deadline alone
  std::function<Result<Answer<T>>(const http_ex::CancelContext&)> Ask;
};

template <class T>
Result<Answer<T>> askStep(const http_ex::CancelContext& ctx, const Step<T>& step) {
  http_ex::CancelContext stepCtx = step.Timeout.ns > 0 ? ctx.WithTimeout(step.Timeout) : ctx;
  auto answer = step.Ask(stepCtx);
  if (answer) answer->Source = step.Source;
  return answer;
}

// The outcome of AskInOrder: the answer, and the error (joined step errors,
// or the one the predicate rejected).
template <class T>
struct Asked {
  Answer<T> answer;
  std::optional<Error> err;
};

template <class T>
Asked<T> AskInOrder(const http_ex::CancelContext& ctx, const std::vector<Step<T>>& steps,
                    const std::function<bool(const Error&)>& retryable) {
  std::vector<Error> errs;
  std::string firstFailed;
  std::optional<Answer<T>> fallback;
  for (const auto& step : steps) {
    auto answer = askStep(ctx, step);
    if (!answer) {
      if (!retryable(answer.error())) return {Answer<T>{}, answer.error()};
      if (errs.empty()) firstFailed = step.Source;
      errs.push_back(answer.error());
      continue;
    }
    if (!answer->Empty) return {std::move(*answer), std::nullopt};
    if (!fallback) {
      fallback = std::move(*answer);
      continue;
    }
    return {std::move(*answer), std::nullopt};
  }
  if (fallback) {
    fallback->Completeness = "partial";
    fallback->Reason = "empty_answer";
    return {std::move(*fallback), std::nullopt};
  }
  Answer<T> unavailable;
  unavailable.Completeness = "unavailable";
  unavailable.Reason = "transport";
  if (errs.empty()) return {unavailable, Error("no discovery source to ask")};
  unavailable.Source = firstFailed;
  if (const auto* se = AsSourceError(errs.front()); se != nullptr && !se->Reason.empty()) unavailable.Reason = se->Reason;
  return {unavailable, JoinErrors(errs)};
}

}  // namespace morvelin::certificate::discovery
