// The linked targets: the hidden flat pair create-linked-target and
// update-linked-target, run through the program against the fake platform.
#include <string>
#include <vector>

#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class LinkedTargets : public TargetCommands {
 protected:
  // The stored host map of a linked target: host to description.
  std::map<std::string, std::string> StoredHosts(const std::string& name) {
    auto details = StoredDetails(name);
    std::map<std::string, std::string> out;
    if (!details.contains("linked_target_details")) return out;
    const auto* linked = details.at("linked_target_details").As<AnyMap>();
    if (linked == nullptr || !linked->contains("hosts")) return out;
    const auto* hosts = linked->at("hosts").As<AnyMap>();
    if (hosts == nullptr) return out;
    for (const auto& [host, description] : *hosts) {
      const auto* s = description.As<std::string>();
      out[host] = s ? *s : "<not text>";
    }
    return out;
  }
  std::string ManyHosts(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string("h") + std::to_string(i);
    return out;
  }
};

using Hosts = std::map<std::string, std::string>;

TEST_F(LinkedTargets, CreateReadsTheHostListAndTrimsHostNames) {
  struct Case {
    const char* hosts;
    Hosts want;
  } cases[] = {
      {"a;Dev box,b", {{"a", "Dev box"}, {"b", ""}}},
      {"a;x;y", {{"a", "x;y"}}},
      {"a,a;second", {{"a", "second"}}},
      // Blanks around a host name are not part of it and an empty entry
      // names no host; a description keeps its blanks.
      {"a, b,", {{"a", ""}, {"b", ""}}},
      {" c ; spaced note ", {{"c", " spaced note "}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "l" + std::to_string(++n);
    auto r = Run({"create-linked-target", "--name", name, "--hosts", c.hosts});
    ASSERT_EQ(r.exitCode, 0) << c.hosts << ": " << r.err;
    EXPECT_EQ(r.out, "A new target named " + name + " was successfully created\n");
    EXPECT_EQ(StoredHosts(name), c.want) << c.hosts;
  }
}

TEST_F(LinkedTargets, CreateRefusesBadHostListsAndTypesBeforeAnyCall) {
  EXPECT_EQ(Run({"create-linked-target", "--name", "ok", "--hosts", ManyHosts(1000)}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--hosts", ManyHosts(1001)}, "linked target could contain up to 1000 hosts"},
      {{"--hosts", ""}, "hosts must not be empty"},
      {{"--hosts", "a", "--type", "k8s"}, "invalid linked target type k8s"},
      {{"--hosts", "a", "--type", "SSH"}, "invalid linked target type SSH"},
      // Only commas: no host is left.
      {{"--hosts", " , "}, "empty hosts in Linked target details"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"create-linked-target", "--name", "bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(LinkedTargets, ParentTargetsAreCheckedByTheirType) {
  ASSERT_EQ(CreateAws("p-aws").exitCode, 0);
  ASSERT_EQ(Run({"create-ssh-target", "--name", "p-ssh", "--host", "h", "--ssh-username", "u", "--ssh-password", "p"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"create-ldap-target", "--name", "p-ldap", "--ldap-url", "ldap://h", "--bind-dn", "cn=a",
                 "--bind-dn-password", "p"})
                .exitCode,
            0);
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "" when created
  } cases[] = {
      {{"-p", "p-aws"}, "associating a aws type Target as Parent to Linked Target is not permitted"},
      {{"-p", "p-ldap"}, "linked target with LDAP parent requires --type to be 'ssh' or 'windows'"},
      {{"-p", "p-ldap", "--type", "mysql"},
       "linked target with LDAP parent requires --type to be 'ssh' or 'windows', got \"mysql\""},
      {{"-p", "missing"}, "failed to get the requested parent target: missing, Error: "},
      {{"-p", "p-ldap", "--type", "windows"}, ""},
      // With a parent the host type is not examined.
      {{"-p", "p-ssh", "--type", "k8s"}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args{"create-linked-target", "--name", "c" + std::to_string(++n), "--hosts", "a"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  auto posts = Sent("POST", "/target");
  ASSERT_EQ(posts.size(), 2u);
  const auto last = Parsed(posts[1].body);
  const auto* body = last.As<AnyMap>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(Text(*body, "target_sub_type"), "k8s") << posts[1].body;
  EXPECT_EQ(Text(*body, "parent_target_name"), "p-ssh") << posts[1].body;
  EXPECT_EQ(Text(*body, "target_type"), "linked") << posts[1].body;
}

TEST_F(LinkedTargets, UpdateMergesAddedAndRemovedHosts) {
  ASSERT_EQ(Run({"create-linked-target", "--name", "m", "--hosts", "x;first,y;second"}).exitCode, 0);
  struct Step {
    std::vector<std::string> args;
    std::string err;  // "" when the update passes
    Hosts want;       // the stored hosts after the step
  } steps[] = {
      {{"--add-hosts", "y;again,z"}, "invalid parameter - AddHosts y,z. The following host(s) already exist: y",
       {{"x", "first"}, {"y", "second"}}},
      {{"--rm-hosts", "q, r"}, "invalid parameter - RemoveHosts q,r. The following host(s) does not exist",
       {{"x", "first"}, {"y", "second"}}},
      {{"--hosts", "a", "--add-hosts", "b"},
       "using Hosts param with conjunction of AddHosts and/or RemoveHosts param is not allowed",
       {{"x", "first"}, {"y", "second"}}},
      {{"--rm-hosts", "q , y,y"}, "", {{"x", "first"}}},
      // A host added and removed in one update ends absent.
      {{"--add-hosts", "n;new", "--rm-hosts", "n"}, "", {{"x", "first"}}},
      {{"--add-hosts", " w ;web"}, "", {{"w", "web"}, {"x", "first"}}},
      {{"--rm-hosts", "w,x"}, "empty hosts in Linked target details", {{"w", "web"}, {"x", "first"}}},
      {{"--hosts", "k;kept"}, "", {{"k", "kept"}}},
      {{"--keep-prev-version", "yes"}, "invalid keep-prev-version. Valid options [true, false]", {{"k", "kept"}}},
  };
  for (const auto& s : steps) {
    std::vector<std::string> args{"update-linked-target", "--name", "m"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    auto r = Run(args);
    if (s.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "Target m was successfully updated\n");
    } else {
      EXPECT_EQ(r.exitCode, 1) << s.err;
      EXPECT_NE(r.err.find(s.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(StoredHosts("m"), s.want) << s.err;
  }

  // A rename sends the details under the new name.
  platform_->Account().Server().ClearRequests();
  auto r = Run({"update-linked-target", "--name", "m", "--new-name", "m2", "--description", "d"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target m was successfully updated\n");
  EXPECT_EQ(StoredHosts("m2"), (Hosts{{"k", "kept"}}));

  // Another kind has no hosts to merge.
  ASSERT_EQ(CreateAws("not-linked").exitCode, 0);
  auto other = Run({"update-linked-target", "--name", "not-linked", "--add-hosts", "a"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("target does not contain Linked target data"), std::string::npos) << other.err;
}

TEST_F(LinkedTargets, FlatPairIsHiddenAndRunsByName) {
  auto opts = Options();
  auto plain = RunMorvelin({"-h"}, opts);
  opts.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  auto shown = RunMorvelin({"-h"}, opts);
  for (const char* flat : {"create-linked-target", "update-linked-target"}) {
    EXPECT_EQ(plain.out.find(flat), std::string::npos) << flat;
    EXPECT_NE(shown.out.find(flat), std::string::npos) << flat;
  }
  auto help = Run({"create-linked-target", "-h"});
  EXPECT_TRUE(help.out.starts_with("Creates a new Linked Target which can inherit credentials from existing Targets. "
                                   "[Deprecated: Use target command]\n"))
      << help.out;
  EXPECT_EQ(help.out.find("--key"), std::string::npos) << help.out;
}

// The group's create: the template's general flags and protection, the host
// type as sub-type, and no protection key (the kind has no --key flag).
TEST_F(LinkedTargets, GroupCreateSendsNoKeyAndTheHostTypeAsSubType) {
  auto r = Run({"target", "create", "linked", "--name", "g", "--hosts", " a ;Dev,b", "--type", "ssh",
                "--max-versions", "3", "--description", "servers", "--delete-protection", "true"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named g was successfully created\n");
  EXPECT_EQ(StoredHosts("g"), (Hosts{{"a", "Dev"}, {"b", ""}}));
  auto posts = Sent("POST", "/target");
  ASSERT_EQ(posts.size(), 1u);
  for (const auto& post : posts) {
    const auto parsed = Parsed(post.body);
    const auto* body = parsed.As<AnyMap>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Text(*body, "target_type"), "linked") << post.body;
    EXPECT_EQ(Text(*body, "target_sub_type"), "ssh") << post.body;
    EXPECT_EQ(Text(*body, "comment"), "servers") << post.body;
    EXPECT_TRUE(!body->contains("protection_key") || Text(*body, "protection_key").empty()) << post.body;
    EXPECT_NE(post.body.find(R"("general":{"max_versions":3})"), std::string::npos) << post.body;
    EXPECT_NE(post.body.find(R"("delete_protection":true)"), std::string::npos) << post.body;
  }
}

TEST_F(LinkedTargets, GroupCreateRefusesBadInputBeforeAnyCall) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"--hosts", "a", "--delete-protection", "yes"}, "invalid delete-protection. Valid options [true, false]"},
           {{"--hosts", ""}, "hosts must not be empty"},
           {{"--hosts", "a", "--key", "k"}, "undefined option --key"},
       }) {
    std::vector<std::string> args{"target", "create", "linked", "--name", "bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

// The group's update: the stored hosts come back when no host flag is given,
// an added host joins them, the hosts are read under --name and written
// under the new name as typed; there is no protection key flag.
TEST_F(LinkedTargets, GroupUpdateKeepsOrMergesTheStoredHostsUnderTheUntrimmedNewName) {
  ASSERT_EQ(Run({"target", "create", "linked", "--name", "g", "--hosts", "a;Dev", "--description", "kept"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto refused = Run({"target", "update", "linked", "--name", "g", "--hosts", "b", "--rm-hosts", "a"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "using Hosts param with conjunction of AddHosts and/or RemoveHosts param is not allowed\n");
  for (const auto& [flag, word] : std::vector<std::pair<std::string, std::string>>{
           {"--keep-prev-version", "keep-prev-version"}, {"--delete-protection", "delete-protection"}}) {
    auto bad = Run({"target", "update", "linked", "--name", "g", flag, "maybe"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "invalid " + word + ". Valid options [true, false]\n");
  }
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);

  auto same = Run({"target", "update", "linked", "--name", "g"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "Target g was successfully updated\n");
  EXPECT_EQ(StoredHosts("g"), (Hosts{{"a", "Dev"}}));
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  const auto general = Parsed(puts[0].body);
  EXPECT_EQ(Text(*general.As<AnyMap>(), "comment"), "kept") << puts[0].body;
  EXPECT_EQ(Text(*general.As<AnyMap>(), "target_type"), "linked") << puts[0].body;

  auto added = Run({"target", "update", "linked", "--name", "g", "--add-hosts", "b;Prod", "--new-name", " g2 "});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, "Target g was successfully updated\n");
  EXPECT_EQ(StoredHosts(" g2 "), (Hosts{{"a", "Dev"}, {"b", "Prod"}}));

  auto help = Run({"target", "update", "linked", "-h"});
  EXPECT_TRUE(help.out.starts_with("Updates an existing Linked Target\n")) << help.out;
  EXPECT_EQ(help.out.find("--key"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("New Linked Target name"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace morvelin::e2e
