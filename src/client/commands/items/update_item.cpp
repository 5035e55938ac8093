/*
 * Reads an existing item, merges the given flags into its current settings and sends one update
 * with the result. PreRun checks and normalises the flag texts before the platform is contacted.
 * Run then describes the item, builds the request from the answer and stores the result in out,
 * which Output turns into the success line. PreRun has to come first, because it fills
 * CertFileData from a file and gcpSmRegionsList from the region text, and Run uses both as they
 * stand.
 */
#include "client/commands/items/update_item.h"

#include <algorithm>
#include <array>

#include "cli/context.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/util.h"
#include "client/cache/item_metadata.h"
#include "client/optional_values.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/utils/utils.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// The match is exact and case-sensitive, so "pem" passes while "PEM" is refused.
bool isCertificateFormat(const std::string& f) {
  static constexpr std::array<std::string_view, 6> kFormats{"cer", "crt", "pem", "pfx", "p12", "der"};
  return std::find(kFormats.begin(), kFormats.end(), f) != kFormats.end();
}

}  // namespace

// Custom fields are defined per object type, so key types share one word and both tokenizer types
// share another. AES256GCM gives ENCRYPTION_KEY, while DYNAMIC_SECRET matches neither group and
// comes back unchanged.
std::string customFieldTypeWord(const std::string& itemType) {
  static constexpr std::array<std::string_view, 11> kKeys{"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV",
                                                          "AES128CBC", "AES256CBC", "RSA1024",   "RSA2048",
                                                          "RSA3072",   "RSA4096",   "CLASSIC_KEY"};
  if (std::find(kKeys.begin(), kKeys.end(), itemType) != kKeys.end()) return "ENCRYPTION_KEY";
  if (itemType == "VAULTLESS_TOK" || itemType == "VAULT_TOK") return "TOKENIZER";
  return itemType;
}

Result<void> updateItem::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  tvx.tvxGwUrl.ApplyGatewayURL();
  if (!CertFilePath.empty()) {
    // A file is read on the client side, so this path is refused before the disk is touched when
    // curl is set.
    if (curl) return Fail("Files are not availiable in curl context");
    auto data = fsutil::ReadNamedFile(CertFilePath, utils::kKeyFileMaxSize);
    if (!data) return Fail(Wrapf(data.error(), "failed to read certificate file: {}"));
    // The file replaces whatever was passed inline as CertFileData, so the path wins when both are
    // given.
    CertFileData = urlx::Base64StdEncode(*data);
  }
  if (!CertFileData.empty()) {
    // The decoded bytes are dropped; decoding serves only as a format check, and the base64 text
    // itself is what gets sent.
    if (auto d = urlx::Base64StdDecode(CertFileData); !d)
      return Fail(Wrapf(d.error(), "certificate data must be base64 encoded: {}"));
  }
  if (!CertificateFormatRequest.empty() && !isCertificateFormat(CertificateFormatRequest))
    return Fail("invalid certificate format: {}", CertificateFormatRequest);
  // A flag given with an empty value can leave the optional unset. Storing an empty string here
  // keeps "clear the regions" distinct from "flag not given", which Run relies on.
  if (!GcpSmRegions && fctx.IsSet({"--gcp-sm-regions", "gcp-sm-regions"})) GcpSmRegions = std::string();
  MORVELIN_TRY_VOID(notifyOnChangeEvent.ValidateNotifyOnChangeEventBool());
  MORVELIN_TRY_VOID(tvx.validateHostProvider());
  MORVELIN_TRY_VOID(maxVersions.ValidateMaxVersions());
  if (GcpSmRegions) {
    MORVELIN_TRY(regions, parseGcpSmRegions(*GcpSmRegions));
    gcpSmRegionsList = std::move(regions);
  }
  // These three results are discarded and Run parses the same texts again for their values.
  // Parsing here makes a bad value fail before DescribeItem is called.
  MORVELIN_TRY_VOID(client::ParseOptionalBoolFlag(lockOnRead.LockOnRead, "lock-on-read"));
  MORVELIN_TRY_VOID(client::ParseOptionalBoolFlag(rotateOnUnlock.RotateOnUnlock, "rotate-on-unlock"));
  MORVELIN_TRY_VOID(client::ParseOptionalLockTTL(lockTTL.LockTTL));
  return {};
}

std::optional<types::StaticSecretDetailsInfo> updateItem::updateStaticSecretDetailsInfo(
    const types::Item& item) const {
  if (item.ItemType != "STATIC_SECRET") return std::nullopt;
  const bool changeEvent = !notifyOnChangeEvent.NotifyOnChangeEvent_.empty();
  const auto max = maxVersions.GetMaxVersionsVal();
  if (!changeEvent && !max) return std::nullopt;
  // Starts from a copy of the current details, since the request carries the whole record.
  // Building it from the two flags alone would send the other fields, such as Username, blank.
  types::StaticSecretDetailsInfo info = item.ItemGeneralInfo->StaticSecretInfo;
  if (changeEvent) info.NotifyOnChangeEvent = notifyOnChangeEvent.GetNotifyOnChangeEventPtr();
  if (max) info.MaxVersions = max;
  return info;
}

