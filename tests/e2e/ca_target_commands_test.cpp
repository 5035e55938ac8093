// The certificate-authority and DNS-provider target kinds, run through the
// program against the fake platform and, for the ACME accounts, a real ACME
// server (pebble) that requires external account binding.
#include <fstream>
#include <mutex>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/globalsign_gcc.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "platform/acme.h"
#include "sdk/internal/acme_pebble_testing.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kKeyId = "kid-1";
constexpr const char* kHmac = "zWNDZM6eQGHWpSRTPal5eIUYFTu7EajVIoguysqZ9wG44nMEtx3MUAsUDkMTQ12W";

class CATargets : public TargetCommands {
 protected:
  // The ACME server; the program finds it through the directory override.
  void StartPebble() {
    if (!acme_testing::Pebble::Installed()) MORVELIN_SKIP_UNLESS_CI("pebble is not installed");
    ASSERT_EQ(pebble_.Start({.eabKeyId = kKeyId, .eabHmacKey = kHmac}), "");
    acme_ = true;
  }
  ProcessOptions AcmeOptions() const {
    ProcessOptions o = Options();
    if (acme_) {
      o.env["MORVELIN_ACME_DIRECTORY_URL"] = pebble_.Directory();
      o.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = pebble_.CertPath();
    } else {
      // Nothing listens here: a call would fail.
      o.env["MORVELIN_ACME_DIRECTORY_URL"] = "https://127.0.0.1:1/dir";
    }
    return o;
  }
  ProcessResult RunAcme(const std::vector<std::string>& args) { return RunMorvelin(args, AcmeOptions()); }
  AnyMap Record(const std::string& name, const std::string& member) {
    auto d = StoredDetails(name);
    return d.contains(member) && d.at(member).As<AnyMap>() ? *d.at(member).As<AnyMap>() : AnyMap{};
  }
  std::string Raw(const AnyMap& m, const std::string& key) {
    if (!m.contains(key)) return "<absent>";
    return json::Marshal(m.at(key)).value_or("");
  }
  bool TargetExists(const std::string& name) { return Run({"target", "get", "--name", name}).exitCode == 0; }
  std::vector<std::string> Digicert(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"target", "create", "digicert", "--name", name, "--email", "a@example.com",
                                  "--acme-challenge", "http", "--eab-key-id", kKeyId, "--eab-hmac-key", kHmac};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  acme_testing::Pebble pebble_;
  bool acme_ = false;
};

