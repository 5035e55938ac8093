/*
 * Turns a signed but unsent GetCallerIdentity request into the account, user or role behind it.
 * Authenticate is the main path: it looks the proof up in the cache, and on a miss sendSTSRequest
 * checks it with parseProof and replays it to STS. Hit or miss, parseArn then splits the returned
 * ARN and the bounds are tested, so cached data still passes both steps. The cache and the STS
 * client are function-local statics shared by the whole process, which is why the test hooks at
 * the end exist.
 */
#include "identity_checks/alicloud_auth/alicloud_auth.h"

#include "core/json.h"
#include "core/urlx.h"
#include "identity_checks/aws_iam_auth/cloud_proof.h"
#include "infra/cache/in_memory_cache.h"
#include "platform/alicloud.h"

namespace morvelin::authentication::alicloud_auth {
namespace {

namespace cp = cloudproof;

constexpr std::string_view kServiceDomain = "aliyuncs.com";
const Duration kCacheLifetime = Seconds(600);

// Built on first use. Entries are keyed by the full proof text and hold the STS reply, not the
// outcome of a bounds check.
cache::LRUStore& Cache() {
  static cache::LRUStore c(1000, kCacheLifetime);
  return c;
}

cp::StsClient& Client() {
  static cp::StsClient c;
  return c;
}

// Upper-case letters are refused, so the caller must lower-case first, as ValidateStsHost does. An
// underscore fails too: "cn_x" is no label, "cn-hangzhou" is.
bool IsLabel(std::string_view l) {
  if (l.empty()) return false;
  for (char c : l)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// A missing key, a key without values and an empty value all give "", so callers treat them alike.
// Of a repeated key the first value counts.
std::string FirstValue(const urlx::Values& q, const char* key) {
  auto it = q.find(key);
  return it == q.end() || it->second.empty() ? "" : it->second.front();
}

// urlText is the address the replay is sent to, while url is the parsed form that supplies the
// host.
struct Parsed {
  std::string urlText;
  cli::URL url;
  std::string body;
  http_ex::Header headers;
};

// Checks form only and sends nothing, so a bad signature is left for STS to refuse. The first
// failed check decides the error.
Result<Parsed> parseProof(std::string_view proof, std::string_view stsEndpoint) {
  MORVELIN_TRY(sig, cp::ReadSigned(proof, ValidateStsHost));
  if (!stsEndpoint.empty()) {
    MORVELIN_TRY(e, cp::ReadEndpoint(stsEndpoint, ValidateStsHost));
    if (cp::LowerAscii(cp::Hostname(sig.url)) != cp::LowerAscii(cp::Hostname(e)))
      return Fail("signed sts host {} does not match configured sts endpoint host {}", cp::Hostname(sig.url),
                  cp::Hostname(e));
  }
  const cp::Members& m = sig.members;
  cli::URL& u = sig.url;
  urlx::Values q;
  (void)urlx::ParseQueryInto(q, u.RawQuery);
  std::string action = FirstValue(q, "Action"), format = FirstValue(q, "Format");

  std::string body;
  // The body is optional. A missing or empty member leaves body empty, and the replay goes out
  // that way.
  if (auto it = m.find(std::string(cp::kBody)); it != m.end() && !it->second.empty()) {
    MORVELIN_TRY(decoded, cp::DecodeMember(m, cp::kBody));
    body = std::move(decoded);
    // The body is searched only when the URL has no Action, and its Format only fills a gap: a
    // Format in the URL wins.
    if (action.empty()) {
      // A body that does not read as a query gives nothing.
      if (auto bq = urlx::ParseQuery(body)) {
        action = FirstValue(*bq, "Action");
        if (format.empty()) format = FirstValue(*bq, "Format");
      }
    }
  }
  // An absent Action is still "" here and fails as well, with nothing after "received".
  if (action != "GetCallerIdentity") return Fail("query Action must be GetCallerIdentity but received {}", action);
  // The reply is read as JSON later, so another format could not be parsed. No Format at all is
  // accepted, and "json" passes because of the upper-casing.
  if (!format.empty() && cp::UpperAscii(format) != "JSON")
    return Fail("query Format must be JSON but received {}", format);
  MORVELIN_TRY(headers, cp::ReadHeaders(m));
  return Parsed{std::move(sig.urlText), std::move(u), std::move(body), std::move(headers)};
}

// Account and ARN are required because the identity is built on them. UserId and RoleId may be
// empty, and parseArn copes with that.
Result<GetCallerIdentityResult> parseGetCallerIdentityResponse(const std::string& body) {
  GetCallerIdentityResult r;
  if (!json::Unmarshal(body, r) || r.AccountId.empty() || r.Arn.empty())
    return Fail("invalid GetCallerIdentity response");
  return r;
}

// Retries only when no reply came back, up to three attempts. A broken body, a status other than
// 200 or an unreadable reply ends the call at once.
Result<GetCallerIdentityResult> sendSTSRequest(std::string_view proof, std::string_view stsEndpoint) {
  auto client = Client().Get();
  std::optional<Error> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto parsed = parseProof(proof, stsEndpoint);
    if (!parsed) return Fail("error parseToken: {}", parsed.error().Message());
    auto req = cp::BuildReplay(parsed->urlText, parsed->url.Host, parsed->body, parsed->headers);
    auto r = client->Do(http_ex::CancelContext::Background(), req);
    if (!r) {
      last = r.error();
      continue;
    }
    if (r->bodyError) return Fail(*r->bodyError);
    if (r->status != 200) return Fail("received error code {} from STS: {}", r->status, r->body);
    auto result = parseGetCallerIdentityResponse(r->body);
    if (!result) return Fail(Wrapf(result.error(), "error parsing STS response: {}"));
    return result;
  }
  // The loop runs out only through the continue above, which sets last. This guards the
  // dereference below.
  if (!last) return Fail("failed to call AliCloud STS");
  return Fail(*last);
}

// With maxParts set, the last part keeps the rest, separators included: "acs:ram::123:user/a:b"
// split on ':' into 5 ends in "user/a:b". Zero means no limit. Even empty input gives one part, so
// index 0 is valid for callers.
std::vector<std::string> Split(std::string_view s, char sep, size_t maxParts = 0) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t at = (maxParts && out.size() + 1 == maxParts) ? std::string_view::npos : s.find(sep, pos);
    out.emplace_back(s.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) break;
    pos = at + 1;
  }
  return out;
}

