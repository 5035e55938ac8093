// list_items: one ListItems request, the reply cut down to the output
// fields asked for. The output fields are one table (requested name → the
// keys it writes and where each value comes from), walked by one routine.
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "api_client/models.h"
#include "api_client/operations.h"
#include "client/commands/mcp/morvelin_client.h"
#include "client/commands/mcp/output_fields.h"
#include "client/commands/mcp/tool_common.h"
#include "client/commands/mcp/tools.h"
#include "core/json.h"
#include "infra/types/certificates.h"

namespace morvelin::commands::mcptools {
namespace {

using api_client::Item;
using Getter = std::function<std::optional<Any>(const Item&)>;

// A member of the general information: null when it or the whole
// general information is missing.
template <class T>
Getter General(std::optional<T> api_client::ItemGeneralInfo::*member) {
  return [member](const Item& it) -> std::optional<Any> {
    if (!it.ItemGeneralInfo) return Any();
    const auto& v = (*it.ItemGeneralInfo).*member;
    return v ? Any::Of(*v) : Any();
  };
}

// The earliest expiry of the certificates in the item's certificate text
// (RFC 3339); nothing without a certificate.
std::optional<Any> ExpirationDate(const Item& it) {
  if (!it.Certificates || it.Certificates->empty()) return std::nullopt;
  auto chain = types::ParseCertificateChain(*it.Certificates);
  if (!chain || chain->empty()) return std::nullopt;
  Time earliest = chain->front().NotAfter;
  for (const auto& c : *chain)
    if (c.NotAfter.Before(earliest)) earliest = c.NotAfter;
  return Any::Of(earliest.FormatRFC3339Nano());
}

#define MV_ITEM_TEXT(F) [](const Item& it) -> std::optional<Any> { return TextOr(it.F); }
#define MV_ITEM_NUM(F) [](const Item& it) -> std::optional<Any> { return NumberOr(it.F); }
#define MV_ITEM_BOOL(F) [](const Item& it) -> std::optional<Any> { return BoolOr(it.F); }
#define MV_ITEM_DATE(F) [](const Item& it) -> std::optional<Any> { return DateOr(it.F); }
#define MV_ITEM_LIST(F) [](const Item& it) -> std::optional<Any> { return ListOr(it.F); }

const OutputTable<Item>& ItemOutputFields() {
  using G = api_client::ItemGeneralInfo;
  static const OutputTable<Item> table = {
      {"ItemId", {{"ItemId", MV_ITEM_NUM(ItemId)}}},
      {"ItemName", {{"ItemName", MV_ITEM_TEXT(ItemName)}}},
      {"NumberOfItems", {{"ItemName", MV_ITEM_TEXT(ItemName)}}},
      {"ItemType", {{"ItemType", MV_ITEM_TEXT(ItemType)}}},
      {"ItemSubType", {{"ItemSubType", MV_ITEM_TEXT(ItemSubType)}}},
      {"ItemSize", {{"ItemSize", MV_ITEM_NUM(ItemSize)}}},
      {"ItemTags", {{"ItemTags", MV_ITEM_LIST(ItemTags)}}},
      {"ItemMetadata", {{"ItemMetadata", MV_ITEM_TEXT(ItemMetadata)}}},
      {"ItemState", {{"ItemState", MV_ITEM_TEXT(ItemState)}}},
      {"ItemAccessibility", {{"ItemAccessibility", MV_ITEM_NUM(ItemAccessibility)}}},
      {"ItemVersions", {{"ItemVersions", MV_ITEM_LIST(ItemVersions)}}},
      {"ItemTargetsAssoc", {{"ItemTargetsAssoc", MV_ITEM_LIST(ItemTargetsAssoc)}}},
      {"DisplayId", {{"DisplayId", MV_ITEM_TEXT(DisplayId)}}},
      {"IsEnabled", {{"IsEnabled", MV_ITEM_BOOL(IsEnabled)}}},
      {"AccessDate", {{"AccessDate", MV_ITEM_DATE(AccessDate)}}},
      {"CreationDate", {{"CreationDate", MV_ITEM_DATE(CreationDate)}}},
      {"DeletionDate", {{"DeletionDate", MV_ITEM_DATE(DeletionDate)}}},
      {"ModificationDate", {{"ModificationDate", MV_ITEM_DATE(ModificationDate)}}},
      {"LastRotationDate", {{"LastRotationDate", MV_ITEM_DATE(LastRotationDate)}}},
      {"NextRotationDate", {{"NextRotationDate", MV_ITEM_DATE(NextRotationDate)}}},
      {"AutoRotate", {{"AutoRotate", MV_ITEM_BOOL(AutoRotate)}}},
      {"RotationInterval", {{"RotationInterval", MV_ITEM_NUM(RotationInterval)}}},
      {"LastVersion", {{"LastVersion", MV_ITEM_NUM(LastVersion)}}},
      {"PublicValue", {{"PublicValue", MV_ITEM_TEXT(PublicValue)}}},
      {"DeleteProtection", {{"DeleteProtection", MV_ITEM_BOOL(DeleteProtection)}}},
      {"ClientPermissions", {{"ClientPermissions", MV_ITEM_LIST(ClientPermissions)}}},
      {"LinkedDetails", {{"LinkedDetails", [](const Item& it) -> std::optional<Any> { return RecordOr(it.LinkedDetails); }}}},
      {"BastionDetails", {{"BastionDetails", [](const Item& it) -> std::optional<Any> { return RecordOr(it.BastionDetails); }}}},
      {"TargetVersions", {{"TargetVersions", MV_ITEM_LIST(TargetVersions)}}},
      {"GatewayDetails",
       {{"GatewayDetails", MV_ITEM_LIST(GatewayDetails)}, {"ClusterGwUrl", General(&G::ClusterGwUrl)}}},
      {"ClassicKeyDetails",
       {{"ClassicKeyDetails", General(&G::ClassicKeyDetails)},
        {"ClusterGwUrl", General(&G::ClusterGwUrl)},
        {"DisplayMetadata", General(&G::DisplayMetadata)}}},
      {"CertificatesDetails",
       {{"Certificates", MV_ITEM_TEXT(Certificates)},
        {"CertificateChainInfo", General(&G::CertificateChainInfo)},
        {"CertificateFormat", General(&G::CertificateFormat)},
        {"CertificatesTemplateInfo", General(&G::CertificatesTemplateInfo)}}},
      {"CertIssuerSignerKeyName", {{"CertIssuerSignerKeyName", MV_ITEM_TEXT(CertIssuerSignerKeyName)}}},
      {"CertificateIssueDetails",
       {{"CertificateIssueDetails", [](const Item& it) -> std::optional<Any> { return RecordOrNull(it.CertificateIssueDetails); }}}},
      {"CustomerFragmentDetails",
       {{"CustomerFragmentId", MV_ITEM_TEXT(CustomerFragmentId)},
        {"WithCustomerFragment", MV_ITEM_BOOL(WithCustomerFragment)}}},
      {"ProtectionKeyDetails",
       {{"ProtectionKeyName", MV_ITEM_TEXT(ProtectionKeyName)},
        {"ProtectionKeyType", MV_ITEM_TEXT(ProtectionKeyType)}}},
      {"AccessRequestDetails",
       {{"AccessRequestStatus", MV_ITEM_TEXT(AccessRequestStatus)},
        {"IsAccessRequestEnabled", MV_ITEM_BOOL(IsAccessRequestEnabled)}}},
      {"StaticSecretDetails", {{"StaticSecretDetails", General(&G::StaticSecretInfo)}}},
      {"RotatedSecretDetails", {{"RotatedSecretDetails", General(&G::RotatedSecretDetails)}}},
      {"DynamicSecretDetails", {{"DynamicSecretDetails", General(&G::DynamicSecretProducerDetails)}}},
      {"TokenizerDetails", {{"TokenizerDetails", General(&G::TokenizerInfo)}}},
      {"OidcClientInfo", {{"OidcClientInfo", General(&G::OidcClientInfo)}}},
      {"PasswordPolicy", {{"PasswordPolicy", General(&G::PasswordPolicy)}}},
      {"TrellantDetails", {{"TrellantDetails", General(&G::TrellantDetails)}}},
      {"ExpirationDate", {{"ExpirationDate", ExpirationDate}}},
  };
  return table;
}

#undef MV_ITEM_TEXT
#undef MV_ITEM_NUM
#undef MV_ITEM_BOOL
#undef MV_ITEM_DATE
#undef MV_ITEM_LIST

// The names for which the platform's minimal view of the items suffices.
constexpr std::string_view kMinimalView[] = {
    "ItemId",       "ItemName",     "ItemType",         "ItemSubType",  "DisplayId",        "IsEnabled",
    "ItemState",    "AccessDate",   "LastVersion",      "CreationDate", "DeletionDate",     "ModificationDate",
    "ClientPermissions", "ItemAccessibility", "NumberOfItems", "WithCustomerFragment"};

bool MinimalView(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) {
    return std::find(std::begin(kMinimalView), std::end(kMinimalView), f) != std::end(kMinimalView);
  });
}

}  // namespace

