/*
 * Obtains AWS credentials by several routes and wraps them in a Config that picks endpoints, signs
 * and sends. A validated target takes either the external-id route, where the gateway's own
 * identity assumes a role, or the route of given keys, with the environment, web identity and
 * instance role as fallbacks. Both meet in awsCreateConfigFromCreds, which refuses an empty pair.
 * STS calls pass through a StsTransport whose URL and send function can be replaced, and a refusal
 * by STS is built as an ApiError, the type that AWSBuildError looks for.
 */
#include "platform/aws_config.h"

#include <ctime>
#include <utility>

#include "core/ascii.h"
#include "core/gotime.h"
#include "core/strconv.h"
#include "platform/aws_regions.h"
#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "infra/xml/xml.h"

namespace morvelin::platform::aws {
namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string Trimmed(const char* var) {
  std::string v = TrimSpace(Getenv(var));
  while (v.ends_with('/')) v.pop_back();
  return v;
}

// The transport's own URL wins and is used as given. Then come the STS variable, the general
// variable and the regional host, and these three end in a single slash.
std::string StsEndpoint(const StsTransport& sts, const std::string& region) {
  if (!sts.url.empty()) return sts.url;
  for (const char* v : {"AWS_ENDPOINT_URL_STS", "AWS_ENDPOINT_URL"})
    if (std::string e = Trimmed(v); !e.empty()) return e + "/";
  return StsURL(region);
}

// The common start for STS calls and for Config. ImdsRegion does not use it, as it needs other
// proxy settings.
http_ex::ClientOptions BaseOptions() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  o.connectTimeout = Seconds(10);
  o.tls = http_ex::GetHttpTransportTlsConf();
  return o;
}

// Nothing is signed here, so a request that needs a signature must already carry it. A send
// function in the transport replaces the client completely, its time-outs included.
Result<http_ex::HttpResponse> SendSts(const StsTransport& sts, Request r) {
  http_ex::HttpRequest req = ToHttpRequest(std::move(r));
  if (sts.send) return sts.send(std::move(req));
  http_ex::HttpClient client(BaseOptions());
  return client.Do(http_ex::CancelContext::Background(), req);
}

// The code and message of an STS error reply, as an ApiError.
Error StsError(std::string_view operation, const http_ex::HttpResponse& resp) {
  // A body that is not XML leaves code and message empty; the status still reaches the text.
  ApiError e;
  if (auto doc = xml::Parse(resp.body)) {
    const xml::Element* err = doc->name == "Error" ? &*doc : doc->Child("Error");
    if (err) e.Code = err->ChildText("Code"), e.Message = err->ChildText("Message");
  }
  std::string text = fmt::format("operation error STS: {}, https response error StatusCode: {}, api error {}: {}",
                                 operation, resp.status, e.Code, e.Message);
  // The text is for logs and wrapping, while the payload lets a caller get at code and message
  // without parsing that text.
  return Error::WithPayload(std::move(text), std::move(e));
}

// Nanoseconds as plain digits, so that sessions started one after the other get different names
// without any shared counter.
std::string SessionName() { return std::to_string(Time::Now().UnixNano()); }

AwsCredentials FromAssumed(const AssumedRole& a, std::string source) {
  // The false is the flag that AwsCreds sets to true for a pair of the instance role.
  return {a.creds.AccessKeyID, a.creds.SecretAccessKey, a.creds.SessionToken, std::move(source), false,
          a.expiration};
}

// Asks STS whom the base credentials belong to and derives the role from the answer. The calls sit
// in a lambda so that each early return inside it passes through the one wrapping below.
Result<std::string> resolveRoleARN(const Credentials& base, const std::string& region, const StsTransport& sts) {
  auto identity = [&]() -> Result<CallerIdentity> {
    MORVELIN_TRY(req, GetCallerIdentityRequest(base, region, Now(), StsEndpoint(sts, region)));
    MORVELIN_TRY(resp, SendSts(sts, std::move(req)));
    if (resp.status != 200) return Fail(StsError("GetCallerIdentity", resp));
    return ReadGetCallerIdentityReply(resp.body);
  }();
  if (!identity) return Fail(Wrapf(identity.error(), "failed to get identity : {}"));
  if (identity->Arn.empty()) return Fail("missing role ARN");
  return resolveRoleARNFromARN(identity->Arn);
}

