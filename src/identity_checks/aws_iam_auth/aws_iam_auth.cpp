/*
 * Establishes an AWS caller's identity by replaying a signed GetCallerIdentity request to STS.
 * Authenticate looks for the proof in the cache, and on a miss sendSTSRequest has parseProof check
 * it, buildRequest address it and STS answer. The ARN in the answer is then split by parseArn and
 * tested against the bounds, for cached answers as well. Nothing here computes the signature: the
 * local checks tie the headers to the body and URL, and STS decides whether the signature holds.
 * The cache and the client are shared by the whole process.
 */
#include "identity_checks/aws_iam_auth/aws_iam_auth.h"

#include <algorithm>

#include "core/urlx.h"
#include "identity_checks/aws_iam_auth/cloud_proof.h"
#include "infra/cache/in_memory_cache.h"
#include "platform/aws.h"
#include "platform/aws_regions.h"
#include "platform/common.h"

namespace morvelin::authentication::aws_iam_auth {
namespace {

namespace cp = cloudproof;

constexpr std::string_view kGlobalStsHost = "sts.amazonaws.com";
constexpr std::string_view kGlobalStsEndpoint = "https://sts.amazonaws.com";
const Duration kCacheLifetime = Seconds(600);

// Keyed by the proof text and filled with STS answers before any bounds are tested, so one entry
// can serve callers with different rules.
cache::LRUStore& Cache() {
  static cache::LRUStore c(1000, kCacheLifetime);
  return c;
}

cp::StsClient& Client() {
  static cp::StsClient c;
  return c;
}

std::string Lower(std::string_view s) { return cp::LowerAscii(s); }
std::string Upper(std::string_view s) { return cp::UpperAscii(s); }

// Refuses any key besides Action and Version, so the replay cannot carry other parameters in its
// body. A repeated Action fails even if both values are right, because the list then has two
// entries.
Result<void> validateTokenRequestBody(const std::string& body) {
  MORVELIN_TRY(q, urlx::ParseQuery(body));
  for (const auto& [key, values] : q) {
    if (key == "Action") {
      if (values.size() != 1 || values[0] != "GetCallerIdentity") return Fail("invalid token request body");
    } else if (key != "Version") {
      return Fail("invalid token request body");
    }
  }
  return {};
}

// The value of "Name=" up to the next comma, trimmed; nullopt when absent.
std::optional<std::string> AuthField(std::string_view auth, std::string_view name) {
  auto p = auth.find(name);
  if (p == std::string_view::npos) return std::nullopt;
  auto rest = auth.substr(p + name.size());
  // Without a further comma find gives npos and substr takes the rest, so the last field of the
  // header is read as well.
  return platform::TrimSpace(rest.substr(0, rest.find(',')));
}

// Compares parts of the proof with each other. An absent content hash or Host header is accepted,
// but one that is present must agree with the body or the URL.
Result<void> validateSigV4Authorization(std::string_view auth, const http_ex::Header& headers,
                                        const std::string& body, const cli::URL& signedUrl) {
  auto cred = AuthField(auth, "Credential=");
  if (!cred) return Fail("missing Credential in Authorization");
  std::vector<std::string> scope;
  size_t pos = 0;
  while (true) {
    size_t slash = cred->find('/', pos);
    // At the last part slash is npos, and the resulting huge count is cut to the end of the string
    // by substr.
    scope.push_back(cred->substr(pos, slash - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // The scope reads key/date/region/service/terminator, so a full one has five parts and the
  // service is at index 3.
  if (scope.size() < 5) return Fail("invalid Authorization credential scope");
  if (scope[3] != "sts") return Fail("authorization scope is not sts");

  auto signedHeaders = AuthField(auth, "SignedHeaders=");
  if (!signedHeaders || signedHeaders->empty()) return Fail("missing SignedHeaders in Authorization");
  std::string sh = Lower(*signedHeaders);
  if (sh.find("host") == std::string::npos || sh.find("x-amz-date") == std::string::npos)
    return Fail("required signed headers missing");

  std::string contentHash = cp::HeaderGet(headers, "X-Amz-Content-Sha256");
  // UNSIGNED-PAYLOAD is the SigV4 marker for a body left out of the signature, so there is no hash
  // to compare. Any other value must be the hex SHA-256 of the decoded body, in either case.
  if (!contentHash.empty() && Upper(contentHash) != "UNSIGNED-PAYLOAD" &&
      Lower(contentHash) != platform::Hex(platform::Sha256(body)))
    return Fail("x-amz-content-sha256 mismatch");

  std::string host = cp::HeaderGet(headers, "Host");
  if (!host.empty() && Lower(platform::TrimSpace(host)) != Lower(signedUrl.Host)) return Fail("host header mismatch");
  return {};
}

// Unlike a plain copy of the signed address, url is kept in parsed form because buildRequest needs
// its host and its request URI separately.
struct Parsed {
  cli::URL url;
  std::string body;
  http_ex::Header headers;
};

Result<Parsed> parseProof(std::string_view proof, std::string_view stsEndpoint) {
  MORVELIN_TRY(sig, cp::ReadSigned(proof, validateStsURL));
  // The endpoint becomes the target of the replay in buildRequest, so its host has to pass the
  // same test as the signed one.
  if (!stsEndpoint.empty()) MORVELIN_TRY_VOID(cp::ReadEndpoint(stsEndpoint, validateStsURL));
  const cp::Members& m = sig.members;
  cli::URL& u = sig.url;
  MORVELIN_TRY(body, cp::DecodeMember(m, cp::kBody));
  if (auto r = validateTokenRequestBody(body); !r)
    return Fail(Wrapf(r.error(), "invalid token found in request body: {}"));
  MORVELIN_TRY(headers, cp::ReadHeaders(m));
  std::string auth = cp::HeaderGet(headers, "Authorization");
  if (auth.size() > 16 && auth.starts_with("AWS4-HMAC-SHA256 "))
    MORVELIN_TRY_VOID(validateSigV4Authorization(auth, headers, body, u));
  // u and body are emptied by these moves. The SigV4 check above reads both and has to stay ahead
  // of them.
  return Parsed{std::move(u), std::move(body), std::move(headers)};
}

// The target is the configured endpoint, or the global one when none is set, but the host passed
// on is the one from the signed URL. SigV4 covers the Host header, so replacing it would make STS
// refuse the signature.
Result<http_ex::HttpRequest> buildRequest(const Parsed& p, std::string_view stsEndpoint) {
  std::string target = stsEndpoint.empty() ? std::string(kGlobalStsEndpoint) : std::string(stsEndpoint);
  std::string uri = cp::RequestURI(p.url);
  if (uri != "/") target = fmt::format("{}/{}", target, uri);
  return cp::BuildReplay(target, p.url.Host, p.body, p.headers);
}

Result<GetCallerIdentityResult> getGetCallerIdentityResponse(const std::string& body) {
  MORVELIN_TRY(id, platform::aws::ReadGetCallerIdentityReply(body));
  // Filled by position as ARN, user ID, account, so the order must follow the struct's fields.
  return GetCallerIdentityResult{std::move(id.Arn), std::move(id.UserId), std::move(id.Account)};
}

// Makes up to three attempts. A transport error, a broken body and a status other than 200 all
// lead to another try, and the last of these errors is reported. A proof that fails its checks
// returns at once, since a retry could not change that.
Result<GetCallerIdentityResult> sendSTSRequest(std::string_view proof, std::string_view stsEndpoint) {
  auto client = Client().Get();
  std::optional<Error> last;
  http_ex::HttpResponse resp;
  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    auto parsed = parseProof(proof, stsEndpoint);
    if (!parsed) return Fail("error parseToken: {}", parsed.error().Message());
    MORVELIN_TRY(req, buildRequest(*parsed, stsEndpoint));
    auto r = client->Do(http_ex::CancelContext::Background(), req);
    if (!r) {
      last = r.error();
      continue;
    }
    if (r->bodyError) {
      last = *r->bodyError;
      continue;
    }
    if (r->status != 200) {
      last = Errorf("received error code {} from STS: {}", r->status, r->body);
      continue;
    }
    resp = std::move(*r);
    ok = true;
  }
  // last is set here: the loop runs at least once, and each pass that does not succeed stores an
  // error before it continues.
  if (!ok) return Fail(*last);
  // An exact comparison, so a value with a charset parameter is refused. This comes after the loop
  // and is not retried.
  if (resp.Get("Content-Type") != "text/xml") return Fail("invalid GetCallerIdentity response");
  return getGetCallerIdentityResponse(resp.body);
}

}  // namespace

// Takes a host name, not a URL. Apart from the global host it must read sts.region.domain:
// sts.eu-west-1.amazonaws.com gives region "eu-west-1" and domain "amazonaws.com". The region is
// looked up last, so a foreign domain is reported as a bad host even with a valid region.
Result<void> validateStsURL(std::string_view hostIn) {
  std::string host = Lower(hostIn);
  if (host == kGlobalStsHost) return {};
  if (!host.starts_with("sts.")) return Fail("invalid sts host");
  std::string rest = host.substr(4);
  auto dot = rest.find('.');
  // Rules out a missing dot, an empty region and an empty domain before the two are cut apart.
  if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size()) return Fail("invalid sts host");
  std::string region = rest.substr(0, dot), domain = rest.substr(dot + 1);
  if (domain != "amazonaws.com" && domain != "amazonaws.com.cn" && domain != "amazonwebservices.com.cn")
    return Fail("invalid sts host");
  if (!platform::aws::IsAllowedAwsRegion(region)) return Fail("invalid sts region");
  return {};
}

// Runs the checks without sending anything. Authenticate relies on it for cache hits.
Result<void> parseToken(std::string_view proof, std::string_view stsEndpoint) {
  MORVELIN_TRY_VOID(parseProof(proof, stsEndpoint));
  return {};
}

// Accepts users and assumed roles. Other resource types, a plain role among them, end in an error.
Result<void> parseArn(const GetCallerIdentityResult& r, types::AWSIAMResourceParams& id) {
  MORVELIN_TRY(arn, platform::aws::ParseArn(r.Arn));
  const std::string& resource = arn.Resource;

  // For a session UserId is "id:session" and the part before the colon is the stable one. Without
  // a colon find gives npos and the whole value is kept.
  std::string userIdFirst = r.UserId.substr(0, r.UserId.find(':'));
  std::vector<std::string> seg;
  size_t pos = 0;
  while (true) {
    size_t slash = resource.find('/', pos);
    seg.push_back(resource.substr(pos, slash - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (seg.size() < 2) return Fail("invalid Arn");
  if (seg[0] == "user") {
    id.UserName = seg[1];
    id.UserID = userIdFirst;
  } else if (seg[0] == "assumed-role") {
    // The session name becomes ResourceID, so "assumed-role/dev" is refused and
    // "assumed-role/dev/sess-1" gives dev and sess-1.
    if (seg.size() < 3) return Fail("invalid assumed-role Arn: no session name");
    id.RoleID = userIdFirst;
    id.RoleName = seg[1];
    id.ResourceID = seg[2];
  } else {
    return Fail("invalid resource");
  }
  return {};
}

// A session's ARN differs from that of its role, so the role's IAM ARN is rebuilt for bounds that
// name roles. The partition is taken from the caller's ARN: arn:aws-cn:sts::123:assumed-role/dev/s
// leads to arn:aws-cn:iam::123:role/dev. Without a usable one it is "aws".
Result<void> validateInputMeetsRuleBound(const types::AWSIAMAccessRules& b, const types::AWSIAMResourceParams& id) {
  std::string partition = "aws";
  if (std::string_view arn = id.Arn; arn.starts_with("arn:")) {
    auto rest = arn.substr(4);
    auto colon = rest.find(':');
    // Only an ARN that parses lends its partition.
    if (colon != std::string_view::npos && colon > 0 && std::count(arn.begin(), arn.end(), ':') >= 5)
      partition = std::string(rest.substr(0, colon));
  }
  std::string roleArn = fmt::format("arn:{}:iam::{}:role/{}", partition, id.AccountID, id.RoleName);
  return cp::ValidateBounds(b, id, roleArn);
}

Result<types::AWSIAMResourceParams> Authenticate(std::string_view proof, const types::AWSIAMAccessRules& bounds) {
  const std::string key(proof);
  GetCallerIdentityResult result;
  if (auto hit = Cache().Get(key); hit && hit->As<GetCallerIdentityResult>()) {
    // The cached answer says nothing about this caller's endpoint setting, so the proof is checked
    // again before the answer is used.
    if (auto r = parseToken(proof, bounds.StsEndpoint); !r)
      return Fail("error parseToken: {}", r.error().Message());
    result = *hit->As<GetCallerIdentityResult>();
  } else {
    MORVELIN_TRY(fresh, sendSTSRequest(proof, bounds.StsEndpoint));
    result = fresh;
    // Runs only after a successful call, so errors are not remembered.
    Cache().SetWithExpire(key, Any::Of(fresh), kCacheLifetime);
  }
  types::AWSIAMResourceParams id;
  id.AccountID = result.Account;
  id.Arn = result.Arn;
  MORVELIN_TRY_VOID(parseArn(result, id));
  // Comes after both branches, so a change to the rules takes effect even while the identity is
  // cached.
  MORVELIN_TRY_VOID(validateInputMeetsRuleBound(bounds, id));
  return id;
}

// Goes through the same cache, so asking for claims soon after a login with the same proof can
// avoid a second STS call.
Result<AnyMap> GetAwsIamSubClaims(std::string_view proof) {
  MORVELIN_TRY(id, Authenticate(proof, types::AWSIAMAccessRules{}));
  return id.ConvertToMap();
}

bool StrListContainsARNRegex(const std::vector<std::string>& patterns, const std::vector<std::string>& values) {
  return cp::StrListContainsARNRegex(patterns, values);
}

// Does not touch the cache. Identities obtained through the earlier client remain until they
// expire or are purged.
void SetStsClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts) { Client().Reset(std::move(opts)); }
void ClearCacheForTesting() { Cache().Purge(); }

}  // namespace morvelin::authentication::aws_iam_auth
