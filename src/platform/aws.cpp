/*
 * Resolves AWS credentials, builds signed STS requests and reads their replies. The chain tries
 * the environment, the shared file and the instance metadata service, and returns the pair found
 * together with a source that can read the same place again. The request builders fill in URL,
 * body and headers first and sign last, because later changes would not match the signature.
 * AssumeRole joins the steps: it builds the request for the current time, sends it and passes the
 * reply to the reader, which accepts it only with a complete key pair.
 */
#include "platform/aws.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/gotime.h"
#include "core/urlx.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "infra/xml/xml.h"

namespace morvelin::platform::aws {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace {

// Three calls that build on each other: a PUT for a session token, a GET for the role's name and a
// GET for that role's pair. Each is given the same 2-second time-out.
Result<ExpiringCredentials> FromImds() {
  const std::string base = GetEndpoints().awsImds;
  const Duration timeout = Seconds(2);
  http_ex::HttpRequest tokenReq;
  tokenReq.method = "PUT";
  tokenReq.url = base + "/latest/api/token";
  tokenReq.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}};
  MORVELIN_TRY(tokenResp, Send(tokenReq, timeout));
  std::vector<std::pair<std::string, std::string>> auth;
  // A status other than 200 leaves auth empty and the lookup goes on without a token; a failed
  // exchange has already returned.
  if (tokenResp.status == 200) auth.emplace_back("X-aws-ec2-metadata-token", TrimSpace(tokenResp.body));

  http_ex::HttpRequest roleReq;
  roleReq.url = base + "/latest/meta-data/iam/security-credentials/";
  roleReq.headers = auth;
  MORVELIN_TRY(roleResp, Send(roleReq, timeout));
  if (roleResp.status != 200) return Fail("no EC2 IMDS role found, status {}", roleResp.status);
  // Only the first line is taken as the role name. Without a newline find gives npos, and substr
  // keeps the whole body.
  std::string role = TrimSpace(roleResp.body.substr(0, roleResp.body.find('\n')));
  if (role.empty()) return Fail("no EC2 IMDS role found");

  http_ex::HttpRequest credReq;
  credReq.url = roleReq.url + urlx::PathEscape(role);
  credReq.headers = auth;
  MORVELIN_TRY(credResp, Send(credReq, timeout));
  if (credResp.status != 200) return Fail("failed to get EC2 IMDS role credentials, status {}", credResp.status);
  try {
    auto j = nlohmann::json::parse(credResp.body);
    ExpiringCredentials c;
    c.creds.AccessKeyID = j.value("AccessKeyId", "");
    c.creds.SecretAccessKey = j.value("SecretAccessKey", "");
    c.creds.SessionToken = j.value("Token", "");
    if (c.creds.AccessKeyID.empty() || c.creds.SecretAccessKey.empty())
      return Fail("EC2 IMDS role credentials are incomplete");
    // Without a readable Expiration the field keeps 0, the mark of a pair that does not end.
    if (auto t = ParseRFC3339(j.value("Expiration", ""))) c.expiration = t->UnixSeconds();
    return c;
  } catch (const std::exception& e) {
    return Fail("failed to decode EC2 IMDS role credentials: {}", e.what());
  }
}

Result<Credentials> FromEnvironment() {
  Credentials env{Getenv("AWS_ACCESS_KEY_ID"), Getenv("AWS_SECRET_ACCESS_KEY"), Getenv("AWS_SESSION_TOKEN")};
  // Half a pair counts as none, so the chain can go on to the shared file.
  if (env.AccessKeyID.empty() || env.SecretAccessKey.empty()) return Fail("no credentials in the environment");
  return env;
}

