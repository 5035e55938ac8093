#include "client/commands/mcp/catalogue.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::commands::mcptools {
namespace {

// The tools as a client lists them: name -> the tool's JSON, decoded.
AnyMap Listed() {
  mcp::Server server("t", "1");
  AddTools(server, {});
  AnyMap out;
  for (const mcp::Tool& t : server.Tools()) {
    std::string text = R"({"name":)" + json::QuoteString(t.name) + R"(,"description":)" +
                       json::QuoteString(t.description) + R"(,"inputSchema":)" + t.inputSchema +
                       R"(,"annotations":)" + t.annotations + "}";
    auto v = json::ParseAny(text);
    EXPECT_TRUE(v.has_value()) << text;
    out[t.name] = v ? *v : Any();
  }
  return out;
}

const Any& At(const Any& v, const std::string& key) {
  static const Any none;
  const AnyMap* m = v.As<AnyMap>();
  if (m == nullptr || !m->contains(key)) return none;
  return m->at(key);
}

std::string Json(const Any& v) { return json::Marshal(v).value_or("?"); }

TEST(Catalogue, SeventeenToolsSortedWithoutTheUnregisteredOnes) {
  mcp::Server server("t", "1");
  AddTools(server, {});
  std::vector<std::string> names;
  for (const auto& t : server.Tools()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"create_secret", "delete_item", "describe_item", "get_analytics_data",
                                             "get_auth_method", "get_role", "get_tags", "list_auth_methods",
                                             "list_gateways", "list_groups", "list_items", "list_roles",
                                             "list_targets", "move_objects", "qjn_list", "target_get",
                                             "update_item"}));
  EXPECT_TRUE(ToolDefinitions().contains("auth"));
  EXPECT_TRUE(ToolDefinitions().contains("get_secret_value"));
}

TEST(Catalogue, EveryToolCarriesTheFourHints) {
  for (const auto& [name, tool] : Listed()) {
    std::string want = R"({"destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false)";
    want += name == "get_auth_method" ? R"(,"title":"Get Auth Method"})" : "}";
    EXPECT_EQ(Json(At(tool, "annotations")), want) << name;
  }
}

TEST(Catalogue, SchemasAsAClientSeesThem) {
  AnyMap tools = Listed();
  EXPECT_EQ(Json(At(At(tools["list_items"], "inputSchema"), "required")), R"(["output_fields"])");
  EXPECT_TRUE(At(At(tools["describe_item"], "inputSchema"), "required").IsNil());
  EXPECT_EQ(Json(At(At(tools["create_secret"], "inputSchema"), "required")), R"(["name","value"])");
  EXPECT_EQ(Json(At(At(At(tools["move_objects"], "inputSchema"), "properties"), "objects_type")),
            R"j({"default":"item","description":"The type of objects to move (e.g., 'item', 'auth_method', 'role')",)j"
            R"j("items":{"enum":["item","auth_method","role"],"type":"string"},"type":"string"})j");
  EXPECT_EQ(Json(At(At(At(tools["list_items"], "inputSchema"), "properties"), "sub_types")),
            R"j({"description":"Filter by item sub-types. For multiple, use a comma-separated string only for static )j"
            R"j(secrets. options: [generic, password]","items":{"enum":["generic","password"],"type":"string"},)j"
            R"j("type":"array"})j");
  EXPECT_EQ(Json(At(At(At(tools["describe_item"], "inputSchema"), "properties"), "accessibility")),
            R"j({"default":"regular","description":"list personal secrets options: [regular, personal]",)j"
            R"j("enum":["regular","personal"],"type":"string"})j");
  EXPECT_EQ(Json(At(At(At(tools["create_secret"], "inputSchema"), "properties"), "tags")),
            R"j({"description":"Optional tags to categorize and organize the secret (e.g., ['production', )j"
            R"j('database', 'critical'])","items":{"type":"string"},"type":"array"})j");
  EXPECT_EQ(Json(At(At(At(tools["delete_item"], "inputSchema"), "properties"), "delete_in_days")),
            R"j({"description":"Schedule the item for deletion after a specified number of days (provide the )j"
            R"j(number of days)","type":"number"})j");
  EXPECT_EQ(Json(At(At(tools["list_gateways"], "inputSchema"), "properties")), "{}");
  EXPECT_EQ(Json(At(tools["get_tags"], "description")), R"("Get tags for an item in Morvelin")");
}

