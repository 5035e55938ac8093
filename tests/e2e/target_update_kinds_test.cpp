// `target update <kind>` of the connection, certificate-authority and DNS
// kinds, run through the program against the fake platform: the two requests
// of the shared sequence, the checks made before any request, and the
// departures of single kinds.
#include <string>
#include <vector>

#include "core/urlx.h"
#include "fake/globalsign_gcc.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

// A kind's flags that make a complete record, for its create and its update.
struct Kind {
  // Goes on the command line right after the verb, and also ends the target names the loops build,
  // such as "t-ssh" and "f-ssh".
  std::string word;
  // One list serves both verbs, so an entry may hold only flags that create and update both
  // accept.
  std::vector<std::string> flags;
};

// The order matters in one place: the GlobalSign test takes entry 0, so that kind must stay first.
// Secrets written here should keep the shared literal, because the leak checks search output and
// request bodies for exactly that text. A kind added here also joins the two-request test, which
// expects the command-line warning unless the kind is listed there as an exception.
const std::vector<Kind>& Kinds() {
  // Built on the first call and kept until the program ends, so a reference to an entry, like the
  // one the GlobalSign test holds, stays valid.
  static const std::vector<Kind> kinds = {
      {"globalsign",
       {"-u", fake::GccService::kUser, "-p", fake::GccService::kPassword, "-i", "prof", "-f", "Ann", "-l", "Lee", "--contact-phone", "1", "-e",
        "c@example.com"}},
      {"godaddy", {"--api-key", "K", "--secret", "S3cr3t-Wq4Zn8Lx2V", "-u", "iu", "-p", "S3cr3t-Wq4Zn8Lx2V", "--imap-fqdn", "imap.example"}},
      {"zerossl", {"--api-key", "K", "-u", "iu", "-p", "S3cr3t-Wq4Zn8Lx2V", "--imap-fqdn", "imap.example"}},
      {"sectigo",
       {"-u", "u", "-p", "S3cr3t-Wq4Zn8Lx2V", "-c", "https://c.example", "-o", "1", "-i", "2", "-e", "r@example.com"}},
      {"lets-encrypt", {"--email", "a@example.com"}},
      {"hashi-vault", {"-U", "https://v.example:8200", "-T", "S3cr3t-Wq4Zn8Lx2V"}},
      {"ldap", {"-l", "ldap://dc.example", "--bind-dn", "cn=admin", "-p", "S3cr3t-Wq4Zn8Lx2V"}},
      {"ping", {"-u", "https://8.8.8.8", "-s", "admin", "-p", "S3cr3t-Wq4Zn8Lx2V"}},
      {"rabbitmq", {"--user", "u", "--pwd", "S3cr3t-Wq4Zn8Lx2V", "--uri", "http://r:15672"}},
      {"salesforce",
       {"-u", "https://t.example", "-i", "c", "-e", "u@example.com", "-a", "user-password", "-p", "S3cr3t-Wq4Zn8Lx2V", "-s",
        "S3cr3t-Wq4Zn8Lx2V", "-o", "S3cr3t-Wq4Zn8Lx2V"}},
      {"ssh", {"--host", "h", "--ssh-username", "u", "--ssh-password", "S3cr3t-Wq4Zn8Lx2V"}},
      {"web", {"--url", "https://w.example"}},
      {"windows", {"-s", "win.example", "-u", "u", "-p", "S3cr3t-Wq4Zn8Lx2V"}},
      {"okta", {"--url", "https://o.example", "--api-token", "S3cr3t-Wq4Zn8Lx2V"}},
      {"keycloak", {"--url", "https://kc.example", "--realm", "r", "--client-id", "c", "--client-secret", "S3cr3t-Wq4Zn8Lx2V"}},
      {"f5-big-ip", {"-u", "https://bigip.example", "--username", "admin", "--password", "S3cr3t-Wq4Zn8Lx2V"}},
      {"claude", {"--api-key", "S3cr3t-Wq4Zn8Lx2V"}},
  };
  return kinds;
}

