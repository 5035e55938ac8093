// ApiImpl and the request builder of every operation of ops.def. Internal to
// the voduv library (tests may use it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/request.h"
#include "infra/morvelin_api/prefix_block/prefix_block.h"
#include "infra/morvelin_api/voduv/api.h"

namespace morvelin::voduv {

// A body as JSON; an encoding failure is ApiError 2 "Failed to marshal %T data".
template <class T>
Result<std::string> MarshalBody(const T& rec,
                                fmt::format_string<std::string> failure = "Failed to marshal voduv.{} data") {
  auto b = json::Marshal(rec);
  if (!b) {
    std::string n = reflect::TypeOf<T>()->name;
    auto cut = n.find_last_of(":.");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    return Fail(common::NewWrappedError(common::ErrCodeMarshal,
                                        fmt::format("Failed to marshal voduv.{} data", n), b.error()));
  }
  return std::move(*b);
}

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg);

#define VODUV_OP(Name, Ret, Wire, Params, ...) Result<Ret> Name Params override;
#define VODUV_HAND(Name, Ret, Wire, Params, ...) Result<Ret> Name Params override;
#define VODUV_INNER(Name, Ret, Wire, Params, ...) Result<Ret> Name Params;
#include "infra/morvelin_api/voduv/ops.def"
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER

  // The Request road: the deny-list check of the query, the custom headers,
  // then the request layer. Returns the reply body.
  Result<std::string> RequestContext(const http_ex::CancelContext& ctx, std::string_view method,
                                     std::string_view path, std::string_view description,
                                     const urlx::Values* query, std::string_view body,
                                     const common::Headers* headers, const std::vector<int>& accepted) const;
  Result<std::string> Request(std::string_view method, std::string_view path, std::string_view description,
                              const urlx::Values* query, std::string_view body,
                              const common::Headers* headers, const std::vector<int>& accepted) const {
    return RequestContext(http_ex::CancelContext::Background(), method, path, description, query, body,
                          headers, accepted);
  }
  // The RequestEx road: service headers, custom headers, the common query and
  // `body` encoded as JSON (none when null). `watched` holds object names
  // that travel in the body; the deny-list checks them as it checks a query.
  template <class T>
  Result<std::string> RequestEx(std::string_view method, std::string_view path, std::string_view description,
                                const std::string& creds, const ClusterIdentity& id, const T* body,
                                const std::vector<int>& accepted,
                                const urlx::Values* watched = nullptr) const {
    std::optional<std::string> bytes;
    if (body != nullptr) {
      MORVELIN_TRY(b, MarshalBody(*body));
      bytes = std::move(b);
    }
    return RequestExBytes(method, path, description, creds, id, bytes, accepted, watched);
  }
  Result<std::string> RequestExBytes(std::string_view method, std::string_view path,
                                     std::string_view description, const std::string& creds,
                                     const ClusterIdentity& id, const std::optional<std::string>& body,
                                     const std::vector<int>& accepted, const urlx::Values* watched) const;

  // The three service headers for `creds`.
  static common::Headers ServiceHeaders(const std::string& creds);
  // "account_id", "access_id", "cluster_name", one value each.
  static urlx::Values CommonQuery(const ClusterIdentity& id);
  // Adds each custom header whose name the map lacks (any case).
  void AddCustomHeaders(common::Headers& headers) const;

 private:
  Result<void> CheckBlocked(std::string_view description, const urlx::Values& query) const;
  Result<common::RequestUrl> SchemeAndHost() const;

  Config cfg_;
  common::APIConfig apiConfig_;  // left at its zero values
  std::optional<prefix_block::PrefixBlocker> pb_;
};

// The texts joined with ",".
std::string JoinComma(const std::vector<std::string>& list);

// "Failed to send request to <path>", code 0, with the failure as cause.
Error SendFailed(std::string_view path, const Error& cause);

// One request being built from a row of ops.def.
class Call {
 public:
  Call(const ApiImpl& api, std::string_view method, std::string_view path, std::string_view description,
       std::vector<int> accepted)
      : api_(api), method_(method), path_(path), desc_(description), accepted_(std::move(accepted)) {}