Result<Credentials> FromSharedFile() {
  std::string file = Getenv("AWS_SHARED_CREDENTIALS_FILE");
  if (file.empty()) file = HomeDir() + "/.aws/credentials";
  std::string profile = Getenv("AWS_PROFILE");
  if (profile.empty()) profile = "default";
  if (auto text = ReadFile(file)) {
    Ini ini = ParseIni(*text);
    if (auto it = ini.find(profile); it != ini.end()) {
      Credentials c{it->second["aws_access_key_id"], it->second["aws_secret_access_key"],
                    it->second["aws_session_token"]};
      // A profile that lacks one of the two keys ends in the same error as a missing profile or
      // file.
      if (!c.AccessKeyID.empty() && !c.SecretAccessKey.empty()) return c;
    }
  }
  return Fail("no credentials in the profile {} of {}", profile, file);
}

// A source whose pairs do not end.
CredentialsSource Static(Result<Credentials> (*read)()) {
  // The lambda holds the reader and not the pair, so a later call sees changed variables or an
  // edited file.
  return [read]() -> Result<ExpiringCredentials> {
    MORVELIN_TRY(c, read());
    return ExpiringCredentials{std::move(c), 0};
  };
}

}  // namespace

Result<std::pair<CredentialsSource, ExpiringCredentials>> ResolveDefaultCredentials() {
  // The order of this list is the precedence. A reader's error is dropped, since a source without
  // a pair only means that the next one is asked.
  for (auto read : {&FromEnvironment, &FromSharedFile}) {
    if (auto c = read()) return std::make_pair(Static(read), ExpiringCredentials{std::move(*c), 0});
  }
  // Blanks and case are ignored, but the word must be "true"; a value such as "1" leaves the
  // metadata lookup on.
  if (Lower(TrimSpace(Getenv("AWS_EC2_METADATA_DISABLED"))) == "true")
    return Fail("failed to retrieve credentials: no valid credential sources found");
  auto imds = FromImds();
  if (!imds) return Fail(Wrapf(imds.error(), "failed to retrieve credentials: no valid credential sources found: {}"));
  return std::make_pair(CredentialsSource(&FromImds), std::move(*imds));
}

Result<Credentials> LoadStaticDefaultCredentials() {
  // Stops before the metadata service, so this lookup needs no network.
  if (auto c = FromEnvironment()) return c;
  return FromSharedFile();
}

Result<ExpiringCredentials> LoadInstanceRoleCredentials() { return FromImds(); }

Result<Credentials> LoadDefaultCredentials() {
  MORVELIN_TRY(found, ResolveDefaultCredentials());
  return found.second.creds;
}

std::string StsURL(std::string_view region) {
  std::string suffix = region.starts_with("cn-") ? ".amazonaws.com.cn" : ".amazonaws.com";
  return "https://sts." + std::string(region) + suffix + "/";
}

Result<Request> GetCallerIdentityRequest(const Credentials& creds, std::string_view region, int64_t unixTime,
                                         std::string_view stsURL) {
  Request r;
  r.method = "POST";
  r.url = stsURL.empty() ? StsURL(region) : std::string(stsURL);
  r.body = "Action=GetCallerIdentity&Version=2011-06-15";
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  // The length is taken from the finished body, here 43, and set before signing so that the signer
  // sees the same headers that are handed over.
  r.headers["Content-Length"] = {std::to_string(r.body.size())};
  MORVELIN_TRY_VOID(SignV4(r, creds, region, "sts", unixTime));
  return r;
}

Result<Request> AssumeRoleRequest(const Credentials& base, std::string_view region, std::string_view roleArn,
                                  std::string_view sessionName, std::string_view externalId,
                                  std::string_view stsURL, int64_t unixTime) {
  Request r;
  r.method = "POST";
  r.url = stsURL.empty() ? StsURL(region) : std::string(stsURL);
  urlx::Values form{{"Action", {"AssumeRole"}},
                    {"RoleArn", {std::string(roleArn)}},
                    {"RoleSessionName", {std::string(sessionName)}},
                    {"Version", {"2011-06-15"}}};
  // An empty external id is left out, not sent as an empty parameter.
  if (!externalId.empty()) form["ExternalId"] = {std::string(externalId)};
  r.body = urlx::Encode(form);
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  MORVELIN_TRY_VOID(SignV4(r, base, region, "sts", unixTime));
  return r;
}