// The fixture adds a fake GlobalSign service to the shared target fixture. Its Run hides the
// inherited one, so the runs in these tests reach that service, while RunOnTerminal is handed
// plain Options() and does not get the two extra variables.
class TargetUpdates : public TargetCommands {
 protected:
  // The GlobalSign account is tried against its web service on every write.
  void SetUp() override {
    TargetCommands::SetUp();
    // An empty string means the service started. Any other text is a fatal failure, and GoogleTest
    // then skips the test body, so Run is not reached without a service to point at.
    ASSERT_EQ(gcc_.Start(), "");
  }
  // Points the program at the fake service and makes it trust that service's own CA certificate.
  // The variables are set on a local copy of the options, so they last for this run alone.
  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["MORVELIN_GLOBALSIGN_GCC_URL"] = gcc_.BaseUrl();
    o.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = gcc_.CaCertPath();
    return RunMorvelin(args, o);
  }
  // Extra flags come last, so a test can override a flag of the table by repeating it. With "-i
  // prof" from the table and "-i prof2" as extra, the GlobalSign test finds "prof2" stored.
  std::vector<std::string> Args(const std::string& verb, const Kind& k, const std::string& name,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"target", verb, k.word, "--name", name};
    args.insert(args.end(), k.flags.begin(), k.flags.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The returned reference points into held_, which the next call overwrites. Use the result
  // within the same expression, or copy it before asking for another body. A body that is not a
  // JSON object gives the shared empty map.
  const AnyMap& Body(const fake::RecordedRequest& r) {
    held_ = Parsed(r.body);
    static const AnyMap empty;
    return held_.As<AnyMap>() ? *held_.As<AnyMap>() : empty;
  }
  // Returns a copy, since the details it reads from are local and end with the call. A member that
  // is absent or not an object gives an empty map, so a later text comparison fails without a null
  // pointer being followed.
  AnyMap Member(const std::string& name, const std::string& member) {
    auto d = StoredDetails(name);
    return d.contains(member) && d.at(member).As<AnyMap>() ? *d.at(member).As<AnyMap>() : AnyMap{};
  }
  // Kept in the fixture so that the map Body refers to outlives the call.
  Any held_;
  // GoogleTest builds a new fixture for each test, so no account state of this service passes from
  // one test to another.
  fake::GccService gcc_;
};

// Every kind goes through the same round on one platform: create with a description, forget the
// requests, update without a description, then inspect the two PUTs. The update leaves the
// description out so that "kept" can only come from the stored record.
TEST_F(TargetUpdates, EveryKindUpdatesInTwoRequestsAndWarnsOfASecretOnTheCommandLine) {
  for (const auto& k : Kinds()) {
    const std::string name = "t-" + k.word;
    auto created = Run(Args("create", k, name, {"--description", "kept"}));
    ASSERT_EQ(created.exitCode, 0) << k.word << ": " << created.err;
    // Drops the create's requests and those of the kind before. Without this the second kind would
    // find at least four PUTs instead of two.
    platform_->Account().Server().ClearRequests();
    auto r = Run(Args("update", k, name, {"--keep-prev-version", "false", "--delete-protection", "false"}));
    ASSERT_EQ(r.exitCode, 0) << k.word << ": " << r.err;
    // The exceptions are of two sorts: web and lets-encrypt carry no secret in the table, while
    // ldap, salesforce, globalsign, godaddy and zerossl do carry one and still update without the
    // warning.
    const bool secret = k.word != "web" && k.word != "lets-encrypt" && k.word != "ldap" && k.word != "salesforce" &&
                        k.word != "globalsign" && k.word != "godaddy" && k.word != "zerossl";
    EXPECT_EQ(r.out, (secret ? std::string(kWarning) : "") + "Target " + name + " was successfully updated\n") << k.word;
    EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos) << k.word;
    auto puts = Sent("PUT", "/target");
    // Fatal, because the checks below index both requests.
    ASSERT_EQ(puts.size(), 2u) << k.word;
    // The general update first, keeping the stored description and sending
    // the protection asked for; then the details, with the version choice.
    EXPECT_EQ(puts[0].query["target_name"], std::vector<std::string>{name}) << k.word;
    EXPECT_EQ(Text(Body(puts[0]), "comment"), "kept") << k.word;
    // Marshalling the value tells a JSON boolean from a string: the text "false" would come back
    // with its quotes and not match.
    EXPECT_EQ(json::Marshal(Body(puts[0]).at("delete_protection")).value_or(""), "false") << k.word << puts[0].body;
    EXPECT_EQ(puts[0].body.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos) << k.word;
    EXPECT_EQ(puts[1].query["target_name"], std::vector<std::string>{name}) << k.word;
    EXPECT_EQ(json::Marshal(Body(puts[1]).at("create_new_version")).value_or(""), "false") << k.word << puts[1].body;
    // The second request announces the details but must not contain the secret in plain text.
    EXPECT_EQ(puts[1].body.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos) << k.word;
  }
}