// An assumed-role ARN names a session, so the ARN of the role itself is passed along for bounds
// written against roles, such as acs:ram::123:role/dev-app. Users and root have no role name and
// get none.
Result<void> validateInputMeetsRuleBound(const types::AliCloudAccessRules* b, const types::AliCloudResourceParams& id) {
  if (!b) return {};
  std::optional<std::string> roleArn;
  if (!id.RoleName.empty()) roleArn = fmt::format("acs:ram::{}:role/{}", id.AccountID, id.RoleName);
  return cp::ValidateBounds(*b, id, roleArn);
}

}  // namespace

Result<void> ValidateStsHost(std::string_view hostIn) {
  std::string host = cp::LowerAscii(hostIn);
  if (host == platform::alicloud::kStsHost) return {};
  // The leading dot keeps sts.evilaliyuncs.com out, since it ends in the domain but not in
  // ".aliyuncs.com". The size test below guarantees a non-empty prefix for the substr.
  const std::string suffix = "." + std::string(kServiceDomain);
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return Fail("invalid sts host");
  std::vector<std::string> labels = Split(std::string_view(host).substr(0, host.size() - suffix.size()), '.');
  if (labels.size() > 2 || (labels[0] != "sts" && labels[0] != "sts-vpc")) return Fail("invalid sts host");
  if (labels.size() == 2 && !IsLabel(labels[1])) return Fail("invalid sts host");
  return {};
}

std::string DefaultStsEndpoint() { return "https://" + std::string(platform::alicloud::kStsHost); }

