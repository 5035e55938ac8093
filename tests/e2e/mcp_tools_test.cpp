// The platform tools of `morvelin mcp` against the fake gateway's V2
// records: per call the body sent (members, kinds, absent or false, the
// caller's token and never "uid-token" or "json") and the answer.
#include <functional>

#include "fake/gateway/v2_store.h"
#include "mcp_road.h"

namespace morvelin::e2e {
namespace {

// Seeds a fake gateway's store with a few items, an auth method, a role, a target and a group,
// then drives the tools through an MCP session and checks both ends of a call. One end is the
// text, error flag and protocol code that CallText returns; the other is the JSON body the gateway
// recorded, read back through LastSent and MemberJson. The tests share the store and the request
// log behind gw_, so calls within a test see what earlier ones changed, and counts are taken
// before a call and compared after it. A session is initialized before its first tool call.
class McpTools : public McpRoad {
 protected:
  // The base SetUp has to run first, because gw_ is used right after it. The three items under
  // "/app" carry several expectations: listings of that path count 3, and the last move in the
  // tool table answers "moved":3. An item added under "/app" changes those numbers.
  void SetUp() override {
    McpRoad::SetUp();
    auto& v2 = gw_->V2();
    v2.AddItem(R"({"item_name":"/app/a","item_type":"STATIC_SECRET","item_tags":["x"],"item_id":1})");
    v2.AddItem(R"({"item_name":"/app/b","item_type":"STATIC_SECRET","item_id":2})");
    v2.AddItem(R"({"item_name":"/app/c","item_type":"DYNAMIC_SECRET","item_id":42})");
    // The protected item is the one the two refusal cases try to delete. The gateway answers 403
    // with and without force, and the tool's wording differs between the two.
    v2.AddItem(R"({"item_name":"/locked","item_type":"STATIC_SECRET","delete_protection":true,"item_id":7})");
    // The two items to be deleted sit outside "/app", so deleting them leaves the count of 3 there
    // untouched. Their ids 11 and 12 come back in the "details" of the delete answers.
    v2.AddItem(R"({"item_name":"/del/one","item_type":"STATIC_SECRET","item_id":11})");
    v2.AddItem(R"({"item_name":"/del/two","item_type":"STATIC_SECRET","item_id":12})");
    // Two secrets sit at different places inside access_info: client_secret "shh" and hash_pass
    // "hp". Both have to come out as "***" in get_auth_method and list_auth_methods, while
    // client_id and email beside them stay readable.
    v2.AddAuthMethod(
        R"({"auth_method_name":"oidc-am","auth_method_access_id":"p-oidc","access_info":)"
        R"({"oidc_access_rules":{"client_id":"cid","client_secret":"shh"},)"
        R"("email_pass_access_rules":{"email":"a@b.c","hash_pass":"hp"}},"access_date_display":"yesterday"})");
    v2.AddRole(R"({"role_name":"readers","comment":"read only","access_date":"2026-01-02T03:04:05Z"})");
    // The associated item and the display date feed the list_targets projections, where
    // access_date_display "today" comes out as AccessDate.
    v2.AddTarget(R"({"target_name":"db-target","target_type":"mysql","target_id":9,"access_date_display":"today",)"
                 R"("target_items_assoc":[{"item_name":"/app/c"}]})");
    v2.AddGroup(R"({"group_name":"ops","group_id":"g-1"})");
    // The secret is stored under "vault-1", the same text the qjn_list case passes as qjn-name.
    v2.AddQjnSecret("vault-1", R"({"name":"outside/one"})");
  }

