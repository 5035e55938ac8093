#include "infra/morvelin_api/duz/api_impl.h"

#include <cctype>

#include "core/gofmt.h"

namespace morvelin::duz {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

Option WithOptimiseDnsDisable(bool disable) {
  return [disable](Config& c) { c.apiConfig.OptimiseDnsDisable = disable; };
}
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> fn) {
  return [fn = std::move(fn)](Config& c) { c.apiConfig.RunAfterRequest = fn; };
}
Option WithClientId(std::string clientId) {
  return [clientId = std::move(clientId)](Config& c) { c.ClientId = clientId; };
}
Option WithDynamicSecretConfig(Duration pullLatency) {
  return [pullLatency](Config& c) { c.DynamicSecretPullLatency = pullLatency; };
}
Option WithExtraURLValues(urlx::Values values) {
  return [values = std::move(values)](Config& c) { c.extraURLValues = values; };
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
Option WithCustomHeaders(urlx::Values headers) {
  return [headers = std::move(headers)](Config& c) { c.customHeaders = headers; };
}
Option WithSaasHealthCheck(std::function<bool()> fn) {
  return [fn = std::move(fn)](Config& c) { c.saasHealthFn = fn; };
}

std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& options) {
  Config cfg;
  cfg.Url = url.empty() ? std::string(kDefaultAccountServiceHost) : std::move(url);
  for (const auto& opt : options) {
    if (opt) opt(cfg);
  }
  if (cfg.saasHealthFn) cfg.apiConfig.HealthCheck = cfg.saasHealthFn;
  return std::make_shared<ApiImpl>(std::move(cfg));
}

ApiImpl::ApiImpl(Config cfg) : cfg_(std::move(cfg)), pb_(prefix_block::NewPrefixBlockerFromEnv()) {}

void ApiImpl::ApplyRequestOptions(urlx::Values& query, common::Headers& headers) const {
  if (cfg_.customHeaders) {
    for (const auto& [name, values] : *cfg_.customHeaders) {
      if (values.empty() || headers.contains(name)) continue;
      headers[name] = values.front();
    }
  }
  if (cfg_.extraURLValues) {
    for (const auto& [key, values] : *cfg_.extraURLValues) {
      auto it = query.find(key);
      bool firstEmpty = it == query.end() || it->second.empty() || it->second.front().empty();
      if (!firstEmpty) continue;
      auto& dst = query[key];
      dst.insert(dst.end(), values.begin(), values.end());
    }
  }
}

Result<ApiImpl::Target> ApiImpl::RequestProtocolAndHost() const {
  const std::string& url = cfg_.Url;
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return Fail("parse {}: net/url: invalid control character in URL", Q(url));
  }
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return Target{cfg_.Protocol, url};
  std::string scheme = url.substr(0, sep);
  std::string rest = url.substr(sep + 3);
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) host = url;
  return Target{scheme, host};
}

Result<std::string> ApiImpl::RequestWithContext(const http_ex::CancelContext& ctx, std::string_view method,
                                                std::string_view path, urlx::Values* query,
                                                common::Headers* headers, std::string_view body,
                                                std::string_view description,
                                                const std::vector<int>& accepted, int* status,
                                                const std::vector<std::string>* bodyPaths) const {
  urlx::Values ownQuery;
  common::Headers ownHeaders;
  if (query == nullptr) query = &ownQuery;
  if (headers == nullptr) headers = &ownHeaders;
  ApplyRequestOptions(*query, *headers);

  // The deny-list sees the query as it will be sent, extra values included,
  // with names trimmed of blanks (the service trims them too, so " /a" names
  // "/a"), and the paths a body names.
  if (pb_) {
    urlx::Values trimmed;
    for (const auto& [k, vs] : *query) {
      auto& dst = trimmed[k];
      for (const auto& v : vs) dst.push_back(Trim(v));
    }
    auto blocked = pb_->ShouldBlock(trimmed);
    if (blocked && bodyPaths != nullptr) {
      for (const auto& p : *bodyPaths) {
        std::string t = Trim(p);
        if (t.empty()) continue;
        blocked = pb_->ShouldBlockPrefix(t);
        if (!blocked) break;
      }
    }
    if (!blocked) {
      return Fail(common::NewError(common::ErrCodeForbidden,
                                   fmt::format("Failed to {}. Status 403", description), blocked.error()));
    }
  }

  MORVELIN_TRY(target, RequestProtocolAndHost());
  common::APIConfig cfg = cfg_.apiConfig;
  common::ApiReply reply = common::RequestContext(ctx, target.scheme, target.host, method, path, query, body,
                                                  headers, description, cfg, accepted);
  if (status != nullptr) *status = reply.StatusCode;
  return std::move(reply).Take();
}

// ---- values ----

std::string QueryText(const std::string& v) { return v; }
std::string QueryText(std::string_view v) { return std::string(v); }
std::string QueryText(const char* v) { return v; }
std::string QueryText(bool v) { return v ? "true" : "false"; }
std::string QueryText(types::ItemAccessibility v) { return std::to_string(v.value); }

std::string JoinInts(const std::vector<int64_t>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

std::string TimeNano(const std::optional<Time>& t) { return t ? t->FormatRFC3339Nano() : std::string(); }

CreateTargetItemAssocRequestParams WithoutNames(const CreateTargetItemAssocRequestParams& p) {
  CreateTargetItemAssocRequestParams out = p;
  out.TargetName.clear();
  out.ItemAssociatedName.clear();
  return out;
}

namespace {
template <class L>
std::vector<std::string> PathsOf(const L& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    if (e) out.push_back(e->Path);
  }
  return out;
}
}  // namespace

