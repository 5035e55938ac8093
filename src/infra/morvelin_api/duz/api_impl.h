// ApiImpl and the request builder every operation of ops.def uses. Internal
// to the duz library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/morvelin_api/prefix_block/prefix_block.h"

namespace morvelin::duz {

class ApiImpl final : public API {
 public:
  explicit ApiImpl(Config cfg);

#define DUZ_OP(Name, Ret, Wire, Params, ...) Result<Ret> Name Params override;
#define DUZ_HAND(Name, Ret, Wire, Params, ...) Result<Ret> Name Params override;
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND
  std::string GetUrl() const override { return cfg_.Url; }

  // The request path of every operation: the deny-list check, the client's
  // extra query values and custom headers, the service address, then the
  // common request layer. Returns the reply body.
  Result<std::string> RequestWithContext(const http_ex::CancelContext& ctx, std::string_view method,
                                         std::string_view path, urlx::Values* query, common::Headers* headers,
                                         std::string_view body, std::string_view description,
                                         const std::vector<int>& accepted, int* status = nullptr,
                                         const std::vector<std::string>* bodyPaths = nullptr) const;
  // Merges the custom headers (names the operation did not set) and the
  // extra query values (keys whose first value is empty or absent).
  void ApplyRequestOptions(urlx::Values& query, common::Headers& headers) const;
  struct Target {
    std::string scheme, host;
  };
  Result<Target> RequestProtocolAndHost() const;
  const Config& Settings() const { return cfg_; }

 private:
  Result<std::optional<DUZStatusReplyObj>> StatusReply(std::string_view body) const;
  Result<std::optional<GetEncryptedSecretReplyObj>> GetEncryptedSecretValue(const std::string& creds,
                                                                            const std::string& name,
                                                                            int32_t version,
                                                                            std::string_view path,
                                                                            std::string_view kind);
  Result<FolderQJNSyncOutput> FolderQJNSync(std::string_view method, std::string_view description,
                                            const std::string& creds,
                                            const std::optional<FolderQJNSyncInput>& in);
  Result<void> EventAction(std::string_view path, std::string_view descFormat, std::string_view marshalText,
                           const std::string& creds, int64_t eventId, const std::string& action,
                           int64_t ttlInMin);

  Config cfg_;
  std::optional<prefix_block::PrefixBlocker> pb_;
};

// Values that the query builder writes.
std::string QueryText(const std::string& v);
std::string QueryText(std::string_view v);
std::string QueryText(const char* v);
std::string QueryText(bool v);
std::string QueryText(types::ItemAccessibility v);
template <class T>
requires std::is_integral_v<T> std::string QueryText(T v) { return std::to_string(v); }
template <class T>
requires std::is_base_of_v<std::string, T> std::string QueryText(const T& v) {
  return static_cast<const std::string&>(v);
}

template <class L>
std::string Join(const L& list) {
  std::string out;
  bool first = true;
  for (const auto& v : list) {
    if (!first) out += ',';
    first = false;
    out += static_cast<const std::string&>(v);
  }
  return out;
}
std::string JoinInts(const std::vector<int64_t>& ids);
// RFC 3339 with up to nine fraction digits, trailing zeros dropped.
std::string TimeNano(const std::optional<Time>& t);
extern const std::vector<std::string> kNoValues;

// The item-association record with its two names emptied: they travel in
// the query instead.
CreateTargetItemAssocRequestParams WithoutNames(const CreateTargetItemAssocRequestParams& p);

// Paths named in a body, which the deny-list checks too.
template <class T>
std::vector<std::string> BodyPathsOf(const T&) {
  return {};
}
std::vector<std::string> BodyPathsOf(const DeleteAuthMethodsInPathRequestBodyParams& p);
std::vector<std::string> BodyPathsOf(const DeleteRolesInPathRequestBodyParams& p);
std::vector<std::string> BodyPathsOf(const DeleteItemsInPathRequestBodyParams& p);
std::vector<std::string> BodyPathsOf(const DeleteTargetsInPathRequestBodyParams& p);
std::vector<std::string> BodyPathsOf(const MoveObjectsRequestBodyParams& p);

// json::Unmarshal into a reply value. An optional record is decoded as the
// codec decodes a pointer (the literal null leaves it empty, anything else
// fills the record), through the record's own type description, so the
// operations do not compile a description of every optional they return.
// With a budget, what decoding holds is bounded by it (json::DecodeBudget).
template <class R>
Result<void> UnmarshalReply(std::string_view body, R& out, json::DecodeBudget* budget = nullptr) {
  if constexpr (reflect::detail::IsOptional<R>::value) {
    size_t at = body.find_first_not_of(" \t\r\n");
    if (at != std::string_view::npos && body[at] == 'n') {
      Any null;
      MORVELIN_TRY_VOID(json::Unmarshal(body, null));
      out.reset();
      return {};
    }
    return UnmarshalReply(body, out.has_value() ? *out : out.emplace(), budget);
  } else {
    return json::UnmarshalValue(body, &out, reflect::TypeOf<R>(), budget);
  }
}

// One request being built.
class Call {
 public:
  Call(const ApiImpl& api, std::string_view method, std::string_view path, std::string description,
       std::vector<int> accepted)
      : api_(api),
        method_(method),
        path_(path),
        desc_(std::move(description)),
        accepted_(std::move(accepted)) {}

