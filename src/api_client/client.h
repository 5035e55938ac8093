// The client of a gateway's V2 REST API: its settings (Configuration), the
// base URL of each operation from the servers and the request context, the
// building (prepareRequest) and sending (callAPI) of a request, reply
// decoding by content type (decode), and the error value of a failed
// operation (GenericOpenAPIError, found with Error::Payload).
//
//   api_client::Configuration cfg;
//   cfg.Servers = {{.URL = "https://gw.example/api/v2"}};
//   auto client = api_client::MakeAPIClient(cfg);
//   api_client::CreateSecret body;
//   body.SetName("/a");
//   auto out = client->V2Api->CreateSecretExecute({.ctx = ctx, .body = &body});
//   if (out.err) if (auto* g = out.err->Payload<api_client::GenericOpenAPIError>()) ... g->Body() ...
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/models.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::api_client {

struct ServerVariable {
  std::string Description;
  std::string DefaultValue;
  std::vector<std::string> EnumValues;  // empty: any value
};

struct ServerConfiguration {
  std::string URL;  // may hold "{name}" placeholders
  std::string Description;
  std::map<std::string, ServerVariable> Variables;
};

struct ServerConfigurations : std::vector<ServerConfiguration> {
  using std::vector<ServerConfiguration>::vector;
  // The URL of server `index` with its placeholders filled from `variables`
  // (or the variables' defaults).
  Result<std::string> URL(int64_t index, const std::map<std::string, std::string>* variables) const;
};

// A key of the request context; only keys of this type are looked up.
struct ContextKey {
  std::string_view key;
  std::string String() const { return "auth " + std::string(key); }
  friend auto operator<=>(const ContextKey&, const ContextKey&) = default;
};
inline constexpr ContextKey ContextTokenSource{"token"};
inline constexpr ContextKey ContextBasicAuth{"basic"};
inline constexpr ContextKey ContextAccessToken{"accesstoken"};
inline constexpr ContextKey ContextServerIndex{"serverIndex"};
inline constexpr ContextKey ContextOperationServerIndices{"serverOperationIndices"};
inline constexpr ContextKey ContextServerVariables{"serverVariables"};
inline constexpr ContextKey ContextOperationServerVariables{"serverOperationVariables"};

struct BasicAuth {
  std::string UserName;
  std::string Password;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UserName", UserName, R"(json:"userName,omitempty")");
    f("Password", Password, R"(json:"password,omitempty")");
  }
};

// An OAuth 2.0 token and the source that gives one per request.
struct OAuthToken {
  std::string AccessToken;
  std::string TokenType;
};
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Result<OAuthToken> Token() = 0;
};

// The request context: cancellation and deadline, and values under
// ContextKey keys. The values' types are those of the table of keys:
// std::shared_ptr<TokenSource>, BasicAuth, std::string, int64_t,
// std::map<std::string, int64_t>, std::map<std::string, std::string>,
// std::map<std::string, std::map<std::string, std::string>>.
class Context {
 public:
  Context() = default;
  explicit Context(http_ex::CancelContext cancel) : cancel_(std::move(cancel)) {}
  Context With(ContextKey k, std::any v) const {
    Context c = *this;
    c.values_[std::string(k.key)] = std::move(v);
    return c;
  }
  const std::any* Value(ContextKey k) const {
    auto it = values_.find(std::string(k.key));
    return it == values_.end() ? nullptr : &it->second;
  }
  const http_ex::CancelContext& Cancel() const { return cancel_; }

 private:
  http_ex::CancelContext cancel_ = http_ex::CancelContext::Background();
  std::map<std::string, std::any> values_;
};

struct Configuration {
  std::string Host;    // replaces host:port of every request URL when set
  std::string Scheme;  // replaces the scheme of every request URL when set
  std::map<std::string, std::string> DefaultHeader;
  std::string UserAgent;
  bool Debug = false;  // dump requests and replies (credentials masked) to stderr
  ServerConfigurations Servers;
  std::map<std::string, ServerConfigurations> OperationServers;
  std::shared_ptr<http_ex::HttpClient> HTTPClient;

  Result<std::string> ServerURLWithContext(const Context* ctx, std::string_view operationKey) const;

