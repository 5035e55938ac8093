#include "infra/morvelin_api/kfm/kfm.h"

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "core/json.h"
#include "core/thread_start.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::kfm {
namespace {

using Clock = std::chrono::steady_clock;

struct KfmHost {
  std::string dns;
  urlx::Values params;
};

struct ReqResponse {
  std::optional<Error> err;
  std::string body;
  std::string hostDNS;
  Duration duration;
  Clock::time_point finishedAt;
};

struct BaseUrl {
  std::string scheme, host;
};

Result<BaseUrl> ParseHostUrl(const std::string& dns) {
  size_t sep = dns.find("://");
  if (sep == std::string::npos || sep == 0) return Fail("parse {}: missing protocol scheme", Q(dns));
  std::string rest = dns.substr(sep + 3);
  BaseUrl out{dns.substr(0, sep), rest.substr(0, rest.find_first_of("/?#"))};
  if (out.host.empty()) return Fail("parse {}: missing host", Q(dns));
  return out;
}

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg) : cfg_(std::move(cfg)) {}

  DeleteKeyFragmentsResponse DeleteKeyFragments(const std::vector<std::string>& hosts,
                                                const std::string& opCreds) override {
    auto res =
        Fan(Hosts(hosts), "DELETE", "/delete-key-fragments", OpHeaders(opCreds), "delete fragment(s)", 202);
    return {Errors(res)};
  }

  DerivedFragmentsResults DeriveFragments(const std::vector<KFMsDerivationParams>& params,
                                          const std::string& opCreds, const std::string& accessCreds,
                                          bool doubleDerivation) override {
    std::vector<KfmHost> hosts;
    for (const auto& p : params) {
      hosts.push_back({p.DNS,
                       {{"double_derivation", {doubleDerivation ? "true" : "false"}},
                        {"derivation_data", {p.DerivationData}}}});
    }
    auto res =
        Fan(hosts, "GET", "/derive-fragment", BothHeaders(opCreds, accessCreds), "derive fragment", 200);
    return {Decoded<DerivedFragmentReplyObj>(res, "Failed to unmarshal fragment derivation reply")};
  }

  GenerateFragmentsResults GenerateAESKeyFragments(const std::vector<std::string>& hosts, int fragmentSize,
                                                   const std::string& opCreds) override {
    auto res = Fan(Hosts(hosts, {{"fragment_size", {std::to_string(fragmentSize)}}}), "POST",
                   "/generate-aes-key-fragment", OpHeaders(opCreds), "generate fragment", 201);
    return {Errors(res)};
  }

  FragmentsDetailsResults GetFragmentsDetails(const std::vector<std::string>& hosts,
                                              const std::string& opCreds) override {
    auto res =
        Fan(Hosts(hosts), "GET", "/get-fragment-details", OpHeaders(opCreds), "get fragment details", 200);
    return {Decoded<GetFragmentDetailsReplyObj>(res, "Failed to unmarshal get fragment details reply")};
  }

  Result<std::string> Health(const std::vector<std::string>& hosts) override {
    auto res = Fan(Hosts(hosts), "GET", "/health", {}, "health", 200);
    for (const auto& r : res) {
      if (r.err) return Fail(*r.err);
    }
    return res.empty() ? std::string() : res.back().body;
  }

  RSAFragmentsDecryptResults RSAFragmentsDecrypt(const std::vector<std::string>& hosts,
                                                 const std::string& opCreds, const std::string& accessCreds,
                                                 const std::string& cipher) override {
    auto res = Fan(Hosts(hosts, {{"cipher", {cipher}}}), "GET", "/rsa-fragment-decrypt",
                   BothHeaders(opCreds, accessCreds), "rsa fragment decrypt", 200);
    return {Decoded<RSAFragmentDecryptReplyObj>(res, "Failed to unmarshal RSA fragment decrypt reply")};
  }

  RefreshFragmentsResults RefreshFragments(const std::vector<KFMsRefreshParams>& params,
                                           const std::string& opCreds) override {
    std::vector<KfmHost> hosts;
    for (const auto& p : params) hosts.push_back({p.DNS, {{"refersh_data", {p.Data}}}});
    auto res = Fan(hosts, "POST", "/refresh-fragment", OpHeaders(opCreds), "refresh fragment", 200);
    for (size_t i = 0; i < res.size(); ++i) {
      log::Infof("fragment {} has been refreshed in {} nanoseconds", i, res[i].duration.ns);
    }
    return {Decoded<RefreshFragmentReplyObj>(res, "Failed to unmarshal refresh fragment reply")};
  }

  UpdateFragmentsResults UpdateFragments(const std::vector<std::string>& hosts,
                                         const std::string& opCreds) override {
    auto res = Fan(Hosts(hosts), "POST", "/update-fragment-active-ephemerals", OpHeaders(opCreds),
                   "update fragment active ephemerals", 200);
    for (size_t i = 0; i < res.size(); ++i) {
      log::Infof("fragment {} has been updated in {} nanoseconds", i, res[i].duration.ns);
    }
    return {Errors(res)};
  }

  UploadRSAFragmentsResults UploadRSAKeyFragments(const std::vector<KFMsUploadRSAFragmentParams>& params,
                                                  const std::string& testMessage, const std::string& opCreds,
                                                  const std::string& accessCreds) override {
    std::vector<KfmHost> hosts;
    for (const auto& p : params) {
      hosts.push_back({p.DNS, {{"fragment_value", {p.FragmentVal}}, {"test_message", {testMessage}}}});
    }
    auto res = Fan(hosts, "POST", "/upload-rsa-fragment", BothHeaders(opCreds, accessCreds),
                   "upload RSA key fragment", 201);
    for (size_t i = 0; i < res.size(); ++i) {
      if (!res[i].err)
        log::Infof("RSA fragment {} has been uploaded in {} nanoseconds", i, res[i].duration.ns);
    }
    return {Decoded<UploadRSAFragmentReplyObj>(res, "Failed to unmarshal upload RSA fragment reply")};
  }

 private:
  static std::vector<KfmHost> Hosts(const std::vector<std::string>& hosts, const urlx::Values& params = {}) {
    std::vector<KfmHost> out;
    for (const auto& h : hosts) out.push_back({h, params});
    return out;
  }
  static common::Headers OpHeaders(const std::string& opCreds) {
    return {{"morvelinkfm-operationcreds", opCreds}};
  }
  static common::Headers BothHeaders(const std::string& opCreds, const std::string& accessCreds) {
    return {{"morvelinkfm-operationcreds", opCreds}, {"morvelinkfm-accesscreds", accessCreds}};
  }

  // One host's request, under the shared context.
  ReqResponse DoRequestCtx(const http_ex::CancelContext& ctx, const KfmHost& host, const std::string& method,
                           const std::string& path, const common::Headers& headers,
                           const std::string& description, int accepted) const {
    auto start = Clock::now();
    ReqResponse out;
    auto base = ParseHostUrl(host.dns);
    if (!base) {
      out.err = base.error();
    } else {
      auto reply = common::RequestContext(ctx, base->scheme, base->host, method, path, &host.params, "",
                                          &headers, description, cfg_.apiConfig, {accepted});
      out.err = reply.Err;
      out.body = std::move(reply.Body);
    }
    out.finishedAt = Clock::now();
    out.duration =
        Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(out.finishedAt - start).count());
    return out;
  }

  // Every host at once, one shared deadline; the entries in host order.
  // The requests run on threads of their own, outside the caller's call
  // scope: they are given its context, so that the caller's deadline or stop
  // ends them as it ends the caller's own exchanges (a hung fragment server
  // then holds the caller no longer than its own bound).
  std::vector<ReqResponse> Fan(const std::vector<KfmHost>& hosts, const std::string& method,
                               const std::string& path, const common::Headers& headers,
                               const std::string& description, int accepted) const {
    std::stop_source cancel;
    auto ctx = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background())
                   .WithTimeout(cfg_.Timeout)
                   .WithStop(cancel.get_token());
    const auto deadline = *ctx.Deadline();
    std::vector<std::future<ReqResponse>> replies;
    std::vector<std::jthread> tasks;
    for (const auto& host : hosts) {
      auto p = std::make_shared<std::promise<ReqResponse>>();
      replies.push_back(p->get_future());
      auto t = StartThread<std::jthread>([this, ctx, &host, &method, &path, &headers, &description, accepted, p] {
        p->set_value(DoRequestCtx(ctx, host, method, path, headers, description, accepted));
      });
      // A host that gets no thread fails with the refusal; the others go on.
      if (!t) {
        ReqResponse refused;
        refused.err = Errorf("KFM {} request: {}", host.dns, t.error());
        p->set_value(std::move(refused));
        continue;
      }
      tasks.push_back(std::move(*t));
    }
    std::vector<ReqResponse> out;
    for (size_t i = 0; i < hosts.size(); ++i) {
      ReqResponse r;
      bool ready = replies[i].wait_until(deadline) == std::future_status::ready;
      if (ready) r = replies[i].get();
      // A host that did not answer in time, or whose request the deadline
      // cut short, is reported as timed out.
      if (!ready || (r.err && r.finishedAt >= deadline)) {
        Error cause = ctx.Err().value_or(http_ex::ErrDeadlineExceeded());
        r = ReqResponse{};
        r.err = Wrapf(cause, "KFM {} request timed out: {}", hosts[i].dns);
      }
      r.hostDNS = hosts[i].dns;
      out.push_back(std::move(r));
    }
    cancel.request_stop();
    tasks.clear();  // joins: the cancelled requests end at once
    return out;
  }

  static ErrorsByHost Errors(const std::vector<ReqResponse>& res) {
    ErrorsByHost out;
    for (const auto& r : res) out[r.hostDNS] = r.err;
    return out;
  }

  template <class Reply>
  static std::map<std::string, HostResult<Reply>> Decoded(const std::vector<ReqResponse>& res,
                                                          std::string_view message) {
    std::map<std::string, HostResult<Reply>> out;
    for (const auto& r : res) {
      HostResult<Reply> entry;
      if (r.err) {
        entry.Err = r.err;
      } else {
        Reply rec;
        if (auto ok = json::Unmarshal(r.body, rec); ok) {
          entry.Record = std::move(rec);
        } else {
          entry.Err = common::NewError(common::ErrCodeUnmarshal, message, ok.error());
        }
      }
      out[r.hostDNS] = std::move(entry);
    }
    return out;
  }

  Config cfg_;
};

}  // namespace