  // The flag tells "no usable request" apart from a request whose body is an empty object; both
  // would otherwise look like an empty map.
  struct Sent {
    bool any = false;
    AnyMap body;
  };
  // Reads the newest recorded request for the operation, so a caller that needs the body of one
  // particular call must first know that this call sent something. No request, a body that does
  // not parse and a body that is not an object all leave any false. The map is copied into the
  // result because the parsed value ends with this function.
  Sent LastSent(const std::string& op) {
    auto reqs = gw_->V2Requests(op);
    Sent s;
    if (reqs.empty()) return s;
    auto v = json::ParseAny(reqs.back().body);
    if (v && v->As<AnyMap>()) s = {true, *v->As<AnyMap>()};
    return s;
  }
};

// The member's JSON text ("<absent>" when absent).
std::string MemberJson(const AnyMap& body, const std::string& key) {
  // Comparing JSON text keeps the kinds apart: the number 2 gives 2, the text "2" gives "2" with
  // its quotes, and an empty text gives two quotes rather than "<absent>".
  auto it = body.find(key);
  if (it == body.end()) return "<absent>";
  // A value that cannot be written as JSON becomes "?", which is not JSON itself and so cannot
  // equal an expected member.
  return json::Marshal(it->second).value_or("?");
}

// One row of the table. A failure shows up in one of two ways, and a row states which: isError for
// a tool result that reports an error, or a non-zero code for a JSON-RPC error. A missing item
// gives the first from describe_item, and a missing role gives the second from get_role.
struct ToolCase {
  const char* name;
  const char* tool;
  const char* args;
  // Besides naming the operation, an empty text here turns the row into a check that the call was
  // refused locally, with no POST reaching the gateway.
  const char* op;  // the V2 operation sent, "" for none
  // Lists just the members worth pinning for this row; an empty list still leaves the checks on
  // token, uid-token and json in force. "<absent>" matters because tools differ: create_secret
  // leaves out a type that was not given, while describe_item sends its unset members as "" or
  // false.
  std::vector<std::pair<const char*, const char*>> sent;  // member → JSON text, or "<absent>"
  std::string answer;                                     // the text answered
  bool isError = false;
  // The rows that use it expect -32603, the JSON-RPC code for an internal error, with isError left
  // false.
  int code = 0;  // a protocol error's code
};

// The rows run in order against one store, so a new row must not disturb the later ones. Deleting
// version 2 of "/app/a" keeps the item, which is why get_tags still answers ["x"] further down and
// the final move still finds three items under "/app".
TEST_F(McpTools, EachToolSendsItsRequestAndAnswersItsText) {
  // Several rows sit on either side of a rule. max_versions "3" is sent as max-versions, but the
  // number 5 is dropped. delete_in_days -1 is refused, 0 is accepted yet not sent, and 5 is sent.
  // delete_protection true counts as an update and goes out as the text "true", while false alone
  // counts as no update. Equal move paths are reported ahead of an empty source, and "/app" and
  // "/app/" count as different paths.
  const std::vector<ToolCase> cases = {
      {"create_secret without type and format", "create_secret", R"({"name":"/new","value":"v1"})", "CreateSecret",
       {{"name", R"("/new")"}, {"value", R"("v1")"}, {"type", "<absent>"}, {"format", "<absent>"},
        {"multiline_value", "<absent>"}, {"delete_protection", "<absent>"}},
       R"({"details":{"name":"/new"},"message":"Secret '/new' created successfully","name":"/new","success":true,"type":"generic"})"},
      {"create_secret with password, json, multiline and protection", "create_secret",
       R"({"name":"/pw","value":"{}","secret_type":"password","format":"json","multiline":true,"delete_protection":"true","tags":["t1"],"max_versions":"3"})",
       "CreateSecret",
       {{"type", R"("password")"}, {"format", R"("json")"}, {"multiline_value", "true"},
        {"delete_protection", R"("true")"}, {"tags", R"(["t1"])"}, {"max-versions", R"("3")"}},
       R"({"details":{"name":"/pw"},"message":"Secret '/pw' created successfully","name":"/pw","success":true,"type":"password"})"},
      {"create_secret with max_versions as a number", "create_secret",
       R"({"name":"/mv","value":"v","max_versions":5})", "CreateSecret", {{"max-versions", "<absent>"}},
       R"({"details":{"name":"/mv"},"message":"Secret '/mv' created successfully","name":"/mv","success":true,"type":"generic"})"},
      {"create_secret with yaml", "create_secret", R"({"name":"/y","value":"v","format":"yaml"})", "", {},
       "invalid format 'yaml'. Valid options: text, json, key-value", true},
      {"create_secret with an empty secret_type", "create_secret", R"({"name":"/e","value":"v","secret_type":""})",
       "", {}, "invalid secret_type ''. Valid options: generic, password", true},
      {"create_secret without value", "create_secret", R"({"name":"/e"})", "", {},
       "value parameter is required: required argument \"value\" not found", true},

      {"delete_item with negative days", "delete_item", R"({"name":"/app/a","delete_in_days":-1})", "", {},
       "delete_in_days parameter must be 0 or greater", true},
      {"delete_item with 0 days", "delete_item", R"({"name":"/del/one","delete_in_days":0})", "DeleteItem",
       {{"delete-in-days", "<absent>"}, {"delete-immediately", "<absent>"}, {"version", "<absent>"},
        {"force", "<absent>"}},
       R"({"action":"deleted","details":{"item_id":11,"item_name":"/del/one"},"message":"Item '/del/one' deleted successfully","name":"/del/one","success":true})"},
      {"delete_item immediately with 5 days", "delete_item",
       R"({"name":"/del/two","delete_immediately":true,"delete_in_days":5})", "DeleteItem",
       {{"delete-immediately", "true"}, {"delete-in-days", "5"}},
       R"({"action":"deleted_immediately","deletion_scheduled_days":5,"details":{"item_id":12,"item_name":"/del/two"},"message":"Item '/del/two' deleted immediately","name":"/del/two","success":true})"},
      {"delete_item version 2", "delete_item", R"({"name":"/app/a","version":"2"})", "DeleteItem",
       {{"version", "2"}},
       R"({"action":"version_deleted","details":{"item_id":1,"item_name":"/app/a","version_deleted":2},"message":"Version '2' of item '/app/a' deleted","name":"/app/a","success":true,"version":"2"})"},
      {"delete_item version latest", "delete_item", R"({"name":"/app/a","version":"latest"})", "", {},
       "invalid version 'latest': the version parameter must be a whole number of at least 1", true},
      {"delete_item version 2.5", "delete_item", R"({"name":"/app/a","version":2.5})", "", {},
       "invalid version '2.5': the version parameter must be a whole number of at least 1", true},
      {"delete_item refused, no force", "delete_item", R"({"name":"/locked"})", "DeleteItem", {},
       "error deleting item (use force=true to override delete protection): 403 Forbidden", false, -32603},
      {"delete_item refused, force", "delete_item", R"({"name":"/locked","force":true})", "DeleteItem", {},
       "error deleting item: 403 Forbidden", false, -32603},

      {"describe_item by id", "describe_item", R"({"item-id":42})", "DescribeItem",
       {{"name", R"("")"}, {"item-id", "42"}, {"show-versions", "false"}, {"accessibility", R"("")"},
        {"bastion-details", "false"}, {"der-certificate-format", "false"}, {"display-id", R"("")"},
        {"gateway-details", "false"}, {"services-details", "false"}},
       R"({"item_id":42,"item_name":"/app/c","item_type":"DYNAMIC_SECRET"})"},
      {"describe_item with nothing", "describe_item", "{}", "", {}, "either 'name' or 'item-id' must be provided",
       true},
      {"describe_item of a missing item", "describe_item", R"({"name":"/nope"})", "DescribeItem", {},
       "error describing item: 404 Not Found", true},

      {"get_role of a missing role", "get_role", R"({"name":"nope"})", "GetRole", {},
       "error getting role: 404 Not Found", false, -32603},
      {"get_role", "get_role", R"({"name":"readers"})", "GetRole", {{"name", R"("readers")"}},
       R"({"access_date":"2026-01-02T03:04:05Z","comment":"read only","role_name":"readers"})"},
      {"get_auth_method without a name", "get_auth_method", "{}", "", {}, "required argument \"name\" not found",
       true},
      {"get_auth_method masks its secrets", "get_auth_method", R"({"name":"oidc-am"})", "GetAuthMethod", {},
       R"({"access_date_display":"yesterday","access_info":{"email_pass_access_rules":{"email":"a@b.c","hash_pass":"***"},"oidc_access_rules":{"client_id":"cid","client_secret":"***"}},"auth_method_access_id":"p-oidc","auth_method_name":"oidc-am"})"},
      {"get_tags of an item without tags", "get_tags", R"({"name":"/app/b"})", "GetTags", {}, "null"},
      {"get_tags", "get_tags", R"({"name":"/app/a"})", "GetTags", {}, R"(["x"])"},
      {"get_analytics_data", "get_analytics_data", "{}", "GetAnalyticsData", {}, R"({})"},

      {"list_gateways without clusters", "list_gateways", "{}", "ListGateways", {}, "{}"},
      {"list_groups", "list_groups", "{}", "ListGroups", {{"filter", R"("")"}},
       R"([{"group_id":"g-1","group_name":"ops"}])"},
      {"list_groups with none matching", "list_groups", R"({"filter":"zzz"})", "ListGroups", {{"filter", R"("zzz")"}},
       "[]"},
      {"qjn_list without qjn-name", "qjn_list", "{}", "", {}, "required argument \"qjn-name\" not found", true},
      {"qjn_list", "qjn_list", R"({"qjn-name":"vault-1"})", "QjnList", {{"qjn-name", R"("vault-1")"}},
       R"([{"name":"outside/one"}])"},
      {"target_get always sends show-versions", "target_get", R"({"name":"db-target"})", "TargetGet",
       {{"show-versions", "false"}},
       R"({"access_date_display":"today","target_id":9,"target_items_assoc":[{"item_name":"/app/c"}],"target_name":"db-target","target_type":"mysql"})"},
      {"target_get with a name of another kind", "target_get", R"({"name":5})", "", {},
       "argument \"name\" is not a string", true},

      {"update_item with only delete_protection true", "update_item", R"({"name":"/app/a","delete_protection":true})",
       "UpdateItem", {{"delete_protection", R"("true")"}, {"new-name", "<absent>"}},
       R"({"details":{"updated":true},"message":"Item '/app/a' updated successfully","name":"/app/a","success":true,"updated_fields":["delete_protection"]})"},
      {"update_item with only delete_protection false", "update_item",
       R"({"name":"/app/a","delete_protection":false})", "", {}, "At least one update parameter must be provided",
       true},
      {"update_item with a value kept", "update_item", R"({"name":"/app/b","new_value":"v2","keep_prev_version":true})",
       "UpdateSecretVal", {{"value", R"("v2")"}, {"keep-prev-version", R"("true")"}},
       R"({"details":{"name":"/app/b"},"message":"Secret '/app/b' value updated successfully","name":"/app/b","previous_version_kept":true,"success":true,"updated_fields":["value"]})"},

      {"move_objects with equal paths", "move_objects", R"({"source_path":"/app","target_path":"/app"})", "", {},
       "source_path and target_path cannot be the same", true},
      {"move_objects with both paths empty", "move_objects", R"({"source_path":"","target_path":""})", "", {},
       "source_path and target_path cannot be the same", true},
      {"move_objects with an empty source", "move_objects", R"({"source_path":"","target_path":"/moved"})", "", {},
       R"(source_path "" names everything of its kind; nothing was done)", true},
      {"move_objects with a blank source", "move_objects", R"({"source_path":"  ","target_path":"/moved"})", "", {},
       R"(source_path "  " names everything of its kind; nothing was done)", true},
      {"move_objects with the root as source", "move_objects", R"({"source_path":" /./","target_path":"/moved"})", "",
       {}, R"(source_path " /./" names everything of its kind; nothing was done)", true},
      {"move_objects with a no-break space as source", "move_objects",
       R"({"source_path":"\u00a0","target_path":"/moved"})", "", {},
       R"(source_path "\u00a0" names everything of its kind; nothing was done)", true},
      {"move_objects with a blank target", "move_objects", R"({"source_path":"/app","target_path":"\u00a0 "})", "",
       {}, R"(target_path "\u00a0 " is empty or blank: it names no folder; nothing was done)", true},
      {"move_objects into the root", "move_objects", R"({"source_path":"/none","target_path":"/"})", "MoveObjects",
       {{"source", R"("/none")"}, {"target", R"("/")"}},
       R"({"action":"moved","details":{"moved":0},"message":"Object moved successfully from '/none' to '/'","source_path":"/none","success":true,"target_path":"/"})"},
      {"move_objects with a trailing slash and a numeric type", "move_objects",
       R"({"source_path":"/app","target_path":"/app/","objects_type":3})", "MoveObjects",
       {{"source", R"("/app")"}, {"target", R"("/app/")"}, {"objects-type", R"("item")"}},
       R"({"action":"moved","details":{"moved":3},"message":"Object moved successfully from '/app' to '/app/'","source_path":"/app","success":true,"target_path":"/app/"})"},
  };
  // One session serves the whole table, so a row also shows that the server still answers after
  // the refusals and errors before it.
  auto s = Serve();
  s.Initialize();
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The request log keeps growing, and several rows share an operation, so the count is taken
    // afresh for each row instead of expecting a fixed number.
    const size_t before = std::string(c.op).empty() ? 0 : gw_->V2Requests(c.op).size();
    // Counts POSTs to any path, so a refused call is caught even if it sent a different operation
    // from the one a reader would expect.
    const size_t all = gw_->Requests("POST").size();
    auto got = s.CallText(c.tool, c.args);
    EXPECT_EQ(got.text, c.answer);
    // Checked together with the code on successful rows too, so an answer with the right text but
    // the wrong kind of result still fails.
    EXPECT_EQ(got.isError, c.isError);
    EXPECT_EQ(got.code, c.code);
    // The text is wrapped in std::string because the field is a plain character pointer. Such a
    // row ends here: it has no body of its own, and going on would look at a request from an
    // earlier row.
    if (std::string(c.op).empty()) {
      EXPECT_EQ(gw_->Requests("POST").size(), all) << "something was sent";
      continue;
    }
    // Exactly one new request shows that the tool did not send twice, and that LastSent below
    // reads this row's body and not an older one. A failure stops the whole test, since the checks
    // after it would mean nothing.
    ASSERT_EQ(gw_->V2Requests(c.op).size(), before + 1);
    Sent sent = LastSent(c.op);
    ASSERT_TRUE(sent.any);
    // Two checks are needed because an absent token and an empty one give different texts, and
    // neither would identify the caller.
    EXPECT_NE(MemberJson(sent.body, "token"), "<absent>");
    EXPECT_NE(MemberJson(sent.body, "token"), R"("")");
    EXPECT_EQ(MemberJson(sent.body, "uid-token"), "<absent>");
    EXPECT_EQ(MemberJson(sent.body, "json"), "<absent>");
    // Only the listed members are compared, so a body may hold others without failing the row; the
    // member's name is printed on a mismatch.
    for (const auto& [k, v] : c.sent) EXPECT_EQ(MemberJson(sent.body, k), v) << k;
  }
}

// A move of everything under the root reaches neither the gateway nor the
// platform, and every item is still listed after it.
TEST_F(McpTools, AMoveOfTheWholeTreeSendsNothingAnywhere) {
  auto s = Serve();
  s.Initialize();
  // Taken after Initialize so that traffic from starting the session is not blamed on the calls
  // below. It covers every method, not just POST.
  const size_t gateway = gw_->Server().Requests().size();
  // Logins are added to the platform's request count so that a fresh login during a refused call
  // would also show up as a difference.
  const size_t platform = platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins());
  for (const char* source :
       {R"("")", R"(" ")", R"("/")", R"("\u3000/\u200b")", R"("/app/..")", R"("/x/../app/..")"}) {
    SCOPED_TRACE(source);
    auto got = s.CallText("move_objects", std::string(R"({"source_path":)") + source + R"(,"target_path":"/moved"})");
    EXPECT_TRUE(got.isError);
    // The message starts by quoting the source, which differs on each turn, so just the common
    // tail is searched for.
    EXPECT_NE(got.text.find(" names everything of its kind; nothing was done"), std::string::npos) << got.text;
  }
  // Both totals have to be compared before list_items below, which does send a request.
  EXPECT_EQ(gw_->Server().Requests().size(), gateway);
  EXPECT_EQ(platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins()), platform);
  // The listing looks at the store itself: a, b and c must still be under "/app".
  auto listed = s.CallText("list_items", R"({"path":"/app","output_fields":["NumberOfItems"]})");
  EXPECT_NE(listed.text.find(R"("NumberOfItems":3)"), std::string::npos) << listed.text;
}

