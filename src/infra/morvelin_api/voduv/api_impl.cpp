#include "infra/morvelin_api/voduv/api_impl.h"

#include <strings.h>

#include "core/url.h"

namespace morvelin::voduv {

Option WithCustomHeaders(urlx::Values headers) {
  return [headers = std::move(headers)](Config& c) { c.customHeaders = headers; };
}

std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& options) {
  Config cfg;
  cfg.Url = std::move(url);
  for (const auto& opt : options) {
    if (opt) opt(cfg);
  }
  return std::make_shared<ApiImpl>(std::move(cfg));
}

ApiImpl::ApiImpl(Config cfg) : cfg_(std::move(cfg)), pb_(prefix_block::NewPrefixBlockerFromEnv()) {}

common::Headers ApiImpl::ServiceHeaders(const std::string& creds) {
  return {{std::string(kAccessCredsHeader), creds},
          {std::string(kSyncMethodHeader), std::string(kSyncMethod)},
          {std::string(kLeadershipMethodHeader), std::string(kLeadershipMethod)}};
}

urlx::Values ApiImpl::CommonQuery(const ClusterIdentity& id) {
  return {{"account_id", {id.AccountId}}, {"access_id", {id.AccessId}}, {"cluster_name", {id.ClusterName}}};
}

void ApiImpl::AddCustomHeaders(common::Headers& headers) const {
  // The request layer sends names in canonical form, so a custom header
  // differing only in case would otherwise replace the operation's own.
  for (const auto& [name, values] : cfg_.customHeaders) {
    bool present = false;
    for (const auto& [have, v] : headers) {
      if (strcasecmp(have.c_str(), name.c_str()) == 0) {
        present = true;
        break;
      }
    }
    if (!present) headers[name] = values.empty() ? std::string() : values.front();
  }
}

Result<void> ApiImpl::CheckBlocked(std::string_view description, const urlx::Values& query) const {
  if (!pb_) return {};
  auto blocked = pb_->ShouldBlock(query);
  if (blocked) return {};
  return Fail(common::NewWrappedError(common::ErrCodeForbidden,
                                      fmt::format("Failed to {}. Status 403", description), blocked.error()));
}

Result<common::RequestUrl> ApiImpl::SchemeAndHost() const {
  MORVELIN_TRY(u, URL::Parse(cfg_.Url));
  return common::RequestUrl{u.Scheme, u.Host, ""};
}

Result<std::string> ApiImpl::RequestContext(const http_ex::CancelContext& ctx, std::string_view method,
                                            std::string_view path, std::string_view description,
                                            const urlx::Values* query, std::string_view body,
                                            const common::Headers* headers,
                                            const std::vector<int>& accepted) const {
  urlx::Values ownQuery;
  if (query == nullptr) query = &ownQuery;
  MORVELIN_TRY_VOID(CheckBlocked(description, *query));
  common::Headers h = headers != nullptr ? *headers : common::Headers{};
  AddCustomHeaders(h);
  MORVELIN_TRY(target, SchemeAndHost());
  return common::RequestContext(ctx, target.Scheme, target.Host, method, path, query, body, &h, description,
                                apiConfig_, accepted)
      .Take();
}

Result<std::string> ApiImpl::RequestExBytes(std::string_view method, std::string_view path,
                                            std::string_view description, const std::string& creds,
                                            const ClusterIdentity& id, const std::optional<std::string>& body,
                                            const std::vector<int>& accepted,
                                            const urlx::Values* watched) const {
  // Names that travel in a body are held to the same deny-list as names in
  // a query: otherwise a blocked object could be written though it cannot
  // be read.
  if (watched != nullptr) MORVELIN_TRY_VOID(CheckBlocked(description, *watched));
  common::Headers h = ServiceHeaders(creds);
  AddCustomHeaders(h);
  urlx::Values query = CommonQuery(id);
  MORVELIN_TRY(target, SchemeAndHost());
  return common::Request(target.Scheme, target.Host, method, path, &query, body.value_or(""), &h, description,
                         apiConfig_, accepted)
      .Take();
}

std::string JoinComma(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += list[i];
  }
  return out;
}

std::string JSONText(const Any& v, std::initializer_list<std::string_view> path) {
  if (v.IsNil()) return "";
  auto text = json::MarshalValue(v.Ptr(), v.Type());
  if (!text) return "";
  auto parsed = json::ParseAny(*text);
  if (!parsed) return "";
  const Any* at = &*parsed;
  for (auto key : path) {
    const auto* m = at->As<AnyMap>();
    if (m == nullptr) return "";
    auto it = m->find(std::string(key));
    if (it == m->end()) return "";
    at = &it->second;
  }
  if (const auto* s = at->As<std::string>()) return *s;
  return "";
}

Error SendFailed(std::string_view path, const Error& cause) {
  return common::NewWrappedError(common::ErrCodeSendFailed, fmt::format("Failed to send request to {}", path),
                                 cause);
}

Result<std::string> Call::Send() const {
  if (ex_) {
    return api_.RequestExBytes(method_, path_, desc_, creds_, id_, body_, accepted_,
                               watched_.empty() ? nullptr : &watched_);
  }
  return api_.RequestContext(ctx_, method_, path_, desc_, &query_, body_.value_or(""), &headers_, accepted_);
}

// ---- the operation table as data ----

namespace {
template <class W>
std::string Sample() {
  if constexpr (std::is_void_v<W>) {
    return "";
  } else {
    auto b = json::Marshal(W{});
    return b ? *b : std::string("{}");
  }
}
#define DEC(text) OpInfo::Decode::ApiError
#define WDEC(text) OpInfo::Decode::ApiError
#define WDECNE(text) OpInfo::Decode::ApiError
#define DECP OpInfo::Decode::Plain
#define TEXT OpInfo::Decode::None
#define NOREP OpInfo::Decode::None
#define WNOREP OpInfo::Decode::None
#define VODUV_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, RoadKind, Build, Send) \
  {#Name, Method, Path, {VODUV_UNPAREN(Accepted)}, Desc, OpInfo::Road::RoadKind, true, &Sample<Wire>, Send},
#define VODUV_HAND(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, RoadKind, ...) \
  {#Name, Method,                                                                        \
   Path,  {VODUV_UNPAREN(Accepted)},                                                     \
   Desc,  OpInfo::Road::RoadKind,                                                        \
   true,  &Sample<Wire> __VA_OPT__(, __VA_ARGS__)},
#define VODUV_INNER(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, RoadKind) \
  {#Name, Method, Path, {VODUV_UNPAREN(Accepted)}, Desc, OpInfo::Road::RoadKind, false, &Sample<Wire>},
}  // namespace

const std::vector<OpInfo>& Operations() {
  static const std::vector<OpInfo> ops = {
#include "infra/morvelin_api/voduv/ops.def"
  };
  return ops;
}
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER

const OpInfo* FindOperation(std::string_view name) {
  for (const auto& op : Operations()) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

}  // namespace morvelin::voduv