Result<AssumedRole> ReadAssumeRoleReply(const http_ex::HttpResponse& resp) {
  // Parsed before the status is looked at, because a refusal carries its code and message in XML
  // too. If that body cannot be read, both stay empty and the status is still reported.
  auto doc = xml::Parse(resp.body);
  if (resp.status != 200) {
    std::string code, message;
    if (doc) {
      // The Error element may be the root itself or a child of a wrapping root.
      const xml::Element* err = doc->name == "Error" ? &*doc : doc->Child("Error");
      if (err) code = err->ChildText("Code"), message = err->ChildText("Message");
    }
    return Fail("operation error STS: AssumeRole, https response error StatusCode: {}, api error {}: {}", resp.status,
                code, message);
  }
  if (!doc) return Fail(Wrapf(doc.error(), "operation error STS: AssumeRole, failed to decode response: {}"));
  const xml::Element* result = doc->Child("AssumeRoleResult");
  const xml::Element* c = result ? result->Child("Credentials") : nullptr;
  AssumedRole out;
  if (c) {
    out.creds = {c->ChildText("AccessKeyId"), c->ChildText("SecretAccessKey"), c->ChildText("SessionToken")};
    if (auto t = ParseRFC3339(c->ChildText("Expiration"))) out.expiration = t->UnixSeconds();
  }
  // A 200 reply without the result or the Credentials element ends here as well, since out is then
  // still empty.
  if (out.creds.AccessKeyID.empty() || out.creds.SecretAccessKey.empty()) {
    return Fail("operation error STS: AssumeRole, the reply holds no credentials");
  }
  return out;
}

// The order of stsURL and externalId is the reverse of that in AssumeRoleRequest. Both are string
// views, so a swapped call would still compile.
Result<AssumedRole> AssumeRole(const Credentials& base, std::string_view region, std::string_view roleArn,
                               std::string_view sessionName, std::string_view stsURL, std::string_view externalId) {
  MORVELIN_TRY(r, AssumeRoleRequest(base, region, roleArn, sessionName, externalId, stsURL, std::time(nullptr)));
  MORVELIN_TRY(resp, Send(ToHttpRequest(std::move(r)), Seconds(10)));
  return ReadAssumeRoleReply(resp);
}

// Five sections are cut off at colons and the remainder is the resource.
// "arn:aws:iam::123456789012:role/a:b" gives an empty region and the resource "role/a:b"; parts[0]
// holds just "arn" and is not returned.
Result<Arn> ParseArn(std::string_view arn) {
  if (!arn.starts_with("arn:")) return Fail("arn: invalid prefix");
  std::string parts[5];
  size_t pos = 0;
  for (auto& part : parts) {
    size_t colon = arn.find(':', pos);
    if (colon == std::string_view::npos) return Fail("arn: not enough sections");
    part = std::string(arn.substr(pos, colon - pos));
    pos = colon + 1;
  }
  return Arn{parts[1], parts[2], parts[3], parts[4], std::string(arn.substr(pos))};
}

Result<CallerIdentity> ReadGetCallerIdentityReply(std::string_view body) {
  std::string trimmed = TrimSpace(body);
  // Turns away JSON or HTML bodies with a short message before the parser runs. An XML declaration
  // says nothing about the root, so the root's name is checked after parsing.
  if (!trimmed.starts_with("<GetCallerIdentityResponse") && !trimmed.starts_with("<?xml"))
    return Fail("invalid GetCallerIdentity response");
  auto doc = xml::Parse(trimmed);
  if (!doc) return Fail(Wrapf(doc.error(), "error parsing STS response: {}"));
  if (doc->name != "GetCallerIdentityResponse")
    return Fail("error parsing STS response: expected element type <GetCallerIdentityResponse> but have <{}>",
                doc->name);
  const xml::Element* result = doc->Child("GetCallerIdentityResult");
  if (!result) return Fail("STS response holds no GetCallerIdentityResult");
  return CallerIdentity{result->ChildText("Arn"), result->ChildText("UserId"), result->ChildText("Account")};
}

}  // namespace morvelin::platform::aws
