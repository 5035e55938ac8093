// The service target kinds (Artifactory, GitHub, GitLab, Cloudflare,
// Keycloak, Okta, PingFederate, RabbitMQ, Salesforce, F5 BIG-IP) and the group
// creates of the kinds that first had flat commands only, run through the
// program against the fake platform.
#include <fstream>

#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class ServiceTargets : public TargetCommands {
 protected:
  // The one member of a target's stored details.
  AnyMap Member(const std::string& name, const std::string& key) {
    auto d = StoredDetails(name);
    return d.contains(key) && d.at(key).As<AnyMap>() ? *d.at(key).As<AnyMap>() : AnyMap{};
  }
  std::string TargetType(const std::string& name) {
    auto r = Run({"target", "get", "--name", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = Parsed(r.out);
    const auto* m = v.As<AnyMap>();
    return m ? Text(*m, "target_type") : "";
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
};

struct Refusal {
  std::vector<std::string> args;
  std::string err;
};

TEST_F(ServiceTargets, RefusedInputGivesTheMessageAndCreatesNothing) {
  platform_->Account().Server().ClearRequests();
  const Refusal cases[] = {
      {{"target", "create", "github", "--name", "g", "--github-app-private-key", "S3cr3t-Wq4Zn8Lx2V"},
       "Missing required parameter - application id\n"},
      {{"target", "create", "github", "--name", "g", "--github-app-id", "7", "--no-creds-cleanup"},
       "Missing required parameter -application private key\n"},
      {{"target", "create", "gitlab", "--name", "g"}, "gitlab target token must be non-empty\n"},
      {{"target", "create", "keycloak", "--name", "k", "--url", "https://kc.example", "--realm", "r", "--client-id",
        "c", "--no-creds-cleanup"},
       "missing required parameter - client secret\n"},
      {{"target", "create", "okta", "--name", "o", "--url", "https://o.example", "--no-creds-cleanup"},
       "missing required parameter - api token\n"},
      {{"target", "create", "cloudflare", "--name", "c", "--api-token", " "}, "missing required parameter - api token\n"},
      {{"target", "create", "artifactory", "--name", "a", "-b", "https://a/artifactory", "-a", "admin", "-p", "",
        "--no-creds-cleanup"},
       "Invalid Artifactory Target Details\n"},
      {{"target", "create", "ping", "--name", "p", "-u", "https://127.0.0.1", "-s", "admin", "-p", "S3cr3t-Wq4Zn8Lx2V"},
       "invalid PingFederate URL\n"},
      {{"target", "create", "ping", "--name", "p", "-u", "https://10.0.0.5:9999", "-s", "admin", "-p", "S3cr3t-Wq4Zn8Lx2V"},
       "invalid PingFederate URL\n"},
      {{"target", "create", "ping", "--name", "p", "-u", "https://8.8.8.8", "-s", "admin", "-p", "S3cr3t-Wq4Zn8Lx2V", "-i", "abc"},
       "invalid administrative port, must be integer\n"},
      {{"target", "create", "ping", "--name", "p", "-u", "https://8.8.8.8", "-s", "admin", "-p", "",
        "--no-creds-cleanup"},
       "password must not be empty, Error: \n"},
      {{"target", "create", "rabbitmq", "--name", "r", "--user", "u", "--uri", "http://r:15672", "--no-creds-cleanup"},
       "rabbitmq server password must not be empty\n"},
      {{"create-f5-big-ip-target", "--name", "f", "-u", "bigip:8443", "--username", "admin", "--no-creds-cleanup"},
       "f5-big-ip password must not be empty\n"},
      {{"target", "create", "f5-big-ip", "--name", "f", "-u", "ftp://bigip", "--username", "admin", "--password", "P"},
       "invalid f5-big-ip url scheme\n"},
      {{"target", "create", "salesforce", "--name", "s", "-u", "https://t.example", "-i", "c", "-e", "u@example.com",
        "-a", "oauth"},
       "auth-flow must be either 'jwt' or 'user-password'\n"},
      {{"target", "create", "salesforce", "--name", "s", "-u", "https://t.example", "-i", "c", "-e", "u@example.com",
        "-a", "user-password", "--ca-cert-name", "wrap"},
       "Must provide the CA certificate along with the certificate name\n"},
      {{"target", "create", "salesforce", "--name", "s", "-u", "https://t.example", "-i", "c", "-e", "u@example.com",
        "-a", "user-password", "--ca-cert-data", "Zm9v"},
       "Must provide the CA certificate name along with the certificate data\n"},
      {{"target", "create", "salesforce", "--name", "s", "-u", "https://t.example", "-i", "c", "-e", "u@example.com",
        "-a", "user-password", "--ca-cert-data", "not base64!", "--ca-cert-name", "wrap"},
       "cannot decode cert data: illegal base64 data at input byte 3\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[2] << " " << r.out;
    EXPECT_EQ(r.err, c.err) << c.args[2];
    EXPECT_EQ(r.err.find("S3cr3t-Wq4Zn8Lx2V"), std::string::npos);
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(ServiceTargets, CodeHostsGetThePublicBaseUrlsAndWarnOfAKeyOnTheCommandLine) {
  auto g = Run({"target", "create", "github", "--name", "gh", "--github-app-id", "7", "--github-app-private-key",
                "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(g.out, std::string(kWarning) + "A new target named gh was successfully created\n");
  auto gh = Member("gh", "github_target_details");
  EXPECT_EQ(Text(gh, "github_base_url"), "https://api.github.com/");
  EXPECT_EQ(gh.at("github_app_id").As<double>() ? *gh.at("github_app_id").As<double>() : 0, 7);

  // GitLab never warns, also with its token on the command line.
  auto l = Run({"target", "create", "gitlab", "--name", "gl", "--gitlab-access-token", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_EQ(l.out, "A new target named gl was successfully created\n");
  EXPECT_EQ(Text(Member("gl", "gitlab_target_details"), "gitlab_url"), "https://gitlab.com/");

  // The group update keeps the stored description when none is given.
  ASSERT_EQ(Run({"target", "update", "gitlab", "--name", "gl", "--description", "first"}).exitCode, 1);
  ASSERT_EQ(Run({"target", "update", "gitlab", "--name", "gl", "--gitlab-access-token", "T2", "--description",
                 "first"})
                .exitCode,
            0);
  auto u = Run({"target", "update", "gitlab", "--name", "gl", "--gitlab-access-token", "T3", "--gitlab-url",
                "https://git.example/"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Target gl was successfully updated\n");
  EXPECT_EQ(Text(Member("gl", "gitlab_target_details"), "gitlab_url"), "https://git.example/");
  auto got = Parsed(Run({"target", "get", "--name", "gl"}).out);
  EXPECT_EQ(Text(*got.As<AnyMap>(), "comment"), "first");
}

TEST_F(ServiceTargets, SecretsMissingFromTheCommandLineAreAskedWithoutEcho) {
  struct Case {
    std::vector<std::string> args;
    std::string prompt;
  } cases[] = {
      {{"target", "create", "keycloak", "--name", "k", "--url", "https://kc.example", "--realm", "r", "--client-id",
        "c"},
       "Keycloak Client Secret:"},
      {{"target", "create", "okta", "--name", "o", "--url", "https://o.example"}, "Okta API Token:"},
      {{"target", "create", "cloudflare", "--name", "c", "--account-id", "acc"}, "Cloudflare API Token:"},
      {{"target", "create", "rabbitmq", "--name", "r", "--user", "u", "--uri", "http://r:15672"}, "RabbitMQ Password:"},
      {{"target", "create", "f5-big-ip", "--name", "f", "-u", "bigip:8443", "--username", "admin"},
       "F5 BIG-IP Password:"},
      {{"create-github-target", "--name", "g", "--github-app-id", "7"}, "App private key:"},
  };
  for (const auto& c : cases) {
    auto [screen, code] = RunOnTerminal(c.args, Options(), {{c.prompt, "Typed-S3cret-Hk7Rb3Yp9M\n"}});
    EXPECT_EQ(code, 0) << c.prompt << screen;
    EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("successfully created"), std::string::npos) << screen;
  }
  EXPECT_EQ(Text(Member("k", "keycloak_target_details"), "keycloak_client_secret"), "Typed-S3cret-Hk7Rb3Yp9M");
  // The F5 URL is stored as typed.
  EXPECT_EQ(Text(Member("f", "f5_big_ip_target_details"), "url"), "bigip:8443");

  auto k = Run({"target", "create", "keycloak", "--name", "k2", "--url", "https://kc.example", "--realm", "r",
                "--client-id", "c", "--client-secret", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(k.exitCode, 0) << k.err;
  EXPECT_EQ(k.out, std::string(kWarning) + "A new target named k2 was successfully created\n");
}

TEST_F(ServiceTargets, PingStoresTheDefaultPorts) {
  auto r = Run({"target", "create", "ping", "--name", "p", "-u", "https://8.8.8.8", "-s", "admin", "-p", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named p was successfully created\n");
  auto p = Member("p", "ping_target_details");
  EXPECT_EQ(Text(p, "administrative_port"), "9999");
  EXPECT_EQ(Text(p, "authorization_port"), "9031");
  EXPECT_EQ(TargetType("p"), "ping");
}

TEST_F(ServiceTargets, SalesforceReadsItsFilesAndChecksTheKeyAndCertificate) {
  auto rsa = pki_testing::NewRsaKey(2048);
  const std::string pkcs1 = WriteFile("app1.pem", rsa.PrivatePem(false));
  const std::string pkcs8 = WriteFile("app8.pem", rsa.PrivatePem(true));
  const std::string ec = WriteFile("ec.pem", pki_testing::NewEcKey().PrivatePem(true));
  const std::string ca2048 = WriteFile("ca2048.pem", pki_testing::MakeCert(rsa, {.ca = true}).Pem());
  const std::string ca4096 =
      WriteFile("ca4096.pem", pki_testing::MakeCert(pki_testing::NewRsaKey(4096), {.ca = true}).Pem());
  const std::vector<std::string> base{"target", "create", "salesforce", "-u", "https://t.example", "-i", "c",
                                      "-e", "u@example.com", "-a", "jwt"};
  auto with = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--name", name});
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  auto one = with("s1", {"-f", pkcs1});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "A new target named s1 was successfully created\n");
  auto s1 = Member("s1", "salesforce_target_details");
  EXPECT_EQ(Text(s1, "auth_flow"), "JWT");
  EXPECT_EQ(urlx::Base64StdDecode(Text(s1, "app_private_key")).value_or(""), rsa.PrivatePem(false));

  ASSERT_EQ(with("s8", {"-f", pkcs8, "--ca-cert-file-name", ca4096, "--ca-cert-name", "wrap"}).exitCode, 0);

  auto bad = with("se", {"-f", ec});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "failed to load private key: Private key is not in RSA format\n");
  auto small = with("sc", {"-f", pkcs1, "--ca-cert-file-name", ca2048, "--ca-cert-name", "wrap"});
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_EQ(small.err, "rsa bit len must be 4096\n");
  auto missing = with("sm", {"-f", home_.path() + "/none.pem"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.starts_with("failed to load private key: ")) << missing.err;
  EXPECT_EQ(missing.err.find("BEGIN"), std::string::npos);
}

TEST_F(ServiceTargets, FlatPairsOfTheServiceKinds) {
  // The artifactory flat create takes no location prefix and asks nothing
  // when the password is given.
  auto a = Run({"create-artifactory-target", "--name", "a", "-b", "https://a.example/artifactory", "-a", "admin",
                "-p", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.out, std::string(kWarning) + "A new target named a was successfully created\n");
  auto au = Run({"update-artifactory-target", "--name", "a", "-b", "https://a.example/artifactory", "-a", "admin",
                 "-p", "S3cr3t-Wq4Zn8Lx2V2", "--comment", "c1"});
  ASSERT_EQ(au.exitCode, 0) << au.err;
  EXPECT_EQ(au.out, std::string(kWarning) + "A new target named a was successfully updated\n");
  EXPECT_EQ(Text(Member("a", "artifactory_target_details"), "artifactory_admin_username"), "admin");

  ASSERT_EQ(Run({"create-dockerhub-target", "--name", "d", "--dockerhub-username", "u", "--dockerhub-password", "p"})
                .exitCode,
            0);
  auto du = Run({"update-dockerhub-target", "--name", "d", "--dockerhub-username", "u2", "--dockerhub-password", "p"});
  ASSERT_EQ(du.exitCode, 0) << du.err;
  EXPECT_EQ(du.out, "A new target named d was successfully updated\n");

  // The F5 update checks the whole record before sending anything.
  ASSERT_EQ(Run({"create-f5-big-ip-target", "--name", "f", "-u", "https://bigip", "--username", "admin", "--password",
                 "P"})
                .exitCode,
            0);
  platform_->Account().Server().ClearRequests();
  auto fu = Run({"update-f5-big-ip-target", "--name", "f", "--password", "P"});
  EXPECT_EQ(fu.exitCode, 1);
  EXPECT_EQ(fu.err, "missing required parameters - url\n");
  EXPECT_TRUE(Sent("POST", "/target").empty());
  auto fu2 = Run({"update-f5-big-ip-target", "--name", "f", "--new-name", "f2", "-u", "https://bigip", "--username",
                  "admin", "--password", "P"});
  ASSERT_EQ(fu2.exitCode, 0) << fu2.err;
  EXPECT_EQ(fu2.out, std::string(kWarning) + "A new target named f was successfully updated\n");

  // The RabbitMQ update passes the flag parsing without user and URI.
  ASSERT_EQ(Run({"create-rabbitmq-target", "--name", "r", "--user", "u", "--uri", "http://r:15672", "--pwd", "P"})
                .exitCode,
            0);
  auto ru = Run({"update-rabbitmq-target", "--name", "r", "--pwd", "P"});
  EXPECT_EQ(ru.exitCode, 1);
  EXPECT_EQ(ru.err, "Missing required parameters - server uri\n");

  auto pu = Run({"create-ping-target", "--name", "p", "-u", "https://8.8.8.8", "-s", "admin", "-p", "P"});
  ASSERT_EQ(pu.exitCode, 0) << pu.err;
  auto pu2 = Run({"update-ping-target", "--name", "p", "-u", "https://8.8.8.8", "-s", "admin", "-p", "P"});
  ASSERT_EQ(pu2.exitCode, 0) << pu2.err;
  EXPECT_EQ(pu2.out, std::string(kWarning) + "Target p was successfully updated\n");
}

TEST_F(ServiceTargets, RemainingCreatesSendTheirTypesAndDetails) {
  auto h = Run({"target", "create", "hashi-vault", "--name", "hv", "--hashi-url", "https://vault.example:8200",
                "--vault-token", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  EXPECT_EQ(TargetType("hv"), "hashi_vault");

  auto key = pki_testing::NewRsaKey(2048);
  auto at = Run({"target", "create", "globalsign-atlas", "--name", "ga", "--api-key", "k", "--api-secret", "s",
                 "--mtls-cert-data-base64", urlx::Base64StdEncode(pki_testing::MakeCert(key, {}).Pem()),
                 "--mtls-key-data-base64", urlx::Base64StdEncode(key.PrivatePem())});
  ASSERT_EQ(at.exitCode, 0) << at.err;
  EXPECT_EQ(TargetType("ga"), "globalsign_atlas");

  auto l = Run({"target", "create", "ldap", "--name", "l", "--ldap-url", "ldaps://dc.example", "--bind-dn",
                "cn=admin", "--bind-dn-password", "B1nd-Ue8Wr2Fz5Q"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_EQ(Text(Member("l", "ldap_target_details"), "ldap_token_expiration"), "60");

  auto w = Run({"target", "create", "web", "--name", "w", "--url", "https://w.example"});
  ASSERT_EQ(w.exitCode, 0) << w.err;

  ASSERT_EQ(CreateAws("parent").exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto win = Run({"target", "create", "windows", "--name", "win", "--hostname", "win.example", "--connection-type",
                  "parent-target", "--parent-target-name", "parent"});
  ASSERT_EQ(win.exitCode, 0) << win.err;
  auto posts = Sent("POST", "/target");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Text(*Parsed(posts[0].body).As<AnyMap>(), "parent_target_name"), "parent") << posts[0].body;
}

TEST_F(ServiceTargets, K8sNameTakesTheProfilesLocationPrefix) {
  ASSERT_EQ(Configure(platform_->Access().accessKey, {"--default-location-prefix", "team"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"target", "create", "k8s", "--name", "k", "--k8s-cluster-endpoint", "https://k:443",
                "--k8s-cluster-ca-cert", urlx::Base64StdEncode("ca"), "--k8s-cluster-token", "S3cr3t-Wq4Zn8Lx2V"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named /team/k was successfully created\n");
  auto posts = Sent("POST", "/target");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Text(*Parsed(posts[0].body).As<AnyMap>(), "new_target_name"), "/team/k") << posts[0].body;
}

}  // namespace
}  // namespace morvelin::e2e
