/*
 * Fetches an identity token from the source the configuration names and trades it for an access
 * token. newIdentityTokenSource picks the source object, whose IdentityToken reads a file or calls
 * the cloud fetcher it was built with; the string it yields goes into exchangeAnthropicWIFToken as
 * the assertion. The public API base serves both as the audience asked of GCP and AWS and as the
 * default host of the exchange. No token is kept between calls, and failures travel back as Result
 * errors prefixed with the step that failed.
 */
#include "llm/wif_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/utils/utils.h"
#include "infra/log/log.h"
#include "platform/aws.h"
#include "platform/aws_config.h"
#include "platform/azure.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/gcp.h"

namespace morvelin::llm {
namespace {

// Takes the errno value as an argument so that a caller can save it before a close that may
// overwrite it.
Error osError(const std::string& op, const std::string& path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// Up to `limit` bytes of the file; the descriptor is closed on every path.
Result<std::string> readAtMost(const std::string& path, size_t limit) {
  auto opened = fsutil::OpenFoundFile(path);
  // What is no regular file, or a file another account can change, is
  // refused with the gate's reason.
  if (!opened) return Fail(errno == EINVAL || errno == EACCES ? opened.error() : osError("open", path, errno));
  const int fd = *opened;
  std::string out;
  out.resize(limit);
  size_t got = 0;
  // One read may return fewer bytes than asked, so the loop runs until the limit or the end of the
  // file. A longer file is cut without an error; the caller notices by asking for one byte more
  // than it accepts.
  while (got < limit) {
    ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      int e = errno;
      ::close(fd);
      return Fail(osError("read", path, e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Drops the zero bytes that resize(limit) put behind the data; they would otherwise become part
  // of the token.
  out.resize(got);
  return out;
}

// Null when the value is no object. stringField accepts null, so the two can be nested without a
// check between them.
const AnyMap* asObject(const Any& a) { return a.As<AnyMap>(); }
// A null object, a missing key and a value of another type all give "". A caller that must tell
// them apart has to check the type itself, as the 200 branch of the exchange does.
std::string stringField(const AnyMap* m, const char* key) {
  if (m == nullptr) return {};
  auto it = m->find(key);
  if (it == m->end()) return {};
  const std::string* s = it->second.As<std::string>();
  return s ? *s : std::string();
}

// Trailing slashes go, so that appending "/v1/oauth/token" yields no double slash and the audience
// has a single spelling.
std::string publicAPIBase() {
  std::string base = LLMProviderEndpoints().anthropicBaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

// A shared sentinel, built on first use: callers match it with Is(), and its message also begins
// the detailed 400 error.
const Error& ErrAnthropicWIFExchangeInvalidRequest() {
  static const Error e{"anthropic wif token exchange: invalid request"};
  return e;
}
const Error& ErrAnthropicWIFExchangeDenied() {
  static const Error e{
      "anthropic wif token exchange: denied (http 401 Authentication failed); the deny reason is recorded in the "
      "Claude Console under Settings > Workload identity > Authentication history"};
  return e;
}

// Each secret is searched in the result of the previous one, so order counts: a secret that begins
// with another must come before it to be replaced whole.
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const auto& s : secrets) {
    // An empty string is found at every position and would never move `from` forward, so the loop
    // below would not end.
    if (s.empty()) continue;
    std::string next;
    size_t from = 0;
    for (size_t at; (at = out.find(s, from)) != std::string::npos; from = at + s.size()) {
      next.append(out, from, at - from);
      next += "[redacted]";
    }
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  return out;
}

std::string cutAnthropicWIFText(std::string_view text) {
  if (text.size() <= kAnthropicWIFMaxErrorText) return std::string(text);
  // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx) the cut
  // lies inside a character, so it moves back to that character's lead byte, which is dropped too.
  size_t cut = kAnthropicWIFMaxErrorText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// ---- sources -----------------------------------------------------------------------------

Result<std::string> fileIdentityTokenSource::IdentityToken(const http_ex::CancelContext&) const {
  std::string path = currentAnthropicWIFOverrides().identityTokenFile;
  if (path.empty()) path = std::string(kAnthropicWIFIdentityTokenFile);
  // The extra byte tells an oversized file from one of exactly 16384 bytes without reading the
  // rest.
  auto data = readAtMost(path, kAnthropicWIFMaxIdentityTokenFile + 1);
  if (!data) return Fail(Wrapf(data.error(), "read identity token file: {}"));
  if (data->size() > kAnthropicWIFMaxIdentityTokenFile)
    return Fail("identity token file is larger than {} bytes", kAnthropicWIFMaxIdentityTokenFile);
  // Trimmed after the size check, so surrounding blanks count towards the limit.
  std::string token = utils::TrimSpace(*data);
  if (token.empty()) return Fail("identity token file is empty");
  return token;
}

Result<std::string> gcpIdentityTokenSource::IdentityToken(const http_ex::CancelContext& ctx) const {
  auto t = newToken_(ctx, publicAPIBase());
  if (!t) return Fail(Wrapf(t.error(), "gcp identity token: {}"));
  return t;
}

Result<std::string> awsIdentityTokenSource::IdentityToken(const http_ex::CancelContext& ctx) const {
  auto t = getToken_(ctx);
  if (!t) return Fail(Wrapf(t.error(), "aws identity token: {}"));
  // An empty success becomes an error here, so it cannot go on as an empty assertion.
  if (t->empty()) return Fail("aws identity token: sts returned an empty token");
  return t;
}

Result<std::string> azureIdentityTokenSource::IdentityToken(const http_ex::CancelContext& ctx) const {
  auto t = getToken_(ctx, audience_ + "/.default");
  if (!t) {
    // The provider's reason goes to the log only; the caller gets a fixed text.
    log::Warnf("anthropic wif: azure identity token: {}", t.error().Message());
    return Fail("azure identity token: entra refused the token request for the configured audience");
  }
  if (t->empty()) return Fail("azure identity token: entra returned an empty token");
  return t;
}

// Names are compared exactly, so "AWS" or an empty name is an error. Only the Azure source takes a
// further value from the parameters, its audience.
Result<std::shared_ptr<const identityTokenSource>> newIdentityTokenSource(const AnthropicWIFParams& p) {
  const std::string& s = p.IdentityTokenSource;
  if (s == "aws") return std::make_shared<const awsIdentityTokenSource>(fetchAWSWebIdentityToken);
  if (s == "gcp") return std::make_shared<const gcpIdentityTokenSource>(newGCPIdentityToken);
  if (s == "file") return std::make_shared<const fileIdentityTokenSource>();
  if (s == "azure") return std::make_shared<const azureIdentityTokenSource>(p.AzureAudience, fetchAzureIdentityToken);
  return Fail(newAnthropicWIFConfigError("wif_identity_token_source must be file, gcp, aws or azure"));
}

// The cloud clients below take no context: their exchanges end with the
// caller's through this thread's call scope.
Result<std::string> newGCPIdentityToken(const http_ex::CancelContext& ctx, std::string_view audience) {
  http_ex::ThreadCallScope scope(ctx);
  MORVELIN_TRY(creds, platform::gcp::FindDefaultCredentials());
  return platform::gcp::IDToken(creds, audience, static_cast<int64_t>(std::time(nullptr)));
}

std::string anthropicWIFAWSRegion(const http_ex::CancelContext& ctx, const std::string& configured,
                                  const AWSRegionLookup& lookup) {
  if (!configured.empty()) return configured;
  // The limit keeps a host without a metadata service from using up the caller's whole deadline.
  auto region = lookup(ctx.WithTimeout(Seconds(2)));
  if (region && !region->empty()) return *region;
  // "<nil>" marks a lookup that succeeded but named no region.
  const std::string why = region ? std::string("<nil>") : region.error().Message();
  log::Warnf(
      "anthropic wif: no aws region configured and instance metadata named none ({}); using {}. Set AWS_REGION, or "
      "AWS_EC2_METADATA_DISABLED=true outside EC2",
      why, "us-east-1");
  return "us-east-1";
}

Result<std::string> fetchAWSWebIdentityToken(const http_ex::CancelContext& ctx) {
  http_ex::ThreadCallScope scope(ctx);
  auto creds = platform::aws::LoadDefaultCredentials();
  if (!creds) return Fail(Wrapf(creds.error(), "load aws config: {}"));
  // Trimming makes a blank AWS_REGION count as unset, so AWS_DEFAULT_REGION gets its turn.
  std::string configured = platform::TrimSpace(platform::Getenv("AWS_REGION"));
  if (configured.empty()) configured = platform::TrimSpace(platform::Getenv("AWS_DEFAULT_REGION"));
  const std::string region = anthropicWIFAWSRegion(ctx, configured, platform::aws::ImdsRegion);
  auto token = platform::aws::GetWebIdentityToken(*creds, region, {publicAPIBase()}, "RS256", 900);
  if (!token) return Fail(Wrapf(token.error(), "sts get-web-identity-token: {}"));
  if (token->empty()) return Fail("sts get-web-identity-token: no token in response");
  return token;
}

Result<std::string> fetchAzureIdentityToken(const http_ex::CancelContext& ctx, std::string_view scope) {
  http_ex::ThreadCallScope callScope(ctx);
  const auto cred = platform::azure::CloudIdentityCredential("", "", platform::GetEndpoints().azureAuthority);
  auto token = platform::azure::RequestToken(cred, scope);
  if (!token) return Fail(Wrapf(token.error(), "get entra token: {}"));
  return token->Token;
}

// ---- exchange ----------------------------------------------------------------------------

Result<AnthropicWIFToken> exchangeAnthropicWIFToken(const http_ex::CancelContext& ctx, http_ex::HttpClient& client,
                                                    const std::string& assertion, WIFClock::time_point start,
                                                    const AnthropicWIFParams& p) {
  // Every inserted value passes through QuoteString, so a quote or backslash in an id stays inside
  // its JSON string.
  auto q = [](std::string_view s) { return json::QuoteString(s); };
  std::string body = "{\"grant_type\":\"urn:ietf:params:oauth:grant-type:jwt-bearer\",\"assertion\":" + q(assertion) +
                     ",\"federation_rule_id\":" + q(p.FederationRuleID) + ",\"organization_id\":" +
                     q(p.OrganizationID) + ",\"service_account_id\":" + q(p.ServiceAccountID);
  // Left out altogether when not configured, rather than sent empty.
  if (!p.WorkspaceID.empty()) body += ",\"workspace_id\":" + q(p.WorkspaceID);
  body += "}";

  std::string url = currentAnthropicWIFOverrides().tokenURL;
  if (url.empty()) url = publicAPIBase() + "/v1/oauth/token";
  http_ex::HttpRequest req{.method = "POST", .url = url, .body = std::move(body)};
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  auto resp = client.Do(ctx, req);
  if (!resp) return Fail(Wrapf(resp.error(), "anthropic wif token exchange: {}"));
  // Tested before the status, so a body that broke off is never parsed, whatever the status was.
  if (resp->bodyError)
    return Fail("anthropic wif token exchange: http {}: failed to read response", resp->status);
  // An object still open at 8192 bytes no longer parses, so on a 200 it ends as an unexpected
  // shape.
  std::string_view reply = std::string_view(resp->body).substr(0, kAnthropicWIFMaxExchangeReply);

  if (resp->status == 200) {
    auto a = json::ParseAny(reply);
    const AnyMap* m = a ? asObject(*a) : nullptr;
    AnthropicWIFToken t;
    double expiresIn = 0;
    bool shapeOK = m != nullptr;
    if (m) {
      t.AccessToken = stringField(m, "access_token");
      t.Scope = stringField(m, "scope");
      // A missing expires_in leaves 0, which is refused below; 60.5 or "60" clears shapeOK.
      if (auto it = m->find("expires_in"); it != m->end()) {
        const double* d = it->second.As<double>();
        if (d && std::floor(*d) == *d) expiresIn = *d;
        else shapeOK = false;
      }
      // stringField has turned wrong types into "", so they are caught here: a missing or null
      // scope passes, a scope of 7 does not.
      for (const char* k : {"access_token", "token_type", "scope"}) {
        if (auto it = m->find(k); it != m->end() && !it->second.As<std::string>() && !it->second.IsNil()) shapeOK = false;
      }
    }
    if (!shapeOK || t.AccessToken.empty() || expiresIn <= 0)
      return Fail("anthropic wif token exchange: unexpected token response shape");
    // 1,700,000,000 with a lifetime of 600 gives 1,700,000,600. With a start taken before the
    // request, the expiry errs early rather than late.
    t.ExpiresAt = start + std::chrono::seconds(static_cast<int64_t>(expiresIn));
    return t;
  }
  if (resp->status == 400) {
    std::string type, message;
    if (auto a = json::ParseAny(reply); a && asObject(*a)) {
      auto it = asObject(*a)->find("error");
      if (it != asObject(*a)->end()) {
        type = stringField(asObject(it->second), "type");
        message = stringField(asObject(it->second), "message");
      }
    }
    // Redaction must precede the cut: a cut through the assertion would leave a front part that
    // the search no longer matches.
    std::string detail = cutAnthropicWIFText(redactSecrets(type + ": " + message, {assertion}));
    // The sentinel goes in as the second argument, so Is() still matches although the message
    // carries the detail.
    return Fail(Error(fmt::format("{}: http 400 {}", ErrAnthropicWIFExchangeInvalidRequest().Message(), detail),
                      ErrAnthropicWIFExchangeInvalidRequest()));
  }
  if (resp->status == 401) return Fail(ErrAnthropicWIFExchangeDenied());
  // Covers every other status, redirects included, and reports the number without the body.
  return Fail("anthropic wif token exchange: http {}", resp->status);
}

}  // namespace morvelin::llm