// A name argument given empty or blank names nothing: the tool answers so
// before any request to the gateway or the platform, and the item is kept.
TEST_F(McpTools, ANameArgumentThatNamesNothingIsRefusedBeforeAnyRequest) {
  auto s = Serve();
  s.Initialize();
  const size_t gateway = gw_->Server().Requests().size();
  const size_t platform = platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins());
  // The characters go beyond ASCII blanks: no-break space, zero-width space, braille blank, byte
  // order mark and control characters such as escape. A check that trims spaces and tabs alone
  // would let most of these rows through. The last one mixes several kinds in one name.
  for (const char* name : {R"("")", R"(" ")", R"("\u00a0")", R"("\u200b\t")", R"("\u2800")", R"("\u001b")",
                           R"("\u009b")", R"(" \u00a0\u200b\u2800\u0001\ufeff")"}) {
    // The loop variable is a std::string, not a character pointer, so that == compares text and +
    // can build the trace line.
    for (const std::string tool : {"delete_item", "update_item", "get_tags", "target_get"}) {
      SCOPED_TRACE(tool + " " + name);
      std::string args = std::string(R"({"name":)") + name;
      // update_item also refuses a call that has nothing to update, with another message. Giving a
      // new value leaves the name as the one thing wrong with the call.
      if (tool == "update_item") args += R"(,"new_value":"v2")";
      auto got = s.CallText(tool, args + "}");
      EXPECT_TRUE(got.isError);
      EXPECT_EQ(got.text, "name is empty or blank: it names nothing; nothing was done");
    }
  }
  // One comparison after both loops covers all the combinations; a request sent by any of them
  // would raise a total.
  EXPECT_EQ(gw_->Server().Requests().size(), gateway);
  EXPECT_EQ(platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins()), platform);
  auto listed = s.CallText("list_items", R"({"path":"/app","output_fields":["NumberOfItems"]})");
  EXPECT_NE(listed.text.find(R"("NumberOfItems":3)"), std::string::npos) << listed.text;
  // A real name is still sent.
  auto deleted = s.CallText("delete_item", R"({"name":"/app/a"})");
  // The deletion comes after the listing, which would otherwise count 2 items instead of 3. It
  // also shows that the check on names does not refuse an ordinary one.
  EXPECT_FALSE(deleted.isError) << deleted.text;
  ASSERT_FALSE(gw_->V2Requests("DeleteItem").empty());
  // Reads the name from the body, so the name is known to arrive unchanged and not trimmed or
  // rewritten on the way.
  EXPECT_EQ(MemberJson(LastSent("DeleteItem").body, "name"), R"("/app/a")");
}

