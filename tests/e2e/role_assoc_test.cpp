// The role and auth-method association commands through the real binary,
// each change read back with describe-role-am-assoc.
#include <regex>

#include "roles_road.h"

namespace morvelin::e2e {
namespace {

// Runs the association commands against a seeded role "/r" and auth method "/am", and checks both
// the printed text and the stored result. Assoc creates an association and takes its id from the
// success message; the tests hand that id to Describe, which reads the association back as a JSON
// object. Each test gets a platform of its own, so nothing carries over between them.
class RoleAssoc : public RolesRoad {
 protected:
  void SetUp() override {
    // The seed file has to exist before Start, which hands its path to the platform.
    const std::string seed = WriteFile(
        "seed.json", R"([{"kind": "role", "name": "/r"}, {"kind": "auth_method", "name": "/am"}])");
    Start({.kfmCount = 1, .seedFile = seed});
  }
  // Creates an association; its id.
  std::string Assoc(const std::vector<std::string>& flags) {
    std::vector<std::string> args{"assoc-role-am", "-r", "/r", "-a", "/am"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    // regex_match must cover the whole output, so extra text or a missing newline fails here.
    EXPECT_TRUE(std::regex_match(r.out, m, std::regex("Association (\\S+) was successfully created\n"))) << r.out;
    // EXPECT does not stop the helper, and a failed match leaves m empty, so the id is then "".
    return m.size() > 1 ? m[1].str() : "";
  }
  AnyMap Describe(const std::string& id) {
    auto d = Run({"describe-role-am-assoc", "-a", id});
    EXPECT_EQ(d.exitCode, 0) << d.err;
    return Object(d.out);
  }
};

TEST_F(RoleAssoc, SubClaimsAndCaseSensitivityAsSent) {
  // Values are split at commas and not trimmed: "team=a, b," gives "a", " b" and "". A claim
  // without "=" gets one empty value. Of the values tried, only the exact text "false" turns case
  // sensitivity off, and the member is then absent; "False" and "0" leave it true.
  struct Case {
    std::vector<std::string> flags;
    std::string claims;  // the stored sub-claims, as JSON
    std::string caseSensitive;
  } cases[] = {
      {{"-s", "group=admins,auditors", "-s", "dept=eng"}, R"({"dept":["eng"],"group":["admins","auditors"]})",
       "true"},
      {{"-s", "team=a, b,", "-c", "False"}, R"({"team":["a"," b",""]})", "true"},
      {{"-s", "bare", "-c", "false"}, R"({"bare":[""]})", "<absent>"},
      {{"-c", "0"}, "<absent>", "true"},
  };
  for (const auto& c : cases) {
    const std::string id = Assoc(c.flags);
    const AnyMap got = Describe(id);
    // Text returns JSON, so an expected string carries its quotes.
    EXPECT_EQ(Text(got, "assoc_id"), "\"" + id + "\"");
    EXPECT_EQ(Text(got, "role_name"), R"("/r")");
    EXPECT_EQ(Text(got, "auth_method_name"), R"("/am")");
    EXPECT_EQ(Text(got, "auth_method_sub_claims"), c.claims) << c.flags[1];
    EXPECT_EQ(Text(got, "sub_claims_case_sensitive"), c.caseSensitive) << c.flags[1];
  }
}

// An update replaces what it is given; the flags left out keep the stored
// sub-claims and case sensitivity.
TEST_F(RoleAssoc, UpdateKeepsWhatItIsNotGiven) {
  const std::string id = Assoc({"-s", "group=admins,auditors", "-s", "dept=eng"});
  auto u = Run({"update-assoc", "--assoc-id", id, "-c", "false"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Association " + id + " was successfully updated\n");
  AnyMap got = Describe(id);
  EXPECT_EQ(Text(got, "auth_method_sub_claims"), R"({"dept":["eng"],"group":["admins","auditors"]})");
  EXPECT_EQ(Text(got, "sub_claims_case_sensitive"), "<absent>");

  // The new claims replace the whole stored set, dept included, while the "false" set above stays.
  ASSERT_EQ(Run({"update-assoc", "--assoc-id", id, "-s", "team=ops"}).exitCode, 0);
  got = Describe(id);
  EXPECT_EQ(Text(got, "auth_method_sub_claims"), R"({"team":["ops"]})");
  EXPECT_EQ(Text(got, "sub_claims_case_sensitive"), "<absent>");

  ASSERT_EQ(Run({"update-assoc", "--assoc-id", id, "-c", "true", "--json"}).out, "{}\n");
  EXPECT_EQ(Text(Describe(id), "sub_claims_case_sensitive"), "true");
}

TEST_F(RoleAssoc, DeleteAndTheFailuresNameTheAssociation) {
  const std::string id = Assoc({});
  auto d = Run({"delete-assoc", "-a", id});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "Association " + id + " was successfully deleted\n");

  // The first three cases use the id deleted above; the last names a role that was not seeded.
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
  } cases[] = {
      {{"describe-role-am-assoc", "-a", id}, "failed to obtain role association: "},
      {{"delete-assoc", "-a", id}, "failed to delete association '" + id + "': "},
      {{"update-assoc", "-a", id, "-s", "a=b", "-c", "true"}, "failed to update association '" + id + "': "},
      {{"assoc-role-am", "-r", "/none", "-a", "/am"},
       "failed to create an association between role '/none' and auth method '/am': "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    // Just the prefix is compared, because the service's own error text follows it.
    EXPECT_TRUE(r.err.starts_with(c.prefix)) << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
