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

const AnyMap* Obj(const Any* v) { return v != nullptr ? v->As<AnyMap>() : nullptr; }

const Any* Member(const AnyMap* m, const std::string& key) {
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

std::string Text(const Any* v) {
  if (v == nullptr) return "<absent>";
  auto s = json::Marshal(*v);
  return s ? *s : "<bad>";
}

class CertIssuersE2E : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
    const std::string list = R"({"gw_cluster_list":[{"id":7,"cluster_url":"http://other","status":"Running"},)"
                             R"({"id":42,"cluster_url":")" +
                             gw_->BaseUrl() + R"(/","status":"Running"}]})";
    platform_->Account().SetHandler("ListGateways",
                                    [list](const fake::RecordedRequest&) { return fake::Reply::Json(200, list); });
    platform_->Account().SetHandler("GetAccountDetails", [this](const fake::RecordedRequest&) {
      return fake::Reply::Json(200, R"({"general_settings":{"invalid_characters":")" + invalidCharacters_ +
                                        R"(","certificate_expiration_events":{"enable":true,)"
                                        R"("expirations_list":[{"seconds_before":604800}]}}})");
    });
  }

  // The last body sent to the account service's item route with the method.
  Any ItemBody(const std::string& method) {
    Any last;
    for (const auto& r : platform_->Account().Server().Requests()) {
      if (r.method == method && r.path == "/item") {
        auto any = json::ParseAny(r.body);
        if (any) last = *any;
      }
    }
    return last;
  }
  int ItemWrites() {
    int n = 0;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.path == "/item" && (r.method == "POST" || r.method == "PUT")) ++n;
    return n;
  }

  // The PKI issuer settings of the last write with that method.
  AnyMap Pki(const std::string& method) {
    body_ = ItemBody(method);
    const AnyMap* issue = Obj(Member(Obj(&body_), "cert_issue_details"));
    const AnyMap* pki = Obj(Member(issue, "pki_cert_issuer_details"));
    EXPECT_NE(pki, nullptr) << Text(&body_);
    return pki != nullptr ? *pki : AnyMap{};
  }

  std::vector<std::string> Create(std::vector<std::string> extra) {
    std::vector<std::string> args{"create-pki-cert-issuer", "-n", "/pki/issuer", "--ttl", "30d"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::unique_ptr<fake::FakeGateway> gw_;
  Any body_;
  std::string invalidCharacters_;
};

TEST_F(CertIssuersE2E, AcmeIssuerIsCheckedAtTheGatewayAndGetsAPrivateCrl) {
  auto r = Run(Create({"-s", "/pki/key", "--enable-acme", "--destination-path", "/pki/certs", "--gw-cluster-url",
                       gw_->BaseUrl(), "--allowed-domains", "example.com,example.org", "--description", "acme"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PKI Certificate Issuer named /pki/issuer was successfully created\n");
  auto asked = gw_->Requests("GET", "/config/acme");
  ASSERT_EQ(asked.size(), 1u);
  bool authorized = false;
  for (const auto& [name, value] : asked[0].headers) authorized |= name == "Authorization" && !value.empty();
  EXPECT_TRUE(authorized) << "the gateway is asked with the caller's credentials";
  EXPECT_TRUE(gw_->Requests("GET", "/config/scep").empty());

  auto pki = Pki("POST");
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
  EXPECT_EQ(Text(Member(Obj(Member(body, "cert_issue_details")), "max_ttl")), "2592000");
  EXPECT_EQ(Text(Member(body, "item_type")), R"("PKI_CERT_ISSUER")") << Text(&body_);
  EXPECT_EQ(Text(Member(body, "item_metadata")), R"("acme")");
  EXPECT_EQ(Text(Member(body, "delete_protection")), "null");
}

TEST_F(CertIssuersE2E, ScepIssuerKeepsItsPasswordOutOfEveryMessage) {
  const std::string password = "correct horse battery";
  auto r = Run(Create({"-s", "/pki/key", "--enable-scep", "--scep-password", password, "--destination-path",
                       "/pki/certs", "--gw-cluster-url", gw_->BaseUrl(), "--create-private-ocsp"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("GET", "/config/scep").size(), 1u);
  auto pki = Pki("POST");
  EXPECT_EQ(Text(Member(&pki, "scep_enabled")), "true");
  EXPECT_EQ(Text(Member(&pki, "scep_challenge_mode")), R"("static")");
  EXPECT_EQ(Text(Member(&pki, "create_private_crl")), "true");
  EXPECT_EQ(Text(Member(&pki, "ocsp_next_update")), "43200");
  EXPECT_EQ(Text(Member(Obj(&body_), "scep_challenge_password")), json::Marshal(password).value());

  // A gateway that does not serve SCEP stops the run; the password is in no
  // message.
  gw_->Server().Route("GET", "/config/scep", fake::Reply::Json(404, R"({"error":"scep is not enabled"})"));
  const int writes = ItemWrites();
  auto refused = Run(Create({"-s", "/pki/key", "--enable-scep", "--scep-password", password, "--destination-path",
                             "/pki/certs", "--gw-cluster-url", gw_->BaseUrl()}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("failed to create or update scep issuer: ")) << refused.err;
  EXPECT_EQ(refused.err.find(password), std::string::npos);
  EXPECT_EQ(ItemWrites(), writes);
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
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.err << " / " << r.err;
  }
  EXPECT_EQ(ItemWrites(), 0);
  EXPECT_TRUE(gw_->Requests().empty());

  // Read in Run, after the checks: still nothing is written.
  auto r = Run(Create({"--critical-key-usage", "maybe"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "failed to parse critical-key-usage: strconv.ParseBool: parsing \"maybe\": invalid syntax\n");
  EXPECT_EQ(ItemWrites(), 0);
}

TEST_F(CertIssuersE2E, ExtraExtensionsAndConstraintsAreSentAsParsed) {
  const std::string dir = home_.path();
  std::ofstream(dir + "/ext.json") << R"({"1.3.6.1.4.1.311.20.2": ["Machine*", "User"]})";
  auto r = Run(Create({"--basic-constraints", "critical,CA:true,pathlen:2", "--allowed-extra-extensions-file-path",
                       dir + "/ext.json", "--allowed-ip-sans", "10.0.0.0/8,fd00::/8", "--critical-key-usage", "false",
                       "--delete-protection", "true"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto pki = Pki("POST");
  EXPECT_EQ(Text(Member(&pki, "is_ca")), "true");
  EXPECT_EQ(Text(Member(&pki, "max_path_len")), "2");
  EXPECT_EQ(Text(Member(&pki, "basic_constraints")), R"("critical,CA:true,pathlen:2")");
  EXPECT_EQ(Member(&pki, "basic_constraints_valid_for_non_ca"), nullptr);
  EXPECT_EQ(Text(Member(&pki, "allowed_extra_extensions")), R"({"1.3.6.1.4.1.311.20.2":["Machine*","User"]})");
  EXPECT_EQ(Text(Member(&pki, "allowed_ip_sans")), R"(["10.0.0.0/8","fd00::/8"])");
  EXPECT_EQ(Text(Member(&pki, "non_critical_key_usage")), "true");
  EXPECT_EQ(Text(Member(Obj(&body_), "delete_protection")), "true");
}

TEST_F(CertIssuersE2E, UpdateSendsTheWholeSettingsFromTheFlags) {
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
  EXPECT_EQ(Text(Member(&pki, "organization_list")), R"([""])");
  EXPECT_EQ(Text(Member(&pki, "non_critical_key_usage")), "false");
  EXPECT_EQ(Text(Member(&pki, "gw_cluster_id")), "42");
  EXPECT_EQ(Member(&pki, "certificate_authority_mode"), nullptr);
  EXPECT_EQ(Text(Member(Obj(Member(Obj(&body_), "cert_issue_details")), "max_ttl")), "3600");
  EXPECT_EQ(Text(Member(Obj(&body_), "new_item_name")), R"("/pki/renamed")");

  auto missing = Run({"update-pki-cert-issuer", "-n", "/pki/none", "--ttl", "1h"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "failed to get existing cert issuer item /pki/none\n");
}

TEST_F(CertIssuersE2E, GatewayMustBeARunningCluster) {
  auto r = Run(Create({"--gw-cluster-url", "http://127.0.0.1:1/unknown"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "failed to locate a gateway with the given url\n");
  EXPECT_EQ(ItemWrites(), 0);

  auto target = Run(Create({"--ca-target", "/ca"}));
  EXPECT_EQ(target.exitCode, 1);
  EXPECT_EQ(target.err, "when setting CA target, GW cluster URL must be set\n");
}

}  // namespace
}  // namespace morvelin::e2e
