// The group commands and the policy group through the real binary, each
// change read back with the matching get.
#include "roles_road.h"

namespace morvelin::e2e {
namespace {

class GroupsPolicies : public RolesRoad {
 protected:
  void SetUp() override { Start({.kfmCount = 1}); }
  // The one request of a method to the policy routes.
  AnyMap PolicyBody(const std::string& method) {
    auto reqs = AccountRequests(method, "/policy");
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? AnyMap{} : Object(reqs.back().body);
  }
  std::string CreatePolicy(const std::vector<std::string>& flags) {
    std::vector<std::string> args{"policy", "create", "keys", "--json"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto id = Text(Object(r.out), "id");
    return id.size() > 2 ? id.substr(1, id.size() - 2) : "";
  }
  AnyMap GetPolicy(const std::string& id) {
    auto g = Run({"policy", "get", "-i", id});
    EXPECT_EQ(g.exitCode, 0) << g.err;
    return Member(Object(g.out), "policy");
  }
};

TEST_F(GroupsPolicies, GroupsKeepTheirAssignmentsAndTheFileBeatsTheFlag) {
  const std::string file = WriteFile("members.json", R"([{"access_id": "p-file", "sub_claims": {"team": ["ops"]}}])");
  auto c = Run({"create-group", "-n", "/g", "-g", "ops", "--description", "d", "-u", R"([{"access_id": "p-flag"}])",
                "-f", file});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const AnyMap created = Object(c.out);
  EXPECT_EQ(Text(created, "name"), R"("/g")");
  EXPECT_EQ(Text(created, "group_alias"), R"("ops")");
  EXPECT_NE(Text(created, "id"), "<absent>");

  auto g = Run({"get-group", "-n", "/g"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  AnyMap group = Object(g.out);
  EXPECT_EQ(Text(group, "user_assignments"), R"([{"access_id":"p-file","sub_claims":{"team":["ops"]}}])");
  EXPECT_EQ(Text(group, "description"), R"("d")");

  auto u = Run({"update-group", "-n", "/g", "-g", "ops2", "-u", R"([{"access_id": "p-2", "access_type": "jwt"}])"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  const AnyMap updated = Object(u.out);
  EXPECT_EQ(Text(updated, "name"), R"("/g")");
  EXPECT_EQ(Text(updated, "group_name"), R"("ops2")");
  group = Object(Run({"get-group", "-n", "/g"}).out);
  EXPECT_EQ(Text(group, "user_assignments"), R"([{"access_id":"p-2","access_type":"jwt"}])");

  auto l = Run({"list-groups"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find(R"("group_alias": "ops2")"), std::string::npos) << l.out;

  auto d = Run({"delete-group", "-n", "g"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "Group g was successfully deleted\n");
  auto gone = Run({"get-group", "-n", "/g"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(gone.err.starts_with("failed to get group. Error: ")) << gone.err;
}

TEST_F(GroupsPolicies, BadAssignmentsAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{}, "cannot parse access-user-assignment: unexpected end of JSON input"},
      {{"-u", "{}"}, "cannot parse access-user-assignment: json: cannot unmarshal object into Go value of type "},
      {{"-u", "[]"}, "user-assignment must contain at least one element"},
      {{"-u", "null"}, "user-assignment must contain at least one element"},
      {{"-f", "/no/such/file"}, "failed to read user assignment file: open /no/such/file: no such file or directory"},
  };
  platform_->ClearRequests();
  for (const std::string cmd : {"create-group", "update-group"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args{cmd, "-n", "/g", "-g", "a"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << c.err;
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    }
  }
  EXPECT_EQ(AccountRequests("POST", "/group").size() + AccountRequests("PUT", "/group").size(), 0u);
}

TEST_F(GroupsPolicies, PolicyObjectTypesAreNormalised) {
  struct Case {
    std::vector<std::string> flags;
    std::string objectTypes;  // as get shows them
  } cases[] = {
      {{"-p", "/a", "-t", "items"}, R"(["items"])"},
      {{"-p", "/b", "--allowed-key-names", "default-account-key"}, R"(["items","targets"])"},
      {{"-p", "/c", "-t", "targets", "-t", "targets", "--allowed-key-types", "qmx"}, R"(["targets"])"},
      {{"-p", "/d", "-t", "targets", "-t", "items", "--max-rotation-interval-days", "30"}, R"(["items","targets"])"},
  };
  for (const auto& c : cases) {
    const std::string id = CreatePolicy(c.flags);
    const AnyMap p = GetPolicy(id);
    EXPECT_EQ(Text(p, "object_types"), c.objectTypes) << c.flags[1];
    EXPECT_EQ(Text(p, "type"), R"("keys")");
  }
  auto plain = Run({"policy", "create", "keys", "-p", "/e", "-t", "items"});
  EXPECT_TRUE(plain.out.starts_with("Policy created successfully. ID: pol-")) << plain.out;
}

TEST_F(GroupsPolicies, PolicyRulesAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"policy", "create", "keys", "-p", "/p"}, "at least one config flag must be provided"},
      {{"policy", "create", "keys", "-p", "/p", "-t", "secrets"},
       R"(invalid object-type "secrets" (must be one of: "items", "targets"))"},
      {{"policy", "create", "keys", "-p", "/p", "-t", "targets", "-t", "targets", "--max-rotation-interval-days",
        "7"},
       "max-rotation-interval-days is not allowed when selected object type is targets only"},
      {{"policy", "create", "keys", "-p", "/p", "-t", "targets", "--allowed-algorithms", "RSA2048"},
       "allowed-algorithms is not allowed when selected object type is targets only"},
      {{"policy", "create", "keys", "-p", "/p", "--allowed-key-types", "qmx", "--allowed-key-names", "k"},
       "allowed-key-types and allowed-key-names are mutually exclusive"},
      {{"policy", "update", "keys", "-i", "x", "--max-rotation-interval-days", "0"},
       "at least one update flag must be provided"},
      {{"policy", "list", "--aggregate"}, "aggregate flag is only allowed when paths filter has at least one value"},
      {{"policy", "list", "--object-type", "keys"}, R"(invalid object-type "keys" (must be one of: "items", "targets"))"},
      {{"policy", "get", "-i", "   "}, "policy ID is required"},
      {{"policy", "delete", "-i", " "}, "policy ID is required"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_EQ(AccountRequests("POST", "/polic").size() + AccountRequests("GET", "/polic").size(), 0u);
}

TEST_F(GroupsPolicies, PolicyUpdateSendsOnlyWhatIsGivenAndAnExplicitZero) {
  auto empty = Run({"policy", "list"});
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_EQ(empty.out, "{}\n");

  const std::string id = CreatePolicy({"-p", "/p", "-t", "items", "--max-rotation-interval-days", "30"});
  platform_->ClearRequests();
  auto u = Run({"policy", "update", "keys", "-i", id, "--max-rotation-interval-days", "0", "--allowed-algorithms",
                "AES256GCM"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Policy updated successfully.\n");
  EXPECT_EQ(json::Marshal(PolicyBody("PUT")).value_or(""),
            R"({"allowed_algorithms":["AES256GCM"],"max_rotation_interval_days":0})");
  AnyMap p = GetPolicy(" " + id + " ");
  EXPECT_EQ(Text(p, "max_rotation_interval_days"), "0");

  platform_->ClearRequests();
  ASSERT_EQ(Run({"policy", "update", "keys", "-i", id, "-t", "targets", "-t", "items", "-p", "/q"}).exitCode, 0);
  EXPECT_EQ(json::Marshal(PolicyBody("PUT")).value_or(""),
            R"({"enforce_on_items":true,"enforce_on_targets":true,"path":"/q"})");

  auto listed = Run({"policy", "list", "--paths", "/q", "--aggregate"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"id\": \"" + id + "\""), std::string::npos) << listed.out;

  auto d = Run({"policy", "delete", "-i", id});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "Policy deleted successfully.\n");
  EXPECT_EQ(Run({"policy", "get", "-i", id}).exitCode, 1);
}

}  // namespace
}  // namespace morvelin::e2e