// A new name that shows nothing names nothing: update_item is refused before
// any request and the item keeps its name.
TEST_F(McpTools, ANewNameThatNamesNothingIsRefusedBeforeAnyRequest) {
  auto s = Serve();
  s.Initialize();
  const size_t gateway = gw_->Server().Requests().size();
  const size_t platform = platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins());
  // The item's own name is valid here, so the refusal can come from new_name alone, and the
  // message has to say new_name rather than name.
  for (const char* name : {R"(" ")", R"("\u00a0")", R"("\u200b")", R"("\u2800")", R"("\u001b")",
                           R"(" \u00a0\u200b\u2800\u0001")"}) {
    SCOPED_TRACE(name);
    auto got = s.CallText("update_item", std::string(R"({"name":"/app/a","new_name":)") + name + "}");
    EXPECT_TRUE(got.isError);
    EXPECT_EQ(got.text, "new_name is empty or blank: it names nothing; nothing was done");
  }
  // No request left the server, and that is also what shows the item was not renamed: the store is
  // not listed here.
  EXPECT_EQ(gw_->Server().Requests().size(), gateway);
  EXPECT_EQ(platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins()), platform);
}

// The order matters because the two steps are separate requests: once the rename is through, a
// value written to "/app/a" would miss the item. The answer keeps the old name in "name", gives
// the new one in "new_name", and lists both fields as updated.
TEST_F(McpTools, UpdateItemRenamesFirstThenWritesTheValueUnderTheNewName) {
  auto s = Serve();
  s.Initialize();
  auto got = s.CallText("update_item", R"({"name":"/app/a","new_name":"/app/z","new_value":"fresh"})");
  EXPECT_EQ(got.text,
            R"({"details":{"updated":true},"message":"Item '/app/a' updated and renamed to '/app/z' successfully",)"
            R"("name":"/app/a","new_name":"/app/z","success":true,"updated_fields":["name","value"]})");
  auto value = gw_->V2Requests("UpdateSecretVal");
  // Must hold before value[0] is read; more than one entry would mean the value was written twice.
  ASSERT_EQ(value.size(), 1u);
  // The request naming "/app/z" is the evidence for the order, since that name exists only once
  // the rename is done.
  EXPECT_NE(value[0].body.find(R"("name":"/app/z")"), std::string::npos) << value[0].body;
  // Reads the fake store directly, so the value is known to have been stored and not merely sent.
  EXPECT_EQ(gw_->V2().Value("/app/z"), "fresh");

  // A value failure after the metadata went through.
  gw_->SetV2Reply("UpdateSecretVal", fake::Reply::Json(500, R"({"error":"store down"})"));
  // The description makes this a two-step update as well: the metadata request succeeds and the
  // value request meets the 500 set above.
  auto failed = s.CallText("update_item", R"({"name":"/app/z","description":"d","new_value":"again"})");
  EXPECT_EQ(failed.code, -32603);
  // The text has to say that the first half was kept, because nothing rolls it back and a caller
  // who repeats the call needs to know that.
  EXPECT_EQ(failed.text,
            "item metadata updated but failed to update secret value: error updating secret value: 500 Internal "
            "Server Error");
}

