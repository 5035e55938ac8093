// The host and directory kinds of rotated secret (SSH, Windows, LDAP)
// through the real binary against the fake platform (targets of each type,
// stored rotated secrets) and a fake gateway: the values, key material and
// details sent, the remote-access records, the relayed form of a key read
// from a file, and the checks that stop a command before anything is sent.
#include "core/urlx.h"
#include "rotated_secret_road.h"
#include "ssh_keys.h"

namespace morvelin::e2e {
namespace {

class RotatedSecretHost : public RotatedSecretRoad {
 protected:
  RotatedSecretHost() : RotatedSecretRoad(kSeed) {}
  static constexpr const char* kSeed = R"([
      {"kind": "target", "name": "ssh-t", "target_type": "ssh"},
      {"kind": "target", "name": "win-t", "target_type": "windows"},
      {"kind": "target", "name": "ldap-t", "target_type": "ldap"},
      {"kind": "item", "name": "/ssh/pw", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator",
                                                        "rotator_creds_type": "use-self-creds"}}},
      {"kind": "item", "name": "/ssh/key", "item_type": "ROTATED_SECRET", "item_sub_type": "ssh",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "key-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/win/pw", "item_type": "ROTATED_SECRET", "item_sub_type": "windows",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "user-pass-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}},
      {"kind": "item", "name": "/ldap/u", "item_type": "ROTATED_SECRET", "item_sub_type": "ldap",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "ldap-rotator",
                                                        "rotator_creds_type": "use-target-creds"}}}
    ])";
  std::vector<std::string> Create(const std::string& kind, const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", kind, "--name", "/" + kind + "/rs", "--target-name", kind + "-t"},
               more);
  }
  std::vector<std::string> Ssh(const std::vector<std::string>& more) { return Create("ssh", more); }
  std::vector<std::string> Win(const std::vector<std::string>& more) {
    return Cmd({"rotated-secret", "create", "windows", "--name", "/win/rs", "--target-name", "win-t"}, more);
  }
  std::vector<std::string> Ldap(const std::vector<std::string>& more) { return Create("ldap", more); }
  std::string Record(const AnyMap& body) {
    return json::Marshal(Any::Of(Member(body, "trellant_details"))).value_or("");
  }
  TempDir keys_;
};