client::RunResult updateItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  // One value serves both the lookup and the update, so the two requests use the same
  // accessibility.
  const auto accessibility = itemAccessibility.GetItemAccessibility();

  types::DescribeItemInput din;
  din.Name = ItemName;
  din.ItemAccessibility = accessibility;
  din.WithCustomFieldsDetails = true;
  auto described = client->DescribeItem(din);
  if (!described) return Wrapf(described.error(), "failed to obtain the item: {}");
  const types::Item item = described->Item.value_or(types::Item{});

  auto fields = ValidateAndCollectItemCustomFieldsInput(client, customFieldTypeWord(std::string(item.ItemType)),
                                                        itemCustomFields.ItemCustomFields,
                                                        item.ItemCustomFieldsDetails);
  if (!fields) return fields.error();

  const std::string newName = NewName.empty() ? ItemName : NewName;
  std::string description = newDescription.GetDescription();
  // The default text marks a description that was not given, and the current one is sent back in
  // its place. An explicit empty description differs from the marker and goes through as empty.
  if (description == client::kDefaultMetadata) description = item.ItemMetadata;

  auto trellant = tvx.buildTvxParams(client, item);
  if (!trellant) return trellant.error();

  // Stays nullopt when the flag is absent, so the request can tell "not given" from an explicit
  // false.
  std::optional<bool> protectedItem;
  if (const auto& p = objectProtected.GetObjectProtected(); !p.empty()) {
    auto b = strconv::ParseBool(p);
    if (!b) return Wrapf(b.error(), "failed to update the requested item: {}");
    protectedItem = *b;
  }

  auto events = parseExpirationEvents(ExpirationEventsInDays);
  if (!events) return Wrapf(events.error(), "failed to parse key certificate expiration event: {}");

  auto staticInfo = updateStaticSecretDetailsInfo(item);

  std::optional<std::string> regions;
  if (GcpSmRegions) {
    std::string joined;
    // Rebuilds the text from the parsed list: " us-east1 ,, us-west1 " arrives as two names and
    // leaves as "us-east1,us-west1". An empty list yields an engaged empty string, not nullopt.
    for (size_t i = 0; i < gcpSmRegionsList.size(); ++i) joined += (i ? "," : "") + gcpSmRegionsList[i];
    regions = joined;
  }

  if (!UseTagsAsFilterStr.empty()) {
    auto b = strconv::ParseBool(UseTagsAsFilterStr);
    if (!b) return Error("use-tags-as-filter: must be true or false");
    useTagsAsFilter = *b;
  }

  auto lor = client::ParseOptionalBoolFlag(lockOnRead.LockOnRead, "lock-on-read");
  if (!lor) return lor.error();
  auto rou = client::ParseOptionalBoolFlag(rotateOnUnlock.RotateOnUnlock, "rotate-on-unlock");
  if (!rou) return rou.error();
  auto ttl = client::ParseOptionalLockTTL(lockTTL.LockTTL);
  if (!ttl) return ttl.error();

  std::vector<std::string> qjnTags;
  if (!utils::TrimSpace(QJNTags).empty()) qjnTags = parseCommaSeparatedList(QJNTags);

  auto rules = agenticRules.ParseAgenticRules();
  if (!rules) return rules.error();

  types::UpdateItemInput in;
  in.Name = ItemName;
  in.NewName = newName;
  in.Metadata = description;
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.ItemProtected = protectedItem;
  in.ItemAccessibility = accessibility;
  in.ItemCustomFieldsDetails = std::move(*fields);
  types::SetItemRequestBodyParams body;
  body.TrellantInfo = std::move(*trellant);
  body.Certificates = CertFileData;
  body.CertificateFormat = types::CertificateFormat(CertificateFormatRequest);
  body.StaticSecretInfo = std::move(staticInfo);
  body.KeyCertificateExpirationEvent = std::move(*events);
  body.SetKeyCertificateEvents = true;
  body.GcpSmRegions = std::move(regions);
  body.QJNTags = std::move(qjnTags);
  body.UseTagsAsFilter = useTagsAsFilter;
  body.AgenticRules = std::move(*rules);
  body.LockOnRead = *lor;
  body.RotateOnUnlock = *rou;
  body.LockTTL = *ttl;
  in.Body = std::move(body);

  auto updated = client->UpdateItem(in);
  if (!updated) return Wrapf(updated.error(), "failed to update  the requested item: {}");
  // Runs only after a successful update. Both names are dropped because a rename affects the old
  // entry as well as the new one; without a rename the same name is simply listed twice.
  client::cache::InvalidateItemMetadata({ItemName, newName});

  out = updateItemOutput{true};
  return Any::Of(*out);
}

Result<void> updateItem::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (out->Updated) fctx.String("The item was successfully updated\n");
  return {};
}

void RegisterUpdateItem(client::Registry& r) {
  // The factory builds a new command on each call, so out and the parsed values start empty.
  r.Register("update-item", [] { return std::make_unique<updateItem>(); });
}

}  // namespace morvelin::commands