std::shared_ptr<API> NewAPI(const std::vector<Option>& opts) {
  Config cfg;
  for (const auto& o : opts) o(cfg);
  return std::make_shared<ApiImpl>(std::move(cfg));
}

Option WithTimeout(Duration timeout) {
  return [timeout](Config& c) { c.Timeout = timeout; };
}
Option WithClientId(std::string clientId) {
  return [clientId = std::move(clientId)](Config& c) { c.ClientId = clientId; };
}
Option WithOptimiseDnsDisable(bool disable) {
  return [disable](Config& c) { c.apiConfig.OptimiseDnsDisable = disable; };
}
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> hook) {
  return [hook = std::move(hook)](Config& c) { c.apiConfig.RunAfterRequest = hook; };
}
Option WithHTTPClient(std::shared_ptr<http_ex::HttpClient> client) {
  return [client = std::move(client)](Config& c) { c.apiConfig.HTTPClient = client; };
}
Option WithMaxAttempts(int attempts) {
  return [attempts](Config& c) { c.apiConfig.MaxAttempts = attempts; };
}
Option WithOrigin404Fallback(bool enable) {
  return [enable](Config& c) { c.apiConfig.EnableOrigin404Fallback = enable; };
}

namespace {

std::string ErrorJson(const std::optional<Error>& err) {
  return err ? json::QuoteString(err->Message()) : std::string("null");
}

std::optional<Error> ErrorFromJson(const Any& v) {
  if (v.IsNil()) return std::nullopt;
  if (const auto* s = v.As<std::string>()) return Error(*s);
  auto text = json::Marshal(v);
  return Error(text ? *text : std::string());
}

}  // namespace

