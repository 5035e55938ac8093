/*
 * Sends requests to AWS KMS as signed JSON over HTTP and turns the replies into small result
 * types. The client's methods build a JSON body and pass it to callRetried, which repeats certain
 * failures once, or straight to call, which signs, sends and reads the status. A refusal by KMS
 * becomes an error with an ApiError inside, and ErrorCode reads the code back out of it. The free
 * functions at the end obtain credentials through STS, and the last one builds a client from them.
 */
#include "classic_keys/targets/aws/kms_client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "classic_keys/targets/transport.h"
#include "core/gofmt.h"
#include "core/gotime.h"
#include "infra/crypto_ex/bytes.h"
#include "platform/aws_regions.h"
#include "platform/common.h"

namespace morvelin::kms::aws {
namespace {

using nlohmann::json;

// Starts from an array, so that no tags give [] in the request and not null.
json tagsJson(const Tags& tags) {
  json list = json::array();
  for (const auto& [k, v] : tags) list.push_back({{"TagKey", k}, {"TagValue", v}});
  return list;
}

// The outcome of a call whose reply carries nothing the manager reads.
Result<void> done(Result<std::string> reply) {
  if (!reply) return Fail(reply.error());
  return {};
}

// Parsing is told not to throw. A body that is not JSON, or has no KeyMetadata object, gives empty
// fields and not an error, so a caller who needs the id has to look at KeyId.
KeyMetadata metadataOf(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  KeyMetadata m;
  if (j.is_object() && j.contains("KeyMetadata") && j["KeyMetadata"].is_object()) {
    m.KeyId = j["KeyMetadata"].value("KeyId", "");
    m.Arn = j["KeyMetadata"].value("Arn", "");
  }
  return m;
}

std::string endpoint(const std::string& region) {
  return "https://kms." + region + (region.starts_with("cn-") ? ".amazonaws.com.cn/" : ".amazonaws.com/");
}

}  // namespace

// Empty for errors that did not come from a KMS reply, such as a failed connection, so these match
// no code that callers test for.
std::string ErrorCode(const Error& err) {
  const ApiError* e = err.As<ApiError>();
  return e ? e->code : "";
}

Result<std::string> KmsClient::call(const std::string& operation, const std::string& body) {
  platform::aws::Request req;
  req.method = "POST";
  req.url = endpoint(region_);
  req.headers["Content-Type"] = {"application/x-amz-json-1.1"};
  // The operation is named in this header; the URL and the method are the same for all of them.
  req.headers["X-Amz-Target"] = {"TrentService." + operation};
  req.body = body;
  // The signature covers the host that is really called.
  req.url = ServiceURL(req.url);
  // Signing comes after the body, headers and URL are final, because a Signature Version 4 covers
  // them. The headers are copied into the HTTP request only afterwards, so that those added by
  // signing are sent too.
  MORVELIN_TRY_VOID(platform::aws::SignV4(req, creds_, region_, "kms", NowUnix()));
  http_ex::HttpRequest h;
  h.method = "POST";
  h.url = req.url;
  for (const auto& [name, values] : req.headers) {
    for (const auto& v : values) h.headers.emplace_back(name, v);
  }
  h.body = req.body;
  // Kept in a variable because it is used twice: its context bounds the request, and it explains
  // the error if the request fails.
  http_ex::CallLimit limit = RequestLimit("KMS " + operation);
  auto resp = NewHttpClient()->Do(limit.Context(), h);
  const std::string prefix = fmt::format("operation error KMS: {}, ", operation);
  if (!resp) return Fail(Wrapf(limit.Explain(resp.error()), "{}https response error: {}", prefix));
  if (resp->status == 200) return std::move(resp->body);
  json j = json::parse(resp->body, nullptr, false);
  ApiError e;
  if (j.is_object()) {
    e.code = j.value("__type", "");
    // The type may carry a namespace in front: "ns#NotFoundException" is cut to
    // "NotFoundException". Without this the comparisons in callRetried would not match.
    if (auto hash = e.code.rfind('#'); hash != std::string::npos) e.code = e.code.substr(hash + 1);
    e.message = j.value("message", j.value("Message", ""));
  }
  // A reply without a code still gets one: status 503 gives InternalFailure, 404 gives
  // UnknownError. callRetried repeats neither.
  if (e.code.empty()) e.code = resp->status >= 500 ? "InternalFailure" : "UnknownError";
  return Fail(Error::WithPayload(
      fmt::format("{}https response error StatusCode: {}, RequestID: {}, {}: {}", prefix, resp->status,
                  resp->Get("X-Amzn-Requestid"), e.code, e.message),
      e));
}

// Repeats once, and only for these two codes; the second outcome is returned whatever it is. Going
// through call again also signs again with the current time.
Result<std::string> KmsClient::callRetried(const std::string& operation, const std::string& body) {
  auto r = call(operation, body);
  if (!r) {
    const std::string code = ErrorCode(r.error());
    if (code == "DependencyTimeoutException" || code == "KMSInternalException") return call(operation, body);
  }
  return r;
}

Result<KeyMetadata> KmsClient::CreateKey(const std::string& description, const Tags& tags, bool multiRegion) {
  // EXTERNAL creates a key without key material. It cannot encrypt until GetParametersForImport
  // and ImportKeyMaterial have been run for it. MultiRegion has to be chosen now, as KMS does not
  // let it change later, and ReplicateKey needs it.
  json b = {{"KeyUsage", "ENCRYPT_DECRYPT"}, {"Origin", "EXTERNAL"}, {"Description", description},
            {"Tags", tagsJson(tags)}, {"MultiRegion", multiRegion}};
  MORVELIN_TRY(body, callRetried("CreateKey", b.dump()));
  return metadataOf(body);
}

Result<ImportParameters> KmsClient::GetParametersForImport(const std::string& keyId) {
  // The caller must wrap the key material with this same algorithm, RSA-OAEP with SHA-256, under
  // the returned public key. The token belongs to that key, so the two must come from one reply.
  json b = {{"KeyId", keyId}, {"WrappingAlgorithm", "RSAES_OAEP_SHA_256"}, {"WrappingKeySpec", "RSA_2048"}};
  MORVELIN_TRY(body, callRetried("GetParametersForImport", b.dump()));
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return Fail("operation error KMS: GetParametersForImport, malformed reply");
  auto pub = crypto_ex::Base64Decode(j.value("PublicKey", ""));
  auto token = crypto_ex::Base64Decode(j.value("ImportToken", ""));
  if (!pub || !token) return Fail("operation error KMS: GetParametersForImport, malformed reply");
  // Both are raw bytes from here on; ImportKeyMaterial encodes the token in Base64 again.
  return ImportParameters{crypto_ex::ToString(*pub), crypto_ex::ToString(*token)};
}

Result<void> KmsClient::ImportKeyMaterial(const std::string& keyId, const std::string& encrypted,
                                          const std::string& token) {
  json b = {{"KeyId", keyId},
            {"EncryptedKeyMaterial", crypto_ex::Base64Encode(crypto_ex::AsBytes(encrypted))},
            {"ImportToken", crypto_ex::Base64Encode(crypto_ex::AsBytes(token))},
            {"ExpirationModel", "KEY_MATERIAL_DOES_NOT_EXPIRE"}};
  return done(callRetried("ImportKeyMaterial", b.dump()));
}

Result<void> KmsClient::ReplicateKey(const std::string& keyId, const std::string& replicaRegion,
                                     const std::string& description, const Tags& tags) {
  // The request goes to this client's own region, and the replica's region travels in the body.
  // Description and tags are sent because KMS does not share them between related keys.
  json b = {{"KeyId", keyId}, {"ReplicaRegion", replicaRegion}, {"Description", description}, {"Tags", tagsJson(tags)}};
  return done(callRetried("ReplicateKey", b.dump()));
}

Result<void> KmsClient::CreateAlias(const std::string& alias, const std::string& keyId) {
  // The name is passed on unchanged, and KMS expects it to begin with "alias/".
  return done(callRetried("CreateAlias", json{{"AliasName", alias}, {"TargetKeyId", keyId}}.dump()));
}

Result<void> KmsClient::UpdateAlias(const std::string& alias, const std::string& keyId) {
  return done(callRetried("UpdateAlias", json{{"AliasName", alias}, {"TargetKeyId", keyId}}.dump()));
}

// Fetches one page. Pass no marker at first, then the NextMarker of the page before, until a page
// comes without one. A reply that is not an object gives an empty page without a marker, which
// ends such a loop.
Result<AliasPage> KmsClient::ListAliases(const std::optional<std::string>& marker) {
  json b = json::object();
  if (marker) b["Marker"] = *marker;
  MORVELIN_TRY(body, call("ListAliases", b.dump()));
  json j = json::parse(body, nullptr, false);
  AliasPage page;
  if (!j.is_object()) return page;
  if (j.contains("Aliases") && j["Aliases"].is_array()) {
    for (const auto& a : j["Aliases"]) page.Aliases.push_back({a.value("AliasName", ""), a.value("TargetKeyId", "")});
  }
  if (j.contains("NextMarker") && j["NextMarker"].is_string()) page.NextMarker = j["NextMarker"].get<std::string>();
  return page;
}

Result<KeyMetadata> KmsClient::DescribeKey(const std::string& keyId) {
  MORVELIN_TRY(body, call("DescribeKey", json{{"KeyId", keyId}}.dump()));
  return metadataOf(body);
}

Result<void> KmsClient::EnableKey(const std::string& keyId) {
  return done(callRetried("EnableKey", json{{"KeyId", keyId}}.dump()));
}

Result<void> KmsClient::DisableKey(const std::string& keyId) {
  return done(callRetried("DisableKey", json{{"KeyId", keyId}}.dump()));
}

Result<void> KmsClient::TagResource(const std::string& keyId, const Tags& tags) {
  return done(callRetried("TagResource", json{{"KeyId", keyId}, {"Tags", tagsJson(tags)}}.dump()));
}

Result<void> KmsClient::UntagResource(const std::string& keyId, const std::vector<std::string>& keys) {
  return done(callRetried("UntagResource", json{{"KeyId", keyId}, {"TagKeys", keys}}.dump()));
}

Result<void> KmsClient::UpdateKeyDescription(const std::string& keyId, const std::string& description) {
  return done(callRetried("UpdateKeyDescription", json{{"KeyId", keyId}, {"Description", description}}.dump()));
}

// The key itself stays, with its id and aliases, but is unusable until its material is imported
// again.
Result<void> KmsClient::DeleteImportedKeyMaterial(const std::string& keyId) {
  return done(callRetried("DeleteImportedKeyMaterial", json{{"KeyId", keyId}}.dump()));
}

// The window is not checked here; KMS accepts 7 to 30 days.
Result<void> KmsClient::ScheduleKeyDeletion(const std::string& keyId, int pendingWindowInDays) {
  return done(callRetried("ScheduleKeyDeletion", json{{"KeyId", keyId}, {"PendingWindowInDays", pendingWindowInDays}}.dump()));
}

Result<void> KmsClient::DeleteAlias(const std::string& alias) {
  return done(call("DeleteAlias", json{{"AliasName", alias}}.dump()));
}

Result<platform::aws::Credentials> AWSCredsByExternalID(const std::string& externalId, const std::string& roleARN,
                                                       const std::string& region) {
  // The STS address goes through ServiceURL just like the KMS address in call, so a redirection
  // there applies to both.
  platform::aws::StsTransport sts{ServiceURL(platform::aws::StsURL(region)),
                                  [](http_ex::HttpRequest r) { return Send(std::move(r)); }};
  MORVELIN_TRY(c, platform::aws::AWSCredsByExternalID(externalId, roleARN, region, sts));
  return c.Plain();
}

Result<KmsClient> awsCreateConfigFromTargetInner(const types::AWSTargetDetails* d, const std::string& region) {
  // Tested first, since the target is dereferenced below.
  if (d == nullptr) return Fail("Empty AWS target");
  platform::aws::StsTransport sts{ServiceURL(platform::aws::StsURL(region)),
                                  [](http_ex::HttpRequest r) { return Send(std::move(r)); }};
  MORVELIN_TRY(cfg, platform::aws::awsCreateConfigFromTargetInner(*d, region, sts));
  // The region that STS was asked in also becomes the client's, where it selects the endpoint and
  // enters the signature.
  return KmsClient(cfg.Credentials.Creds, region);
}

}  // namespace morvelin::kms::aws