// Each run spoils one flag, so the message can be tied to it. The 17 kinds of the table and the 4
// added here make 21, and two flags each give 42 runs.
TEST_F(TargetUpdates, BadBooleansAreRefusedBeforeAnyRequest) {
  platform_->Account().Server().ClearRequests();
  // A copy, so that the four additions do not reach the other tests.
  std::vector<Kind> kinds = Kinds();
  kinds.push_back({"google-trust", {"--email", "a@example.com"}});
  kinds.push_back({"digicert", {"--email", "a@example.com", "--acme-challenge", "http"}});
  kinds.push_back({"k8s", {"-i"}});
  kinds.push_back({"linked", {"--hosts", "h1"}});
  for (const auto& k : kinds) {
    for (const auto& [flag, value, word] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"--keep-prev-version", "maybe", "keep-prev-version"}, {"--delete-protection", "yes", "delete-protection"}}) {
      // No target "x" is ever created. The refusal has to come from the flag alone, before the
      // program looks the target up.
      auto r = Run(Args("update", k, "x", {flag, value}));
      EXPECT_EQ(r.exitCode, 1) << k.word << " " << flag;
      EXPECT_EQ(r.out, "") << k.word;
      EXPECT_EQ(r.err, "invalid " + word + ". Valid options [true, false]\n") << k.word << " " << flag;
    }
  }
  // Nothing is cleared inside the loops, so this zero covers all the runs together.
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
}

TEST_F(TargetUpdates, GlobalSignRenamesUnderTheTrimmedNameAndAFailedDetailsUpdateKeepsTheRename) {
  const Kind& gs = Kinds()[0];
  ASSERT_EQ(Run(Args("create", gs, "g1")).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  // The spaces at both ends and around the slash are dropped, so " team / g2 " is sent as
  // "team/g2". The success message still names the target as it was called before, "g1".
  auto r = Run(Args("update", gs, "g1", {"--new-name", " team / g2 ", "-i", "prof2"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target g1 was successfully updated\n");
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(Text(Body(puts[0]), "new_target_name"), "team/g2");
  // No general flag: no general attributes.
  EXPECT_EQ(puts[0].body.find("general"), std::string::npos) << puts[0].body;
  // The first request has already renamed the target, so the second must address it by the new,
  // trimmed name.
  EXPECT_EQ(puts[1].query["target_name"], std::vector<std::string>{"team/g2"});
  EXPECT_EQ(Text(Member("team/g2", "globalsign_target_details"), "profile_id"), "prof2");

  // Switched on only after the successful update, so that "prof2" is in store to compare with.
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto failed = Run(Args("update", gs, "team/g2", {"--new-name", "g3", "-i", "prof3"}));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.starts_with("failed to update target: ")) << failed.err;
  // Finding the record under "g3" shows that the rename held, and "prof2" in place of "prof3"
  // shows that the details did not change. The two requests are not undone together.
  EXPECT_EQ(Text(Member("g3", "globalsign_target_details"), "profile_id"), "prof2");
}

// The wording differs by kind: seven say "target details" and nine say "target". The table names
// every kind of Kinds() except globalsign, whose failure is checked in the test above.
TEST_F(TargetUpdates, EachKindNamesItsFailedDetailsUpdate) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"hashi-vault", "failed to update target details: "}, {"ldap", "failed to update target details: "},
      {"salesforce", "failed to update target details: "},  {"okta", "failed to update target details: "},
      {"keycloak", "failed to update target details: "},    {"lets-encrypt", "failed to update target details: "},
      {"claude", "failed to update target details: "},      {"ping", "failed to update target: "},
      {"rabbitmq", "failed to update target: "},            {"ssh", "failed to update target: "},
      {"web", "failed to update target: "},                 {"windows", "failed to update target: "},
      {"f5-big-ip", "failed to update target: "},           {"sectigo", "failed to update target: "},
      {"godaddy", "failed to update target: "},             {"zerossl", "failed to update target: "},
  };
  // Gives a copy of the table's entry. A word that is not in the table gives an empty Kind,
  // without a word or flags.
  auto kind = [](const std::string& word) {
    for (const auto& c : Kinds())
      if (c.word == word) return c;
    return Kind{};
  };
  // All creates finish before the failure is switched on, so that it can strike only the updates.
  for (const auto& [word, prefix] : want) {
    auto created = Run(Args("create", kind(word), "f-" + word));
    ASSERT_EQ(created.exitCode, 0) << word << ": " << created.err;
  }
  // The details travel with upload credentials the platform now refuses.
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  for (const auto& [word, prefix] : want) {
    auto r = Run(Args("update", kind(word), "f-" + word, {"--new-name", "g-" + word}));
    EXPECT_EQ(r.exitCode, 1) << word;
    EXPECT_TRUE(r.err.starts_with(prefix + "Desc: failed to obtain upload secret credentials")) << word << ": " << r.err;
    // The general update stays in force.
    EXPECT_EQ(Run({"target", "get", "--name", "g-" + word}).exitCode, 0) << word;
  }
}

