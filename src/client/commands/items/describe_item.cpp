#include "client/commands/items/describe_item.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "client/cache/cache.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/cached_items.h"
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
