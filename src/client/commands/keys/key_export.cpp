/*
 * Exports a classic key along one of two roads. With a wrapping key name, Run leaves the work to
 * exportClassicKey, which sends one GET to the gateway and returns its parsed reply. Otherwise Run
 * copies the request into a small record, tries the cache, and on a miss fetches from the platform
 * through getKeyValueWithCacheSave. A cache hit schedules a background call of that same function,
 * so storing and dropping entries happens in one place. Values are encoded to text last, whichever
 * source they came from.
 */
#include "client/commands/keys/key_export.h"

#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/json.h"
#include "infra/pki_utils/encodings.h"

namespace morvelin::commands {

// Refuses contradictory flags before Run starts. It also settles ignoreCacheBoolean, which both
// roads read later.
Result<void> ExportClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (!WrappingKeyName.empty() && ExportPublicKey) return Fail("key wrapping is not supported for public keys");
  return ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

Result<ExportClassicKeyOutput> ExportClassicKey::exportClassicKey(sdk::Client* client) {
  // The URL is passed by pointer because the check can replace it, so this must come before the
  // request below. Personal items skip it.
  if (ItemAccessibilityString != "personal") MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  urlx::Values q;
  q["item_name"] = {ClassicKeyName};
  // Version 0 means none was asked for and the parameter is left out; 2 is sent as "2".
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

namespace {

// What a platform export asks for, copied out of the command so that a
// background refresh does not depend on the command object.
struct keyMaterialRequest {
  std::string name;
  int32_t version = 0;
  types::ItemAccessibility accessibility;
  bool publicOnly = false;
};

// The value together with its item: saving to the cache needs the item's DisplayId and ItemID as
// well as the value.
struct keyMaterial {
  types::GetClassicKeyValueOutput value;
  types::Item item;
};

// Works in two steps: the name is resolved to an item, then the value is requested by that item's
// DisplayId. Version and accessibility go into both requests so that they speak of the same key.
Result<keyMaterial> fetchKeyMaterial(sdk::Client* client, const keyMaterialRequest& req) {
  sdk::DescribeItemInput d;
  d.Name = req.name;
  d.ItemVersion = req.version;
  d.ItemAccessibility = req.accessibility;
  auto described = client->DescribeItem(d);
  if (!described) return Fail(Wrapf(described.error(), "failed to find classic key {} . err : {}", req.name));
  keyMaterial out;
  out.item = described->Item.value_or(types::Item{});
  // Another item type is reported like a missing key, with "<nil>" where the cause would stand:
  // "failed to find classic key /qmx . err : <nil>".
  if (out.item.ItemType.str() != "CLASSIC_KEY") return Fail("failed to find classic key {} . err : {}", req.name, "<nil>");
  types::GetClassicKeyValueInput in;
  in.DisplayId = out.item.DisplayId;
  in.Version = req.version;
  in.PublicKeyOnly = req.publicOnly;
  in.ItemAccessibility = req.accessibility;
  MORVELIN_TRY(value, client->GetClassicKeyValue(in));
  out.value = std::move(value);
  return out;
}

// Fetches the value; a "not found" answer drops the stale cache entry, and
// with `save` a fetched value is kept under the cache key.
Result<types::GetClassicKeyValueOutput> getKeyValueWithCacheSave(sdk::Client* client, const keyMaterialRequest& req,
                                                                 bool save, const std::string& cacheKey) {
  // Taken before the platform is asked, so the fence handed to the save is never newer than the
  // fetched value.
  const auto fence = classicKeyValueFence(req.name);
  auto fetched = fetchKeyMaterial(client, req);
  if (!fetched) {
    // Any failed fetch passes through here with its error; cacheKey is empty when Run passed the
    // cache over.
    removeZombieSecretFromCache(fetched.error(), req.name, cacheKey);
    return Fail(fetched.error());
  }
  if (save) {
    setClassicKeyValueToCache(fetched->item.DisplayId, req.name, fetched->item.ItemID, cacheKey, fetched->value,
                              fetched->item, fence);
  }
  return std::move(fetched->value);
}

}  // namespace

client::RunResult ExportClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  // This road does not consult the cache here; ignore-cache travels to the gateway as a query
  // parameter instead.
  if (!WrappingKeyName.empty()) {
    auto wrapped = exportClassicKey(client);
    if (!wrapped) return wrapped.error();
    return client::RunResult::Of(*wrapped);
  }
  if (ItemAccessibilityString != "personal") {
    if (auto r = validateGatewayUrl(&GatewayUrl); !r) return r.error();
  }
  // Filled by position, so the order of the fields in keyMaterialRequest matters.
  const keyMaterialRequest req{ClassicKeyName, Version, GetItemAccessibility(), ExportPublicKey};
  std::optional<types::GetClassicKeyValueOutput> value;
  std::string cacheKey;
  bool save = false;
  // Public-key exports and --ignore-cache always ask the platform and keep nothing.
  if (client::cache::Enabled() && !ignoreCacheBoolean && !ExportPublicKey) {
    // Without the caller's part of the key the cache is passed over.
    if (auto cached = getClassicKeyValueFromCache(ClassicKeyName, client, this); cached) {
      // A miss still yields the cache key, which the fetch below needs for saving.
      cacheKey = cached->second;
      save = classicKeyValueSaved(cacheKey);
      if (cached->first) {
        value = std::move(cached->first);
        // The cached value answers now; the entry is refreshed beside it
        // (while the platform is reachable; not throttled per caller).
        client::cache::handleCacheSync(std::string(), [client, req, cacheKey] {
          (void)getKeyValueWithCacheSave(client, req, true, cacheKey);
        });
      }
    }
  }
  // If the cache was passed over, save is still false and cacheKey empty, so the fetched value is
  // not kept.
  if (!value) {
    auto fetched = getKeyValueWithCacheSave(client, req, save, cacheKey);
    if (!fetched) return fetched.error();
    value = std::move(*fetched);
  }
  auto encoded = pki_utils::EncodeClassicKeyValue(*value, ExportPublicKey);
  if (!encoded) return encoded.error();
  ExportClassicKeyOutput out;
  out.Key = encoded->Key;
  out.CertificatePem = encoded->Certificate;
  // The SSH form is converted from out.Key, so it has to follow the encoding above.
  if (ExportPublicKey) {
    auto ssh = pki_utils::ConvertPublicKeyToSSH(out.Key, value->KeyType.str());
    if (!ssh) return Wrapf(ssh.error(), "failed to convert public key to ssh format: {}");
    out.Ssh = *ssh;
  }
  return client::RunResult::Of(out);
}

}  // namespace morvelin::commands
