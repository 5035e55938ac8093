/*
 * Finds Alibaba Cloud credentials and turns them into a signed STS GetCallerIdentity URL. The
 * lookup goes through the environment, a profile of the credentials file and the ECS role in turn,
 * and the first source that applies decides the outcome, even when it gives an error or an
 * incomplete pair. The request builder keeps its parameters in a sorted map and derives both the
 * signed text and the final URL from it, so the two cannot drift apart. Time and nonce come from
 * the caller, which makes the result repeatable for fixed inputs.
 */
#include "platform/alicloud.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "platform/common.h"
#include "platform/endpoints.h"

namespace morvelin::platform::alicloud {
namespace {

// Status 200 is not enough: the JSON must also carry the Code "Success". Absent fields become
// empty strings, while malformed JSON or a field that is not a string throws and ends in the catch
// below.
Result<Credential> FromEcsRole(const std::string& role) {
  http_ex::HttpRequest req;
  req.url = GetEndpoints().aliEcsMetadata + "/latest/meta-data/ram/security-credentials/" + urlx::PathEscape(role);
  MORVELIN_TRY(resp, Send(req, Seconds(5)));
  if (resp.status != 200) return Fail("failed to get the ECS RAM role credential, status {}", resp.status);
  try {
    auto j = nlohmann::json::parse(resp.body);
    if (j.value("Code", "") != "Success") return Fail("failed to get the ECS RAM role credential: {}", resp.body);
    return Credential{j.value("AccessKeyId", ""), j.value("AccessKeySecret", ""), j.value("SecurityToken", "")};
  } catch (const std::exception& e) {
    return Fail("failed to decode the ECS RAM role credential: {}", e.what());
  }
}

}  // namespace

Result<Credential> LoadDefaultCredential() {
  std::string id = Getenv("ALIBABA_CLOUD_ACCESS_KEY_ID");
  std::string secret = Getenv("ALIBABA_CLOUD_ACCESS_KEY_SECRET");
  // One variable of the two is enough to end the chain, so half a pair is returned as it stands
  // and is refused later by GetCallerIdentityRequest.
  if (!id.empty() || !secret.empty()) return Credential{id, secret, Getenv("ALIBABA_CLOUD_SECURITY_TOKEN")};

  std::string file = Getenv("ALIBABA_CLOUD_CREDENTIALS_FILE");
  if (file.empty()) file = HomeDir() + "/.alibabacloud/credentials";
  std::string profile = Getenv("ALIBABA_CLOUD_PROFILE");
  if (profile.empty()) profile = "default";
  if (auto text = ReadFile(file)) {
    Ini ini = ParseIni(*text);
    if (auto it = ini.find(profile); it != ini.end()) {
      auto& s = it->second;
      // A profile of another type, or one without a role name, is read as a plain key pair whose
      // members may be empty.
      if (s["type"] == "ecs_ram_role" && !s["role_name"].empty()) return FromEcsRole(s["role_name"]);
      return Credential{s["access_key_id"], s["access_key_secret"], s["security_token"]};
    }
  }
  if (std::string role = TrimSpace(Getenv("ALIBABA_CLOUD_ECS_METADATA")); !role.empty()) return FromEcsRole(role);
  return Fail("no credential found");
}

std::string PercentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The unsigned char keeps bytes above 0x7F valid for isalnum. Each byte is escaped on its own,
    // so a two-byte UTF-8 character becomes two %XX groups.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {
std::string CanonicalQuery(const std::map<std::string, std::string>& params) {
  std::string q;
  for (const auto& [k, v] : params) {
    if (!q.empty()) q += '&';
    q += PercentEncode(k) + "=" + PercentEncode(v);
  }
  return q;
}
}  // namespace

std::string RpcSignature(std::string_view method, const std::map<std::string, std::string>& params,
                         std::string_view secret) {
  // The query is escaped a second time here: a ':' in the timestamp is %3A in the query and %253A
  // in the signed text.
  std::string toSign = std::string(method) + "&" + PercentEncode("/") + "&" + PercentEncode(CanonicalQuery(params));
  return urlx::Base64StdEncode(HmacSha1(std::string(secret) + "&", toSign));
}

std::string NewNonce() {
  unsigned char b[16];
  RAND_bytes(b, sizeof(b));
  // The version goes into the high nibble of byte 6 and the variant bits 10 into the top of byte
  // 8; the other 122 bits stay random.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string h = Hex(std::string_view(reinterpret_cast<char*>(b), sizeof(b)));
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

Result<Request> GetCallerIdentityRequest(const Credential& cred, std::string_view region, std::string_view host,
                                         int64_t unixTime, std::string_view nonce) {
  if (cred.AccessKeyId.empty() || cred.AccessKeySecret.empty())
    return Fail("cannot sign the request: the access key id or secret is empty");
  std::map<std::string, std::string> params{
      {"AccessKeyId", cred.AccessKeyId},
      {"Action", "GetCallerIdentity"},
      {"Format", "JSON"},
      {"SignatureMethod", "HMAC-SHA1"},
      {"SignatureNonce", std::string(nonce)},
      {"SignatureVersion", "1.0"},
      {"Timestamp", FormatUtc(unixTime, "%Y-%m-%dT%H:%M:%SZ")},
      {"Version", "2015-04-01"},
  };
  // Optional parameters have to join the map before RpcSignature runs, or the URL would carry
  // something the signature does not cover.
  if (!region.empty()) params["RegionId"] = std::string(region);
  if (!cred.SecurityToken.empty()) params["SecurityToken"] = cred.SecurityToken;
  Request r;
  r.method = "POST";
  std::string signature = RpcSignature(r.method, params, cred.AccessKeySecret);
  // Base64 may hold '+', '/' and '=', so the signature is escaped too. It is appended last because
  // it cannot be part of the text it signs.
  r.url = "https://" + std::string(host) + "/?" + CanonicalQuery(params) + "&Signature=" + PercentEncode(signature);
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded"};
  r.headers["Accept"] = {"application/json"};
  return r;
}

}  // namespace morvelin::platform::alicloud