// The gateway's own identity, as the standard configuration loads it.
Result<Credentials> GatewayIdentity() {
  // The static pair comes first, then the web identity, then the instance role. Errors of the
  // first two are dropped, so a caller sees only the instance role's error when all three fail.
  if (auto c = LoadStaticDefaultCredentials()) return c;
  // With an empty region ServiceAccountCreds falls back to us-east-1.
  if (auto w = ServiceAccountCreds("")) return w->Plain();
  MORVELIN_TRY(role, LoadInstanceRoleCredentials());
  return role.creds;
}

}  // namespace

// An empty now means the system clock. The window makes a held pair count as stale that many
// seconds before it ends.
CredentialsCache::CredentialsCache(Provider p, int64_t windowSeconds, std::function<int64_t()> now)
    : provider_(std::move(p)), window_(windowSeconds), now_(now ? std::move(now) : std::function<int64_t()>(Now)) {}

Result<AwsCredentials> CredentialsCache::Retrieve() {
  // Expires 0 means that the pair does not end. With Expires 1000 and a window of 300, the held
  // pair is returned while the clock is below 700 and fetched again from 700 on.
  if (held_ && (held_->Expires == 0 || now_() < held_->Expires - window_)) return *held_;
  // On an error held_ stays as it was, so the next call asks the provider again.
  MORVELIN_TRY(c, provider_());
  held_ = c;
  return c;
}

// Yields a base without a path, to which callers append one that begins with '/'. A custom
// endpoint replaces the host of whatever service is asked for.
std::string Config::EndpointFor(std::string_view service) const {
  if (!CustomEndpoint.empty()) return CustomEndpoint;
  if (service == "sts") {
    std::string u = StsURL(Region);
    // StsURL ends in a slash; it goes so that this result has the same form as the others.
    u.pop_back();
    return u;
  }
  // IAM is addressed without the configured region: there is one host for the China regions and
  // one for the rest.
  if (service == "iam") return Region.starts_with("cn-") ? "https://iam.cn-north-1.amazonaws.com.cn" : "https://iam.amazonaws.com";
  return "https://" + std::string(service) + "." + Region + (Region.starts_with("cn-") ? ".amazonaws.com.cn" : ".amazonaws.com");
}

// The options are captured by copy, so the returned transport stays usable after this Config is
// gone. Each send makes its own client.
StsTransport Config::Sts() const {
  http_ex::ClientOptions o = ClientOptions();
  return {EndpointFor("sts") + "/", [o](http_ex::HttpRequest r) {
            http_ex::HttpClient client(o);
            return client.Do(http_ex::CancelContext::Background(), r);
          }};
}

http_ex::ClientOptions Config::ClientOptions() const {
  http_ex::ClientOptions o = BaseOptions();
  // Raised only for a custom endpoint; the regular hosts keep the shared TLS settings.
  if (!CustomEndpoint.empty()) o.tls.minTls13 = true;
  return o;
}

Result<http_ex::HttpResponse> Config::Send(std::string_view service, Request r) const {
  // r.url comes in as a path and must become absolute before signing, because the signature covers
  // the host and the path.
  r.url = EndpointFor(service) + r.url;
  MORVELIN_TRY(creds, Credentials.Retrieve(http_ex::CancelContext::Background()));
  MORVELIN_TRY_VOID(SignV4(r, creds, Region, service, Now()));
  http_ex::HttpClient client(ClientOptions());
  return client.Do(http_ex::CancelContext::Background(), ToHttpRequest(std::move(r)));
}

// Turns the caller's ARN into that of an IAM role.
// "arn:aws:sts::123456789012:assumed-role/app/session" gives "arn:aws:iam::123456789012:role/app".
// A role's ARN is returned unchanged, and users or other resources are refused, as no role can be
// derived from them.
Result<std::string> resolveRoleARNFromARN(const std::string& callerArn) {
  auto arn = ParseArn(callerArn);
  if (!arn) return Fail(Wrapf(arn.error(), "failed to parse ARN {}"));
  const std::string& resource = arn->Resource;
  if (resource.starts_with("assumed-role/")) {
    std::string rest = resource.substr(std::string_view("assumed-role/").size());
    // The session name after the slash is cut off. Without a slash find gives npos and the whole
    // rest is the role name.
    return fmt::format("arn:{}:iam::{}:role/{}", arn->Partition, arn->AccountID, rest.substr(0, rest.find('/')));
  }
  if (resource.starts_with("role/")) return callerArn;
  if (resource.starts_with("user/")) return Fail("caller is an IAM user, not a role");
  return Fail("unrecognized ARN format: {}", resource);
}

