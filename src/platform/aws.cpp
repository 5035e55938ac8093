#include "platform/aws.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/gotime.h"
#include "core/urlx.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/xml.h"

namespace morvelin::platform::aws {
namespace {

struct Url {
  std::string scheme, host, path, query;
};

Url SplitUrl(std::string_view u) {
  Url out;
  auto p = u.find("://");
  if (p != std::string_view::npos) {
    out.scheme = std::string(u.substr(0, p));
    u.remove_prefix(p + 3);
  }
  auto slash = u.find_first_of("/?");
  out.host = std::string(u.substr(0, slash));
  if (slash == std::string_view::npos) return out;
  u.remove_prefix(slash);
  auto q = u.find('?');
  out.path = std::string(u.substr(0, q));
  if (q != std::string_view::npos) out.query = std::string(u.substr(q + 1));
  return out;
}

// RFC 3986 escaping: only A-Z a-z 0-9 - _ . ~ stay.
std::string UriEncode(std::string_view s, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string CanonicalQuery(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t amp = raw.find('&', pos);
    if (amp == std::string::npos) amp = raw.size();
    std::string kv = raw.substr(pos, amp - pos);
    pos = amp + 1;
    if (kv.empty()) continue;
    auto eq = kv.find('=');
    std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
    k = urlx::QueryUnescape(k).value_or(k);
    v = urlx::QueryUnescape(v).value_or(v);
    pairs.emplace_back(UriEncode(k, false), UriEncode(v, false));
  }
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

// Trimmed, with inner runs of blanks made one.
std::string CanonicalValue(std::string_view v) {
  std::string t = TrimSpace(v), out;
  bool blank = false;
  for (char c : t) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string DefaultPortStripped(const Url& u) {
  if ((u.scheme == "https" && u.host.ends_with(":443")) || (u.scheme == "http" && u.host.ends_with(":80")))
    return u.host.substr(0, u.host.rfind(':'));
  return u.host;
}

}  // namespace

Result<void> SignV4(Request& r, const Credentials& creds, std::string_view region, std::string_view service,
                    int64_t unixTime) {
  if (creds.AccessKeyID.empty() || creds.SecretAccessKey.empty())
    return Fail("cannot sign the request: the access key id or the secret access key is empty");
  const std::string amzDate = FormatUtc(unixTime, "%Y%m%dT%H%M%SZ");
  const std::string day = amzDate.substr(0, 8);
  if (!r.headers.contains("X-Amz-Date")) r.headers["X-Amz-Date"] = {amzDate};
  if (!creds.SessionToken.empty()) r.headers["X-Amz-Security-Token"] = {creds.SessionToken};
  r.headers.erase("Authorization");

  Url u = SplitUrl(r.url);
  std::map<std::string, std::string> canon;  // lower-case name -> value
  canon["host"] = DefaultPortStripped(u);
  for (const auto& [name, values] : r.headers) {
    std::string lname = Lower(name);
    if (lname == "user-agent" || lname == "authorization") continue;
    std::string joined;
    for (const auto& v : values) {
      if (!joined.empty()) joined += ',';
      joined += CanonicalValue(v);
    }
    canon[lname] = joined;
  }
  std::string headerBlock, signedHeaders;
  for (const auto& [k, v] : canon) {
    headerBlock += k + ":" + v + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += k;
  }
  std::string path = u.path.empty() ? "/" : UriEncode(urlx::PathUnescape(u.path).value_or(u.path), true);
  std::string canonicalRequest = r.method + "\n" + path + "\n" + CanonicalQuery(u.query) + "\n" + headerBlock +
                                 "\n" + signedHeaders + "\n" + Hex(Sha256(r.body));
  std::string scope = day + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Hex(Sha256(canonicalRequest));
  std::string key = HmacSha256("AWS4" + creds.SecretAccessKey, day);
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  std::string signature = Hex(HmacSha256(key, stringToSign));
  r.headers["Authorization"] = {"AWS4-HMAC-SHA256 Credential=" + creds.AccessKeyID + "/" + scope +
                                ", SignedHeaders=" + signedHeaders + ", Signature=" + signature};
  return {};
}

namespace {

Result<ExpiringCredentials> FromImds() {
  const std::string base = GetEndpoints().awsImds;
  const Duration timeout = Seconds(2);
  http_ex::HttpRequest tokenReq;
  tokenReq.method = "PUT";
  tokenReq.url = base + "/latest/api/token";
  tokenReq.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}};
  MORVELIN_TRY(tokenResp, Send(tokenReq, timeout));
  std::vector<std::pair<std::string, std::string>> auth;
  if (tokenResp.status == 200) auth.emplace_back("X-aws-ec2-metadata-token", TrimSpace(tokenResp.body));

  http_ex::HttpRequest roleReq;
  roleReq.url = base + "/latest/meta-data/iam/security-credentials/";
  roleReq.headers = auth;
  MORVELIN_TRY(roleResp, Send(roleReq, timeout));
  if (roleResp.status != 200) return Fail("no EC2 IMDS role found, status {}", roleResp.status);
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
    if (auto t = ParseRFC3339(j.value("Expiration", ""))) c.expiration = t->UnixSeconds();
    return c;
  } catch (const std::exception& e) {
    return Fail("failed to decode EC2 IMDS role credentials: {}", e.what());
  }
}

Result<Credentials> FromEnvironment() {
  Credentials env{Getenv("AWS_ACCESS_KEY_ID"), Getenv("AWS_SECRET_ACCESS_KEY"), Getenv("AWS_SESSION_TOKEN")};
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
      if (!c.AccessKeyID.empty() && !c.SecretAccessKey.empty()) return c;
    }
  }
  return Fail("no credentials in the profile {} of {}", profile, file);
}

