// The PKI and SSH certificate issuer commands as a user runs them: the real
// binary against the fake platform, with a fake gateway on 127.0.0.1 that
// answers the ACME and SCEP checks and is listed as a running cluster. The
// issuer settings are read back from what the account service received.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

// A null value gives null back, so lookups can be nested, as in `Obj(Member(Obj(&body_), "x"))`: a
// missing step anywhere makes the whole chain null instead of crashing.
const AnyMap* Obj(const Any* v) { return v != nullptr ? v->As<AnyMap>() : nullptr; }

// The result points into the map, so it lives no longer than the map does. A null map and a
// missing key both give null, but a key sent as JSON null gives a real pointer.
const Any* Member(const AnyMap* m, const std::string& key) {
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

// Values are compared as JSON text, so an expected string carries its own quotes and a list is
// written without spaces. The two fallback words are not valid JSON, so they can't be mistaken for
// a sent value; a member sent as null reads "null", not "<absent>".
std::string Text(const Any* v) {
  if (v == nullptr) return "<absent>";
  auto s = json::Marshal(*v);
  return s ? *s : "<bad>";
}

// Each test gets a new fixture object with its own gateway and `body_`. The helpers build command
// lines, then dig the settings out of the requests the account service recorded. Pointers they
// return lead into `body_`, so finish with one write's results before asking for the next.
class CertIssuersE2E : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file before
    // `Start` is given its path. /t2 is left out on purpose: the association test relies on /t1
    // existing and /t2 failing.
    std::ofstream(seed) << R"([{"kind":"target","name":"/t1"},{"kind":"target","name":"/t3"}])";
    Start({.kfmCount = 2, .seedFile = seed});
    // The gateway has to be up before the cluster list is built, because the list contains its
    // address. If it does not start, the fatal assertion in `SetUp` makes gtest skip the test
    // body, so tests use `gw_` without checking it.
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
    // Cluster 7 comes first with another address, so an issuer that ends up with id 42 was matched
    // by URL and not by position. The listed URL ends in a slash while most tests pass it without
    // one, so the match has to tolerate that difference.
    const std::string list = R"({"gw_cluster_list":[{"id":7,"cluster_url":"http://other","status":"Running"},)"
                             R"({"id":42,"cluster_url":")" +
                             gw_->BaseUrl() + R"(/","status":"Running"}]})";
    // The list is captured by value because the handler runs long after this local string is gone.
    platform_->Account().SetHandler("ListGateways",
                                    [list](const fake::RecordedRequest&) { return fake::Reply::Json(200, list); });
    // Capturing `this` means `invalidCharacters_` is read on each call, so a value set later still
    // counts. It is pasted into the JSON unescaped and must already be valid inside a JSON string.
    // The expiry event of 604800 seconds is 7 days of 86400.
    platform_->Account().SetHandler("GetAccountDetails", [this](const fake::RecordedRequest&) {
      return fake::Reply::Json(200, R"({"general_settings":{"invalid_characters":")" + invalidCharacters_ +
                                        R"(","certificate_expiration_events":{"enable":true,)"
                                        R"("expirations_list":[{"seconds_before":604800}]}}})");
    });
  }

  // The last body sent to the account service's item route with the method.
  Any ItemBody(const std::string& method) {
    // Stays an empty value when nothing matches. A body that fails to parse is skipped, so an
    // earlier one that did parse remains the result.
    Any last;
    for (const auto& r : platform_->Account().Server().Requests()) {
      if (r.method == method && r.path == "/item") {
        auto any = json::ParseAny(r.body);
        if (any) last = *any;
      }
    }
    return last;
  }
  // Counts creations and updates over the whole life of the fake platform; deletions are left out.
  // A test that has already written something must compare with an earlier count, not with zero.
  int ItemWrites() {
    int n = 0;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.path == "/item" && (r.method == "POST" || r.method == "PUT")) ++n;
    return n;
  }

  // A failing run: the message alone on standard error, exit code 1.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& err) {
    // Output and error are compared in full, so one extra line fails the case. The checks are
    // non-fatal, which lets a loop over cases carry on and report the others.
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }

  // The PKI issuer settings of the last write with that method.
  AnyMap Pki(const std::string& method) {
    // The body is kept in the fixture so that a test can go on to read fields beside the PKI
    // settings, such as `max_ttl` or `item_type`, through `body_`.
    body_ = ItemBody(method);
    const AnyMap* issue = Obj(Member(Obj(&body_), "cert_issue_details"));
    const AnyMap* pki = Obj(Member(issue, "pki_cert_issuer_details"));
    // A missing settings object is reported here with the whole body. The empty map returned in
    // that case turns later checks into "<absent>" mismatches instead of a null dereference.
    EXPECT_NE(pki, nullptr) << Text(&body_);
    return pki != nullptr ? *pki : AnyMap{};
  }

  // Supplies the name and lifetime shared by the PKI creation tests and appends the flags under
  // test. The lifetime matters to some expectations: 30d is 30 * 86400 = 2592000 seconds.
  std::vector<std::string> Create(std::vector<std::string> extra) {
    std::vector<std::string> args{"create-pki-cert-issuer", "-n", "/pki/issuer", "--ttl", "30d"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The SSH issuer settings and the remote-access record of the last write.
  std::pair<AnyMap, const AnyMap*> Ssh(const std::string& method) {
    // This replaces `body_`, so the record pointer returned by an earlier call must not be used
    // afterwards. The SSH settings are copied out and survive.
    body_ = ItemBody(method);
    const AnyMap* issue = Obj(Member(Obj(&body_), "cert_issue_details"));
    const AnyMap* ssh = Obj(Member(issue, "ssh_cert_issuer_details"));
    EXPECT_NE(ssh, nullptr) << Text(&body_);
    // A null second member is a valid answer, meaning that the write carried no remote-access
    // record; callers that need one assert it themselves.
    return {ssh != nullptr ? *ssh : AnyMap{}, Obj(Member(Obj(&body_), "trellant_details"))};
  }

  TempDir seedDir_;
  std::unique_ptr<fake::FakeGateway> gw_;
  // Owns the last parsed body. It is a member and not a local because the pointers handed out by
  // `Obj` and `Member` lead into it.
  Any body_;
  std::string invalidCharacters_;
};

TEST_F(CertIssuersE2E, AcmeIssuerIsCheckedAtTheGatewayAndGetsAPrivateCrl) {
  auto r = Run(Create({"-s", "/pki/key", "--enable-acme", "--destination-path", "/pki/certs", "--gw-cluster-url",
                       gw_->BaseUrl(), "--allowed-domains", "example.com,example.org", "--description", "acme"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PKI Certificate Issuer named /pki/issuer was successfully created\n");
  auto asked = gw_->Requests("GET", "/config/acme");
  // Fatal, because the next lines index the first request. It also pins that one run asks the
  // gateway exactly once.
  ASSERT_EQ(asked.size(), 1u);
  bool authorized = false;
  // The flag accumulates over the headers, so the position of the header does not matter; an empty
  // value does not count as credentials.
  for (const auto& [name, value] : asked[0].headers) authorized |= name == "Authorization" && !value.empty();
  EXPECT_TRUE(authorized) << "the gateway is asked with the caller's credentials";
  EXPECT_TRUE(gw_->Requests("GET", "/config/scep").empty());

  auto pki = Pki("POST");
  // The values are JSON text to match `Text`. No flag in this run asks for a CRL, a key usage list
  // or the hostname and common name rules, so those entries pin what the command fills in by
  // itself.
  const std::map<std::string, std::string> expected = {
      {"acme_enabled", "true"},
      {"create_private_crl", "true"},
      {"gw_cluster_id", "42"},
      {"gw_cluster_url", json::Marshal(gw_->BaseUrl()).value()},
      {"certificate_authority_mode", R"("private")"},
      {"destination_path", R"("/pki/certs")"},
      {"allowed_domains_list", R"(["example.com","example.org"])"},
      {"key_usage_list", R"(["DigitalSignature","KeyAgreement","KeyEncipherment"])"},
      {"non_critical_key_usage", "false"},
      {"enforce_hostnames", "true"},
      {"require_cn", "true"},
      // The account's default expiry events complete an empty list.
      {"expiration_events", R"([{"seconds_before":604800}])"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(Text(Member(&pki, key)), value) << key;
  // Nothing the flags did not ask for.
  for (const char* key : {"max_path_len", "allowed_ip_sans", "scep_enabled", "ocsp_next_update", "is_ca"})
    EXPECT_EQ(Member(&pki, key), nullptr) << key;
  const AnyMap* body = Obj(&body_);
  // The 30d from `Create`, converted to seconds. It sits beside the PKI settings in
  // `cert_issue_details`, not inside them.
  EXPECT_EQ(Text(Member(Obj(Member(body, "cert_issue_details")), "max_ttl")), "2592000");
  EXPECT_EQ(Text(Member(body, "item_type")), R"("PKI_CERT_ISSUER")") << Text(&body_);
  EXPECT_EQ(Text(Member(body, "item_metadata")), R"("acme")");
  // The key is present with a null value when the flag is not given; leaving the key out would
  // read "<absent>" and fail.
  EXPECT_EQ(Text(Member(body, "delete_protection")), "null");
}

TEST_F(CertIssuersE2E, ScepIssuerKeepsItsPasswordOutOfEveryMessage) {
  // At 21 characters it clears the 16-character minimum, so the first run can succeed and the
  // second gets as far as the gateway.
  const std::string password = "correct horse battery";
  auto r = Run(Create({"-s", "/pki/key", "--enable-scep", "--scep-password", password, "--destination-path",
                       "/pki/certs", "--gw-cluster-url", gw_->BaseUrl(), "--create-private-ocsp"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("GET", "/config/scep").size(), 1u);
  auto pki = Pki("POST");
  EXPECT_EQ(Text(Member(&pki, "scep_enabled")), "true");
  EXPECT_EQ(Text(Member(&pki, "scep_challenge_mode")), R"("static")");
  EXPECT_EQ(Text(Member(&pki, "create_private_crl")), "true");
  // 43200 seconds is 12 hours, the value sent when a private OCSP is requested without --ocsp-ttl.
  EXPECT_EQ(Text(Member(&pki, "ocsp_next_update")), "43200");
  // The password travels at the top level of the body, not among the PKI settings next to the
  // other SCEP values.
  EXPECT_EQ(Text(Member(Obj(&body_), "scep_challenge_password")), json::Marshal(password).value());

  // A gateway that does not serve SCEP stops the run; the password is in no
  // message.
  gw_->Server().Route("GET", "/config/scep", fake::Reply::Json(404, R"({"error":"scep is not enabled"})"));
  // The first run has already written an issuer, so the refused run is measured against this count
  // and not against zero.
  const int writes = ItemWrites();
  auto refused = Run(Create({"-s", "/pki/key", "--enable-scep", "--scep-password", password, "--destination-path",
                             "/pki/certs", "--gw-cluster-url", gw_->BaseUrl()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  // A prefix check, since what follows depends on how the gateway's reply is reported. The search
  // for the password below covers the full message.
  EXPECT_TRUE(refused.err.starts_with("failed to create or update scep issuer: ")) << refused.err;
  EXPECT_EQ(refused.err.find(password), std::string::npos);
  EXPECT_EQ(ItemWrites(), writes);
}

// On a terminal the SCEP password is asked for, without echo.
TEST_F(CertIssuersE2E, ScepPasswordIsAskedOnTheTerminal) {
  const std::string password = "typed-on-the-terminal";
  // No --scep-password is passed, so the answer has to come through the prompt. `screen` holds
  // what the terminal showed, which is why both the prompt and any echo are looked for in it.
  auto [screen, code] =
      RunOnTerminal(Create({"-s", "/pki/key", "--enable-scep", "--destination-path", "/pki/certs", "--gw-cluster-url",
                            gw_->BaseUrl()}),
                    home_.path(), "SCEP challenge password:", password + "\n");
  EXPECT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("SCEP challenge password:"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(password), std::string::npos) << "the password was echoed: " << screen;
  // The assignment yields the member itself, so `&` takes the address of `body_`, which outlives
  // the expression. The result of `ItemBody` alone is a temporary with no address to take.
  EXPECT_EQ(Text(Member(Obj(&(body_ = ItemBody("POST"))), "scep_challenge_password")),
            json::Marshal(password).value());
}

// Without --scep-password both commands ask for it: a piped answer is read
// (a short one then fails its check, a good one is sent), while a closed
// input and non-interactive mode name the flag; nothing is written then.
TEST_F(CertIssuersE2E, ScepPasswordIsReadFromAPipeAndNeverAskedOfAScript) {
  const std::string gw = gw_->BaseUrl();
  // The two commands spell the gateway flag differently, --gw-cluster-url and --gateway-url. The
  // first entry is used again at the end of the test for the successful run.
  const std::vector<std::vector<std::string>> commands = {
      Create({"-s", "/pki/key", "--enable-scep", "--destination-path", "/pki/certs", "--gw-cluster-url", gw}),
      {"generate-intermediate-ca", "-n", "web", "--parent-ca-name", "/root-ca", "--allowed-domains", "example.com",
       "--ttl", "1h", "--enable-scep", "--destination-path", "/pki/certs", "--gateway-url", gw},
  };
  struct Case {
    const char* name;
    bool script;  // non-interactive
    std::string input, err;
  };
  // The prompt goes to standard error, so it is part of the expected text wherever a question was
  // asked. "short" has 5 of the 16 characters needed. The non-interactive case offers a long
  // enough answer, and its missing prompt shows that it was not asked for.
  const std::vector<Case> cases = {
      {"a short piped answer", false, "short\n",
       "SCEP challenge password: \nscep challenge must be at least 16 characters\n"},
      {"a closed input", false, "", "SCEP challenge password: \nmissing value for --scep-password flag\n"},
      {"non-interactive", true, "piped-but-never-read-1\n", "missing value for --scep-password flag\n"},
  };
  for (const auto& args : commands) {
    for (const auto& c : cases) {
      ProcessOptions o = c.script ? Options() : Piped(c.input);
      // Set for the script case as well, so an answer really is waiting there and is ignored,
      // rather than the input merely being empty.
      o.stdinText = c.input;
      auto r = RunMorvelin(args, o);
      EXPECT_EQ(r.exitCode, 1) << args[0] << ", " << c.name;
      EXPECT_EQ(r.err, c.err) << args[0] << ", " << c.name;
    }
  }
  // Covers all six runs above, two commands with three cases each. It has to come before the
  // successful run below, which does write.
  EXPECT_EQ(ItemWrites(), 0);

  const std::string password = "piped-scep-password";
  auto r = RunMorvelin(commands[0], Piped(password + "\n"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "SCEP challenge password: \n");
  EXPECT_EQ(Text(Member(Obj(&(body_ = ItemBody("POST"))), "scep_challenge_password")),
            json::Marshal(password).value());
}

TEST_F(CertIssuersE2E, RefusalsComeBeforeAnyPlatformCall) {
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const std::string gw = gw_->BaseUrl();
  const std::vector<Case> cases = {
      {{"--is-ca", "--basic-constraints", "CA:true"}, "--is-ca and --basic-constraints are mutually exclusive\n"},
      {{"--max-path-len", "3"}, "max-path-len is only allowed for CA issuers\n"},
      {{"--basic-constraints", "CA:true,ca:false"}, "basic-constraints CA value can only be set once\n"},
      {{"--allowed-ip-sans", "10.0.0.0/8, 10.1.0.0/16"}, "error parsing CIDR: invalid CIDR address:  10.1.0.0/16\n"},
      {{"--enable-scep", "--scep-password", std::string(15, 'x'), "--destination-path", "/c", "--gw-cluster-url", gw},
       "scep challenge must be at least 16 characters\n"},
      {{"--enable-scep", "--scep-password", std::string(16, 'x'), "--destination-path", "/c", "--gw-cluster-url", gw,
        "--ca-target", "/ca"},
       "CRLs are not allowed with public CA\n"},
      {{"--create-private-ocsp", "--ocsp-ttl", "9m", "--gw-cluster-url", gw}, "ocsp-ttl must be at least 10m\n"},
      {{"--scheduled-renew", "30"},
       "certificate max ttl must be greater than renew before expiration in days by at least 1 day\n"},
      {{"--allowed-extra-extensions-file-path", "/nonexistent/ext.json"}, "failed to read file: "},
  };
  for (const auto& c : cases) {
    auto r = Run(Create(c.extra));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Compared as a prefix because the unreadable-file message goes on with details that the case
    // does not pin.
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.err << " / " << r.err;
  }
  EXPECT_EQ(ItemWrites(), 0);
  // Not one request of any kind reached the gateway, even from the cases that name it, so these
  // refusals come before the ACME and SCEP checks.
  EXPECT_TRUE(gw_->Requests().empty());

  // Read in Run, after the checks: still nothing is written.
  auto r = Run(Create({"--critical-key-usage", "maybe"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "failed to parse critical-key-usage: strconv.ParseBool: parsing \"maybe\": invalid syntax\n");
  EXPECT_EQ(ItemWrites(), 0);
}

TEST_F(CertIssuersE2E, ExtraExtensionsAndConstraintsAreSentAsParsed) {
  const std::string dir = home_.path();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(dir + "/ext.json") << R"({"1.3.6.1.4.1.311.20.2": ["Machine*", "User"]})";
  auto r = Run(Create({"--basic-constraints", "critical,CA:true,pathlen:2", "--allowed-extra-extensions-file-path",
                       dir + "/ext.json", "--allowed-ip-sans", "10.0.0.0/8,fd00::/8", "--critical-key-usage", "false",
                       "--delete-protection", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto pki = Pki("POST");
  // --is-ca was not given: the CA setting and the path length of 2 are both taken from
  // "critical,CA:true,pathlen:2", and the original string is sent along as well.
  EXPECT_EQ(Text(Member(&pki, "is_ca")), "true");
  EXPECT_EQ(Text(Member(&pki, "max_path_len")), "2");
  EXPECT_EQ(Text(Member(&pki, "basic_constraints")), R"("critical,CA:true,pathlen:2")");
  EXPECT_EQ(Member(&pki, "basic_constraints_valid_for_non_ca"), nullptr);
  // The file's content arrives as a JSON object, not as a quoted string holding JSON.
  EXPECT_EQ(Text(Member(&pki, "allowed_extra_extensions")), R"({"1.3.6.1.4.1.311.20.2":["Machine*","User"]})");
  EXPECT_EQ(Text(Member(&pki, "allowed_ip_sans")), R"(["10.0.0.0/8","fd00::/8"])");
  // The flag and the field have opposite senses: --critical-key-usage false is sent as
  // non-critical true. Without the flag the field is false, as the ACME test checks.
  EXPECT_EQ(Text(Member(&pki, "non_critical_key_usage")), "true");
  EXPECT_EQ(Text(Member(Obj(&body_), "delete_protection")), "true");
}

TEST_F(CertIssuersE2E, UpdateSendsTheWholeSettingsFromTheFlags) {
  // The issuer must exist for the update below, and it is created with an organization and a key
  // usage that differ from the defaults, so values carried over from it would show.
  ASSERT_EQ(Run(Create({"--organizations", "Org", "--key-usage", "CertSign"})).exitCode, 0);
  // The stored issuer shows no PKI settings: ACME is not asked about.
  auto r = Run({"update-pki-cert-issuer", "-n", "/pki/issuer", "--ttl", "1h", "--new-name", "/pki/renamed",
                "--enable-acme", "--destination-path", "/pki/certs", "--gw-cluster-url", gw_->BaseUrl()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PKI Certificate Issuer named /pki/issuer was successfully updated\n");
  EXPECT_TRUE(gw_->Requests("GET", "/config/acme").empty());
  auto pki = Pki("PUT");
  // Flags not given contribute their defaults, not the stored values.
  EXPECT_EQ(Text(Member(&pki, "key_usage_list")), R"(["DigitalSignature","KeyAgreement","KeyEncipherment"])");
  // An omitted list flag is sent as one empty entry. Had the stored value been kept, this would
  // read ["Org"].
  EXPECT_EQ(Text(Member(&pki, "organization_list")), R"([""])");
  EXPECT_EQ(Text(Member(&pki, "non_critical_key_usage")), "false");
  // The cluster id is still looked up from the platform's list, although the gateway itself was
  // not contacted.
  EXPECT_EQ(Text(Member(&pki, "gw_cluster_id")), "42");
  // Creation sends this mode, as the ACME test shows; an update leaves the key out altogether.
  EXPECT_EQ(Member(&pki, "certificate_authority_mode"), nullptr);
  EXPECT_EQ(Text(Member(Obj(Member(Obj(&body_), "cert_issue_details")), "max_ttl")), "3600");
  EXPECT_EQ(Text(Member(Obj(&body_), "new_item_name")), R"("/pki/renamed")");

  auto missing = Run({"update-pki-cert-issuer", "-n", "/pki/none", "--ttl", "1h"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "failed to get existing cert issuer item /pki/none\n");
}

TEST_F(CertIssuersE2E, GatewayMustBeARunningCluster) {
  // Neither ACME nor SCEP is enabled, so giving the URL is by itself enough to trigger the cluster
  // lookup and this refusal.
  auto r = Run(Create({"--gw-cluster-url", "http://127.0.0.1:1/unknown"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "failed to locate a gateway with the given url\n");
  EXPECT_EQ(ItemWrites(), 0);

  // The opposite gap: a CA target with no gateway URL is refused with its own message.
  auto target = Run(Create({"--ca-target", "/ca"}));
  EXPECT_EQ(target.exitCode, 1);
  EXPECT_EQ(target.err, "when setting CA target, GW cluster URL must be set\n");
}

// ---- local CA generation ----

TEST_F(CertIssuersE2E, GenerateCaRefusesBeforeCreatingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The algorithm is upper-cased before it is checked, so "ec224" is reported as EC224. A name of
  // just "/" leaves no folder name. The intermediate case omits the parent and has to fail on that
  // alone.
  const std::vector<Case> cases = {
      {{"generate-ca", "-n", "pki/prod/", "--allowed-domains", "example.com", "--ttl", "36h", "-a", "RSA1024"},
       "invalid algorithm RSA1024\n"},
      {{"generate-ca", "-n", "pki/prod/", "--allowed-domains", "example.com", "--ttl", "36h", "--key-type",
        "classic-key", "-a", "ec224"},
       "invalid algorithm EC224\n"},
      {{"generate-ca", "-n", "/", "--allowed-domains", "example.com", "--ttl", "36h"}, "must provide a folder name\n"},
      {{"generate-intermediate-ca", "-n", "web", "--allowed-domains", "example.com", "--ttl", "1h"},
       "parent-ca-name is required\n"},
  };
  for (const auto& c : cases) ExpectRefused(c.args, c.err);
  EXPECT_EQ(ItemWrites(), 0);
}

// ---- SSH certificate issuers ----

TEST_F(CertIssuersE2E, SshIssuerSettings) {
  auto r = Run({"create-ssh-cert-issuer", "-n", "/ssh/issuer", "-s", "/ssh/key", "-a", "root,ubuntu", "--ttl",
                "300", "--fixed-user-claim-keyname", "email", "-x", "permit-pty=", "--tag", "t"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "SSH Certificate Issuer named: /ssh/issuer SSH Cert Issuer was created successfully\n");
  auto [ssh, tvx] = Ssh("POST");
  EXPECT_EQ(Text(Member(&ssh, "allowed_users")), R"(["root","ubuntu"])");
  // Principals not given: one empty entry.
  EXPECT_EQ(Text(Member(&ssh, "principals")), R"([""])");
  EXPECT_EQ(Text(Member(&ssh, "cert_type")), "1");
  // The "permit-pty=" argument is split at the equals sign, and the empty right-hand side is kept
  // as an empty value instead of dropping the extension.
  EXPECT_EQ(Text(Member(&ssh, "extensions")), R"({"permit-pty":""})");
  // Without external user names the claim key is not sent.
  EXPECT_EQ(Member(&ssh, "externally_provided_user_sub_claim_key"), nullptr);
  EXPECT_EQ(Member(&ssh, "is_externally_provided_user"), nullptr);
  EXPECT_EQ(tvx, nullptr) << "no remote-access record without --secure-access-enable";
  EXPECT_EQ(Text(Member(Obj(Member(Obj(&body_), "cert_issue_details")), "max_ttl")), "300");

  // External user names from the default claim.
  r = Run({"create-ssh-cert-issuer", "-n", "/ssh/ext", "-s", "/ssh/key", "--allowed-users=-", "--ttl", "300",
           "--external-username", "true", "-p", "ops,dev"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Assigns both parts again: a fresh copy of the settings, and a pointer into the new `body_` in
  // place of the one that the call has just made stale.
  std::tie(ssh, tvx) = Ssh("POST");
  EXPECT_EQ(Text(Member(&ssh, "is_externally_provided_user")), "true");
  // No claim name was given, so this default is sent. Passing an empty --fixed-user-claim-keyname
  // is different and is refused, as the refusal cases show.
  EXPECT_EQ(Text(Member(&ssh, "externally_provided_user_sub_claim_key")), R"("ext_username")");
  EXPECT_EQ(Text(Member(&ssh, "principals")), R"(["ops","dev"])");
}

TEST_F(CertIssuersE2E, SshIssuerRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<std::string> create{"create-ssh-cert-issuer", "-n", "/ssh/i", "-s", "/k", "--ttl", "60"};
  const std::vector<std::string> update{"update-ssh-cert-issuer", "-n", "/ssh/i", "-s", "/k", "--ttl", "60"};
  // Takes the base by value, so `create` and `update` stay unchanged and can be reused for each
  // case.
  auto with = [](std::vector<std::string> base, std::vector<std::string> extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
  };
  // A lone "-" for --allowed-users counts as not given, so it fails like the case without the
  // flag. With --target and no provider, the provider is taken as explicit and the empty host list
  // is refused. Creation and update word the bad API URL differently. The gateway URL is checked
  // even when secure access is "false".
  const std::vector<Case> cases = {
      {with(create, {"--allowed-users=-"}), "required parameter --allowed-users missing\n"},
      {with(create, {}), "required parameter --allowed-users missing\n"},
      {with(create, {"-a", "root", "--external-username", "true"}),
       "cannot provide allowed-users with external-username\n"},
      {with(create, {"--external-username", "true", "--fixed-user-claim-keyname", ""}),
       "must provide fixed-user-claim-keyname with external-username\n"},
      {with(create, {"-a", "root", "--external-username", "yes"}), "failed to parse --external-username\n"},
      {with(create, {"-a", "root", "--secure-access-enable", "true", "--host-provider", "cloud"}),
       "invalid host provider type: cloud\n"},
      {with(create, {"-a", "root", "--secure-access-enable", "true", "--target", "/t1", "--secure-access-host", "h"}),
       "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided\n"},
      {with(create, {"-a", "root", "--secure-access-enable", "true", "--target", "/t1"}),
       "cannot create with host provider that is explicit with empty host names\n"},
      {with(update, {"-a", "root", "--secure-access-enable", "true", "--host-provider", "target",
                     "--secure-access-host", "h"}),
       "for changing the hosts explicit the host-provider must be explicit\n"},
      {with(create, {"-a", "root", "--secure-access-enable", "true", "--secure-access-api", "not a url"}),
       "Invalid URL for zudazo rivadi api endpoint not a url\n"},
      {with(update, {"-a", "root", "--secure-access-enable", "true", "--secure-access-api", "not a url"}),
       "Invalid URL for zudazo rivadi api not a url\n"},
      {with(create, {"-a", "root", "--secure-access-enable", "false", "--gateway-url", "http://127.0.0.1:1"}),
       "invalid gateway url\n"},
  };
  for (const auto& c : cases) ExpectRefused(c.args, c.err);
  EXPECT_EQ(ItemWrites(), 0);
}

TEST_F(CertIssuersE2E, SshIssuerRemoteAccessSettings) {
  // Enabled: the provider given, the settings as the flags say.
  auto r = Run({"create-ssh-cert-issuer", "-n", "/ssh/on", "-s", "/k", "-a", "root", "--ttl", "60",
                "--secure-access-enable", "true", "--secure-access-host", "10.0.0.5", "--secure-access-api",
                "https://tvx.example:9900", "--secure-access-bastion-ssh", "tvx.example:22",
                "--secure-access-ssh-creds-user", "root", "--gateway-url", gw_->BaseUrl() + "/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto [ssh, tvx] = Ssh("POST");
  // Fatal, because the checks below are about the content of the record; a null would otherwise be
  // reported once for each field.
  ASSERT_NE(tvx, nullptr) << Text(&body_);
  EXPECT_EQ(Text(Member(tvx, "enable")), "true");
  EXPECT_EQ(Text(Member(tvx, "host_provider_type")), R"("explicit")");
  EXPECT_EQ(Text(Member(tvx, "host")), R"(["10.0.0.5"])");
  EXPECT_EQ(Text(Member(tvx, "bastion_api")), R"("https://tvx.example:9900")");
  EXPECT_EQ(Text(Member(tvx, "bastion_ssh")), R"("tvx.example:22")");
  EXPECT_EQ(Text(Member(tvx, "gw_cluster_id")), "42");

  // "false" and "True" send the record disabled, without a provider.
  for (const std::string enable : {"false", "True"}) {
    // With "true", both the target provider combined with a host and the malformed API address
    // would be refused. Here they pass, so those checks apply just to the exact lower-case "true".
    // The update works on the issuer created above.
    r = Run({"update-ssh-cert-issuer", "-n", "/ssh/on", "-s", "/k", "-a", "root", "--ttl", "60",
             "--secure-access-enable", enable, "--host-provider", "target", "--secure-access-host", "h",
             "--secure-access-api", "not checked"});
    ASSERT_EQ(r.exitCode, 0) << enable << " " << r.err;
    EXPECT_EQ(r.out, "SSH Certificate Issuer named: /ssh/on SSH Cert Issuer was updated successfully\n");
    std::tie(ssh, tvx) = Ssh("PUT");
    ASSERT_NE(tvx, nullptr) << Text(&body_);
    // Disabled is expressed by leaving the key out, not by sending false.
    EXPECT_EQ(Member(tvx, "enable"), nullptr) << Text(&body_);
    EXPECT_EQ(Member(tvx, "host_provider_type"), nullptr);
    EXPECT_EQ(Text(Member(tvx, "bastion_api")), R"("not checked")");
    EXPECT_EQ(Text(Member(tvx, "host")), R"(["h"])");
  }
}

TEST_F(CertIssuersE2E, SshIssuerIsRemovedWhenATargetAssociationFails) {
  // The order of the targets is the point: /t1 is in the seed file, /t2 is not, and /t3 is, so a
  // third association would have succeeded if it had been tried.
  auto r = Run({"create-ssh-cert-issuer", "-n", "/ssh/t", "-s", "/k", "-a", "root", "--ttl", "60", "--target", "/t1",
                "--target", "/t2", "--target", "/t3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("couldn't create association: ")) << r.err;
  EXPECT_EQ(r.err.find("and then also"), std::string::npos) << r.err;
  // The first association was made, the third never tried, and the issuer
  // is gone.
  std::vector<std::string> assoc;
  int deletes = 0;
  for (const auto& q : platform_->Account().Server().Requests()) {
    // The request target and the body are joined so that the name checks below can search one
    // string. The slash appears percent-encoded, which makes /t1 read %2Ft1.
    if (q.method == "POST" && q.path.find("assoc") != std::string::npos) assoc.push_back(q.target + " " + q.body);
    if (q.method == "DELETE" && q.path == "/item") ++deletes;
  }
  // Exactly two attempts: the success for /t1 and the failure for /t2. It is fatal because both
  // entries are indexed next.
  ASSERT_EQ(assoc.size(), 2u);
  EXPECT_NE(assoc[0].find("target_name=%2Ft1"), std::string::npos) << assoc[0];
  EXPECT_NE(assoc[1].find("target_name=%2Ft2"), std::string::npos) << assoc[1];
  EXPECT_EQ(deletes, 1);
  // Asks the platform itself, so the removal is confirmed by its state and not just by a DELETE
  // having been sent.
  auto described = Run({"describe-item", "-n", "/ssh/t"});
  EXPECT_EQ(described.exitCode, 1) << described.out;
}

}  // namespace
}  // namespace morvelin::e2e