template <class Reply>
Result<std::string> HostResult<Reply>::MarshalJSON() const {
  std::string out = "{";
  if (Record) {
    MORVELIN_TRY(rec, json::Marshal(*Record));
    if (rec.size() > 2) out += rec.substr(1, rec.size() - 2) + ",";
  }
  return out + "\"error\":" + ErrorJson(Err) + "}";
}

template <class Reply>
Result<void> HostResult<Reply>::UnmarshalJSON(std::string_view data) {
  MORVELIN_TRY(any, json::ParseAny(data));
  const auto* obj = any.As<AnyMap>();
  if (obj == nullptr) return {};  // null: nothing to take
  bool hasRecord = false;
  for (const auto& [k, v] : *obj) {
    if (k == "error") {
      Err = ErrorFromJson(v);
    } else {
      hasRecord = true;
    }
  }
  if (hasRecord) {
    Reply r;
    MORVELIN_TRY_VOID(json::Unmarshal(data, r));
    Record = std::move(r);
  }
  return {};
}

template struct HostResult<DerivedFragmentReplyObj>;
template struct HostResult<UploadRSAFragmentReplyObj>;
template struct HostResult<RSAFragmentDecryptReplyObj>;
template struct HostResult<GetFragmentDetailsReplyObj>;
template struct HostResult<RefreshFragmentReplyObj>;

Result<std::string> MarshalErrorsByHost(std::string_view key, const ErrorsByHost& m) {
  std::string out = "{" + json::QuoteString(key) + ":";
  if (m.empty()) return out + "null}";
  out += "{";
  bool first = true;
  for (const auto& [host, err] : m) {
    if (!first) out += ",";
    first = false;
    out += json::QuoteString(host) + ":" + ErrorJson(err);
  }
  return out + "}}";
}

Result<void> UnmarshalErrorsByHost(std::string_view key, std::string_view data, ErrorsByHost& m) {
  MORVELIN_TRY(any, json::ParseAny(data));
  const auto* obj = any.As<AnyMap>();
  if (obj == nullptr) return {};
  auto it = obj->find(std::string(key));
  if (it == obj->end()) return {};
  const auto* hosts = it->second.As<AnyMap>();
  if (hosts == nullptr) return {};
  for (const auto& [host, v] : *hosts) m[host] = ErrorFromJson(v);
  return {};
}

}  // namespace morvelin::kfm

MORVELIN_KFM_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