  void Ex(const std::string& creds, const ClusterIdentity& id) {
    ex_ = true;
    creds_ = creds;
    id_ = id;
  }
  template <class T>
  Result<void> ExBody(const std::string& creds, const ClusterIdentity& id, const T& rec) {
    Ex(creds, id);
    MORVELIN_TRY(b, MarshalBody(rec));
    body_ = std::move(b);
    return {};
  }
  void Req(const std::string& creds, const ClusterIdentity& id) {
    headers_ = ApiImpl::ServiceHeaders(creds);
    query_ = ApiImpl::CommonQuery(id);
  }
  void Headers(const std::string& creds) { headers_ = ApiImpl::ServiceHeaders(creds); }
  template <class T>
  Result<void> Body(const T& rec,
                    fmt::format_string<std::string> failure = "Failed to marshal voduv.{} data") {
    MORVELIN_TRY(b, MarshalBody(rec, failure));
    body_ = std::move(b);
    return {};
  }
  template <class T>
  Result<void> HeaderJSON(std::string_view name, const T& rec) {
    MORVELIN_TRY(b, MarshalBody(rec));
    headers_[std::string(name)] = std::move(b);
    return {};
  }
  template <class T>
  Result<void> BodyPlain(const T& rec) {
    MORVELIN_TRY(b, json::Marshal(rec));
    body_ = std::move(b);
    return {};
  }
  template <class T>
  Result<void> HeaderPlainJSON(std::string_view name, const T& v) {
    MORVELIN_TRY(b, json::Marshal(v));
    headers_[std::string(name)] = std::move(b);
    return {};
  }
  void Add(std::string_view key, std::string value) { query_[std::string(key)].push_back(std::move(value)); }
  void Header(std::string_view name, std::string value) { headers_[std::string(name)] = std::move(value); }
  void SetMethod(std::string method) { method_ = std::move(method); }
  void SetContext(const http_ex::CancelContext& ctx) { ctx_ = ctx; }
  // Object names carried in the body, checked by the deny-list.
  void Watch(std::string_view key, std::string value) {
    watched_[std::string(key)].push_back(std::move(value));
  }

  Result<std::string> Send() const;
  Error Wrap(const Error& e) const { return SendFailed(path_, e); }

  template <class R>
  Result<R> Decode(std::string_view text, bool wrap) const {
    auto b = Send();
    if (!b) return Fail(wrap ? Wrap(b.error()) : b.error());
    return DecodeBody<R>(*b, text);
  }
  // An empty reply gives an empty record.
  template <class R>
  Result<R> DecodeNonEmpty(std::string_view text, bool wrap) const {
    auto b = Send();
    if (!b) return Fail(wrap ? Wrap(b.error()) : b.error());
    if (b->empty()) return R{};
    return DecodeBody<R>(*b, text);
  }
  template <class R>
  Result<R> DecodePlain() const {
    MORVELIN_TRY(b, Send());
    R out{};
    MORVELIN_TRY_VOID(json::Unmarshal(b, out));
    return out;
  }
  Result<void> NoReply(bool wrap) const {
    auto b = Send();
    if (!b) return Fail(wrap ? Wrap(b.error()) : b.error());
    return {};
  }
  template <class R>
  static Result<R> DecodeBody(const std::string& body, std::string_view text) {
    R out{};
    if (auto r = json::Unmarshal(body, out); !r) {
      return Fail(common::NewWrappedError(common::ErrCodeUnmarshal, text, r.error()));
    }
    return out;
  }

 private:
  const ApiImpl& api_;
  std::string method_;
  std::string path_;
  std::string desc_;
  std::vector<int> accepted_;
  bool ex_ = false;
  std::string creds_;
  ClusterIdentity id_;
  std::optional<std::string> body_;
  urlx::Values query_;
  urlx::Values watched_;
  common::Headers headers_;
  http_ex::CancelContext ctx_ = http_ex::CancelContext::Background();
};

}  // namespace morvelin::voduv

#define VODUV_UNPAREN_I(...) __VA_ARGS__
#define VODUV_UNPAREN(x) VODUV_UNPAREN_I x