  template <class V>
  Call& Add(std::string_view key, const V& v) {
    query_[std::string(key)].push_back(QueryText(v));
    return *this;
  }
  Call& AddEach(std::string_view key, const std::vector<std::string>& vs) {
    for (const auto& v : vs) query_[std::string(key)].push_back(v);
    return *this;
  }
  Call& Header(std::string_view name, std::string value) {
    headers_[std::string(name)] = std::move(value);
    return *this;
  }
  void Headers(common::Headers h) {
    for (auto& [k, v] : h) headers_[k] = std::move(v);
  }
  // The internal-use headers; the transaction level "0" unless `setLevel` is
  // false or the value is the exempt one.
  void InternalUse(const std::string& value, bool setLevel, std::string_view exempt = {});
  // Outside text appended as a path segment: refused when it could leave
  // its segment ("/", "?", "#", NUL, "." or "..").
  Result<void> Segment(const std::string& text);
  // An object's path-like name appended to the path: its own "/" kept, but
  // no "." or ".." piece that could climb out of the operation's path.
  Result<void> ObjectPath(const std::string& name);
  void SetMethod(std::string method) { method_ = std::move(method); }
  void SetContext(const http_ex::CancelContext& ctx) { ctx_ = ctx; }
  void MarkEmptyQuery() { emptyQuery_ = true; }

  template <class T>
  Result<void> Body(const T& rec, std::string_view failureText) {
    auto b = json::Marshal(rec);
    if (!b) return Fail(common::NewError(common::ErrCodeMarshal, failureText, b.error()));
    body_ = std::move(*b);
    bodyPaths_ = BodyPathsOf(rec);
    return {};
  }
  template <class T>
  Result<void> BodyPlain(const T& rec) {
    auto b = json::Marshal(rec);
    if (!b) return Fail(b.error());
    body_ = std::move(*b);
    return {};
  }
  template <class T>
  Result<void> BodyOpt(const std::optional<T>& rec, std::string_view failureText) {
    if (!rec) return {};
    return Body(*rec, failureText);
  }

  // Sends; the reply body.
  Result<std::string> Send();
  int Status() const { return status_; }

  Result<void> NoReply() {
    MORVELIN_TRY(b, Send());
    (void)b;
    return {};
  }
  template <class R>
  Result<R> Empty() {
    MORVELIN_TRY(b, Send());
    (void)b;
    return R{};
  }
  Result<std::string> Text() { return Send(); }

  // Decodes the reply: for std::optional<T> the JSON literal null gives no
  // record. Failures (an empty body too) are ApiError 1 with `text`.
  template <class R>
  Result<R> Decode(std::string_view text) {
    MORVELIN_TRY(b, Send());
    return DecodeBody<R>(b, text);
  }
  // The same, the decoder's error returned as it is.
  template <class R>
  Result<R> DecodePlain() {
    MORVELIN_TRY(b, Send());
    R out{};
    MORVELIN_TRY_VOID(UnmarshalReply(b, out));
    return out;
  }
  // The same, a plain error with the decoder's text filled into `format`.
  template <class R>
  Result<R> DecodeFormat(fmt::format_string<const std::string&> format) {
    MORVELIN_TRY(b, Send());
    R out{};
    if (auto r = UnmarshalReply(b, out); !r) return Fail(Error(fmt::format(format, r.error().Message())));
    return out;
  }
  // The same within a budget (none: no bound); the decoder's error stays
  // the cause, so that a budget's failure (json::DecodeBudgetSpent) can be
  // told apart.
  template <class R>
  Result<R> DecodeWithin(std::string_view text, json::DecodeBudget* budget) {
    MORVELIN_TRY(b, Send());
    R out{};
    if (auto r = UnmarshalReply(b, out, budget); !r)
      return Fail(common::NewWrappedError(common::ErrCodeUnmarshal, text, r.error()));
    return out;
  }
  // An empty body gives an empty record; otherwise as Decode.
  template <class R>
  Result<R> DecodeNonEmpty(std::string_view text) {
    MORVELIN_TRY(b, Send());
    if (b.empty()) return R{};
    return DecodeBody<R>(b, text);
  }
  // The generic JSON request: an empty body gives no record; failures read
  // "Failed to unmarshal <description> response".
  template <class R>
  Result<R> DecodeJSON() {
    MORVELIN_TRY(b, Send());
    if (b.empty()) return R{};
    return DecodeBody<R>(b, fmt::format("Failed to unmarshal {} response", desc_));
  }
  const std::string& Description() const { return desc_; }

  template <class R>
  static Result<R> DecodeBody(const std::string& body, std::string_view text) {
    R out{};
    if (auto r = UnmarshalReply(body, out); !r) {
      return Fail(common::NewError(common::ErrCodeUnmarshal, text, r.error()));
    }
    return out;
  }

 private:
  const ApiImpl& api_;
  std::string method_;
  std::string path_;
  std::string desc_;
  std::vector<int> accepted_;
  urlx::Values query_;
  common::Headers headers_;
  std::string body_;
  std::vector<std::string> bodyPaths_;
  http_ex::CancelContext ctx_ = http_ex::CancelContext::Background();
  bool emptyQuery_ = false;
  int status_ = 0;
};

}  // namespace morvelin::duz