TEST_F(TargetUpdates, SshAsksForAMissingPasswordOnAConsoleAndRefusesWithoutOneWhenRelayed) {
  const Kind ssh = {"ssh", {"--host", "h", "--ssh-username", "u", "--ssh-password", "S3cr3t-Wq4Zn8Lx2V"}};
  ASSERT_EQ(Run(Args("create", ssh, "s1")).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  // Written out instead of using Args, which would add the password. With --no-creds-cleanup the
  // command runs as relayed, where nobody can answer a prompt, so the missing secret is an error
  // before any request.
  auto relayed = Run({"target", "update", "ssh", "--name", "s1", "--host", "h", "--ssh-username", "u",
                      "--no-creds-cleanup"});
  EXPECT_EQ(relayed.exitCode, 1);
  EXPECT_EQ(relayed.err, "Missing required parameter - private-key/ssh-password\n");
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);

  // The typed password is neither shown nor warned of.
  auto [screen, code] = RunOnTerminal({"target", "update", "ssh", "--name", "s1", "--host", "h2", "--ssh-username", "u"},
                                      Options(), {{"SSH Password:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Target s1 was successfully updated"), std::string::npos) << screen;
  // The host went from "h" to "h2", which proves that the details reached the store and not just
  // that a success line was printed.
  EXPECT_EQ(Text(Member("s1", "ssh_target_details"), "host"), "h2");
}

TEST_F(TargetUpdates, LdapKeepsTheStoredServerTypeAndRefusesSamba) {
  ASSERT_EQ(Run({"target", "create", "ldap", "--name", "l1", "-l", "ldap://dc.example", "--bind-dn", "cn=admin", "-p",
                 "S3cr3t-Wq4Zn8Lx2V", "--server-type", "ActiveDirectory"})
                .exitCode,
            0);
  // Leaves out --server-type on purpose. The stored "ActiveDirectory" must survive while the
  // address changes to dc2, so a missing flag may not reset the type to a default.
  auto r = Run({"target", "update", "ldap", "--name", "l1", "-l", "ldap://dc2.example", "--bind-dn", "cn=admin", "-p",
                "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target l1 was successfully updated\n");
  auto ldap = Member("l1", "ldap_target_details");
  EXPECT_EQ(Text(ldap, "ldap_url"), "ldap://dc2.example");
  EXPECT_EQ(Text(ldap, "implementation_type"), "ActiveDirectory");

  platform_->Account().Server().ClearRequests();
  auto samba = Run({"target", "update", "ldap", "--name", "l1", "-l", "ldap://dc.example", "--bind-dn", "cn=admin",
                    "-p", "S3cr3t-Wq4Zn8Lx2V", "--server-type", "Samba"});
  EXPECT_EQ(samba.exitCode, 1);
  EXPECT_NE(samba.err, "");
  // The type is refused locally, although the target exists and the other flags are complete.
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);
}

TEST_F(TargetUpdates, WindowsNamesItsParentTargetInTheDetailsRequest) {
  ASSERT_EQ(CreateAws("parent").exitCode, 0);
  ASSERT_EQ(Run({"target", "create", "windows", "--name", "w1", "-s", "win.example", "-u", "u", "-p", "S3cr3t-Wq4Zn8Lx2V"}).exitCode,
            0);
  platform_->Account().Server().ClearRequests();
  // Neither user nor password is given here: with the connection type "parent-target" the update
  // succeeds without them.
  auto r = Run({"target", "update", "windows", "--name", "w1", "-s", "win.example", "--connection-type",
                "parent-target", "--parent-target-name", "parent"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target w1 was successfully updated\n");
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  // The parent belongs to the details, hence the second request and not the general one.
  EXPECT_EQ(Text(Body(puts[1]), "parent_target_name"), "parent") << puts[1].body;
}

TEST_F(TargetUpdates, K8sPrefixesTheNameButNotTheNewName) {
  // The prefix is set in the configuration, so the create and the update below both turn "k" into
  // "/team/k" and meet at the same record.
  ASSERT_EQ(Configure(platform_->Access().accessKey, {"--default-location-prefix", "team"}).exitCode, 0);
  ASSERT_EQ(Run({"target", "create", "k8s", "--name", "k", "-i"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "update", "k8s", "--name", "k", "--new-name", "k2", "-i"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target /team/k was successfully updated\n");
  auto puts = Sent("PUT", "/target");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query["target_name"], std::vector<std::string>{"/team/k"});
  // The new name is sent as typed. It becomes "k2" and not "/team/k2", so a caller who wants the
  // target to stay under the prefix has to write the full path.
  EXPECT_EQ(Text(Body(puts[0]), "new_target_name"), "k2");
}

TEST_F(TargetUpdates, ClaudeIsTheAnthropicUpdateUnderItsOwnWord) {
  auto help = Run({"target", "update", "claude", "-h"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Updates an existing Claude (Anthropic) target\n")) << help.out;
  // The same flags below the description.
  const std::string anthropic = Run({"target", "update", "anthropic", "-h"}).out;
  // Compares from the first line end onward, since only the opening description may differ between
  // the two words.
  EXPECT_EQ(help.out.substr(help.out.find('\n')), anthropic.substr(anthropic.find('\n')));
  // Created under "anthropic" and updated under "claude", to show that both words work on the same
  // sort of record.
  ASSERT_EQ(Run({"target", "create", "anthropic", "--name", "a", "--api-key", "S3cr3t-Wq4Zn8Lx2V"}).exitCode, 0);
  auto r = Run({"target", "update", "claude", "--name", "a", "--api-key", "N3w-S3cr3t-Wq4Zn8Lx2V", "--new-comment", "c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "Target a was successfully updated\n");
  auto got = Run({"target", "get", "--name", "a"});
  // The parsed value is a temporary that lives to the end of this statement, so the map may be
  // used inside the call but not kept by reference after it.
  EXPECT_EQ(Text(*Parsed(got.out).As<AnyMap>(), "comment"), "c");
}

TEST_F(TargetUpdates, LanguageModelChecksRefuseTheNewDetails) {
  ASSERT_EQ(Run({"target", "create", "custom-llm", "--name", "c", "--custom-llm-url", "https://llm.example.com/v1",
                 "--api-key", "S3cr3t-Wq4Zn8Lx2V"})
                .exitCode,
            0);
  // Addresses starting with fe80 are link-local in IPv6. The brackets belong to the URL form, so
  // the check has to see through them to the address itself.
  auto r = Run({"target", "update", "custom-llm", "--name", "c", "--custom-llm-url", "http://[fe80::1]/v1",
                "--api-key", "S3cr3t-Wq4Zn8Lx2V"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Custom LLM URL \"http://[fe80::1]/v1\" points at a loopback, link-local, multicast, metadata-service or "
            "unspecified address, which is not reachable as a provider\n");
  // The refused URL must leave the stored one as the create wrote it.
  EXPECT_EQ(Text(Member("c", "custom_llm_target_details"), "custom_llm_url"), "https://llm.example.com/v1");
}

// The counterpart of the two-request test, where the same kind gets its token through -T and does
// print the warning. Here the flag is left out, so the program prompts for it.
TEST_F(TargetUpdates, ATypedSecretIsNotWarnedOf) {
  ASSERT_EQ(Run({"target", "create", "hashi-vault", "--name", "v", "-U", "https://v.example:8200", "-T", "S3cr3t-Wq4Zn8Lx2V"})
                .exitCode,
            0);
  auto [screen, code] = RunOnTerminal({"target", "update", "hashi-vault", "--name", "v", "-U", "https://v2.example:8200"},
                                      Options(), {{"Vault Root Token:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  // The stored token lacks the line end that was typed after it.
  EXPECT_EQ(Text(Member("v", "hashi_vault_target_details"), "vault_token"), "Typed-S3cret-Hk7Rb3Yp9M");
}

}  // namespace
}  // namespace morvelin::e2e
