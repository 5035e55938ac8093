// create-role, update-role, get-role, list-roles, delete-role and
// delete-roles through the real binary against the fake platform.
#include "roles_road.h"

namespace morvelin::e2e {
namespace {

// Runs the role commands from creation to deletion and reads each result back with get-role.
// Access flags are the main subject: each level becomes a rule of the role, which Summary prints
// as one line. Refusals are checked from two sides, by the exact error text and by the absence of
// write requests after the recorded ones were cleared. The fixture seeds one role, "/seen", with
// an access date; the other roles are made by the tests themselves.
class RoleCommands : public RolesRoad {
 protected:
  void SetUp() override {
    // A role the platform has seen used: its access date is shown as display text.
    const std::string seed = WriteFile(
        "seed.json",
        R"([{"kind": "role", "name": "/seen", "comment": "c", "access_date": "2024-05-01T14:37:12.5+02:00"}])");
    Start({.kfmCount = 1, .seedFile = seed});
  }
};

TEST_F(RoleCommands, CreateRoleTurnsAccessFlagsIntoRules) {
  auto c = Run({"create-role", "-n", "/r", "--audit-access", "own", "--event-forwarders-access", "all"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "A new role named /r was successfully created\n");
  EXPECT_EQ(Summary(GetRole("/r")),
            "search-rule /self [read] ttl=0\n"
            "event-forwarder-rule /* [read list update create delete] ttl=0");

  // The name flag may be repeated and may hold a comma list. Blanks around names are dropped and
  // all names share one rule: "fw1, fw2" and " fw3" end up as the path fw1,fw2,fw3.
  auto names = Run({"create-role", "-n", "/f", "--event-forwarders-name", "fw1, fw2", "--event-forwarders-name",
                    " fw3", "--gw-analytics-access", "scoped", "--reverse-rbac-access", "own", "--json"});
  ASSERT_EQ(names.exitCode, 0) << names.err;
  EXPECT_EQ(names.out, "{}\n");
  EXPECT_EQ(Summary(GetRole("/f")),
            "gw-reports-rule /scoped [read] ttl=0\n"
            "event-forwarder-rule fw1,fw2,fw3 [read list update create delete] ttl=0\n"
            "reverse-rbac-rule /self [read] ttl=0");

  // "none" adds no rule. An unparsable --delete-protection is let through at creation and leaves
  // the member absent, while update-role refuses the same word.
  auto none = Run({"create-role", "-n", "/n", "--audit-access", "none", "--comment", "old", "--delete-protection",
                   "maybe"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  const AnyMap role = GetRole("/n");
  EXPECT_EQ(Summary(role), "");
  EXPECT_EQ(Text(role, "comment"), R"("old")");
  EXPECT_EQ(Text(role, "delete_protection"), "<absent>");
}

TEST_F(RoleCommands, CreateRoleRefusesLevelsBeforeAnyRequest) {
  // Each flag has its own set of levels, so "own" is refused for zez-access but fine for
  // audit-access. Levels are case-sensitive ("All" is refused), and with two bad flags only one
  // message is printed.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--zez-access", "own"}, R"(zez-access must be one of the following: "all", "scoped", or none)"},
      {{"--unlock-secrets", "own"}, R"(unlock-secrets must be one of the following: "all", "scoped", or none)"},
      {{"--approve-access-request", "self"},
       R"(approve-access-request must be one of the following: "all", "scoped", or none)"},
      {{"--usage-reports-access", "scoped"}, R"(usage-reports-access must be one of the following: "all", or none)"},
      {{"--analytics-access", "scoped"},
       R"(analytics-access must be one of the following: "all", "own", or none)"},
      {{"--audit-access", "All"}, R"(audit-access must be one of the following: "all", "own", "scoped", or none)"},
      {{"--approve-access-request", "x", "--unlock-secrets", "x"},
       R"(approve-access-request must be one of the following: "all", "scoped", or none)"},
      {{"--event-forwarders-access", "all", "--event-forwarders-name", "fw"},
       "event-forwarders-access and event-forwarders-name cannot be used together"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    std::vector<std::string> args{"create-role", "-n", "/x"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  // Creation goes out as a POST, so a count of zero shows that no refused command got that far.
  EXPECT_EQ(RoleRequests("POST").size(), 0u);
}

TEST_F(RoleCommands, GetAndListShowTheAccessDateAsDisplayText) {
  auto g = Run({"get-role", "-n", "/seen"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  const AnyMap role = Object(g.out);
  // The display text keeps the hour and the offset and drops the rest of the time:
  // 14:37:12.5+02:00 becomes 14+02:00. It takes the place of the raw access_date member.
  EXPECT_EQ(Text(role, "access_date_display"), R"("2024-05-01T14+02:00")");
  EXPECT_EQ(Text(role, "access_date"), "<absent>");

  // Gives the filter a role to leave out.
  ASSERT_EQ(Run({"create-role", "-n", "/other"}).exitCode, 0);
  auto l = Run({"list-roles", "--filter", "seen"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find(R"("access_date_display": "2024-05-01T14+02:00")"), std::string::npos) << l.out;
  // The closing quote in the search text matters: without it, access_date_display would match too.
  EXPECT_EQ(l.out.find(R"("access_date")"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("/other"), std::string::npos) << l.out;

  auto missing = Run({"get-role", "-n", "/none"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.starts_with("failed to obtain the role: ")) << missing.err;
}

TEST_F(RoleCommands, UpdateRoleRenamesKeepingCommentAndRules) {
  ASSERT_EQ(Run({"create-role", "-n", "/r", "--description", "d", "--audit-access", "all"}).exitCode, 0);
  // Only the name is given, so the comment and the rule must come through from the stored role.
  auto u = Run({"update-role", "-n", "/r", "--new-name", "/r2"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "The role was successfully updated\n");
  const AnyMap role = GetRole("/r2");
  EXPECT_EQ(Text(role, "comment"), R"("d")");
  EXPECT_EQ(Summary(role), "search-rule /* [read] ttl=0");

  platform_->ClearRequests();
  // With no change asked for, the command succeeds, reports false and sends no PUT.
  auto same = Run({"update-role", "-n", "/r2", "--json"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "{\n  \"updated\": false\n}\n");
  EXPECT_EQ(RoleRequests("PUT").size(), 0u);

  // --new-comment writes the same member that --description filled at creation.
  auto desc = Run({"update-role", "-n", "/r2", "--new-comment", "via old flag"});
  EXPECT_EQ(desc.out, "The role was successfully updated\n");
  EXPECT_EQ(Text(GetRole("/r2"), "comment"), R"("via old flag")");
}

// An access flag alone changes the role through its rule step: that is an
// update, and no further role update is sent for it.
TEST_F(RoleCommands, UpdateRoleAccessStepsReportTheirChange) {
  ASSERT_EQ(Run({"create-role", "-n", "/r", "--audit-access", "own"}).exitCode, 0);
  // Create-role's own requests are dropped here, so the single PUT counted below belongs to the
  // update.
  platform_->ClearRequests();
  auto ev = Run({"update-role", "-n", "/r", "--event-center-access", "all", "--json"});
  ASSERT_EQ(ev.exitCode, 0) << ev.err;
  EXPECT_EQ(ev.out, "{\n  \"updated\": true\n}\n");
  EXPECT_EQ(RoleRequests("PUT").size(), 1u);
  EXPECT_EQ(Summary(GetRole("/r")), "search-rule /self [read] ttl=0\nevent-rule /* [read] ttl=0");

  // The rule already has this level, so the step counts as no change.
  auto again = Run({"update-role", "-n", "/r", "--event-center-access", "all"});
  EXPECT_EQ(again.out, "Nothing to update\n");

  auto none = Run({"update-role", "-n", "/r", "--audit-access", "none"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "The role was successfully updated\n");
  EXPECT_EQ(Summary(GetRole("/r")), "event-rule /* [read] ttl=0");

  // The search-rule went with the command above; removing it again is not a change and not an
  // error.
  auto missing = Run({"update-role", "-n", "/r", "--audit-access", "none"});
  EXPECT_EQ(missing.out, "Nothing to update\n");

  // Two steps in one run: "self" is taken as another word for "own" and adds the search-rule,
  // while "none" removes the event-rule.
  auto self = Run({"update-role", "-n", "/r", "--audit-access", "self", "--event-center-access", "none"});
  ASSERT_EQ(self.exitCode, 0) << self.err;
  EXPECT_EQ(Summary(GetRole("/r")), "search-rule /self [read] ttl=0");
}

TEST_F(RoleCommands, UpdateRoleRefusalsLeaveTheRoleAsItWas) {
  ASSERT_EQ(Run({"create-role", "-n", "/r", "--audit-access", "own"}).exitCode, 0);
  // The first case pairs a valid access level with a bad --delete-protection. The bad value has to
  // be found before the event rule is sent, or the role would be left half updated and the PUT
  // count would not be zero. The other messages show where a level is refused: zez-access uses the
  // wording of create-role, analytics and usage reports that of their own update step.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--event-center-access", "all", "--delete-protection", "maybe"},
       "failed to update the requested item: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"--zez-access", "own"}, R"(zez-access must be one of the following: "all", "scoped", or none)"},
      {{"--analytics-access", "scoped"},
       R"(analytics access update failed: invalid input 'scoped': only "all", "own", or none are supported)"},
      {{"--usage-reports-access", "own"},
       R"(usage reports access update failed: invalid input 'own': only "all", or none are supported)"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    std::vector<std::string> args{"update-role", "-n", "/r"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_EQ(RoleRequests("PUT").size(), 0u);
  // The role still holds exactly the rule it was created with.
  EXPECT_EQ(Summary(GetRole("/r")), "search-rule /self [read] ttl=0");

  auto prot = Run({"update-role", "-n", "/r", "--delete-protection", "true"});
  ASSERT_EQ(prot.exitCode, 0) << prot.err;
  EXPECT_EQ(prot.out, "The role was successfully updated\n");
  // A JSON boolean, so the expected text has no quotes.
  EXPECT_EQ(Text(GetRole("/r"), "delete_protection"), "true");
}

TEST_F(RoleCommands, DeleteOneRoleOrTheRolesUnderAPath) {
  // "/keep" lies outside "/team" and must survive the delete by path.
  for (const char* n : {"/team/a", "/team/b", "/keep"}) ASSERT_EQ(Run({"create-role", "-n", n}).exitCode, 0);
  auto one = Run({"delete-role", "-n", "/team/a"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "Role /team/a was successfully deleted\n");
  // Unlike removing an absent rule, deleting an absent role fails.
  auto again = Run({"delete-role", "-n", "/team/a"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(again.err.starts_with("failed to delete role '/team/a': ")) << again.err;

  // Only "/team/b" is left under the path by now, so its absence below is the work of this
  // command.
  auto path = Run({"delete-roles", "-p", "/team"});
  ASSERT_EQ(path.exitCode, 0) << path.err;
  EXPECT_EQ(path.out, "Role(s) deleted successfully from /team\n");
  EXPECT_EQ(Run({"get-role", "-n", "/team/b"}).exitCode, 1);
  EXPECT_EQ(Run({"get-role", "-n", "/keep"}).exitCode, 0);
}

}  // namespace
}  // namespace morvelin::e2e
