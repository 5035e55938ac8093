#include "certificate/certificate_discovery/sources.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "certificate/certificate_discovery/sql_source.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::certificate::discovery {

namespace {

struct JoinedErrors {
  std::vector<Error> errs;
};

std::string SourceErrorText(const SourceError& se) {
  std::string text = se.Reason;
  if (se.StatusCode != 0) text += " status " + std::to_string(se.StatusCode);
  if (se.Err) text += ": " + se.Err->Message();
  return text;
}

bool LooksLikeTimeout(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    const std::string& m = e->Message();
    if (m.find("timeout") != std::string::npos || m.find("timed out") != std::string::npos ||
        m.find("Timeout") != std::string::npos || m.find("deadline exceeded") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

const Error& ErrSourceUnavailable() {
  static const Error e("discovery source unavailable");
  return e;
}

const Error& ErrSourceRateLimited() {
  static const Error e("discovery source rate limited");
  return e;
}

Error NewSourceError(const Error& kind, std::string reason, int statusCode, std::optional<Error> cause) {
  SourceError se{&kind, std::move(reason), statusCode, cause};
  std::string text = SourceErrorText(se);
  if (cause) return Error::WithPayload(std::move(text), std::move(se), *cause);
  return Error::WithPayload(std::move(text), std::move(se));
}

Error JoinErrors(const std::vector<Error>& errs) {
  std::string text;
  for (size_t i = 0; i < errs.size(); ++i) {
    if (i > 0) text += '\n';
    text += errs[i].Message();
  }
  return Error::WithPayload(std::move(text), JoinedErrors{errs});
}

bool IsError(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Is(target)) return true;
    if (const auto* se = e->Payload<SourceError>(); se != nullptr && se->Kind != nullptr && se->Kind->Is(target)) {
      return true;
    }
    if (const auto* joined = e->Payload<JoinedErrors>()) {
      for (const auto& one : joined->errs) {
        if (IsError(one, target)) return true;
      }
    }
  }
  return false;
}

const SourceError* AsSourceError(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const auto* se = e->Payload<SourceError>()) return se;
    if (const auto* joined = e->Payload<JoinedErrors>()) {
      for (const auto& one : joined->errs) {
        if (const auto* se = AsSourceError(one)) return se;
      }
    }
  }
  return nullptr;
}

bool Retryable(const Error& err) {
  const SourceError* se = AsSourceError(err);
  return se == nullptr || (se->Reason != "rate_limited" && se->Reason != "http_4xx");
}

Error TransportError(const http_ex::CancelContext& ctx, const Error& cause) {
  if (auto ended = ctx.Err()) {
    return NewSourceError(ErrSourceUnavailable(), "timeout", 0, JoinErrors({*ended, cause}));
  }
  if (LooksLikeTimeout(cause)) return NewSourceError(ErrSourceUnavailable(), "timeout", 0, cause);
  return NewSourceError(ErrSourceUnavailable(), "transport", 0, cause);
}

Result<void> Wait(const http_ex::CancelContext& ctx, Duration d) {
  if (auto ended = ctx.Err()) return Fail(NewSourceError(ErrSourceUnavailable(), "timeout", 0, *ended));
  if (d.ns <= 0) return {};
  if (!ctx.SleepFor(d)) {
    auto ended = ctx.Err();
    return Fail(NewSourceError(ErrSourceUnavailable(), "timeout", 0, ended ? *ended : Error("context ended")));
  }
  return {};
}

Result<FetchResult> Fetch(const http_ex::CancelContext& ctx, http_ex::HttpClient& client, const std::string& url,
                          const http_ex::Header& headers) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return Fail(NewSourceError(ErrSourceUnavailable(), "transport", 0,
                               Errorf("unsupported protocol scheme in \"{}\"", url)));
  }
  http_ex::HttpRequest req;
  req.method = "GET";
  req.url = url;
  for (const auto& [name, values] : headers) {
    for (const auto& v : values) req.headers.emplace_back(urlx::CanonicalHeaderKey(name), v);
  }
  auto resp = client.Do(ctx, req);
  if (!resp) return Fail(TransportError(ctx, resp.error()));
  if (resp->bodyError) {
    if (!ctx.Done() && resp->status != 200) {
      if (resp->status == 429) {
        return Fail(NewSourceError(ErrSourceRateLimited(), "rate_limited", 429, *resp->bodyError));
      }
      if (resp->status >= 500) {
        return Fail(NewSourceError(ErrSourceUnavailable(), "http_5xx", resp->status, *resp->bodyError));
      }
      return Fail(NewSourceError(ErrSourceUnavailable(), "http_4xx", resp->status, *resp->bodyError));
    }
    return Fail(TransportError(ctx, *resp->bodyError));
  }
  return FetchResult{resp->status, std::move(resp->body)};
}