Result<AwsCredentials> ServiceAccountCreds(const std::string& region, const StsTransport& sts) {
  const std::string file = Getenv("AWS_WEB_IDENTITY_TOKEN_FILE");
  if (file.empty()) return Fail("AWS_WEB_IDENTITY_TOKEN_FILE env variable not configured");
  // Read on each call, so a token that has been replaced on disk is picked up.
  auto token = ReadFile(file);
  if (!token) return Fail(Wrapf(token.error(), "error reding file {}: {}", file));
  // The call is not signed: the token is the proof.
  Request r;
  r.method = "POST";
  // Without the fallback an empty region would give a host with an empty label,
  // "sts..amazonaws.com".
  r.url = StsEndpoint(sts, region.empty() ? "us-east-1" : region);
  // The token is trimmed because a line end from the file would otherwise be encoded into the form
  // as part of it.
  r.body = urlx::Encode(urlx::Values{{"Action", {"AssumeRoleWithWebIdentity"}},
                                     {"RoleArn", {Getenv("AWS_ROLE_ARN")}},
                                     {"RoleSessionName", {SessionName()}},
                                     {"Version", {"2011-06-15"}},
                                     {"WebIdentityToken", {TrimSpace(*token)}}});
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  auto assumed = [&]() -> Result<AssumedRole> {
    MORVELIN_TRY(resp, SendSts(sts, std::move(r)));
    if (resp.status != 200) return Fail(StsError("AssumeRoleWithWebIdentity", resp));
    auto doc = xml::Parse(resp.body);
    if (!doc) return Fail(Wrapf(doc.error(), "operation error STS: AssumeRoleWithWebIdentity, failed to decode response: {}"));
    const xml::Element* result = doc->Child("AssumeRoleWithWebIdentityResult");
    const xml::Element* c = result ? result->Child("Credentials") : nullptr;
    AssumedRole out;
    if (c) {
      out.creds = {c->ChildText("AccessKeyId"), c->ChildText("SecretAccessKey"), c->ChildText("SessionToken")};
      if (auto t = ParseRFC3339(c->ChildText("Expiration"))) out.expiration = t->UnixSeconds();
    }
    // Covers missing elements too: without them out is empty, and a 200 reply alone does not count
    // as success.
    if (out.creds.AccessKeyID.empty() || out.creds.SecretAccessKey.empty())
      return Fail("operation error STS: AssumeRoleWithWebIdentity, the reply holds no credentials");
    return out;
  }();
  if (!assumed) return Fail(Wrapf(assumed.error(), "error assuming role with web identity: {}"));
  return FromAssumed(*assumed, "ServiceAccount");
}

Result<AwsCredentials> AwsCreds(const std::string& accessKeyId, const std::string& secretAccessKey,
                                const std::string& sessionToken, const std::string& region, const StsTransport& sts) {
  // Given keys count only as a full pair. With one of them missing both are ignored and the search
  // goes on.
  if (!accessKeyId.empty() && !secretAccessKey.empty())
    return AwsCredentials{accessKeyId, secretAccessKey, sessionToken, "StaticCredentials"};
  if (auto c = LoadStaticDefaultCredentials())
    return AwsCredentials{c->AccessKeyID, c->SecretAccessKey, c->SessionToken, "Environment"};
  // Both caches live only for this call, so capturing the parameters by reference is enough and
  // each fetches at most once. A web identity error is dropped; the last step's error is the one
  // returned.
  CredentialsCache web([&] { return ServiceAccountCreds(region, sts); });
  if (auto c = web.Retrieve()) return c;
  CredentialsCache role([]() -> Result<AwsCredentials> {
    MORVELIN_TRY(c, LoadInstanceRoleCredentials());
    return AwsCredentials{c.creds.AccessKeyID, c.creds.SecretAccessKey, c.creds.SessionToken, "InstanceRole", true,
                          c.expiration};
  });
  return role.Retrieve();
}

