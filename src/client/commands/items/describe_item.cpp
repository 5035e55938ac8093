#include "client/commands/items/describe_item.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "client/cache/cache.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/proactive_roads.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::commands {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The first PEM block found in the bytes: its DER content; nullopt when none.
std::optional<std::string> firstPemBlock(const std::string& bytes) {
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), &BIO_free);
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return out;
}

bool isDerCertificate(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  if (cert == nullptr) return false;
  X509_free(cert);
  return true;
}

std::string pemEncode(const std::string& type, const std::string& der) {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio) return "";
  if (PEM_write_bio(bio.get(), type.c_str(), "", reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<long>(der.size())) <= 0)
    return "";
  char* ptr = nullptr;
  long n = BIO_get_mem_data(bio.get(), &ptr);
  return std::string(ptr, static_cast<size_t>(n));
}

std::vector<std::string> splitNames(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(',', start);
    out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::string dropLeadingSlash(std::string s) {
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

}  // namespace

std::string toDerFormat(const std::string& text) {
  auto decoded = urlx::Base64StdDecode(text);
  if (!decoded || isDerCertificate(*decoded)) return text;
  auto block = firstPemBlock(*decoded);
  if (!block) return text;
  return urlx::Base64StdEncode(*block);
}

std::string toPemFormat(const std::string& text) {
  auto decoded = urlx::Base64StdDecode(text);
  if (!decoded || firstPemBlock(*decoded)) return text;
  return pemEncode("CERTIFICATE", *decoded);
}

void formatCertificate(types::Item& item, bool der) {
  if (item.Certificates.empty()) return;
  if (der) {
    item.Certificates = toDerFormat(item.Certificates);
    return;
  }
  std::string pem = toPemFormat(item.Certificates);
  if (!pem.empty()) item.Certificates = pem;
}

void updateItemDisplay(types::Item& item) {
  item.ObjStatInfo.AccessDateToAccessDateDisplay();
  if (item.ItemType == "ESM") item.ItemType = types::ItemType("QJN");
}

bool checkMatch(std::string cachedName, const std::string& itemType, const std::string& wantedName,
                types::Item& item) {
  // Whole names only: a cached "a/bc" is another item than a wanted "a/b".
  if (dropLeadingSlash(std::move(cachedName)) != dropLeadingSlash(wantedName)) return false;
  item.ItemType = types::ItemType(itemType);
  item.ItemName = wantedName;
  return true;
}

void applyOfflineDescribeMetadata(types::Item& item, const std::string& name, const std::string& objType,
                                  const std::string& itemId, const std::string& displayId, const std::string&,
                                  const std::string& keyType, const std::vector<std::string>& tags) {
  item.ItemName = name;
  item.ItemType = types::ItemType(objType);
  if (!displayId.empty()) item.DisplayId = displayId;
  if (!keyType.empty()) item.ItemGeneralInfo.ClassicKeyInfo.KeyType = keyType;
  if (auto id = strconv::ParseInt(itemId, 10, 64)) item.ItemID = *id;
  if (!tags.empty()) item.Tags = tags;
}

Result<types::Item> describeFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                      const std::string& displayId, const std::string& itemName) {
  types::Item item;
  if (!client::cache::Enabled()) return Fail("Not found in cache");

  // The gateway's cache also finds items by id; its entry names the item.
  std::string name = itemName;
  std::pair<cache::RedisCacheItemMetadata, bool> indexed{{}, false};
  if (itemId != 0) {
    indexed = gatewayCacheKeyDetailsByIndex("itemId", std::to_string(itemId));
  } else if (!displayId.empty()) {
    indexed = gatewayCacheKeyDetailsByIndex("displayId", displayId);
  }
  if (indexed.second) {
    const auto& md = indexed.first;
    item.DisplayId = md.DisplayId;
    item.ItemGeneralInfo.ClassicKeyInfo.KeyType = md.KeyType;
    if (auto id = strconv::ParseInt(md.ItemID, 10, 64)) item.ItemID = *id;
    name = md.ItemName;
  }
  if (name.empty()) return Fail("Not found in cache");

  if (gateway::requests::IsNewProActiveCacheEnabled()) {
    clientSubClaims who(client);
    auto md = gateway::requests::DescribeSecretFromCache(name, who);
    if (!md) return Fail(md.error());
    applyOfflineDescribeMetadata(item, name, md->ObjType, md->ItemID, md->DisplayId, md->ItemName, md->KeyType,
                                 md->Tags);
    return item;
  }

  auto callerKey = profile.GetSecretCacheKey(client);
  if (!callerKey) return Fail(callerKey.error());
  for (const auto& [key, _] : client::cache::Keys()) {
    if (key.find(*callerKey) == std::string::npos) continue;
    auto parts = client::cache::UnCalcGetSecretCacheKey(key);
    if (!parts) continue;
    for (const auto& cached : splitNames(parts->names)) {
      if (checkMatch(cached, parts->valueType, name, item)) return item;
    }
  }
  return Fail("Not found in cache");
}