std::vector<std::string> BodyPathsOf(const DeleteAuthMethodsInPathRequestBodyParams& p) {
  return PathsOf(p.AuthMethodsToDelete);
}
std::vector<std::string> BodyPathsOf(const DeleteRolesInPathRequestBodyParams& p) {
  return PathsOf(p.RolesToDelete);
}
std::vector<std::string> BodyPathsOf(const DeleteItemsInPathRequestBodyParams& p) {
  return PathsOf(p.ItemsToDelete);
}
std::vector<std::string> BodyPathsOf(const DeleteTargetsInPathRequestBodyParams& p) {
  std::vector<std::string> out;
  for (const auto& e : p.TargetsToDelete) out.push_back(e.Path);
  return out;
}
std::vector<std::string> BodyPathsOf(const MoveObjectsRequestBodyParams& p) {
  std::vector<std::string> out;
  for (const auto& e : p.ObjectsToMove) {
    if (!e) continue;
    out.push_back(e->SourcePath);
    out.push_back(e->TargetPath);
  }
  return out;
}

// ---- the request being built ----

void Call::InternalUse(const std::string& value, bool setLevel, std::string_view exempt) {
  if (value.empty()) return;
  headers_["morvelin_internal_header"] = value;
  headers_["morvelin-internal-header"] = value;
  if (setLevel && value != exempt) headers_["Morvelin-Transaction-Level"] = "0";
}

Result<void> Call::Segment(const std::string& text) {
  MORVELIN_TRY(seg, common::PathSegment(text));
  path_ += seg;
  return {};
}

Result<void> Call::ObjectPath(const std::string& name) {
  std::string_view rest = name;
  while (true) {
    auto slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) {
      return Fail("invalid path segment {}", Q(name));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  path_ += name;
  return {};
}

Result<std::string> Call::Send() {
  return api_.RequestWithContext(ctx_, method_, path_, &query_, &headers_, body_, desc_, accepted_, &status_,
                                 &bodyPaths_);
}

// ---- credentials headers ----

common::Headers BuildAccessCredsHeaders(const std::string& creds, AccessCredsHeaderOptions o) {
  common::Headers h;
  h["vuvazevuvov-accesscreds"] = creds;
  if (o.IsKmipOperation) {
    h["kms-kmip-transaction"] = "sdk";
  } else if (!o.TdeInstanceID.empty()) {
    h["kms-tde-instance"] = o.TdeInstanceID;
  } else if (o.IsSignOperation) {
    h["kms-signing-transaction"] = "sdk";
    if (o.ForCodeSigning) h["kms-code-sign"] = "sdk";
  } else if (o.IsEncryptionOperation) {
    h["kms-encryption-transaction"] = "sdk";
  } else if (o.IsTokenizationOperation) {
    h["kms-tokenization-transaction"] = "sdk";
  }
  return h;
}

common::Headers GetSystemAccessCredsHeaderMap(const SystemAccessCredentialsReplyObj& creds) {
  common::Headers h;
  h["vuvazevuvov-accesscreds"] =
      creds.Token.size() >= 2 && creds.Token.starts_with("t-") ? creds.Token : creds.DUZAccessCredentials;
  if (!creds.AuthAccessCredentials.empty()) h["morvelinauthcreds"] = creds.AuthAccessCredentials;
  if (!creds.KFMsAccessCredentials.empty()) h["morvelinkfm-accesscreds"] = creds.KFMsAccessCredentials;
  return h;
}

std::string_view AuthHeader(Auth a) {
  switch (a) {
    case Auth::Duz:
      return "vuvazevuvov-accesscreds";
    case Auth::ProxyJwt:
      return "morvelinproxyjwt";
    case Auth::CreateAccount:
      return "morvelin-createaccountcreds";
    case Auth::ResetAccount:
      return "morvelin-resetaccountaccesskeycreds";
    case Auth::SetAuthMethod:
      return "morvelin-setauthmethodcreds";
    case Auth::None:
      break;
  }
  return "";
}

// ---- the operation table as data ----

namespace {
template <class W>
std::string Sample() {
  if constexpr (std::is_void_v<W>) {
    return "";
  } else if constexpr (std::is_same_v<W, std::string>) {
    return "ok";
  } else {
    auto b = json::Marshal(W{});
    return b ? *b : std::string("{}");
  }
}
#define DUZ_UNPAREN_I(...) __VA_ARGS__
#define DUZ_UNPAREN(x) DUZ_UNPAREN_I x
#define DEC(text) OpInfo::Decode::ApiError, text
#define DECW(text, budget) OpInfo::Decode::ApiError, text
#define DECNE(text) OpInfo::Decode::ApiError, text
#define DECP OpInfo::Decode::Plain, ""
#define DECF(format) OpInfo::Decode::Format, format
#define JDEC OpInfo::Decode::Json, ""
#define NOREP OpInfo::Decode::None, ""
#define EMPTY OpInfo::Decode::None, ""
#define TEXT OpInfo::Decode::None, ""
#define DUZ_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, AuthKind, Build, Send) \
  {#Name, Method, Path, {DUZ_UNPAREN(Accepted)}, Desc, Auth::AuthKind, &Sample<Wire>, Send},
#define DUZ_HAND(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, AuthKind) \
  {#Name, Method, Path, {DUZ_UNPAREN(Accepted)}, Desc, Auth::AuthKind, &Sample<Wire>},
}  // namespace

const std::vector<OpInfo>& Operations() {
  static const std::vector<OpInfo> ops = {
#include "infra/morvelin_api/duz/ops.def"
  };
  return ops;
}
#undef DUZ_OP
#undef DUZ_HAND

const OpInfo* FindOperation(std::string_view name) {
  for (const auto& op : Operations()) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

}  // namespace morvelin::duz

namespace morvelin::duz {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const std::vector<std::string> kNoValues;

}  // namespace morvelin::duz