TEST_F(RotatedSecretHost, SshValuesKeysAndDetails) {
  const std::string ed = MakeSshKey(keys_.path(), "ed", "ed25519"), rsa = MakeSshKey(keys_.path(), "rsa", "rsa", 2048),
                    ec = MakeSshKey(keys_.path(), "ec", "ecdsa", 256);
  ASSERT_FALSE(ed.empty() || rsa.empty() || ec.empty());
  const std::string edPem = ReadAll(ed), rsaPem = ReadAll(rsa), ecPem = ReadAll(ec);
  auto keyValue = [](const std::string& pem, const std::string& user) {
    AnyMap v{{"private_key", Any::Of(pem)}};
    if (!user.empty()) v["username"] = Any::Of(user);
    return json::Marshal(Any::Of(v)).value_or("");
  };
  struct Case {
    std::vector<std::string> more;
    std::string value, algorithm;
  };
  for (const Case& c : std::vector<Case>{
           // The default credentials type becomes use-self-creds: the user travels with a key.
           {{"--rotator-type", "key", "--rotated-username", "u"}, R"({"username":"u"})", "\"ED25519\""},
           {{"--rotator-type", "key-rotator", "--rotated-username", "u", "--key-algorithm", "rsa4096",
             "--authentication-credentials", "use-target-creds"},
            "{}", "\"RSA4096\""},
           // The base64 key wins; the file is not read.
           {{"--rotator-type", "key", "--rotated-username", "u", "--key-data-base64", urlx::Base64StdEncode(edPem),
             "--key-file-path", keys_.path() + "/missing"},
            keyValue(edPem, "u"), "\"ED25519\""},
           {{"--rotator-type", "key", "--rotated-username", "u", "--key-file-path", rsa, "--key-algorithm",
             "RSA2048"},
            keyValue(rsaPem, "u"), "\"RSA2048\""},
           {{"--rotator-type", "key", "--key-file-path", ec, "--authentication-credentials", "use-target-creds",
             "--key-algorithm", "ecdsa256"},
            keyValue(ecPem, ""), "\"ECDSA256\""},
           {{"--rotator-type", "password", "--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N",
             "--key-algorithm", "rsa3072"},
            R"({"password":"s3cr3t-Fy5Kw9Tb3N","username":"u"})", "<absent>"},
           {{"--rotator-type", "target"}, "{}", "<absent>"}}) {
    std::vector<std::string> more = c.more;
    more.insert(more.end(), {"--rotator-custom-cmd", "passwd-custom", "--public-key-remote-path", "/home/u/.ssh/ak"});
    auto r = Run(Ssh(more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /ssh/rs was successfully created\n");
    EXPECT_EQ(r.err.find("PRIVATE KEY"), std::string::npos);
    auto body = LastCreate();
    auto details = Member(body, "rotated_secret_details");
    EXPECT_EQ(Text(body, "value"), c.value) << c.more[1];
    EXPECT_EQ(Text(details, "key_algorithm"), c.algorithm) << c.more[1];
    EXPECT_EQ(Text(details, "rotation_statement"), "\"passwd-custom\"");
    EXPECT_EQ(Text(details, "public_key_remote_path"), "\"/home/u/.ssh/ak\"");
    EXPECT_EQ(Text(details, "rotator_target_type"), "\"ssh\"");
    EXPECT_EQ(Text(details, "same_password"), "<absent>");
  }
  auto same = Run(Ssh({"--rotator-type", "target", "--same-password", "true"}));
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(Text(Member(LastCreate(), "rotated_secret_details"), "same_password"), "true");
}

// A key file read on the caller's side travels base64 in the relayed form;
// the path does not.
TEST_F(RotatedSecretHost, SshRelayedKeyFromAFile) {
  const std::string ed = MakeSshKey(keys_.path(), "ed", "ed25519");
  ASSERT_FALSE(ed.empty());
  auto [relayed, r] = Relayed(Ssh({"--rotator-type", "key", "--rotated-username", "u", "--key-file-path", ed}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Text(relayed, "cmd"), "\"rotated-secret create ssh\"");
  EXPECT_EQ(Text(relayed, "key-data-base64"), "\"" + urlx::Base64StdEncode(ReadAll(ed)) + "\"");
  EXPECT_EQ(Text(relayed, "key-file-path"), "<absent>");
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(RotatedSecretHost, SshUpdateByTheStoredType) {
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string value, algorithm, creds;
  };
  for (const Case& c : std::vector<Case>{
           // No algorithm given: none sent; the stored target credentials stay.
           {"/ssh/key", {"--rotator-type", "key", "--add-tag", "x"}, "{}", "<absent>", "\"use-target-creds\""},
           {"/ssh/key", {"--rotator-type", "key", "--key-algorithm", "ecdsa384"}, "{}", "\"ECDSA384\"",
            "\"use-target-creds\""},
           {"/ssh/key",
            {"--rotator-type", "key", "--rotated-username", "u", "--authentication-credentials", "use-self-creds"},
            R"({"username":"u"})", "<absent>", "\"use-self-creds\""},
           {"/ssh/pw", {"--rotator-type", "password", "--rotated-username", "u", "--rotated-password", "p", "--add-tag", "x"},
            R"({"password":"p","username":"u"})", "<absent>", "\"use-self-creds\""}}) {
    auto r = Run(Cmd({"rotated-secret", "update", "ssh", "--name", c.name}, c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The rotated secret " + c.name + " was successfully updated\n");
    auto body = LastUpdate();
    auto details = Member(body, "rotated_secret_details");
    EXPECT_EQ(Text(body, "new_secret_value"), c.value) << c.name;
    EXPECT_EQ(Text(details, "key_algorithm"), c.algorithm) << c.name;
    EXPECT_EQ(Text(details, "rotator_creds_type"), c.creds) << c.name;
  }
}

TEST_F(RotatedSecretHost, SshRefusals) {
  const std::vector<std::string> on{"--secure-access-enable", "true", "--secure-access-host", "h1"};
  auto remote = [&](std::vector<std::string> more) {
    more.insert(more.end(), on.begin(), on.end());
    return Ssh(more);
  };
  ExpectRefused({
      {Ssh({"--rotator-type", "ldap"}), "invalid rotator-type ldap-rotator"},
      {Ssh({"--rotator-type", "password", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}), "rotated-username is required."},
      {Ssh({"--rotator-type", "key", "--key-algorithm", "dsa"}),
       "invalid ssh key algorithm \"dsa\", supported: [ED25519 RSA2048 RSA3072 RSA4096 ECDSA256 ECDSA384 ECDSA521]"},
      // The algorithm is checked whatever the rotator type.
      {Ssh({"--rotator-type", "target", "--key-algorithm", "rsa1024"}), "invalid ssh key algorithm \"rsa1024\""},
      {Ssh({"--rotator-type", "key", "--key-data-base64", "not base64!"}), "signing key value must be in Base64 format"},
      {Ssh({"--rotator-type", "key", "--key-file-path", keys_.path() + "/missing"}),
       "error reading private key value file " + keys_.path() + "/missing"},
      {Ssh({"--rotator-type", "target", "--same-password", "yes"}),
       "invalid parameter value - same-password should be true or false"},
      {Ssh({"--rotator-type", "target", "--delete-protection", "maybe"}),
       "invalid delete-protection. Valid options [true, false]"},
      {remote({"--rotator-type", "target", "--lock-during-tvx-session", "maybe"}),
       "maybe is not a valid value for lock-during-tvx-session"},
      {remote({"--rotator-type", "target", "--rotate-after-disconnect=-5"}),
       "rotate-after-disconnect delay must be non-negative, got -5"},
      {Ssh({"--rotator-type", "target", "--secure-access-enable", "true"}),
       "missing required parameter - secure-access-host"},
      {remote({"--rotator-type", "target", "--target", "lt"}),
       "cannot create with both explicit hosts and a target specified"},
      {remote({"--rotator-type", "target", "--secure-access-target-type", "vnc"}),
       "failed to build rotated secret details: invalid accessCategory"},
      {remote({"--rotator-type", "key", "--rotated-username", "u", "--secure-access-ssh-creds", "password"}),
       "failed to build rotated secret details: secure-access-ssh-creds \"password\" contradicts a key-rotator "
       "rotator, which authenticates with private-key."},
      {remote({"--rotator-type", "target", "--secure-access-ssh-creds", "token"}),
       "invalid secure-access-ssh-creds \"token\", expected password or private-key"},
      // The update of a password secret needs the user again.
      {Cmd({"rotated-secret", "update", "ssh", "--name", "/ssh/pw", "--rotator-type", "password", "--add-tag", "x"}),
       "failed to build rotated secret details: rotated-username is required."},
      {Cmd({"rotated-secret", "update", "ssh", "--name", "/ssh/key", "--rotator-type", "key", "--keep-prev-version",
            "maybe"}),
       "invalid keep-prev-version. Valid options [true, false]"},
  });
}

TEST_F(RotatedSecretHost, SshRemoteAccessByTargetType) {
  struct Case {
    std::vector<std::string> more;
    std::string record;
  };
  for (const Case& c : std::vector<Case>{
           {{"--secure-access-host", "h1", "--secure-access-target-type", "ssh", "--secure-access-certificate-issuer",
             "/ci", "--secure-access-ssh-user", "ops"},
            R"({"bastion_issuer":"/ci","category":"cli","enable":true,"host":["h1"],"is_cli":true,"is_web":true,)"
            R"("ssh_user":"ops"})"},
           {{"--secure-access-host", "h1", "--secure-access-target-type", "rdp", "--secure-access-certificate-issuer",
             "/ci", "--secure-access-rdp-domain", "corp", "--secure-access-enforce-hosts-restriction",
             "--secure-access-web=false"},
            R"({"bastion_issuer":"/ci","category":"rdp","domain":"corp","enable":true,)"
            R"("enforce_hosts_restriction":true,"host":["h1"],"host_provider_type":"explicit","is_desktop_app":true})"},
           // An SSH target type sends no host provider or targets.
           {{"--secure-access-target-type", "ssh", "--host-provider", "target", "--target", "lt"},
            R"({"category":"cli","enable":true,"is_cli":true,"is_web":true})"},
           {{"--secure-access-target-type", "rdp", "--host-provider", "target", "--target", "lt",
             "--secure-access-rdp-user", "admin"},
            R"({"category":"rdp","enable":true,"host_provider_type":"target","is_web":true,"rdp_user":"admin",)"
            R"("targets":["lt"]})"},
           {{"--secure-access-host", "h1", "--secure-access-ssh-creds", "password", "--rotate-after-disconnect", "true"},
            R"({"enable":true,"host":["h1"],"is_web":true,"rotate_after_disconnect":true,"ssh_password":true})"}}) {
    std::vector<std::string> more{"--rotator-type", "target", "--secure-access-enable", "true"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    auto r = Run(Ssh(more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Record(LastCreate()), c.record) << c.more[1];
  }
  // Only the exact word "true" turns remote access on.
  auto off = Run(Ssh({"--rotator-type", "target", "--secure-access-enable", "True"}));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(Text(LastCreate(), "trellant_details"), "<absent>");
}

TEST_F(RotatedSecretHost, WindowsPasswordsAndRemoteAccess) {
  auto r = Run(Win({"--rotator-type", "password", "--rotated-username", "admin", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N",
                    "--same-password", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = LastCreate();
  EXPECT_EQ(Text(body, "value"), R"({"password":"s3cr3t-Fy5Kw9Tb3N","username":"admin"})");
  auto details = Member(body, "rotated_secret_details");
  EXPECT_EQ(Text(details, "rotator_target_type"), "\"windows\"");
  EXPECT_EQ(Text(details, "same_password"), "true");
  EXPECT_EQ(Text(details, "key_algorithm"), "<absent>");

  struct Case {
    std::vector<std::string> more;
    std::string record;
  };
  for (const Case& c : std::vector<Case>{
           // Without a domain or user the host check does not run: no provider is resolved.
           {{"--secure-access-host", "h1"}, R"({"enable":true,"host":["h1"],"is_web":true})"},
           {{"--secure-access-rdp-domain", "corp", "--host-provider", "target", "--target", "lt",
             "--secure-access-enforce-hosts-restriction", "--secure-access-certificate-issuer", "/ci",
             "--secure-access-allow-external-user"},
            R"({"allow_providing_external_username":true,"bastion_issuer":"/ci","domain":"corp","enable":true,)"
            R"("enforce_hosts_restriction":true,"host_provider_type":"target","is_desktop_app":true,"is_web":true,)"
            R"("targets":["lt"]})"},
           {{"--secure-access-rdp-user", "admin", "--secure-access-host", "h1"},
            R"({"enable":true,"host":["h1"],"host_provider_type":"explicit","is_web":true,"rdp_user":"admin"})"}}) {
    std::vector<std::string> more{"--rotator-type", "target", "--secure-access-enable", "true"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    auto w = Run(Win(more));
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(Record(LastCreate()), c.record) << c.more[1];
  }

  // The update builds for the stored type and keeps the stored credentials type.
  auto u = Run(Cmd({"rotated-secret", "update", "windows", "--name", "/win/pw", "--rotator-type", "target",
                    "--rotated-username", "admin", "--add-tag", "x"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "The rotated secret /win/pw was successfully updated\n");
  auto update = LastUpdate();
  EXPECT_EQ(Text(update, "new_secret_value"), R"({"username":"admin"})");
  EXPECT_EQ(Text(Member(update, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");

  ExpectRefused({
      {Win({"--rotator-type", "key"}), "invalid rotator-type key-rotator"},
      {Win({"--rotator-type", "target", "--same-password", "yes"}),
       "invalid parameter value - same-password should be true or false"},
      {Win({"--rotator-type", "target", "--delete-protection", "maybe"}),
       "invalid delete-protection. Valid options [true, false]"},
      {Win({"--rotator-type", "target", "--secure-access-enable", "true", "--lock-during-tvx-session", "maybe"}),
       "maybe is not a valid value for lock-during-tvx-session"},
      {Win({"--rotator-type", "target", "--secure-access-enable", "true", "--secure-access-rdp-domain", "corp",
            "--target", "lt"}),
       "cannot create with host provider that is explicit with empty host names"},
      {Cmd({"rotated-secret", "update", "windows", "--name", "/win/pw", "--rotator-type", "target",
            "--same-password", "yes"}),
       "invalid parameter value - same-password should be true or false"},
  });
}

TEST_F(RotatedSecretHost, LdapValuesAndRemoteAccess) {
  struct Case {
    std::vector<std::string> more;
    std::string value;
  };
  for (const Case& c : std::vector<Case>{
           {{"--rotator-type", "ldap", "--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N", "--user-dn",
             "ou=people,dc=x", "--user-attribute", "uid"},
            R"({"ldap_payload":{"ldap_user_attr":"uid","ldap_user_dn":"ou=people,dc=x"},"password":"s3cr3t-Fy5Kw9Tb3N",)"
            R"("username":"u"})"},
           // The target's credentials need no password; an empty attribute is left out.
           {{"--rotator-type", "ldap-rotator", "--rotated-username", "u", "--user-dn", "dc=x",
             "--authentication-credentials", "use-target-creds"},
            R"({"ldap_payload":{"ldap_user_dn":"dc=x"},"username":"u"})"},
           {{"--rotator-type", "target"}, "{}"}}) {
    auto r = Run(Ldap(c.more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A new rotated secret named /ldap/rs was successfully created\n");
    auto body = LastCreate();
    EXPECT_EQ(Text(body, "value"), c.value) << c.more[1];
    EXPECT_EQ(Text(Member(body, "rotated_secret_details"), "rotator_target_type"), "\"ldap\"");
  }

  struct Remote {
    std::vector<std::string> more;
    std::string record;
  };
  for (const Remote& c : std::vector<Remote>{
           {{}, R"({"domain":"corp","enable":true,"host_provider_type":"explicit"})"},
           {{"--secure-access-host", "h1", "--secure-access-certificate-issuer", "/ci"},
            R"({"bastion_issuer":"/ci","category":"rdp","domain":"corp","enable":true,"host":["h1"],)"
            R"("host_provider_type":"explicit","is_desktop_app":true})"},
           {{"--host-provider", "target", "--target", "lt", "--secure-access-web", "--secure-access-url", "https://d",
             "--secure-access-web-browsing"},
            R"({"category":"rdp","domain":"corp","enable":true,"host_provider_type":"target","is_web":true,)"
            R"("isolated":true,"targets":["lt"],"url":"https://d"})"}}) {
    std::vector<std::string> more{"--rotator-type", "target", "--secure-access-enable", "true",
                                  "--secure-access-rdp-domain", "corp"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    auto r = Run(Ldap(more));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Record(LastCreate()), c.record);
  }

  // An update without LDAP flags sends an empty payload and keeps the
  // stored credentials type; the record is built as on create.
  auto u = Run(Cmd({"rotated-secret", "update", "ldap", "--name", "/ldap/u", "--add-tag", "x",
                    "--secure-access-enable", "true", "--secure-access-rdp-domain", "corp",
                    "--secure-access-web-proxy"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  auto update = LastUpdate();
  EXPECT_EQ(Text(update, "new_secret_value"), R"({"ldap_payload":{}})");
  EXPECT_EQ(Text(Member(update, "rotated_secret_details"), "rotator_creds_type"), "\"use-target-creds\"");
  EXPECT_EQ(Record(update), R"({"domain":"corp","enable":true,"host_provider_type":"explicit","web_proxy":true})");
}

TEST_F(RotatedSecretHost, LdapRefusals) {
  const std::vector<std::string> on{"--rotator-type", "target", "--secure-access-enable", "true"};
  auto remote = [&](std::vector<std::string> more) {
    more.insert(more.begin(), on.begin(), on.end());
    return Ldap(more);
  };
  ExpectRefused({
      {Ldap({"--rotator-type", "ldap"}), "rotated-username is required."},
      {Ldap({"--rotator-type", "ldap", "--rotated-username", "u", "--user-dn", "dc=x"}),
       "rotated-password is required."},
      {Ldap({"--rotator-type", "ldap", "--rotated-username", "u", "--rotated-password", "s3cr3t-Fy5Kw9Tb3N"}),
       "User Dn is required."},
      {Ldap({"--rotator-type", "password"}), "invalid rotator-type user-pass-rotator"},
      {Ldap({"--rotator-type", "target", "--delete-protection", "maybe"}),
       "invalid delete-protection. Valid options [true, false]"},
      {remote({}), "missing required parameter - secure-access-rdp-domain"},
      {remote({"--secure-access-rdp-domain", "corp", "--secure-access-web"}),
       "missing required parameter for web access - secure-access-url"},
      {remote({"--secure-access-rdp-domain", "corp", "--secure-access-web-browsing", "--secure-access-web-proxy"}),
       "please select one of the following options: web-browsing or web-proxy"},
      {remote({"--secure-access-rdp-domain", "corp", "--lock-during-tvx-session", "maybe"}),
       "maybe is not a valid value for lock-during-tvx-session"},
      {Cmd({"rotated-secret", "update", "ldap", "--name", "/ldap/u", "--keep-prev-version", "maybe"}),
       "invalid keep-prev-version. Valid options [true, false]"},
      {Cmd({"rotated-secret", "update", "ldap", "--name", "/ldap/u", "--delete-protection", "maybe"}),
       "invalid delete-protection. Valid options [true, false]"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