// Also run on a cache hit, where no request is sent but the proof must still fit the caller's
// endpoint.
Result<void> parseToken(std::string_view proof, std::string_view stsEndpoint) {
  MORVELIN_TRY_VOID(parseProof(proof, stsEndpoint));
  return {};
}

Result<void> parseArn(const GetCallerIdentityResult* r, types::AliCloudResourceParams* id) {
  if (!r || !id) return Fail("nil caller identity");
  if (r->Arn.empty()) return Fail("empty ARN in caller identity response");
  auto parts = Split(r->Arn, ':', 5);
  if (parts.size() != 5 || parts[0] != "acs" || parts[1] != "ram") return Fail("invalid RAM ARN format: {}", r->Arn);
  auto seg = Split(parts[4], '/');
  if (seg[0].empty()) return Fail("missing resource type in ARN: {}", r->Arn);
  const std::string& type = seg[0];
  if (type == "role") {
    if (seg.size() < 2) return Fail("invalid role ARN format: {}", r->Arn);
    id->RoleName = seg[1];
    if (!r->RoleId.empty()) id->RoleID = r->RoleId;
  } else if (type == "root") {
    id->UserID = r->UserId;
  } else if (type == "user") {
    if (seg.size() < 2) return Fail("invalid user ARN format: {}", r->Arn);
    id->UserName = seg[1];
    id->UserID = r->UserId;
  } else if (type == "assumed-role") {
    if (seg.size() < 2) return Fail("invalid assumed-role ARN format: {}", r->Arn);
    id->RoleName = seg[1];
    if (!r->RoleId.empty()) id->RoleID = r->RoleId;
    if (seg.size() > 2) id->ResourceID = seg[2];
    // UserId, as in "300:sess-9", only fills gaps: 300 becomes the role ID if the reply had no
    // RoleId, and sess-9 the session if the ARN had none. UserID itself stays empty for a role.
    if (id->UserID.empty() && !r->UserId.empty()) {
      auto u = Split(r->UserId, ':');
      if (id->RoleID.empty()) id->RoleID = u[0];
      if (id->ResourceID.empty() && u.size() > 1) id->ResourceID = u[1];
    }
  } else {
    return Fail("unsupported identity resource type: {}", type);
  }
  return {};
}

Result<types::AliCloudResourceParams> Authenticate(std::string_view proof, const types::AliCloudAccessRules* bounds) {
  const std::string endpoint = bounds ? bounds->StsEndpoint : "";
  const std::string key(proof);
  GetCallerIdentityResult result;
  // The key leaves out the endpoint, and callers with different endpoints can share an entry, so
  // the proof is checked again against this one.
  if (auto hit = Cache().Get(key); hit && hit->As<GetCallerIdentityResult>()) {
    if (auto r = parseToken(proof, endpoint); !r) return Fail("error parseToken: {}", r.error().Message());
    result = *hit->As<GetCallerIdentityResult>();
  } else {
    MORVELIN_TRY(fresh, sendSTSRequest(proof, endpoint));
    result = fresh;
    // Reached only after success. A failed call is not cached, and the next one asks STS again.
    Cache().SetWithExpire(key, Any::Of(fresh), kCacheLifetime);
  }
  types::AliCloudResourceParams id;
  id.AccountID = result.AccountId;
  id.Arn = result.Arn;
  // Set before parseArn, whose fallback to UserId depends on whether RoleID is still empty.
  id.RoleID = result.RoleId;
  MORVELIN_TRY_VOID(parseArn(&result, &id));
  MORVELIN_TRY_VOID(validateInputMeetsRuleBound(bounds, id));
  return id;
}

Result<AnyMap> GetAliCloudSubClaims(std::string_view proof) {
  types::AliCloudAccessRules none;
  MORVELIN_TRY(id, Authenticate(proof, &none));
  return id.ConvertToMap();
}

// Swapping the client leaves cached identities in place, so a test that needs a real call must
// purge the cache too.
void SetStsClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts) { Client().Reset(std::move(opts)); }
void ClearCacheForTesting() { Cache().Purge(); }

}  // namespace morvelin::authentication::alicloud_auth
