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

}  // namespace
}  // namespace morvelin::commands::mcptools