Result<AwsCredentials> AssumeRoleCreds(const Credentials& base, const std::string& region, const std::string& roleARN,
                                       const std::string& externalId, const StsTransport& sts) {
  MORVELIN_TRY(req, AssumeRoleRequest(base, region, roleARN, SessionName(), externalId, StsEndpoint(sts, region), Now()));
  MORVELIN_TRY(resp, SendSts(sts, std::move(req)));
  // Checked before the reply is read, so that a refusal becomes an ApiError; ReadAssumeRoleReply
  // would give the same facts as text alone.
  if (resp.status != 200) return Fail(StsError("AssumeRole", resp));
  MORVELIN_TRY(assumed, ReadAssumeRoleReply(resp));
  return FromAssumed(assumed, "AssumeRole");
}

Result<AwsCredentials> AWSCredsByExternalID(const std::string& externalId, const std::string& roleARN,
                                            const std::string& region, const StsTransport& sts) {
  // A copy that the lambda can fill in. With no role ARN given, the gateway looks up the role it
  // already runs as and assumes that one again, this time with the external id.
  std::string role = roleARN;
  CredentialsCache cache([&]() -> Result<AwsCredentials> {
    // The gateway's own identity signs the calls.
    auto base = GatewayIdentity();
    if (!base) return Fail(Wrapf(base.error(), "failed to load default aws config: {}"));
    if (role.empty()) {
      auto resolved = resolveRoleARN(*base, region, sts);
      if (!resolved) return Fail(Wrapf(resolved.error(), "failed to resolve role ARN : {}"));
      role = std::move(*resolved);
    }
    auto assumed = AssumeRoleCreds(*base, region, role, externalId, sts);
    if (!assumed) return Fail(Wrapf(assumed.error(), "error assuming role with external id: {}"));
    return assumed;
  });
  return cache.Retrieve();
}

Result<std::string> GetWebIdentityToken(const Credentials& creds, const std::string& region,
                                        const std::vector<std::string>& audiences, const std::string& signingAlgorithm,
                                        int durationSeconds, const StsTransport& sts) {
  Request r;
  r.method = "POST";
  r.url = StsEndpoint(sts, region);
  urlx::Values form{{"Action", {"GetWebIdentityToken"}},
                    {"DurationSeconds", {std::to_string(durationSeconds)}},
                    {"SigningAlgorithm", {signingAlgorithm}},
                    {"Version", {"2011-06-15"}}};
  // List members are numbered from 1: two audiences become Audience.member.1 and
  // Audience.member.2.
  for (size_t i = 0; i < audiences.size(); ++i) form["Audience.member." + std::to_string(i + 1)] = {audiences[i]};
  r.body = urlx::Encode(form);
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  // The body must be complete by now, because its hash is part of the signature.
  MORVELIN_TRY_VOID(SignV4(r, creds, region, "sts", Now()));
  MORVELIN_TRY(resp, SendSts(sts, std::move(r)));
  if (resp.status != 200) return Fail(StsError("GetWebIdentityToken", resp));
  auto doc = xml::Parse(resp.body);
  if (!doc) return Fail("operation error STS: GetWebIdentityToken, the reply is not XML");
  const xml::Element* result = doc->Child("GetWebIdentityTokenResult");
  // A reply without the result element gives an empty string and no error, so callers have to
  // expect one.
  return result ? TrimSpace(result->ChildText("WebIdentityToken")) : std::string();
}

// Takes two calls, a PUT for a session token and a GET for the region, both under the caller's
// ctx, so cancelling it applies to whichever is running.
Result<std::string> ImdsRegion(const http_ex::CancelContext& ctx) {
  if (AsciiLower(TrimSpace(Getenv("AWS_EC2_METADATA_DISABLED"))) == "true")
    return Fail("EC2 instance metadata is disabled (AWS_EC2_METADATA_DISABLED=true)");
  const std::string base = GetEndpoints().awsImds;
  http_ex::ClientOptions o;
  // The metadata service answers for the machine that asks. Through a proxy the question would
  // come from another host.
  o.proxyFromEnvironment = false;
  http_ex::HttpClient client(o);
  http_ex::HttpRequest tokenReq{.method = "PUT", .url = base + "/latest/api/token"};
  tokenReq.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}};
  MORVELIN_TRY(tokenResp, client.Do(ctx, tokenReq));
  http_ex::HttpRequest regionReq{.url = base + "/latest/meta-data/placement/region"};
  // A refused token does not end the lookup; the region is then asked for without the header.
  if (tokenResp.status == 200) regionReq.headers.emplace_back("X-aws-ec2-metadata-token", TrimSpace(tokenResp.body));
  MORVELIN_TRY(resp, client.Do(ctx, regionReq));
  if (resp.status != 200) return Fail("EC2 IMDS region lookup failed, status {}", resp.status);
  return TrimSpace(resp.body);
}