// ---- mock ----

Result<types::DomainList> Mock::DiscoverSubDomainsCtx(const http_ex::CancelContext&, const std::string&) {
  types::DomainList list;
  list.BaseDomain = "mock.example.test";
  list.SubDomains = {"mock.example.test",     "www.mock.example.test", "api.mock.example.test",
                     "mail.mock.example.test", "vpn.mock.example.test", "dev.mock.example.test",
                     "shop.mock.example.test"};
  return list;
}

Result<types::DomainList> Mock::DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                                 const std::string& domain,
                                                                 const types::PaginationOptions&) {
  return DiscoverSubDomainsCtx(ctx, domain);
}

// ---- REST ----

namespace {

struct ResultLine {
  int64_t IssuerCaID = 0;
  std::string IssuerName, CommonName, NameValue;
  int64_t ID = 0;
  std::string EntryTimestamp, NotBefore, NotAfter, SerialNumber;
  int64_t ResultCount = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(IssuerCaID, R"(json:"issuer_ca_id")");
    MV_FIELD(IssuerName, R"(json:"issuer_name")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(NameValue, R"(json:"name_value")");
    MV_FIELD(ID, R"(json:"id")");
    MV_FIELD(EntryTimestamp, R"(json:"entry_timestamp")");
    MV_FIELD(NotBefore, R"(json:"not_before")");
    MV_FIELD(NotAfter, R"(json:"not_after")");
    MV_FIELD(SerialNumber, R"(json:"serial_number")");
    MV_FIELD(ResultCount, R"(json:"result_count")");
  }
};

Result<types::DomainList> parseNames(const std::string& domain, const std::string& body) {
  std::vector<ResultLine> lines;
  if (auto decoded = json::Unmarshal(body, lines); !decoded) {
    return Fail(NewSourceError(
        ErrSourceUnavailable(), "invalid_response", 0,
        Wrapf(decoded.error(), "failed to unmarshall result for query domain {}: {}", domain)));
  }
  types::DomainList list;
  list.BaseDomain = domain;
  std::set<std::string> seen;
  for (const auto& line : lines) {
    size_t start = 0;
    for (;;) {
      size_t lf = line.NameValue.find('\n', start);
      std::string piece = line.NameValue.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      if (seen.insert(piece).second) list.SubDomains.push_back(piece);
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  return list;
}

}  // namespace

LustrelRest::LustrelRest(std::shared_ptr<http_ex::HttpClient> client, std::string baseURL, Duration politeWait,
                         Duration retryBackoff, int maxAttempts)
    : client_(std::move(client)),
      baseURL_(std::move(baseURL)),
      politeWait_(politeWait),
      retryBackoff_(retryBackoff),
      maxAttempts_(maxAttempts < 1 ? 1 : maxAttempts) {}

Result<std::string> LustrelRest::get(const http_ex::CancelContext& ctx, const std::string& url) {
  auto fetched = Fetch(ctx, *client_, url);
  if (!fetched) return Fail(fetched.error());
  int status = fetched->status;
  if (status == 429) return Fail(NewSourceError(ErrSourceRateLimited(), "rate_limited", 429));
  if (status >= 500) return Fail(NewSourceError(ErrSourceUnavailable(), "http_5xx", status));
  if (status == 200 && fetched->body.empty()) return Fail(NewSourceError(ErrSourceUnavailable(), "empty_body"));
  if (status == 200) return std::move(fetched->body);
  return Fail(NewSourceError(ErrSourceUnavailable(), "http_4xx", status));
}

Result<types::DomainList> LustrelRest::DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx,
                                                             const std::string& domain) {
  if (baseURL_.empty()) {
    return Fail(NewSourceError(ErrSourceUnavailable(), "transport", 0,
                               Error("no address is set for the certificate-transparency search endpoint")));
  }
  size_t q = baseURL_.find('?');
  std::string base = baseURL_.substr(0, q);
  auto values = urlx::ParseQuery(q == std::string::npos ? "" : std::string_view(baseURL_).substr(q + 1));
  if (!values) return Fail(NewSourceError(ErrSourceUnavailable(), "transport", 0, values.error()));
  (*values)["Identity"] = {domain};
  std::string url = base + "?" + urlx::Encode(*values);

  if (auto waited = Wait(ctx, politeWait_); !waited) return Fail(waited.error());
  std::optional<Error> last;
  for (int attempt = 0; attempt < maxAttempts_; ++attempt) {
    if (attempt > 0) {
      if (auto waited = Wait(ctx, retryBackoff_); !waited) return Fail(JoinErrors({waited.error(), *last}));
    }
    auto body = get(ctx, url);
    if (body) {
      auto names = parseNames(domain, *body);
      if (names) return names;
      last = names.error();
    } else {
      last = body.error();
    }
    if (ctx.Done() || !Retryable(*last)) return Fail(*last);
  }
  return Fail(*last);
}

Result<types::DomainList> LustrelRest::DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                                        const std::string& domain,
                                                                        const types::PaginationOptions&) {
  return DiscoverSubDomainsCtx(ctx, domain);
}

