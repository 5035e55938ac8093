#include "client/commands/key_export.h"

#include "client/cache/cache.h"
#include "client/commands/classic_key_commands_common.h"
#include "client/commands/gateway_rest.h"
#include "client/commands/key_rotation.h"
#include "core/json.h"
#include "infra/pki_utils/encodings.h"

namespace morvelin::commands {

Result<void> ExportClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (!WrappingKeyName.empty() && ExportPublicKey) return Fail("key wrapping is not supported for public keys");
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

Result<ExportClassicKeyOutput> ExportClassicKey::exportClassicKey(sdk::Client* client) {
  if (ItemAccessibilityString != "personal") MORVELIN_TRY_VOID(validateGatewayUrl(GatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  urlx::Values q;
  q["item_name"] = {ClassicKeyName};
  if (Version != 0) q["item_version"] = {std::to_string(Version)};
  if (ExportPublicKey) q["public_key"] = {"true"};
  if (!WrappingKeyName.empty()) q["wrapping_key"] = {WrappingKeyName};
  if (ignoreCacheBoolean) q["ignore_cache"] = {"true"};
  auto reply = doMorvelinReq("GET", GatewayUrl, "/api/item/classic-key/value", "export classic key", &q, ReqBody{},
                             &*auth, {200});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to export classic key: {}"));
  ExportClassicKeyOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r)
    return Fail(Wrapf(r.error(), "failed to unmarshal the response: {}"));
  return out;
}

Result<types::GetClassicKeyValueOutput> ExportClassicKey::getKeyMaterial(sdk::Client* client) {
  const auto acc = GetItemAccessibility();
  if (ItemAccessibilityString != "personal") MORVELIN_TRY_VOID(validateGatewayUrl(GatewayUrl));
  sdk::DescribeItemInput d;
  d.Name = ClassicKeyName;
  d.ItemVersion = Version;
  d.ItemAccessibility = acc;
  auto described = client->DescribeItem(d);
  if (!described) return Fail(Wrapf(described.error(), "failed to find classic key {} . err : {}", ClassicKeyName));
  const types::Item item = described->Item.value_or(types::Item{});
  if (item.ItemType.str() != "CLASSIC_KEY")
    return Fail("failed to find classic key {} . err : {}", ClassicKeyName, "<nil>");
  types::GetClassicKeyValueInput in;
  in.DisplayId = item.DisplayId;
  in.Version = Version;
  in.PublicKeyOnly = ExportPublicKey;
  in.ItemAccessibility = acc;
  return client->GetClassicKeyValue(in);
}

client::RunResult ExportClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (!WrappingKeyName.empty()) {
    auto wrapped = exportClassicKey(client);
    if (!wrapped) return wrapped.error();
    return client::RunResult::Of(*wrapped);
  }
  std::optional<types::GetClassicKeyValueOutput> value;
  std::string cacheKey;
  const bool useCache = client::cache::Enabled() && !ignoreCacheBoolean && !ExportPublicKey;
  if (useCache) {
    if (auto cached = getClassicKeyValueFromCache(ClassicKeyName, client, this)) {
      value = std::move(cached->first);
      cacheKey = cached->second;
    }
  }
  if (!value) {
    auto fetched = getKeyMaterial(client);
    if (!fetched) return fetched.error();
    value = std::move(*fetched);
    if (useCache && !cacheKey.empty()) (void)client::cache::Set(cacheKey, Any::Of(*value));
  }
  auto encoded = pki_utils::EncodeClassicKeyValue(*value, ExportPublicKey);
  if (!encoded) return encoded.error();
  ExportClassicKeyOutput out;
  out.Key = encoded->Key;
  out.CertificatePem = encoded->Certificate;
  if (ExportPublicKey) {
    auto ssh = pki_utils::ConvertPublicKeyToSSH(out.Key, value->KeyType.str());
    if (!ssh) return Wrapf(ssh.error(), "failed to convert public key to ssh format: {}");
    out.Ssh = *ssh;
  }
  return client::RunResult::Of(out);
}

}  // namespace morvelin::commands
