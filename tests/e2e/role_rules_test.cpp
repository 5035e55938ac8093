// set-role-rule and delete-role-rule through the real binary: each edit is
// read back with get-role.
#include "roles_road.h"

namespace morvelin::e2e {
namespace {

// Edits role rules with set-role-rule and delete-role-rule and compares what get-role reads back.
// Summary flattens the stored rules to one line each, in stored order, so a test can check type,
// path, capabilities and ttl in one comparison. Tests that expect no traffic clear the platform's
// recorded requests first and count the role requests afterwards.
class RoleRules : public RolesRoad {};

TEST_F(RoleRules, SetRuleCasesAreStoredAsTheRoleReadsBack) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;  // set-role-rule flags after -r /r
    std::string rules;                            // the stored rules, as Summary prints them
  } cases[] = {
      {"append", {{"-p", "/prod/*", "-c", "read", "-c", "list"}}, "item-rule /prod/* [read list] ttl=0"},
      {"replace keeps the start time",
       {{"-p", "/prod/*", "-c", "read", "-c", "list"}, {"-p", "/prod/*", "-c", "read"}},
       "item-rule /prod/* [read] ttl=0"},
      {"friendly remote-access names",
       {{"-p", "/srv/*", "--rule-type", "tvx-rule", "-c", "allow_access", "-c", "tvx_upload_files"}},
       "tvx-rule /srv/* [tvx_transparently_connect tvx_upload_files] ttl=0"},
      {"friendly Kovantis name", {{"-p", "/kv/*", "--rule-type", "kvt-rule", "-c", "allow_access"}},
       "kvt-rule /kv/* [kvt_allow_access] ttl=0"},
      {"own is stored as self", {{"-p", "/own", "--rule-type", "search-rule", "-c", "read"}},
       "search-rule /self [read] ttl=0"},
      {"another level replaces the first",
       {{"-p", "/own", "--rule-type", "search-rule", "-c", "read"},
        {"-p", "/*", "--rule-type", "search-rule", "-c", "read"}},
       "search-rule /* [read] ttl=0"},
      {"thirty minutes", {{"-p", "/t/*", "-c", "read", "--ttl", "30"}}, "item-rule /t/* [read] ttl=1800"},
      {"a negative ttl is kept", {{"-p", "/t/*", "-c", "read", "--ttl=-2"}}, "item-rule /t/* [read] ttl=-120"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new role ("/r0", "/r1", ...), so rules of an earlier case cannot show up in
    // the summary.
    const std::string role = "/r" + std::to_string(n++);
    ASSERT_EQ(Run({"create-role", "-n", role, "--description", "kept"}).exitCode, 0);
    for (const auto& step : c.steps) {
      std::vector<std::string> args{"set-role-rule", "-r", role};
      args.insert(args.end(), step.begin(), step.end());
      auto r = Run(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // The message ends in a space before the newline, and the comparison is exact.
      EXPECT_EQ(r.out, "The requested rule was successfully set to the role " + role + " \n");
    }
    const AnyMap got = GetRole(role);
    EXPECT_EQ(Summary(got), c.rules);
    // Setting a rule must leave the role's other members alone; the comment given at creation
    // shows that.
    EXPECT_EQ(Text(got, "comment"), R"("kept")");
  }
}

TEST_F(RoleRules, ReplacingCapabilitiesKeepsTheStartTime) {
  ASSERT_EQ(Run({"create-role", "-n", "/r"}).exitCode, 0);
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/a/*", "-c", "read", "-c", "list"}).exitCode, 0);
  const std::string first = Text(Rules(GetRole("/r")).at(0), "start_time");
  // A second passes so that a start time taken afresh, even one in whole seconds, would differ
  // from the first.
  sleep(1);
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/a/*", "-c", "read"}).exitCode, 0);
  EXPECT_EQ(Text(Rules(GetRole("/r")).at(0), "start_time"), first);
}

TEST_F(RoleRules, TheSameLevelAgainSendsNothingAndStillSucceeds) {
  ASSERT_EQ(Run({"create-role", "-n", "/r"}).exitCode, 0);
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/*", "--rule-type", "search-rule", "-c", "read"}).exitCode, 0);
  // Drops the PUT of the first set, so that the count below covers the repeated command alone.
  platform_->ClearRequests();
  auto again = Run({"set-role-rule", "-r", "/r", "-p", "/*", "--rule-type", "search-rule", "-c", "read"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "The requested rule was successfully set to the role /r \n");
  // The success text is the same as for a real change, so only the recorded requests tell that
  // nothing was written.
  EXPECT_EQ(RoleRequests("PUT").size(), 0u);
}

TEST_F(RoleRules, BadInputIsRefusedBeforeAnyRequest) {
  // This file is well formed, so the two cases that use it are refused for combining -f with -p or
  // -c, not for its content.
  const std::string rules = WriteFile("rules.json", R"({"/p/*": [{"rule-type": "item-rule", "capabilities": "[read]"}]})");
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-c", "read"}, "missing required parameters - path"},
      {{"-p", "/p"}, "missing required parameters - capability"},
      {{"-p", "/p", "-c", "write"}, "invalid capability 'write'; valid options are: [deny create read update delete list]"},
      {{"-p", "/p", "--rule-type", "tvx-rule", "-c", "read"},
       "invalid tvx capability: \"read\"; valid options are: [allow_access approval_authority download_files "
       "justify_access_only request_access upload_files]"},
      {{"-p", "/p", "--rule-type", "kvt-rule", "-c", "upload_files"},
       "invalid kvt capability: \"upload_files\"; valid options are: [allow_access]"},
      {{"-p", "/p", "--rule-type", "secret-rule", "-c", "read"},
       "invalid rule type 'secret-rule', valid options are [item-rule role-rule target-rule auth-method-rule "
       "search-rule reports-rule gw-reports-rule tvx-reports-rule tvx-rule kvt-rule kvt-reports-rule "
       "usage-reports-rule event-rule event-forwarder-rule reverse-rbac-rule zez-rule unlock-secrets-rule "
       "approve-access-request-rule]"},
      {{"-p", "/*", "--rule-type", "search-rule", "-c", "list"},
       "only read capability is supported for administrative access rule types (e.g. search-rule, "
       "tvx-reports-rule, zez-rule, unlock-secrets-rule)"},
      {{"-p", "/self", "--rule-type", "usage-reports-rule", "-c", "read"},
       "invalid input '/self': only '/*' is supported"},
      {{"-p", "/scoped", "--rule-type", "reports-rule", "-c", "read"},
       R"(invalid path input '/scoped': only "all", "own", or none are supported for reports-rule)"},
      {{"-p", "/x", "--rule-type", "event-rule", "-c", "read"},
       R"(invalid path input '/x': only "all", "own", "scoped", or none are supported for event-rule)"},
      {{"-f", rules, "-p", "/p"}, "please select one of the following options: file-rules or path and capability"},
      {{"-f", rules, "-c", "read"}, "please select one of the following options: file-rules or path and capability"},
  };
  // The role "/r" is not created in this test, so a command that reached the service would leave a
  // request behind and fail the count at the end.
  platform_->ClearRequests();
  for (const auto& c : cases) {
    std::vector<std::string> args{"set-role-rule", "-r", "/r"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Reads count as well as writes: the input must be refused before the role is even looked up.
  EXPECT_EQ(RoleRequests("GET").size() + RoleRequests("PUT").size(), 0u);
}

TEST_F(RoleRules, ARulesFileIsAppliedRuleByRule) {
  ASSERT_EQ(Run({"create-role", "-n", "/r"}).exitCode, 0);
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/old/*", "-c", "read"}).exitCode, 0);
  // Capabilities are text, accepted with brackets ("[read, list]") or without ("create, delete"),
  // and the blank after the comma is dropped. The ttl is text in minutes, as with the flag, so
  // "30" is stored as 1800. One path may hold rules of several types.
  const std::string file = WriteFile("rules.json", R"({
    "/old/*": [{"rule-type": "item-rule", "capabilities": "[]"}],
    "/prod/*": [{"rule-type": "item-rule", "capabilities": "[read, list]", "ttl": "30"},
                {"rule-type": "target-rule", "capabilities": "create, delete"}],
    "/self": [{"rule-type": "search-rule", "capabilities": "[read]"}]
  })");
  auto r = Run({"set-role-rule", "-r", "/r", "-f", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "The requested rule was successfully set to the role /r \n");
  EXPECT_EQ(Summary(GetRole("/r")),
            "item-rule /prod/* [read list] ttl=1800\n"
            "target-rule /prod/* [create delete] ttl=0\n"
            "search-rule /self [read] ttl=0");
}

TEST_F(RoleRules, ABadRulesFileIsRefusedBeforeAnyRequest) {
  // "{}" parses but holds no rules, so nothing follows the colon in its message. "not json" starts
  // like null, which is why the parser complains about the 'o' where it expects 'u'. A rule
  // without a type is reported as type ''. In a file, tvx-rule refuses the friendly name
  // allow_access that the -c flag accepts.
  struct Case {
    std::string content;
    std::string err;
  } cases[] = {
      {"{}", "failed to unmarshal rules from file: \n"},
      {"not json", "failed to unmarshal rules from file: invalid character 'o' in literal null (expecting 'u')\n"},
      {R"({"/p": [{"capabilities": "[read]"}]})",
       "invalid rule type '', valid options are [item-rule role-rule target-rule auth-method-rule search-rule "
       "reports-rule gw-reports-rule tvx-reports-rule tvx-rule kvt-rule kvt-reports-rule usage-reports-rule "
       "event-rule event-forwarder-rule reverse-rbac-rule zez-rule unlock-secrets-rule "
       "approve-access-request-rule]\n"},
      {R"({"/p": [{"rule-type": "item-rule", "capabilities": "[read]", "ttl": "soon"}]})",
       "invalid ttl: strconv.Atoi: parsing \"soon\": invalid syntax\n"},
      {R"({"/s": [{"rule-type": "tvx-rule", "capabilities": "[allow_access]"}]})",
       "invalid tvx capability \"allow_access\"\n"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    // WriteFile truncates, so bad.json holds the current case alone each time.
    auto r = Run({"set-role-rule", "-r", "/r", "-f", WriteFile("bad.json", c.content)});
    EXPECT_EQ(r.exitCode, 1) << c.content;
    EXPECT_EQ(r.err, c.err) << c.content;
  }
  auto missing = Run({"set-role-rule", "-r", "/r", "-f", dir_.path() + "/none.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "failed to read rules file: open " + dir_.path() + "/none.json: no such file or directory\n");
  // Checked last so that it covers the unreadable file as well as the bad contents.
  EXPECT_EQ(RoleRequests("GET").size(), 0u);
}

TEST_F(RoleRules, DeleteRuleRemovesTheFirstMatchOrSaysNothingToChange) {
  ASSERT_EQ(Run({"create-role", "-n", "/r"}).exitCode, 0);
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/a/*", "-c", "read"}).exitCode, 0);
  // Stored under "/self"; the delete below names it "/own" again, so both commands must translate
  // the path alike.
  ASSERT_EQ(Run({"set-role-rule", "-r", "/r", "-p", "/own", "--rule-type", "event-rule", "-c", "read"}).exitCode, 0);

  // Without --rule-type the command looks for an item-rule. Finding no match is not a failure: the
  // exit code stays 0, and in JSON form "deleted" is false with an empty result.
  auto none = Run({"delete-role-rule", "-r", "/r", "-p", "/p"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "Path /p for rule item-rule does not exist, nothing to change\n");
  auto noneJson = Run({"delete-role-rule", "-r", "/r", "-p", "/p", "--json"});
  EXPECT_EQ(noneJson.out, "{\n  \"deleted\": false,\n  \"result\": \"\"\n}\n");

  auto own = Run({"delete-role-rule", "-r", "/r", "-p", "/own", "--rule-type", "event-rule", "--json"});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  // The JSON result and the plain message below are worded differently, so each is compared with
  // its own text.
  EXPECT_EQ(own.out,
            "{\n  \"deleted\": true,\n  \"result\": \"The requested rule was successfully deleted from the role "
            "'/r'\"\n}\n");
  auto item = Run({"delete-role-rule", "-r", "/r", "-p", "/a/*"});
  EXPECT_EQ(item.out, "The requested rule was successfully deleted to the role /r \n");
  // Empty only if both deletes took effect, the JSON one included.
  EXPECT_EQ(Summary(GetRole("/r")), "");

  // A path the rule type does not allow is an error, unlike an allowed path that matches no rule.
  auto bad = Run({"delete-role-rule", "-r", "/r", "-p", "/x", "--rule-type", "zez-rule"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid path input '/x': only \"all\", \"own\", \"scoped\", or none are supported for zez-rule\n");
}

}  // namespace
}  // namespace morvelin::e2e