// ---- factory ----

SourceSettings& DiscoverySourceSettings() {
  static SourceSettings settings;
  return settings;
}

SqlSourceFactory& SqlSourceFactoryHook() {
  static SqlSourceFactory hook = []() -> Result<std::shared_ptr<DiscoveryService>> {
    auto made = Lustrel::Driver(1000, true, true, false);
    if (!made) return Fail(made.error());
    return std::shared_ptr<DiscoveryService>(*made);
  };
  return hook;
}

DiscoveryServiceType resolveType(const DiscoveryServiceType& type) {
  if (const char* v = std::getenv("mock_domain_discovery")) {
    std::string_view s(v);
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return "mock";
  }
  return type.empty() ? "lustrelRest" : type;
}

namespace {

struct instanceState {
  std::shared_ptr<DiscoveryService> service;
  bool initialized = false;
  std::mutex mu;
};

std::mutex registryMu;
std::map<DiscoveryServiceType, std::shared_ptr<instanceState>>& Registry() {
  static std::map<DiscoveryServiceType, std::shared_ptr<instanceState>> registry;
  return registry;
}

}  // namespace

void ResetDiscoveryServices() {
  std::lock_guard lock(registryMu);
  Registry().clear();
}

Result<std::shared_ptr<DiscoveryService>> NewDiscoveryService(const DiscoveryServiceType& requested) {
  DiscoveryServiceType type = resolveType(requested);
  std::shared_ptr<instanceState> state;
  {
    std::lock_guard lock(registryMu);
    auto& slot = Registry()[type];
    if (!slot) slot = std::make_shared<instanceState>();
    state = slot;
  }
  std::lock_guard lock(state->mu);
  if (state->initialized) return state->service;
  if (type == "lustrel") {
    auto made = SqlSourceFactoryHook()();
    if (!made) return Fail(made.error());
    state->service = *made;
  } else if (type == "lustrelRest") {
    const SourceSettings& s = DiscoverySourceSettings();
    http_ex::ClientOptions opts;
    opts.timeout = s.restTimeout;
    opts.resolve = s.resolve;
    state->service = std::make_shared<LustrelRest>(std::make_shared<http_ex::HttpClient>(opts), s.restBaseURL,
                                                   s.politeWait, s.retryBackoff, s.maxAttempts);
  } else if (type == "mock") {
    state->service = std::make_shared<Mock>();
  } else {
    return Fail("unkown discovery service {}", type);
  }
  state->initialized = true;
  return state->service;
}

}  // namespace morvelin::certificate::discovery