// The long descriptions: a line break first, about the length the tool's
// definition gives, and after "Output fields include:" one line for each
// field, in this order, naming the field and what it holds.
TEST(Catalogue, LongDescriptionsGiveEachOutputFieldWithItsMeaning) {
  struct Case {
    const char* tool;
    size_t length;
    std::vector<std::string> fields;
  } cases[] = {
      {"describe_item", 2365,
       {"AccessDate", "AccessRequestStatus", "AutoRotate", "BastionDetails", "CertIssuerSignerKeyName",
        "CertificateIssueDetails", "Certificates", "ClientPermissions", "CreationDate", "CustomerFragmentId",
        "DeleteProtection", "DeletionDate", "DisplayId", "GatewayDetails", "IsEnabled", "ItemAccessibility", "ItemId",
        "ItemMetadata", "ItemName", "ItemSize", "ItemState", "ItemSubType", "ItemTags", "ItemTargetsAssoc",
        "ItemType", "ItemVersions", "LastRotationDate", "LastVersion", "LinkedDetails", "ModificationDate",
        "NextRotationDate", "ProtectionKeyName", "ProtectionKeyType", "PublicValue", "RotationInterval",
        "TargetVersions", "WithCustomerFragment"}},
      {"qjn_list", 757,
       {"Created", "Description", "Expiration", "LastRetrieved", "Location", "Name", "SecretId", "Status", "Tags",
        "Type", "Version"}},
      {"target_get", 475, {}},
      {"get_role", 1018,
       {"AccessDate", "ClientPermissions", "Comment", "CreationDate", "DeleteProtection", "ModificationDate",
        "RoleAuthMethodsAssoc", "Rules"}},
      {"get_auth_method", 1097,
       {"AccessDate", "AccessInfo", "AccountId", "AssociatedGwIds", "AuthMethodAccessId", "AuthMethodAdditionalData",
        "AuthMethodName", "AuthMethodRolesAssoc", "ClientPermissions", "CreationDate", "DeleteProtection",
        "Description", "IsApproved", "ModificationDate"}},
      {"get_analytics_data", 419, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string& d = ToolDefinitions().at(c.tool).description;
    EXPECT_EQ(d.front(), '\n');
    EXPECT_NEAR(static_cast<double>(d.size()), static_cast<double>(c.length), c.length * 0.05) << d;
    const size_t head = d.find("\nOutput fields include:\n");
    if (c.fields.empty()) {
      EXPECT_EQ(head, std::string::npos);
      continue;
    }
    ASSERT_NE(head, std::string::npos) << d;
    std::vector<std::string> named;
    size_t at = head + std::string_view("\nOutput fields include:\n").size();
    while (at < d.size()) {
      const size_t end = d.find('\n', at);
      const std::string line = d.substr(at, end - at);
      const size_t colon = line.find(": ");
      ASSERT_EQ(line.rfind("- ", 0), 0u) << line;
      ASSERT_NE(colon, std::string::npos) << line;
      EXPECT_GE(line.size() - colon - 2, 10u) << line;  // a meaning, not a bare name
      named.push_back(line.substr(2, colon - 2));
      at = end == std::string::npos ? d.size() : end + 1;
    }
    EXPECT_EQ(named, c.fields);
  }
  EXPECT_NE(ToolDefinitions().at("get_auth_method").description.find(
                "always consider the sub-claims for role and auth method association"),
            std::string::npos);
  EXPECT_NE(ToolDefinitions().at("get_role").description.find("search-rule means permission to get logs"),
            std::string::npos);
}

}  // namespace
}  // namespace morvelin::commands::mcptools