Result<Config> awsCreateConfigFromCreds(const std::string& region, const AwsCredentials& creds) {
  if (creds.AccessKeyID.empty() || creds.SecretAccessKey.empty())
    return Fail(AWSBuildError("connect to AWS with specified credentials", Error("the credentials are empty")));
  Config c;
  c.Region = region;
  // Only the keys and the session token are carried over; the source label and the expiry are not.
  c.Credentials.Creds = creds.Plain();
  c.CustomEndpoint = Trimmed("AWS_CUSTOM_ENDPOINT");
  return c;
}

Result<Config> AwsCreateConfig(const std::string& accessKeyId, const std::string& secretAccessKey,
                               const std::string& region, const std::string& sessionToken) {
  auto creds = AwsCreds(accessKeyId, secretAccessKey, sessionToken, region);
  if (!creds) return Fail("failed to get creds: {}", creds.error().Message());
  return awsCreateConfigFromCreds(region, *creds);
}

Result<Config> AwsCreateConfigByByExternalID(const std::string& externalId, const std::string& roleARN,
                                             const std::string& region, const StsTransport& sts) {
  auto creds = AWSCredsByExternalID(externalId, roleARN, region, sts);
  if (!creds) return Fail("failed to get creds with external id. error: {}", creds.error().Message());
  return awsCreateConfigFromCreds(region, *creds);
}

Result<void> AWSValidateTarget(const types::AWSTargetDetails& d) {
  // With the default identity the region and the keys are not looked at; the external-id option
  // alone decides.
  if (d.AWSUseDefaultIdentity) return d.DefaultIdentityExternalIdOpt.Validate();
  // The first failing check is the one reported, so the region's errors come before those of the
  // keys.
  if (d.AWSRegion.empty()) return Fail("missing AWS Region");
  if (!IsAllowedAwsRegion(d.AWSRegion)) return Fail("invalid AWS region {}", strconv::Quote(d.AWSRegion));
  if (d.AWSAccessKeyID.empty()) return Fail("missing AWS Access Key ID");
  if (d.AWSSecretAccessKey.empty()) return Fail("missing AWS Access Secret Key");
  return {};
}

Result<Config> awsCreateConfigFromTargetInner(const types::AWSTargetDetails& d, const std::string& region,
                                              const StsTransport& sts) {
  MORVELIN_TRY_VOID(AWSValidateTarget(d));
  const auto& opt = d.DefaultIdentityExternalIdOpt;
  // A default identity without an enabled external id takes the lower route. Its keys may be empty
  // there, which makes AwsCreds fall back to the environment. The given transport serves only the
  // external-id route.
  if (d.AWSUseDefaultIdentity && opt.IsEnabled)
    return AwsCreateConfigByByExternalID(opt.GeneratedExternalId, opt.RoleARN, region, sts);
  return AwsCreateConfig(d.AWSAccessKeyID, d.AWSSecretAccessKey, region, d.AWSSessionToken);
}

Error AWSBuildError(std::string_view description, const Error& err) {
  // For a service error the text keeps just the service's own message, without operation and
  // status; other errors are wrapped whole.
  if (const ApiError* api = err.As<ApiError>()) return Error(fmt::format("Failed to {}. Error: {}", description, api->Message));
  return Wrapf(err, "Failed to {}. Error: {}", description);
}

// Builds the token locally: a presigned GetCallerIdentity URL that the cluster's side can call to
// learn who signed it. Nothing is sent to STS from here.
Result<std::string> EKSToken(const Config& cfg, std::string_view clusterName, int64_t unixTime) {
  MORVELIN_TRY(creds, cfg.Credentials.Retrieve(http_ex::CancelContext::Background()));
  Request r;
  r.method = "GET";
  r.url = cfg.EndpointFor("sts") + "/?Action=GetCallerIdentity&Version=2011-06-15";
  // Names the cluster the token is meant for, and has to be set before presigning so that the
  // signature can cover it.
  r.headers["X-K8s-Aws-Id"] = {std::string(clusterName)};
  MORVELIN_TRY(url, PresignV4(r, creds, cfg.Region, "sts", unixTime, 60));
  // The Base64 form is URL-safe and unpadded, so the token holds no '+', '/' or '='.
  return "k8s-aws-v1." + urlx::Base64RawURLEncode(url);
}

}  // namespace morvelin::platform::aws
