// What the AWS and Alibaba Cloud identity proofs have in common: the JSON
// object of four string members around a signed STS request, the STS client
// that replays it, the cache of caller identities, and the bound checks of
// the identity's parts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parsers.h"
#include "core/error.h"
#include "core/gofmt.h"
#include "infra/authentication/subclaims.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::authentication::cloudproof {

inline constexpr std::string_view kMethod = "sts_request_method";
inline constexpr std::string_view kUrl = "sts_request_url";
inline constexpr std::string_view kBody = "sts_request_body";
inline constexpr std::string_view kHeaders = "sts_request_headers";

using Members = std::map<std::string, std::string>;

// The proof as a JSON object of strings: "failed to Unmarshal rawAccessToken: %s".
Result<Members> ReadProof(std::string_view proof);
// "sts_request_method" exactly "POST": "%s is invalid: %s".
Result<void> CheckMethod(const Members& m);
// A present, non-empty member decoded from standard base64 ("%s is missing ",
// "failed to base64 decode %s").
Result<std::string> DecodeMember(const Members& m, std::string_view name);
// The decoded URL member parsed ("error parsing %s") with the scheme https
// in any case ("invalid sts url scheme").
Result<cli::URL> ParseHttpsUrl(const std::string& text, std::string_view nameForError);
using HostCheck = Result<void> (*)(std::string_view host);
// The first checks of every proof: the members, the method and the signed
// URL, whose host (without port) must pass `check` ("invalid sts url: %w").
struct Signed {
  Members members;
  std::string urlText;
  cli::URL url;
};
Result<Signed> ReadSigned(std::string_view proof, HostCheck check);
// A configured STS endpoint: https, and its host passing `check`.
Result<cli::URL> ReadEndpoint(std::string_view endpoint, HostCheck check);

// The header map of the proof: "failed to Unmarshal headersRaw: %s".
Result<http_ex::Header> ReadHeaders(const Members& m);

// Go's URL.Hostname: the host without port or IPv6 brackets.
std::string Hostname(const cli::URL& u);
// Go's URL.RequestURI: the escaped path ("/" when empty) and the query.
std::string RequestURI(const cli::URL& u);
// The first value stored under exactly the canonical form of `name`.
std::string HeaderGet(const http_ex::Header& h, std::string_view name);

// The request to replay: POST to `url`, the Host header `host`, every header
// of the map under its canonical name (those a client sets itself left
// out) and the connection closed after the reply.
http_ex::HttpRequest BuildReplay(const std::string& url, const std::string& host, const std::string& body,
                                 const http_ex::Header& headers);

// One STS client per verifier: 10 seconds for the whole exchange, proxies
// from the environment, no redirects followed, 20 idle connections.
class StsClient {
 public:
  std::shared_ptr<http_ex::HttpClient> Get();
  // Tests: other options (trust of a test CA, name pins), or the defaults.
  void Reset(std::optional<http_ex::ClientOptions> opts);

 private:
  std::mutex mu_;
  std::shared_ptr<http_ex::HttpClient> client_;
};

// Go's %v of a []string: "[a b]".
inline std::string ListV(const std::vector<std::string>& l) { return V(l); }

std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);

// An empty list, or one holding exactly one empty string, sets no bound.
bool SetsNoBound(const std::vector<std::string>& list);
// "%v not authorized: %v ruleBound: %v".
Error NotAuthorized(std::string_view label, std::string_view value, const std::vector<std::string>& list);

// True when some value equals some pattern ignoring case, or matches it as
// an ARN pattern ("*" any run, "?" one character).
bool StrListContainsARNRegex(const std::vector<std::string>& patterns, const std::vector<std::string>& values);

// The bound checks of a cloud identity, in their fixed order. `roleArn` is
// the role ARN tried when the identity's ARN fails the ARN bounds (label
// "Role Arn"); without it the first failure stands.
template <class Rules, class Params>
Result<void> ValidateBounds(const Rules& b, const Params& id, const std::optional<std::string>& roleArn) {
  auto plain = [](const std::vector<std::string>& list, const std::string& value,
                  std::string_view label) -> Result<void> {
    if (SetsNoBound(list) || StrListContains(list, {value})) return {};
    return std::unexpected(NotAuthorized(label, value, list));
  };
  auto arn = [](const std::vector<std::string>& list, const std::string& value,
                std::string_view label) -> Result<void> {
    if (StrListContainsARNRegex(list, {value})) return {};
    return std::unexpected(NotAuthorized(label, value, list));
  };
  MORVELIN_TRY_VOID(plain(b.AccountID, id.AccountID, "account id"));
  if (!SetsNoBound(b.Arn)) {
    if (auto r = arn(b.Arn, id.Arn, "Arn"); !r) {
      if (!roleArn) return r;
      MORVELIN_TRY_VOID(arn(b.Arn, *roleArn, "Role Arn"));
    }
  }
  MORVELIN_TRY_VOID(plain(b.ResourceID, id.ResourceID, "Resource ID"));
  MORVELIN_TRY_VOID(plain(b.RoleID, id.RoleID, "Role id"));
  MORVELIN_TRY_VOID(plain(b.RoleName, id.RoleName, "Role Name"));
  MORVELIN_TRY_VOID(plain(b.UserID, id.UserID, "User id"));
  MORVELIN_TRY_VOID(plain(b.UserName, id.UserName, "User Name"));
  return {};
}

}  // namespace morvelin::authentication::cloudproof