// Covers how output_fields shapes both the request and the answer. NumberOfItems wraps the list in
// an object and brings ItemName along. An unknown name adds nothing, so three items become three
// empty objects. GatewayDetails and ClassicKeyDetails together produce four members, null where
// the item has no value. Without output_fields the gateway's own records come back.
TEST_F(McpTools, ListItemsOutputFields) {
  struct Case {
    const char* name;
    const char* args;
    // Depends on the fields asked for. NumberOfItems alone, WithCustomerFragment alone and no
    // fields at all give "true"; adding ItemTags to ItemName gives "false", and so does the
    // unknown name Foo.
    const char* minimal;  // "minimal-view" sent
    std::string answer;
  } cases[] = {
      {"only NumberOfItems", R"({"path":"/app","output_fields":["NumberOfItems"]})", "true",
       R"({"NumberOfItems":3,"items":[{"ItemName":"/app/a"},{"ItemName":"/app/b"},{"ItemName":"/app/c"}]})"},
      {"ItemName and ItemTags", R"({"path":"/app","output_fields":["ItemName","ItemTags"]})", "false",
       R"([{"ItemName":"/app/a","ItemTags":["x"]},{"ItemName":"/app/b","ItemTags":null},{"ItemName":"/app/c","ItemTags":null}])"},
      {"an unknown name", R"({"path":"/app","output_fields":["Foo"]})", "false", "[{},{},{}]"},
      {"WithCustomerFragment alone", R"({"path":"/app","output_fields":["WithCustomerFragment"]})", "true",
       "[{},{},{}]"},
      {"GatewayDetails and ClassicKeyDetails", R"({"path":"/app/a","output_fields":["GatewayDetails","ClassicKeyDetails"]})",
       "false", R"([{"ClassicKeyDetails":null,"ClusterGwUrl":null,"DisplayMetadata":null,"GatewayDetails":null}])"},
      {"nothing under the path", R"({"path":"/none","output_fields":["NumberOfItems"]})", "true",
       R"({"NumberOfItems":0,"items":[]})"},
      {"no output fields", R"({"path":"/app/c"})", "true",
       R"([{"item_id":42,"item_name":"/app/c","item_type":"DYNAMIC_SECRET"}])"},
  };
  auto s = Serve();
  s.Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = s.CallText("list_items", c.args);
    EXPECT_EQ(got.text, c.answer);
    EXPECT_FALSE(got.isError);
    // Safe to read as this row's body because the expected answer just above comes from a listing
    // with these arguments.
    auto sent = LastSent("ListItems");
    EXPECT_EQ(MemberJson(sent.body, "minimal-view"), c.minimal);
    // These members have to be in the body even when the caller gave none of them, unlike
    // create_secret, which leaves unset members out. The rows here pass at most a path.
    for (const char* member : {"path", "type", "modified-after", "accessibility", "advanced-filter", "tvx-only",
                               "sub_types", "tag", "filter", "token"})
      EXPECT_NE(MemberJson(sent.body, member), "<absent>") << member;
  }
  // Arguments of the wrong kind: a comma-separated text for "type" is an
  // empty list, "yes" is false, a text of digits is a number.
  (void)s.CallText("list_items", R"({"type":"static-secret,dynamic-secret","tvx-only":"yes","modified-after":"1700000000"})");
  // The answer to the call above is ignored on purpose: what matters is how the wrong kinds were
  // turned into members of the request.
  auto sent = LastSent("ListItems");
  EXPECT_EQ(MemberJson(sent.body, "type"), "[]");
  EXPECT_EQ(MemberJson(sent.body, "tvx-only"), "false");
  EXPECT_EQ(MemberJson(sent.body, "modified-after"), "1700000000");

  // This reply has folders but no items member, and the tool answers with a sentence instead of an
  // empty array. It is set after the table so that the rows above still get their answers from the
  // store.
  gw_->SetV2Reply("ListItems", fake::Reply::Json(200, R"({"folders":["/x"]})"));
  EXPECT_EQ(s.CallText("list_items", R"({"output_fields":["ItemName"]})").text, "No items found");
}