TEST_F(CATargets, DigiCertCreateRegistersTheAccountAndKeepsNoBindingCredentials) {
  StartPebble();
  auto r = RunAcme(Digicert("d1"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named d1 was successfully created\n");
  EXPECT_EQ(r.err.find(kHmac), std::string::npos);
  auto d = Record("d1", "digicert_target_details");
  EXPECT_TRUE(Text(d, "account_key_pem").starts_with("-----BEGIN EC PRIVATE KEY-----")) << Text(d, "account_key_pem");
  EXPECT_TRUE(Text(d, "account_url").starts_with("https://127.0.0.1:")) << Text(d, "account_url");
  EXPECT_EQ(Text(d, "eab_key_id"), "");
  EXPECT_EQ(Text(d, "eab_hmac_key"), "");
  EXPECT_EQ(Raw(d, "timeout"), "300000000000");
}

TEST_F(CATargets, GoogleTrustCreateSaysTheBindingWasNotSavedAndJsonPrintsOnlyTheId) {
  StartPebble();
  const std::vector<std::string> args{"target", "create", "google-trust", "--name", "g1", "--email", "a@example.com",
                                      "--acme-challenge", "http", "--eab-key-id", kKeyId, "--eab-hmac-key", kHmac};
  auto r = RunAcme(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) +
                       "A new target named g1 was successfully created\n"
                       "Google Trust ACME account was created successfully and EAB credentials were not saved.\n");
  EXPECT_EQ(Text(Record("g1", "google_trust_target_details"), "eab_hmac_key"), "");

  auto args2 = args;
  args2[4] = "g2";
  args2.push_back("--json");
  auto j = RunAcme(args2);
  ASSERT_EQ(j.exitCode, 0) << j.err;
  auto v = Parsed(j.out);
  ASSERT_NE(v.As<AnyMap>(), nullptr) << j.out;
  EXPECT_EQ(v.As<AnyMap>()->size(), 1u) << j.out;
  EXPECT_TRUE(v.As<AnyMap>()->contains("target_id")) << j.out;
}

TEST_F(CATargets, LetsEncryptCreateRegistersNothing) {
  // No ACME server: a registration attempt would fail the command.
  auto r = RunAcme({"target", "create", "lets-encrypt", "--name", "le", "--email", "a@example.com"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new target named le was successfully created\n");
  auto d = Record("le", "letsencrypt_target_details");
  EXPECT_EQ(Text(d, "challenge_type"), "http");
  EXPECT_EQ(Text(d, "account_key_pem"), "<absent>");
}

TEST_F(CATargets, FailuresAfterTheCreateRollTheTargetBack) {
  StartPebble();
  // A binding the server refuses: the target goes.
  auto wrong = RunAcme({"target", "create", "digicert", "--name", "w", "--email", "a@example.com", "--acme-challenge",
                        "http", "--eab-key-id", kKeyId, "--eab-hmac-key", urlx::Base64RawURLEncode(std::string(32, 'x'))});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.err.starts_with(
      "target creation failed because ACME account bootstrap failed: failed to register ACME account: "))
      << wrong.err;
  EXPECT_FALSE(TargetExists("w"));

  // The account cannot be stored: the target goes (the account is released).
  platform_->Account().Server().Route("PUT", "/target/", fake::Reply::Json(500, R"({"error":"store down"})"));
  auto unstored = RunAcme(Digicert("u"));
  EXPECT_EQ(unstored.exitCode, 1);
  EXPECT_TRUE(unstored.err.starts_with("target creation failed because persisting ACME account details failed: "))
      << unstored.err;
  EXPECT_FALSE(TargetExists("u"));

  // And the deletion is refused as well: the target stays and says so.
  platform_->Account().Server().Route("DELETE", "/target/", fake::Reply::Json(500, R"({"error":"no delete"})"));
  auto stuck = RunAcme(Digicert("s"));
  EXPECT_EQ(stuck.exitCode, 1);
  EXPECT_TRUE(stuck.err.starts_with("target was created but failed to persist ACME account details: ")) << stuck.err;
  EXPECT_NE(stuck.err.find(" (cleanup failed: "), std::string::npos) << stuck.err;
  EXPECT_TRUE(TargetExists("s"));
  for (const auto* out : {&wrong.err, &unstored.err, &stuck.err}) EXPECT_EQ(out->find(kHmac), std::string::npos);
}

TEST_F(CATargets, RefusedInputsCreateNothing) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"target", "create", "google-trust", "--name", "g", "--email", "a@example.com", "--no-creds-cleanup"},
       "eab-key-id is required\n"},
      {{"target", "create", "digicert", "--name", "d", "--email", "a@example.com", "--eab-key-id", "k",
        "--eab-hmac-key", "h", "--acme-challenge", "http", "--dns-skip-precheck"},
       "DNS propagation settings are only allowed when acme-challenge is dns\n"},
      {{"target", "create", "lets-encrypt", "--name", "l", "--email", "a@example.com", "--timeout", "300"},
       "invalid timeout: "},
      {{"target", "create", "lets-encrypt", "--name", "l", "--email", "a@example.com", "--timeout", "2h"},
       "timeout must be at most 1h0m0s\n"},
      {{"target", "create", "lets-encrypt", "--name", "l", "--email", "a@example.com", "--dns-target-creds", "nosuch",
        "--acme-challenge", "dns"},
       "failed to get DNS target 'nosuch': "},
      {{"target", "create", "sectigo", "--name", "s", "-u", "u", "-p", "p", "-c", "c", "-o", "1", "-i", "2", "-e",
        "a@x", "--timeout", "5"},
       "invalid duration format: 5\n"},
      {{"target", "create", "sectigo", "--name", "s", "-u", "u", "-p", "", "-c", "c", "-o", "1", "-i", "2", "-e",
        "a@x", "--no-creds-cleanup"},
       "missing required parameter - password\n"},
      {{"target", "create", "custom-dns", "--name", "c", "--provider-type", "exec", "--dns-parameter", "K=V"},
       "unsupported custom DNS provider: exec. See https://docs.morvelin.io/targets/custom-dns-providers\n"},
      {{"create-zerossl-target", "--name", "z", "-a", "k", "-u", "u", "-p", "p", "--imap-fqdn", "f", "--timeout",
        "300"},
       "invalid duration format: 300\n"},
      {{"create-globalsign-atlas-target", "--name", "a", "-a", "k", "-s", "s", "--mtls-key-data-base64", "AAAA"},
       "either mtls-cert-file-path or mtls-cert-data-base64 must be provided\n"},
      {{"create-globalsign-atlas-target", "--name", "a", "-a", "k", "-s", "s"},
       "either mtls-key-file-path or mtls-key-data-base64 must be provided\n"},
      {{"create-globalsign-atlas-target", "--name", "a", "-a", "k", "-s", "s", "--mtls-key-file-path", "/k",
        "--mtls-key-data-base64", "AAAA", "--mtls-cert-data-base64", "AAAA", "--no-creds-cleanup"},
       "files are not availiable in curl context\n"},
      {{"create-globalsign-atlas-target", "--name", "a", "-a", "k", "-s", "s", "--mtls-key-file-path",
        "/nonexistent/k", "--mtls-cert-data-base64", "AAAA"},
       "can't read provided mtls key: "},
      {{"create-globalsign-atlas-target", "--name", "a", "-a", "k", "-s", "s", "--mtls-key-data-base64", "%%",
        "--mtls-cert-data-base64", "%%"},
       "failed to base64 decode mtls certificate: "},
  };
  for (const auto& c : cases) {
    auto r = RunAcme(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1] << " " << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err << " / " << c.err;
  }
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(CATargets, PropagationSettingsAreBoundedAndStoredInNanoseconds) {
  ASSERT_EQ(Run({"target", "create", "custom-dns", "--name", "dns", "--provider-type", " Route53 ", "--dns-parameter",
                 "AWS_REGION=us-east-1"})
                .exitCode,
            0);
  EXPECT_EQ(Text(Record("dns", "custom_dns_target_details"), "provider_type"), "route53");
  const std::vector<std::string> base{"target", "create", "lets-encrypt", "--email", "a@example.com",
                                      "--acme-challenge", "dns", "--dns-target-creds", "dns"};
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"--dns-propagation-wait", "61m"}, "dns_propagation_wait must be at most 1h0m0s\n"},
      {{"--dns-timeout", "500ms"}, "dns_timeout must be between 1s and 2m0s\n"},
      {{"--dns-resolvers", "8.8.8.8"}, "dns_resolvers[0] \"8.8.8.8\": "},
      {{"--dns-propagation-wait", "soon"}, "invalid --dns-propagation-wait: "},
  };
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), {"--name", "x"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunAcme(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err << " / " << c.err;
  }
  auto args = base;
  args.insert(args.end(), {"--name", "ok", "--dns-timeout", "2m", "--dns-resolvers", "[::1]:53", "--timeout", "90s"});
  auto r = RunAcme(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = Record("ok", "letsencrypt_target_details");
  EXPECT_EQ(Raw(d, "dns_timeout"), "120000000000");
  EXPECT_EQ(Raw(d, "dns_resolvers"), R"(["[::1]:53"])");
  EXPECT_EQ(Text(d, "dns_target_type"), "custom-dns");
  EXPECT_EQ(Raw(d, "timeout"), "90000000000");
}

TEST_F(CATargets, FlatPairsStoreTheirRecordsAndCheckKeepPrevVersion) {
  auto z = Run({"create-zerossl-target", "--name", "z", "-a", "key1", "-u", "u", "-p", "p", "--imap-fqdn",
                "imap.example.com", "--timeout", "90s"});
  ASSERT_EQ(z.exitCode, 0) << z.err;
  EXPECT_EQ(z.out, "A new target named z was successfully created\n");
  auto zd = Record("z", "zerossl_target_details");
  EXPECT_EQ(Raw(zd, "timeout"), "90000000000");
  EXPECT_EQ(Text(zd, "imap_port"), "993");
  EXPECT_EQ(Text(zd, "validation_email"), "<absent>");

  auto bad = Run({"update-zerossl-target", "--name", "z", "-a", "key1", "-u", "u", "-p", "p", "--imap-fqdn", "f",
                  "--keep-prev-version", "yes"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid keep-prev-version. Valid options [true, false]\n");
  auto up = Run({"update-zerossl-target", "--name", "z", "-a", "key2", "-u", "u", "-p", "p", "--imap-fqdn", "f"});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  EXPECT_EQ(up.out, "A new target named z was successfully updated\n");
  EXPECT_EQ(Raw(Record("z", "zerossl_target_details"), "timeout"), "300000000000");

  // The flat GoDaddy commands keep any customer id.
  auto g = Run({"create-godaddy-target", "--name", "gd", "-a", "k", "-s", "s", "-u", "u", "-p", "p", "--imap-fqdn",
                "f", "--customer-id", "12ab"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  EXPECT_EQ(Text(Record("gd", "godaddy_target_details"), "shopper_id"), "12ab");

  // The mutual-TLS key must be an RSA key.
  const auto key = pki_testing::NewRsaKey();
  const auto cert = pki_testing::MakeCert(key, {});
  pki_testing::TempDir dir;
  const std::string ecPath = dir.Write("ec.pem", pki_testing::NewEcKey().PrivatePem());
  auto ec = Run({"create-globalsign-atlas-target", "--name", "at", "-a", "k", "-s", "s", "--mtls-key-file-path", ecPath,
                 "--mtls-cert-data-base64", urlx::Base64StdEncode(cert.Pem())});
  EXPECT_EQ(ec.exitCode, 1);
  EXPECT_TRUE(ec.err.starts_with("invalid mtls key: ")) << ec.err;
  EXPECT_FALSE(TargetExists("at"));
  const std::string keyPath = dir.Write("k.pem", key.PrivatePem());
  auto a = Run({"create-globalsign-atlas-target", "--name", "at", "-a", "k", "-s", "s", "--mtls-key-file-path",
                keyPath, "--mtls-key-data-base64", "ignored", "--mtls-cert-data-base64",
                urlx::Base64StdEncode(cert.Pem())});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(Text(Record("at", "globalsign_atlas_target_details"), "mtls_key"), urlx::Base64StdEncode(key.PrivatePem()));

  // The GCC account is tried against its web service before anything is stored.
  fake::GccService service;
  ASSERT_EQ(service.Start(), "");
  ProcessOptions gccOptions = Options();
  gccOptions.env["MORVELIN_GLOBALSIGN_GCC_URL"] = service.BaseUrl();
  gccOptions.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = service.CaCertPath();
  auto refused = RunMorvelin({"create-globalsign-target", "--name", "gs", "-u", fake::GccService::kUser, "-p",
                              "Wr0ng-Pass-Ls8Db4Rx6K", "-i", "prof", "-f", "F", "-l", "L", "--contact-phone", "1", "-e",
                              "e@example.com"},
                             gccOptions);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("failed to connect to GlobalSign: error(s) occurred: error 1:Error Code: -4001."))
      << refused.err;
  EXPECT_EQ(refused.err.find("Wr0ng-Pass-Ls8Db4Rx6K"), std::string::npos) << refused.err;
  EXPECT_FALSE(TargetExists("gs"));
  auto gcc = RunMorvelin({"create-globalsign-target", "--name", "gs", "-u", fake::GccService::kUser, "-p",
                          fake::GccService::kPassword, "-i", "prof", "-f", "F", "-l", "L", "--contact-phone", "1",
                          "-e", "e@example.com"},
                         gccOptions);
  ASSERT_EQ(gcc.exitCode, 0) << gcc.err;
  EXPECT_EQ(Text(Record("gs", "globalsign_target_details"), "profile_id"), "prof");
  EXPECT_EQ(service.Server().Requests().size(), 2u);
  // A failure code is a failure even when the service lists no errors.
  service.Server().Enqueue(fake::GccService::Soap(
      200, "<GetCertificateOrdersResponse><Response><QueryResponseHeader><SuccessCode>-1</SuccessCode>"
           "</QueryResponseHeader></Response></GetCertificateOrdersResponse>"));
  auto silent = RunMorvelin({"create-globalsign-target", "--name", "gs2", "-u", fake::GccService::kUser, "-p",
                             fake::GccService::kPassword, "-i", "prof", "-f", "F", "-l", "L", "--contact-phone", "1",
                             "-e", "e@example.com"},
                            gccOptions);
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(silent.err, "failed to connect to GlobalSign: the service answered with SuccessCode -1 and no error details\n");
  EXPECT_FALSE(TargetExists("gs2"));
}

TEST_F(CATargets, CustomDnsWarnsOfItsParametersAndUpdates) {
  auto c = Run({"target", "create", "custom-dns", "--name", "cd", "--provider-type", "infoblox", "--dns-parameter",
                "INFOBLOX_HOST=h", "--dns-parameter", "INFOBLOX_PASSWORD=pw"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, std::string(kWarning) + "A new target named cd was successfully created\n");
  auto u = Run({"target", "update", "custom-dns", "--name", "cd", "--provider-type", "INFOBLOX", "--dns-parameter",
                "INFOBLOX_HOST=h2"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, std::string(kWarning) + "Target cd was successfully updated\n");
  auto d = Record("cd", "custom_dns_target_details");
  EXPECT_EQ(Raw(d, "parameters"), R"({"INFOBLOX_HOST":"h2"})");
  auto empty = Run({"target", "update", "custom-dns", "--name", "cd", "--provider-type", "infoblox", "--dns-parameter",
                    "K= "});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "dns parameter K cannot be empty\n");
}

TEST_F(CATargets, SectigoKeepsTheRequestersAsOneText) {
  auto s = Run({"target", "create", "sectigo", "--name", "sg", "-u", "u", "-p", "pw", "-c", "cust", "-o", "7", "-i",
                "9", "-e", "a@x.com,b@x.com"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out, std::string(kWarning) + "A new target named sg was successfully created\n");
  auto d = Record("sg", "sectigo_target_details");
  EXPECT_EQ(Text(d, "external_requester"), "a@x.com,b@x.com");
  EXPECT_EQ(Raw(d, "org_id"), "7");
}

TEST_F(CATargets, AnInteractiveDigiCertAsksTheBindingAndTheOptionalCertCentralKeyOnCreateAndUpdate) {
  StartPebble();
  ASSERT_EQ(Run({"target", "create", "custom-dns", "--name", "dns", "--provider-type", "route53", "--dns-parameter",
                 "AWS_REGION=us-east-1"})
                .exitCode,
            0);
  auto opts = AcmeOptions();
  auto [screen, code] = RunOnTerminal({"target", "create", "digicert", "--name", "i1", "--email", "a@example.com",
                                       "--dns-target-creds", "dns"},
                                      opts,
                                      {{"EAB Key ID:", std::string(kKeyId) + "\n"},
                                       {"EAB HMAC Key:", std::string(kHmac) + "\n"},
                                       {"CertCentral API Key (optional):", "  cc-key-Mt5Yc9Wg2F  \n"}});
  EXPECT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find(kHmac), std::string::npos) << screen;
  EXPECT_EQ(screen.find("cc-key-Mt5Yc9Wg2F"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_EQ(Text(Record("i1", "digicert_target_details"), "cert_central_api_key"), "cc-key-Mt5Yc9Wg2F");

  // The update asks again: an update replaces the whole record.
  auto [updated, updateCode] = RunOnTerminal(
      {"target", "update", "digicert", "--name", "i1", "--email", "a@example.com", "--dns-target-creds", "dns"}, opts,
      {{"CertCentral API Key (optional):", "new-key-Xp7Kz3Nq8B\n"}});
  EXPECT_EQ(updateCode, 0) << updated;
  EXPECT_EQ(updated.find("new-key-Xp7Kz3Nq8B"), std::string::npos) << updated;
  EXPECT_EQ(updated.find("[Warning]"), std::string::npos) << updated;
  EXPECT_NE(updated.find("Target i1 was successfully updated"), std::string::npos) << updated;
  EXPECT_EQ(Text(Record("i1", "digicert_target_details"), "cert_central_api_key"), "new-key-Xp7Kz3Nq8B");

  // The demo endpoint never asks for the CertCentral key.
  auto [demo, demoCode] = RunOnTerminal({"target", "create", "digicert", "--name", "i2", "--email", "a@example.com",
                                         "--dns-target-creds", "dns", "--digicert-url", "us-demo", "--eab-key-id",
                                         kKeyId, "--eab-hmac-key", kHmac},
                                        opts, {});
  EXPECT_EQ(demoCode, 0) << demo;
  EXPECT_EQ(demo.find("CertCentral"), std::string::npos) << demo;
}

// ---- target update of the ACME authorities --------------------------------------

// The contact the ACME server keeps for a stored target's account.
std::string StoredContact(acme_testing::Pebble& pebble, const AnyMap& record) {
  auto* text = record.contains("account_key_pem") ? record.at("account_key_pem").As<std::string>() : nullptr;
  auto* url = record.contains("account_url") ? record.at("account_url").As<std::string>() : nullptr;
  if (text == nullptr || url == nullptr) return "<no account>";
  auto key = platform::acme::parsePrivateKeyPEM(*text);
  if (!key) return "<bad key>";
  return pebble.ContactOf(*key, *url);
}

TEST_F(CATargets, GoogleTrustUpdateChangesTheContactFirstAndChangesItBackWhenStoringFails) {
  StartPebble();
  ASSERT_EQ(RunAcme({"target", "create", "google-trust", "--name", "g1", "--email", "a@example.com",
                     "--acme-challenge", "http", "--eab-key-id", kKeyId, "--eab-hmac-key", kHmac})
                .exitCode,
            0);
  const auto created = Record("g1", "google_trust_target_details");
  ASSERT_EQ(StoredContact(pebble_, created), R"(["mailto:a@example.com"])");
  const std::vector<std::string> update{"target", "update", "google-trust", "--name", "g1", "--acme-challenge", "http"};
  auto with = [&](std::vector<std::string> extra) {
    auto args = update;
    args.insert(args.end(), extra.begin(), extra.end());
    return RunAcme(args);
  };

  // New binding credentials are refused before any request.
  platform_->Account().Server().ClearRequests();
  for (const char* flag : {"--eab-key-id", "--eab-hmac-key"}) {
    auto r = with({"--email", "b@example.com", flag, "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update\n");
  }
  EXPECT_EQ(platform_->Account().Server().RequestCount(), 0u);

  auto r = with({"--email", "b@example.com"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Target g1 was successfully updated\n");
  auto stored = Record("g1", "google_trust_target_details");
  EXPECT_EQ(Text(stored, "email"), "b@example.com");
  EXPECT_EQ(Text(stored, "account_key_pem"), Text(created, "account_key_pem"));
  EXPECT_EQ(Text(stored, "account_url"), Text(created, "account_url"));
  EXPECT_EQ(StoredContact(pebble_, stored), R"(["mailto:b@example.com"])");

  // A missing DNS target is found before the authority is told anything.
  auto dns = RunAcme({"target", "update", "google-trust", "--name", "g1", "--email", "c@example.com",
                      "--dns-target-creds", "nope"});
  EXPECT_EQ(dns.exitCode, 1);
  EXPECT_TRUE(dns.err.starts_with("failed to get DNS target 'nope': ")) << dns.err;
  EXPECT_EQ(StoredContact(pebble_, stored), R"(["mailto:b@example.com"])");

  // A failed details update, then a failed general update: the contact
  // goes back to the stored one each time.
  ASSERT_TRUE(platform_->FailOperation("GetUploadTargetSecretCredentials", 500));
  auto details = with({"--email", "c@example.com"});
  EXPECT_EQ(details.exitCode, 1);
  EXPECT_TRUE(details.err.starts_with("failed to update target details: ")) << details.err;
  EXPECT_EQ(details.err.find("rollback"), std::string::npos) << details.err;
  EXPECT_EQ(StoredContact(pebble_, stored), R"(["mailto:b@example.com"])");
  ASSERT_TRUE(platform_->FailOperation("UpdateTarget", 500));
  auto general = with({"--email", "c@example.com"});
  EXPECT_EQ(general.exitCode, 1);
  EXPECT_TRUE(general.err.starts_with("failed to update target: ")) << general.err;
  EXPECT_EQ(StoredContact(pebble_, stored), R"(["mailto:b@example.com"])");
}

TEST_F(CATargets, DigiCertUpdateChangesTheContactAfterStoringAndStoresOnlyTheKeyGiven) {
  StartPebble();
  ASSERT_EQ(RunAcme(Digicert("d1")).exitCode, 0);
  const std::vector<std::string> update{"target", "update", "digicert", "--name", "d1", "--acme-challenge", "dns",
                                        "--dns-target-creds", "dns"};
  ASSERT_EQ(Run({"target", "create", "cloudflare", "--name", "dns", "--api-token", "S3cr3t-Wq4Zn8Lx2V"}).exitCode, 0);
  auto args = update;
  args.insert(args.end(), {"--email", "b@example.com", "--dns-zone", "z", "--cert-central-api-key", " K3y "});
  auto r = RunAcme(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "Target d1 was successfully updated\n");
  auto stored = Record("d1", "digicert_target_details");
  EXPECT_EQ(Text(stored, "cert_central_api_key"), "K3y");
  EXPECT_EQ(Text(stored, "email"), "b@example.com");
  EXPECT_EQ(StoredContact(pebble_, stored), R"(["mailto:b@example.com"])");

  // Without the key (and no console to ask on) the stored key goes.
  args = update;
  args.insert(args.end(), {"--email", "b@example.com", "--dns-zone", "z"});
  auto again = RunAcme(args);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "Target d1 was successfully updated\n");
  EXPECT_EQ(Text(Record("d1", "digicert_target_details"), "cert_central_api_key"), "<absent>");
}

// Targets stored as a platform may hold them, and an ACME server of the
// test's own that answers the account's contact changes as scripted.
class SeededCATargets : public CATargets {
 protected:
  void SetUp() override {
    auto pki = fake::TestPki::Create();
    ASSERT_TRUE(pki) << pki.error().Message();
    pki_ = std::make_unique<fake::TestPki>(std::move(*pki));
    acmeServer_ = fake::FakeServer::Start({.tls = true, .pki = pki_.get()});
    ASSERT_NE(acmeServer_, nullptr);
    const std::string base = acmeServer_->BaseUrl();
    acmeServer_->Route("GET", "/dir",
                       fake::Reply::Json(200, R"({"newNonce":")" + base + R"(/nonce","newAccount":")" + base + R"(/acct"})"));
    fake::Reply nonce;
    nonce.headers = {{"Replay-Nonce", "n0nce"}, {"Cache-Control", "no-store"}};
    acmeServer_->Route("HEAD", "/nonce", nonce);
    acmeServer_->Route("POST", "/acct/1", [this](const fake::RecordedRequest&) {
      std::lock_guard lk(mu_);
      int status = 200;
      if (!script_.empty()) {
        status = script_.front();
        script_.erase(script_.begin());
      }
      fake::Reply reply = fake::Reply::Json(status, status == 200 ? R"({"status":"valid"})"
                                                                  : R"({"type":"urn:ietf:params:acme:error:invalidContact","detail":"refused"})");
      reply.headers = {{"Replay-Nonce", "n0nce"}};
      return reply;
    });
    const std::string key = pki_testing::NewEcKey().PrivatePem();
    const std::string account = json::Marshal(base + "/acct/1").value();
    const std::string keyJson = json::Marshal(key).value();
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "aws", "target_type": "aws",
       "target_details": {"aws_target_details": {"aws_access_key_id": "AK", "aws_secret_access_key": "SK"}}},
      {"kind": "target", "name": "gt-none", "target_type": "google-trust",
       "target_details": {"google_trust_target_details": {"acme_environment": "production", "challenge_type": "http",
         "email": "a@example.com", "eab_key_id": "", "eab_hmac_key": ""}}},
      {"kind": "target", "name": "gt", "target_type": "google-trust",
       "target_details": {"google_trust_target_details": {"acme_environment": "production", "challenge_type": "http",
         "email": "a@example.com", "eab_key_id": "old-kid", "eab_hmac_key": "old-hmac", "timeout": 300000000000,
         "account_key_pem": )" + keyJson + R"(, "account_url": )" + account + R"(}}},
      {"kind": "target", "name": "dc-none", "target_type": "digicert",
       "target_details": {"digicert_target_details": {"digicert_directory_type": "us-production",
         "challenge_type": "http", "email": "a@example.com", "eab_key_id": "kid", "eab_hmac_key": "hmac",
         "timeout": 300000000000}}},
      {"kind": "target", "name": "dc-half", "target_type": "digicert",
       "target_details": {"digicert_target_details": {"digicert_directory_type": "us-production",
         "challenge_type": "http", "email": "a@example.com", "eab_key_id": "", "eab_hmac_key": "",
         "account_key_pem": )" + keyJson + R"(}}},
      {"kind": "target", "name": "dc", "target_type": "digicert",
       "target_details": {"digicert_target_details": {"digicert_directory_type": "us-production",
         "challenge_type": "http", "email": "a@example.com", "eab_key_id": "", "eab_hmac_key": "",
         "timeout": 300000000000, "account_key_pem": )" + keyJson + R"(, "account_url": )" + account + R"(}}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  // The ACME server of the test, found through the directory override.
  ProcessResult RunOwnAcme(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["MORVELIN_ACME_DIRECTORY_URL"] = acmeServer_->BaseUrl() + "/dir";
    o.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = pki_->caCertPath;
    return RunMorvelin(args, o);
  }
  void Script(std::vector<int> statuses) {
    std::lock_guard lk(mu_);
    script_ = std::move(statuses);
  }
  size_t ContactChanges() {
    size_t n = 0;
    for (const auto& r : acmeServer_->Requests()) n += r.method == "POST" && r.path == "/acct/1";
    return n;
  }

  TempDir seedDir_;
  std::unique_ptr<fake::TestPki> pki_;
  std::unique_ptr<fake::FakeServer> acmeServer_;
  std::mutex mu_;
  std::vector<int> script_;
};

TEST_F(SeededCATargets, StoredTargetsAreCheckedBeforeAnyChange) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"target", "update", "google-trust", "--name", "aws", "--email", "b@example.com"},
       "target \"aws\" is not a Google Trust target\n"},
      {{"target", "update", "google-trust", "--name", "gt-none", "--email", "b@example.com"},
       "google trust target is missing acme account identity; this target cannot be updated. please recreate the "
       "target\n"},
      {{"target", "update", "digicert", "--name", "aws", "--email", "b@example.com"},
       "failed to get current digicert target details\n"},
      {{"target", "update", "digicert", "--name", "dc-half", "--email", "b@example.com"},
       "digicert target has incomplete acme account identity\n"},
  };
  platform_->Account().Server().ClearRequests();
  for (const auto& c : cases) {
    auto r = RunOwnAcme(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[4];
    EXPECT_EQ(r.err, c.err) << c.args[4];
  }
  EXPECT_TRUE(Sent("PUT", "/target").empty());
  EXPECT_EQ(ContactChanges(), 0u);

  // The same e-mail asks nothing of the authority, and the binding
  // credentials are stored empty; a target without an account yet updates
  // without any call.
  auto same = RunOwnAcme({"target", "update", "google-trust", "--name", "gt", "--email", "a@example.com",
                          "--acme-challenge", "http"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  auto gt = Record("gt", "google_trust_target_details");
  EXPECT_EQ(Text(gt, "eab_key_id"), "");
  EXPECT_EQ(Text(gt, "eab_hmac_key"), "");
  auto none = RunOwnAcme({"target", "update", "digicert", "--name", "dc-none", "--email", "b@example.com",
                          "--acme-challenge", "http"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(Text(Record("dc-none", "digicert_target_details"), "email"), "b@example.com");
  EXPECT_EQ(ContactChanges(), 0u);
}

TEST_F(SeededCATargets, RefusedContactChangesAndAFailedRollbackAreReported) {
  // Google Trust: a refused change stores nothing.
  Script({400});
  platform_->Account().Server().ClearRequests();
  auto refused = RunOwnAcme({"target", "update", "google-trust", "--name", "gt", "--email", "b@example.com",
                             "--acme-challenge", "http"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("failed to update ACME account email: ")) << refused.err;
  EXPECT_TRUE(Sent("PUT", "/target").empty());

  // DigiCert: the target is stored first, so it keeps the new e-mail.
  Script({400});
  auto late = RunOwnAcme({"target", "update", "digicert", "--name", "dc", "--email", "b@example.com",
                          "--acme-challenge", "http"});
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_TRUE(late.err.starts_with("failed to update ACME account email: ")) << late.err;
  EXPECT_EQ(Text(Record("dc", "digicert_target_details"), "email"), "b@example.com");

  // Google Trust: the general update fails and so does the change back.
  Script({200, 500});
  ASSERT_TRUE(platform_->FailOperation("UpdateTarget", 500));
  const size_t before = ContactChanges();
  auto both = RunOwnAcme({"target", "update", "google-trust", "--name", "gt", "--email", "b@example.com",
                          "--acme-challenge", "http"});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_TRUE(both.err.starts_with("failed to update target: ")) << both.err;
  EXPECT_NE(both.err.find(" (ACME account email rollback failed: failed to update ACME account email: "),
            std::string::npos)
      << both.err;
  EXPECT_EQ(ContactChanges() - before, 2u);
}

}  // namespace
}  // namespace morvelin::e2e

namespace morvelin::e2e {
namespace {

class TargetAssociations : public TargetCommands {
 protected:
  void SetUp() override {
    TargetCommands::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    creds_ = Login().DUZAccessCredentials;
    auto account = Account();
    duz::CreateItemRequestParams item;
    item.ItemName = "/s";
    item.ItemType = "STATIC_SECRET";
    ASSERT_TRUE(account->CreateItem(creds_, item, std::nullopt, std::nullopt));
    for (const char* name : {"/t", "/other"}) {
      duz::SetTargetRequestParams t;
      t.NewTargetName = name;
      ASSERT_TRUE(account->CreateTarget(creds_, t));
    }
    auto link = account->CreateTargetItemAssoc(
        creds_, {.TargetName = "/t", .ItemAssociatedName = "/s",
                 .Attributes = {{"pfx_password", "Pfx-S3cret-Hk7Rb3Yp9M"}, {"certificate_format", "pfx"}}});
    ASSERT_TRUE(link && *link) << link.error().Message();
  }
  size_t Associations(const std::string& target) {
    auto t = Account()->GetTarget(target, creds_, 0, false, 0);
    return t && *t ? (*t)->TargetItemsAssoc.size() : 0;
  }
  std::string creds_;
};

TEST_F(TargetAssociations, PrintedTargetsMaskTheCertificatePassword) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"target", "get", "--name", "/t"},
                                             {"get-target", "--name", "/t"},
                                             {"target", "get-details", "--name", "/t"},
                                             {"target", "list"},
                                             {"list-targets", "--json"},
                                             {"target", "get", "--name", "/t", "--jq-expression", ".target_items_assoc"}}) {
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << " " << r.err;
    EXPECT_EQ(r.out.find("Pfx-S3cret-Hk7Rb3Yp9M"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*** MASKED ***"), std::string::npos) << args[0] << " " << r.out;
  }
}

TEST_F(TargetAssociations, DeleteFindsTheAssociationByTargetAndItemOrSaysThereIsNone) {
  auto none = Run({"delete-assoc-target-item", "--name", "/s"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "Missing: association id OR target-name and item-name \n");

  platform_->Account().Server().ClearRequests();
  auto missing = Run({"delete-assoc-target-item", "--name", "/s", "--target-name", "/other"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "association between target '/other' and item '/s' not found\n");
  EXPECT_TRUE(Sent("DELETE", "/target-item-assoc").empty());
  EXPECT_EQ(Associations("/t"), 1u);

  auto done = Run({"delete-assoc-target-item", "--name", "/s", "--target-name", "/t"});
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_TRUE(done.out.starts_with("Association ")) << done.out;
  EXPECT_TRUE(done.out.ends_with(" was successfully deleted\n")) << done.out;
  EXPECT_EQ(Associations("/t"), 0u);
}

}  // namespace
}  // namespace morvelin::e2e
