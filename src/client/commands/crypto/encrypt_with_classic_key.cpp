#include "client/commands/crypto/encrypt_with_classic_key.h"

#include <iostream>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/cache/cache_sync.h"
#include "client/commands/common/util.h"
#include "client/registry.h"
#include "core/urlx.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::commands {

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}


// The cache key of a name for the caller; "" when the caller has none.
std::string cacheKeyFor(client::Profile& profile, sdk::Client* client, const std::string& name) {
  auto key = calcCacheKey(client, name, "export-classic-key", &profile);
  return key ? *key : std::string();
}

template <class O>
Result<void> printResult(const std::optional<O>& out) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  return {};
}

}  // namespace

bool classicKeyCacheUsed(bool ignoreCache) {
  return client::cache::Enabled() && (!ignoreCache || !client::cache::HasDUZConnectivity());
}

// ---- encrypt-with-classic-key ----

Result<void> encryptWithClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (trimmed(Plaintext).empty()) return Fail("plaintext must be provided and cannot be empty or whitespace");
  return IgnoreCacheParams.ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

types::GetClassicKeyValueInput encryptWithClassicKey::valueRequest() const {
  types::GetClassicKeyValueInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.IgnoreCache = true;
  in.IsEncryptionOperation = true;
  return in;
}

Result<types::GetClassicKeyValueOutput> getClassicKeyValueOutputWithCacheSave(
    sdk::Client* client, const types::GetClassicKeyValueInput& req, bool useCache, const std::string& cacheKey,
    const std::string& name, int64_t itemId, const std::optional<types::Item>& item) {
  const auto fence = useCache ? classicKeyValueFence(name) : std::nullopt;
  auto value = client->GetClassicKeyValue(req);
  if (!value) {
    removeZombieSecretFromCacheForVersion(value.error(), name, cacheKey, req.Version);
    return value;
  }
  if (useCache) setClassicKeyValueToCache(req.DisplayId, name, itemId, cacheKey, *value, item, fence);
  return value;
}

client::RunResult encryptWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  const bool useCache = classicKeyCacheUsed(ignoreCacheBoolean);
  std::optional<types::Item> item;
  std::optional<types::GetClassicKeyValueOutput> value;
  std::string cacheKey;
  if (useCache) {
    auto cached = describeClassicKeyFromCache(*this, client, 0, DisplayId, "");
    if (cached) {
      item = *cached;
      auto hit = getClassicKeyValueFromCache(cached->ItemName, client, this);
      if (hit) cacheKey = hit->second;
      if (hit && hit->first) {
        value = *hit->first;
        // The cached entry is refreshed from the platform in the background.
        client::cache::runRefreshAlone([req = valueRequest(), client, cacheKey, copy = *cached] {
          (void)getClassicKeyValueOutputWithCacheSave(client, req, true, cacheKey, copy.ItemName, copy.ItemID, copy);
        });
      }
    } else {
      sdk::DescribeItemInput d;
      d.DisplayId = DisplayId;
      d.ItemVersion = Version;
      auto described = client->DescribeItem(d);
      if (!described || !described->Item || described->Item->ItemType.str() != "CLASSIC_KEY") {
        std::string cause = described ? "<nil>" : described.error().Message();
        if (!described) return Wrapf(described.error(), "failed to find classic key {} . err : {}", DisplayId);
        return Fail("failed to find classic key {} . err : {}", DisplayId, cause);
      }
      item = *described->Item;
    }
  }
  if (!value) {
    const std::string name = item ? item->ItemName : std::string();
    const int64_t itemId = item ? item->ItemID : 0;
    const std::string key = useCache ? [&] {
      std::string k = cacheKeyFor(*this, client, name);
      return k.empty() ? cacheKey : k;
    }()
                                     : std::string();
    auto fetched = getClassicKeyValueOutputWithCacheSave(client, valueRequest(), useCache, key, name, itemId, item);
    if (!fetched) return fetched.error();
    value = std::move(*fetched);
  }
  types::ClassicKeyActionsInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.InputData = bytesOf(Plaintext);
  in.IsEncryptionOperation = true;
  auto enc = client->EncryptWithClassicKeyValue(in, *value);
  if (!enc) return Wrapf(enc.error(), "encryption failed: {}");
  out = encryptOutput{crypto_ex::Base64Encode(enc->Result)};
  return client::RunResult::Of(*out);
}

Result<void> encryptWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printResult(out));
  fctx.Printf("{}\n", out->Result);
  return {};
}

// ---- decrypt-with-classic-key ----

Result<void> decryptWithClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  return IgnoreCacheParams.ValidateIgnoreCacheParams(ignoreCacheBoolean);
}

Result<types::ClassicKeyActionsOutput> decryptWithClassicKey::decryptViaCache(sdk::Client* client,
                                                                              const types::Bytes& ciphertext) {
  MORVELIN_TRY(item, describeClassicKeyFromCache(*this, client, 0, DisplayId, ""));
  MORVELIN_TRY(hit, getClassicKeyValueFromCache(item.ItemName, client, this));
  if (!hit.first) return Fail("classic key value missing from cache");
  types::ClassicKeyActionsInput in;
  in.DisplayId = item.DisplayId;
  in.InputData = ciphertext;
  in.IsEncryptionOperation = true;
  auto dec = client->DecryptWithClassicKeyValue(in, *hit.first);
  if (!dec) return Fail(Wrapf(dec.error(), "decryption failed: {}"));
  return dec;
}

client::RunResult decryptWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto ct = urlx::Base64StdDecode(Ciphertext);
  if (!ct) return Wrapf(ct.error(), "failed to decode the ciphertext: {}");
  const types::Bytes ciphertext = bytesOf(*ct);
  std::optional<types::Bytes> plain;
  if (classicKeyCacheUsed(ignoreCacheBoolean)) {
    auto cached = decryptViaCache(client, ciphertext);
    // Standard error: in a relayed run standard output is the reply.
    if (cached) plain = std::move(cached->Result);
    else std::cerr << "decryptViaCache failed: " << cached.error().Message() << "\n";
  }
  if (!plain) {
    types::GetClassicKeyValueInput req;
    req.DisplayId = DisplayId;
    req.Version = Version;
    req.IgnoreCache = true;
    req.IsEncryptionOperation = true;
    auto value = client->GetClassicKeyValue(req);
    if (!value) return value.error();
    types::ClassicKeyActionsInput in;
    in.DisplayId = DisplayId;
    in.Version = Version;
    in.InputData = ciphertext;
    in.IsEncryptionOperation = true;
    auto dec = client->DecryptWithClassicKeyValue(in, *value);
    if (!dec) return Wrapf(dec.error(), "decryption failed: {}");
    plain = std::move(dec->Result);
  }
  out = decryptWithClassicKeyOutput{std::string(plain->begin(), plain->end())};
  return client::RunResult::Of(*out);
}

Result<void> decryptWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printResult(out));
  fctx.Printf("{}\n", out->Result);
  return {};
}

void RegisterClassicKeyEncryptionCommands(client::Registry& r) {
  r.Register("encrypt-with-classic-key", [] { return std::make_unique<encryptWithClassicKey>(); });
  r.Register("decrypt-with-classic-key", [] { return std::make_unique<decryptWithClassicKey>(); });
}

}  // namespace morvelin::commands