// The three listings share the output_fields idea but differ in shape. list_roles wraps its answer
// in "roles" even without fields, while the other two answer a bare array until a NumberOf field
// is asked for. The name field is added along with the count. For targets, TargetItemsAassociation
// yields the associated items and TargetItemsAssoc yields no member, so the spelling in this row
// is deliberate. A filter of 7, not being text, filters nothing.
TEST_F(McpTools, ListingsOfAuthMethodsRolesAndTargets) {
  struct Case {
    const char* tool;
    const char* args;
    std::string answer;
  } cases[] = {
      {"list_auth_methods", R"({"output_fields":["NumberOfAuthMethods","AccessDate"]})",
       R"({"NumberOfAuthMethods":1,"authMethods":[{"AccessDate":"yesterday","AuthMethodName":"oidc-am"}]})"},
      {"list_auth_methods", "{}",
       R"([{"access_date_display":"yesterday","access_info":{"email_pass_access_rules":{"email":"a@b.c","hash_pass":"***"},"oidc_access_rules":{"client_id":"cid","client_secret":"***"}},"auth_method_access_id":"p-oidc","auth_method_name":"oidc-am"}])"},
      {"list_roles", "{}", R"({"roles":[{"access_date":"2026-01-02T03:04:05Z","comment":"read only","role_name":"readers"}]})"},
      {"list_roles", R"({"output_fields":["NumberOfRoles","AccessDate","Rules"]})",
       R"({"NumberOfRoles":1,"roles":[{"AccessDate":"2026-01-02T03:04:05Z","RoleName":"readers","Rules":{}}]})"},
      {"list_targets", R"({"output_fields":["NumberOfTargets"]})",
       R"({"NumberOfTargets":1,"targets":[{"TargetName":"db-target"}]})"},
      {"list_targets", R"({"output_fields":["AccessDate","TargetItemsAassociation","TargetItemsAssoc"]})",
       R"([{"AccessDate":"today","TargetItemsAassociation":[{"item_name":"/app/c"}]}])"},
      {"list_targets", R"({"filter":7})", R"([{"access_date_display":"today","target_id":9,"target_items_assoc":[{"item_name":"/app/c"}],"target_name":"db-target","target_type":"mysql"}])"},
  };
  auto s = Serve();
  s.Initialize();
  for (const Case& c : cases) {
    // The rows have no name of their own, and tools repeat, so the tool and its arguments together
    // identify a failing row.
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    auto got = s.CallText(c.tool, c.args);
    EXPECT_EQ(got.text, c.answer);
    EXPECT_FALSE(got.isError);
    EXPECT_EQ(got.code, 0);
  }
  // Failures: list_targets answers an error result, the others a protocol error.
  for (const char* op : {"ListAuthMethods", "ListRoles", "ListTargets"})
    gw_->SetV2Reply(op, fake::Reply::Json(500, R"({"error":"down"})"));
  // From here on the three operations answer 500, so no row that expects data may follow.
  auto am = s.CallText("list_auth_methods");
  EXPECT_EQ(am.code, -32603);
  EXPECT_EQ(am.text, "error listing auth methods: 500 Internal Server Error");
  auto roles = s.CallText("list_roles");
  EXPECT_EQ(roles.code, -32603);
  auto targets = s.CallText("list_targets");
  // The same 500 reaches the caller as a tool result here and as a JSON-RPC error from the two
  // listings above, so a client has to look at both.
  EXPECT_TRUE(targets.isError);
  EXPECT_EQ(targets.text, "error listing targets: 500 Internal Server Error");
}

}  // namespace
}  // namespace morvelin::e2e