AnyMap FilterItemByOutputFields(const Item& item, const std::vector<std::string>& fields) {
  return FilterByOutputFields(ItemOutputFields(), item, fields);
}

Result<std::string> FilterItems(const std::vector<Item>& items, const std::vector<std::string>& fields,
                                bool withCount) {
  return FilterRecords(ItemOutputFields(), items, fields, withCount, "NumberOfItems", "items");
}

Result<mcp::CallToolResult> ListItemsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  if (auto answered = callAdminTool(ctx, "list_items", call)) return std::move(*answered);
  const Any& a = call.arguments;
  api_client::ListItems body;
  body.Path = String(a, "path");
  body.Type = StringList(a, "type");
  body.ModifiedAfter = WholeNumber(a, "modified-after", 0);
  body.Accessibility = String(a, "accessibility");
  body.AdvancedFilter = String(a, "advanced-filter");
  body.TvxOnly = TruthValue(a, "tvx-only", false);
  body.SubTypes = StringList(a, "sub_types");
  body.Tag = String(a, "tag");
  body.Filter = String(a, "filter");
  const std::vector<std::string> fields = StringList(a, "output_fields");
  auto token = CallerToken(ctx);
  if (!token) return UnauthorizedResult();
  body.Token = *token;
  body.MinimalView = MinimalView(fields);

  auto shared = SharedMorvelinClient();
  if (shared == nullptr || shared->MorvelinApi == nullptr) return Fail("Error on get secrets list: no platform client");
  api_client::V2ApiService* api = shared->MorvelinApi;
  auto out = api->ListItemsExecute({.ctx = api_client::Context(ctx.cancel), .service = api, .body = &body});
  if (out.err) return Fail("Error on get secrets list: {}", out.err->Message());
  if (!out.value.Items) return mcp::TextResult("No items found");
  if (fields.empty()) {
    auto text = ListJson(*out.value.Items);
    if (!text) return Fail(Wrapf(text.error(), "Error on marshal secrets list: {}"));
    return mcp::TextResult(*text);
  }
  const bool withCount = std::find(fields.begin(), fields.end(), "NumberOfItems") != fields.end();
  auto text = FilterItems(*out.value.Items, fields, withCount);
  if (!text) return Fail(Wrapf(text.error(), "Error on filter items: {}"));
  return mcp::TextResult(*text);
}

}  // namespace morvelin::commands::mcptools