// A source whose pairs do not end.
CredentialsSource Static(Result<Credentials> (*read)()) {
  return [read]() -> Result<ExpiringCredentials> {
    MORVELIN_TRY(c, read());
    return ExpiringCredentials{std::move(c), 0};
  };
}

}  // namespace

Result<std::pair<CredentialsSource, ExpiringCredentials>> ResolveDefaultCredentials() {
  for (auto read : {&FromEnvironment, &FromSharedFile}) {
    if (auto c = read()) return std::make_pair(Static(read), ExpiringCredentials{std::move(*c), 0});
  }
  if (Lower(TrimSpace(Getenv("AWS_EC2_METADATA_DISABLED"))) == "true")
    return Fail("failed to retrieve credentials: no valid credential sources found");
  auto imds = FromImds();
  if (!imds) return Fail(Wrapf(imds.error(), "failed to retrieve credentials: no valid credential sources found: {}"));
  return std::make_pair(CredentialsSource(&FromImds), std::move(*imds));
}

Result<Credentials> LoadStaticDefaultCredentials() {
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
  r.headers["Content-Length"] = {std::to_string(r.body.size())};
  MORVELIN_TRY_VOID(SignV4(r, creds, region, "sts", unixTime));
  return r;
}

Result<std::string> PresignV4(const Request& r, const Credentials& creds, std::string_view region,
                              std::string_view service, int64_t unixTime, int64_t expiresSeconds) {
  if (creds.AccessKeyID.empty() || creds.SecretAccessKey.empty())
    return Fail("cannot sign the request: the access key id or the secret access key is empty");
  const std::string amzDate = FormatUtc(unixTime, "%Y%m%dT%H%M%SZ");
  const std::string day = amzDate.substr(0, 8);
  const std::string scope = day + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  Url u = SplitUrl(r.url);
  std::map<std::string, std::string> canon;
  canon["host"] = DefaultPortStripped(u);
  for (const auto& [name, values] : r.headers) {
    std::string joined;
    for (const auto& v : values) {
      if (!joined.empty()) joined += ',';
      joined += CanonicalValue(v);
    }
    canon[Lower(name)] = joined;
  }
  std::string headerBlock, signedHeaders;
  for (const auto& [k, v] : canon) {
    headerBlock += k + ":" + v + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += k;
  }
  std::string query = u.query;
  auto add = [&](std::string_view k, std::string_view v) {
    if (!query.empty()) query += '&';
    query += std::string(k) + "=" + UriEncode(v, false);
  };
  add("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
  add("X-Amz-Credential", creds.AccessKeyID + "/" + scope);
  add("X-Amz-Date", amzDate);
  add("X-Amz-Expires", std::to_string(expiresSeconds));
  if (!creds.SessionToken.empty()) add("X-Amz-Security-Token", creds.SessionToken);
  add("X-Amz-SignedHeaders", signedHeaders);
  std::string path = u.path.empty() ? "/" : UriEncode(urlx::PathUnescape(u.path).value_or(u.path), true);
  std::string canonicalRequest = r.method + "\n" + path + "\n" + CanonicalQuery(query) + "\n" + headerBlock +
                                 "\n" + signedHeaders + "\n" + Hex(Sha256(""));
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Hex(Sha256(canonicalRequest));
  std::string key = HmacSha256("AWS4" + creds.SecretAccessKey, day);
  key = HmacSha256(key, region);
  key = HmacSha256(key, service);
  key = HmacSha256(key, "aws4_request");
  add("X-Amz-Signature", Hex(HmacSha256(key, stringToSign)));
  return u.scheme + "://" + u.host + (u.path.empty() ? "/" : u.path) + "?" + query;
}

http_ex::HttpRequest ToHttpRequest(Request r) {
  http_ex::HttpRequest req;
  req.method = std::move(r.method);
  req.url = std::move(r.url);
  for (const auto& [k, vs] : r.headers)
    for (const auto& v : vs) req.headers.emplace_back(k, v);
  req.body = std::move(r.body);
  return req;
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
  if (!externalId.empty()) form["ExternalId"] = {std::string(externalId)};
  r.body = urlx::Encode(form);
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  MORVELIN_TRY_VOID(SignV4(r, base, region, "sts", unixTime));
  return r;
}

Result<AssumedRole> ReadAssumeRoleReply(const http_ex::HttpResponse& resp) {
  auto doc = xml::Parse(resp.body);
  if (resp.status != 200) {
    std::string code, message;
    if (doc) {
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
  if (out.creds.AccessKeyID.empty() || out.creds.SecretAccessKey.empty()) {
    return Fail("operation error STS: AssumeRole, the reply holds no credentials");
  }
  return out;
}

Result<AssumedRole> AssumeRole(const Credentials& base, std::string_view region, std::string_view roleArn,
                               std::string_view sessionName, std::string_view stsURL, std::string_view externalId) {
  MORVELIN_TRY(r, AssumeRoleRequest(base, region, roleArn, sessionName, externalId, stsURL, std::time(nullptr)));
  MORVELIN_TRY(resp, Send(ToHttpRequest(std::move(r)), Seconds(10)));
  return ReadAssumeRoleReply(resp);
}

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