  // The settings written as JSON (empty ones left out; the servers and the
  // HTTP client have no JSON form).
  void Reflect(reflect::DeferredFields auto& f) {
    f("Host", Host, R"(json:"host,omitempty")");
    f("Scheme", Scheme, R"(json:"scheme,omitempty")");
    f("DefaultHeader", DefaultHeader, R"(json:"defaultHeader,omitempty")");
    f("UserAgent", UserAgent, R"(json:"userAgent,omitempty")");
    f("Debug", Debug, R"(json:"debug,omitempty")");
  }
};

// The error value of a failed operation, carried as the Error's payload.
class GenericOpenAPIError {
 public:
  GenericOpenAPIError(std::string body, std::string error, std::optional<JSONError> model)
      : body_(std::move(body)), error_(std::move(error)), model_(std::move(model)) {}
  const std::string& Error() const { return error_; }
  const std::string& Body() const { return body_; }
  const JSONError* Model() const { return model_ ? &*model_ : nullptr; }

 private:
  std::string body_;
  std::string error_;
  std::optional<JSONError> model_;
};
morvelin::Error MakeGenericError(std::string body, std::string text, std::optional<JSONError> model);

// A request as prepareRequest builds it.
struct Request {
  std::string method;
  std::string url;
  http_ex::Header header;
  std::string body;
  bool hasBody = false;
  std::optional<Context> ctx;
};

// A request body: a model (by its MarshalJSON), bytes or text.
struct Body {
  enum class Kind { Model, Bytes, Text };
  Kind kind = Kind::Model;
  std::function<Result<std::string>()> marshal;  // Model
  std::string data;                              // Bytes, Text
  template <class M>
  static Body Of(const M& m) {
    return Body{.kind = Kind::Model, .marshal = [&m] { return m.MarshalJSON(); }};
  }
};

using Values = std::map<std::string, std::vector<std::string>>;

class V2ApiService;

class APIClient {
 public:
  explicit APIClient(Configuration& cfg);
  Configuration& GetConfig() const { return *cfg_; }
  V2ApiService* V2Api;
  ~APIClient();

  Result<Request> prepareRequest(const Context* ctx, std::string path, std::string method, const Body* body,
                                 std::map<std::string, std::string> headerParams, const Values& queryParams,
                                 const Values& formParams, std::string formFileName, std::string fileName,
                                 std::string fileBytes) const;
  // The reply (absent when none came) and the error.
  std::pair<std::shared_ptr<http_ex::HttpResponse>, std::optional<Error>> callAPI(const Request& req) const;
  // Decodes `body` by its content type into `target`.
  template <class T>
  Result<void> decode(T& target, std::string_view body, std::string_view contentType) const;

 private:
  Configuration* cfg_;
  std::unique_ptr<V2ApiService> common_;
};

std::unique_ptr<APIClient> MakeAPIClient(Configuration& cfg);

// The Accept value for the reply media types ("" for none).
std::string selectHeaderAccept(const std::vector<std::string>& accepts);
bool contains(const std::vector<std::string>& haystack, std::string_view needle);
std::string detectContentType(const Body& body);
// The MIME sniffing of byte bodies (text versus binary and the common
// signatures).
std::string SniffContentType(std::string_view data);
Result<std::string> setBody(const Body& body, std::string_view contentType);
// Adds the file at `path` as the form file `field` of a multipart body.
Result<void> addFile(std::string& buf, const std::string& boundary, const std::string& field,
                     const std::string& path);
bool IsJSONContentType(std::string_view contentType);
bool IsXMLContentType(std::string_view contentType);
// The request or reply dump of debug mode, credentials and secret values
// masked.
std::string MaskedRequestDump(const Request& req);
std::string MaskedResponseDump(const http_ex::HttpResponse& resp);
// The body with the values of the members that carry credentials or secret
// values (at any depth) replaced by a mask; a body that is not JSON is kept.
std::string MaskBody(std::string_view body);

template <class T>
Result<void> APIClient::decode(T& target, std::string_view body, std::string_view contentType) const {
  if (body.empty()) return {};
  if constexpr (std::is_same_v<T, std::string>) {
    target = std::string(body);
    return {};
  } else {
    if (IsXMLContentType(contentType)) return Fail("XML replies are not supported");
    if (!IsJSONContentType(contentType)) return Fail("undefined response type");
    return DecodeJSON(body, target);
  }
}

}  // namespace morvelin::api_client