Result<void> DescribeItem::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (ItemName.empty() && DisplayId.empty() && ItemId == 0)
    return Fail("item-name or display-id or item-id must be supplied");
  return {};
}

Result<types::DescribeItemOutput> DescribeItem::describe(sdk::Client* client, const types::DescribeItemInput& in) {
  auto fetch = [client, in]() { return client->DescribeItem(in); };
  auto caller = [this, client]() -> Result<std::pair<std::string, client::cache::ItemMetadataCaller>> {
    auto key = GetSecretCacheKey(client);
    if (!key) return Fail(key.error());
    auto claims = client->GetSubClaimsWithoutValidation();
    if (!claims) return Fail(claims.error());
    return std::pair{*key, client::cache::ItemMetadataCaller{claims->accessId, claims->subClaims}};
  };
  auto report = [client, in](const types::DescribeItemOutput& reply, const std::string& jwt) -> Result<void> {
    const std::string name = reply.Item ? reply.Item->ItemName : std::string();
    return sdk::ReportItemMetadataCacheHit(*client, sdk::kCacheHitReportDescribeItem, name, in.ItemVersion,
                                           in.ItemAccessibility, jwt);
  };
  return client::cache::DescribeItemMetadataWithCache(client::cache::kItemMetadataFamilyDescribe, fetch, caller,
                                                      gatewayJWTForCacheHitReport, report, in);
}

client::RunResult DescribeItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client::cache::Enabled() && !client::cache::HasDUZConnectivity()) {
    auto cached = describeFromCache(*this, client, ItemId, DisplayId, ItemName);
    if (!cached) return client::RunResult(Any::Of(types::Item{}), cached.error());
    return Any::Of(*cached);
  }
  if (client == nullptr) return Error("no platform client");

  types::DescribeItemInput in;
  in.Name = ItemName;
  in.ID = ItemId;
  in.DisplayId = DisplayId;
  in.AllVersions = ShowVersions;
  in.WithGatewayDetails = WithGatewayDetails;
  in.WithBastionDetails = WithBastionDetails;
  in.WithServicesDetails = WithServicesDetails;
  in.WithCustomFieldsDetails = WithItemCustomFieldsDetails;
  in.WithExtendedCertificateStatuses = true;
  in.WithQJNSyncDetails = true;
  in.ItemAccessibility = GetItemAccessibility();

  auto res = describe(client, in);
  if (!res) return Wrapf(res.error(), "failed to obtain item description: {}");
  types::Item item = res->Item.value_or(types::Item{});
  std::stable_sort(item.ItemVersions.begin(), item.ItemVersions.end(), [](const auto& a, const auto& b) {
    return (a ? a->Version : 0) < (b ? b->Version : 0);
  });
  updateItemDisplay(item);
  formatCertificate(item, DerCertificateFormat);
  return Any::Of(item);
}

void RegisterDescribeItem(client::Registry& r) {
  r.Register("describe-item", [] { return std::make_unique<DescribeItem>(); });
}

}  // namespace morvelin::commands
