// assoc-target-item through the program against the fake platform and the
// fake gateway: the format and password rules, the checks by item type, the
// place checks of a certificate's provisioning, a schedule, and a
// provisioning at once.
#include <string>
#include <vector>

#include "fake/gateway/fake_gateway.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

class AssocTargetItem : public TargetCommands {
 protected:
  void SetUp() override {
    TargetCommands::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string creds = Login().DUZAccessCredentials;
    auto account = Account();
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"/s", "STATIC_SECRET"}, {"/c", "CERTIFICATE"}, {"/k", "CLASSIC_KEY"}}) {
      duz::CreateItemRequestParams item;
      item.ItemName = name;
      item.ItemType = type;
      ASSERT_TRUE(account->CreateItem(creds, item, std::nullopt, std::nullopt)) << name;
    }
    duz::SetTargetRequestParams t;
    t.NewTargetName = "/t";
    ASSERT_TRUE(account->CreateTarget(creds, t));
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
    const std::string list = R"({"gw_cluster_list":[{"id":42,"cluster_url":")" + gw_->BaseUrl() +
                             R"(/","status":"Running"}]})";
    platform_->Account().SetHandler("ListGateways",
                                    [list](const fake::RecordedRequest&) { return fake::Reply::Json(200, list); });
  }
  std::vector<std::string> Assoc(const std::string& item, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"assoc-target-item", "--target-name", "/t", "--name", item,
                                  "--gateway-url", gw_->BaseUrl()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The attributes of the target's associations, in order.
  std::vector<AnyMap> StoredAssociations() {
    auto r = Run({"target", "get", "--name", "/t", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = Parsed(r.out);
    std::vector<AnyMap> out;
    const auto* m = v.As<AnyMap>();
    if (m == nullptr || !m->contains("target_items_assoc")) return out;
    const auto* list = m->at("target_items_assoc").As<std::vector<Any>>();
    if (list == nullptr) return out;
    for (const auto& a : *list) {
      const auto* am = a.As<AnyMap>();
      if (am && am->contains("attributes") && am->at("attributes").As<AnyMap>()) {
        out.push_back(*am->at("attributes").As<AnyMap>());
      } else {
        out.emplace_back();
      }
    }
    return out;
  }
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(AssocTargetItem, RefusalsNameTheRuleAndCreateNothing) {
  platform_->Account().Server().ClearRequests();
  struct Case {
    std::string item;
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      // Before the item is read.
      {"/c", {"--protection-level", "hsm"}, "HSM is not a valid protection level"},
      {"/c", {"--certificate-format", "PFX"}, "certificate-format must be one of pem, pfx, jks"},
      {"/c", {"--certificate-format", "pfx", "--no-creds-cleanup"},
       "missing required parameter - pfx-password is required when certificate-format is pfx"},
      {"/c", {"--certificate-format", "jks", "--pfx-password", "p"},
       "pfx-password is only allowed when certificate-format is pfx; use --jks-password with --certificate-format jks"},
      {"/c", {"--jks-password", "p"}, "jks-password is only allowed when certificate-format is jks"},
      {"/c", {"--key-alias", "a"}, "key-alias is only allowed when certificate-format is jks"},
      {"/c", {"--certificate-format", "jks", "--jks-password", "p", "--key-alias", " a"},
       "invalid key-alias \" a\": must not have leading or trailing whitespace"},
      {"/c", {"--provisioning-schedule-days", "mon"},
       "provisioning_schedule_days and provisioning_schedule_time must be set together"},
      {"/c", {"--provisioning-schedule-days", "mon,funday", "--provisioning-schedule-time", "03:30"},
       "invalid provisioning_schedule_days value \"funday\": use a comma-separated list of sun,mon,tue,wed,thu,fri,sat"},
      {"/c", {"--provisioning-schedule-days", "mon", "--provisioning-schedule-time", "24:00"},
       "invalid provisioning_schedule_time value \"24:00\": use HH:MM (24-hour, UTC)"},
      {"/c", {"--bind-ssl-profiles", "client-ssl:Common"},
       "invalid ssl profile \"client-ssl:Common\": expected format <type>:<partition>:<name>, for example "
       "client-ssl:Common:my-profile"},
      {"/c", {"--f5-sync-device-group=-g"}, "invalid sync device group \"-g\": must not start with -"},
      // After the item is read: options of certificates only.
      {"/s", {"--bind-ssl-profiles", "client-ssl:Common:p"},
       "bind-ssl-profiles is only relevant for certificate provisioning"},
      {"/s", {"--f5-save-config"}, "f5-save-config and f5-sync-device-group are only relevant for certificate provisioning"},
      {"/s", {"--provisioning-schedule-days", "mon", "--provisioning-schedule-time", "03:30"},
       "provisioning-schedule-days and provisioning-schedule-time are only relevant for certificate provisioning"},
      {"/s", {"--iis-binding-port", "8443"}, "the iis options are only relevant for certificate provisioning"},
      // Classic keys: the AWS multi-region rule.
      {"/k", {"--regions", "us-east-1"}, "region parameter only relevant when setting multi-region to 'true'"},
      {"/k", {"--multi-region", "yes"}, "failed to parse multi-region parameter"},
      // Certificates: where they go.
      {"/c", {"--certificate-name", "site", "--certificate-path", "/etc/site.pem"},
       "certificate-path is not supported for cloud certificate provisioning"},
      {"/c", {"--key-vault", "kv-1", "--certificate-name", "site", "--location-scope", "global"},
       "key-vault (Azure), certificate-arn (AWS), and location-scope (GCP) cannot be used together"},
      {"/c", {"--key-vault", "kv-1", "--location-scope", "global"},
       "certificate-name is required for Azure Key Vault provisioning (provide --certificate-name)"},
      {"/c", {"--key-vault=-kv", "--certificate-name", "site"},
       "invalid key vault name \"-kv\": must be 3-24 characters, containing only letters, digits, and hyphens, and "
       "must not start or end with a hyphen"},
      {"/c", {"--key-vault", "kv-1", "--certificate-name", "site", "--certificate-format", "jks", "--jks-password", "p"},
       "--certificate-format jks is not supported for Azure Key Vault provisioning; Azure Key Vault supports "
       "certificate-format pem or pfx"},
      {"/c", {"--certificate-arn", "arn:aws:acm:us-east-1:12345:certificate/x"},
       "invalid ACM certificate ARN \"arn:aws:acm:us-east-1:12345:certificate/x\": expected "
       "arn:<partition>:acm:<region>:<account-id>:certificate/<id>"},
      {"/c", {"--certificate-arn", "arn:aws:acm:us-east-1:123456789012:certificate/x"},
       "certificate-name is required for AWS Certificate Manager provisioning (provide --certificate-name)"},
      {"/c", {"--location-scope", "global", "--certificate-name", "Site"},
       "invalid GCP certificate name \"Site\": must be 1-63 characters of lowercase letters, digits, and hyphens, "
       "start with a letter, and not end with a hyphen"},
      {"/c", {"--certificate-format", "jks", "--jks-password", "p", "--certificate-path", "/a", "--chain-path", "/b"},
       "private-key-path and chain-path are not supported when certificate-format is jks; a jks file bundles the "
       "certificate, chain, and private key into a single file at certificate-path"},
      {"/c", {"--certificate-path", "/a", "--private-key-path", "/a"}, "private-key-path cannot overlap with other paths"},
      {"/c", {"--certificate-path", "/a", "--iis-website-name", "site"},
       "IIS configuration requires PFX format. To enable IIS, set the certificate format to PFX"},
  };
  for (const auto& c : cases) {
    auto r = Run(Assoc(c.item, c.extra));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_TRUE(Sent("POST", "/target-item-assoc").empty());
  EXPECT_TRUE(StoredAssociations().empty());
  EXPECT_TRUE(gw_->Requests("POST", "/api/item/certificate/provision").empty());
}

TEST_F(AssocTargetItem, HelpListsTheIisOptionsWithTheStorePath) {
  auto help = Run({"assoc-target-item", "-h"});
  EXPECT_TRUE(help.out.starts_with("Create an association between target and item\n")) << help.out;
  for (const char* flag : {"--iis-website-name", "--iis-binding-port", "--key-vault", "--provisioning-schedule-time"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  EXPECT_NE(help.out.find("Cert:\\LocalMachine\\<store>, for example Cert:\\LocalMachine\\My)"), std::string::npos)
      << help.out;
}

TEST_F(AssocTargetItem, APlainAssociationCarriesTheRemoteAccessAttribute) {
  auto r = Run(Assoc("/s", {"--tvx-association"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Association ")) << r.out;
  EXPECT_TRUE(r.out.ends_with(" was successfully created\n")) << r.out;
  auto stored = StoredAssociations();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Text(stored[0], "tvx"), "true");
}

TEST_F(AssocTargetItem, AScheduledCertificateIsAssociatedAndNotProvisionedYet) {
  auto r = Run(Assoc("/c", {"--certificate-path", "/etc/site.pem", "--provisioning-schedule-days", " mon,wed,Mon ",
                            "--provisioning-schedule-time", "03:30"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Certificate provisioning is scheduled: after each renewal it is provisioned at the first slot "
                       "(Mon, Wed at 03:30 UTC). It was not provisioned yet; run provision-certificate to provision "
                       "it immediately\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Certificate was provisioned to"), std::string::npos) << r.out;
  EXPECT_TRUE(gw_->Requests("POST", "/api/item/certificate/provision").empty());
  auto stored = StoredAssociations();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Text(stored[0], "provisioning_schedule_days"), "mon,wed,Mon");
  EXPECT_EQ(Text(stored[0], "provisioning_gw_id"), "42");
  EXPECT_EQ(Text(stored[0], "certificate_format"), "pem");
}

TEST_F(AssocTargetItem, ACloudCertificateIsProvisionedAtOnceAndAPfxPasswordIsAskedAndMasked) {
  auto cloud = Run(Assoc("/c", {"--certificate-name", "site"}));
  ASSERT_EQ(cloud.exitCode, 0) << cloud.err;
  auto sent = gw_->Requests("POST", "/api/item/certificate/provision");
  ASSERT_EQ(sent.size(), 1u);
  const std::string assoc = Text(*Parsed(sent[0].body).As<AnyMap>(), "association_id");
  EXPECT_EQ(cloud.out, "Association " + assoc + " was successfully created\nCertificate was provisioned to association " +
                           assoc + "\n");

  // A PFX file on a host: the password is asked without echo, sent with
  // the association and never printed back.
  auto [screen, code] = RunOnTerminal(Assoc("/c", {"--certificate-format", "pfx", "--certificate-path", "/c.pfx"}),
                                      Options(), {{"PFX Password:", "Pfx-Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("Pfx-Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(gw_->Requests("POST", "/api/item/certificate/provision").size(), 2u);
  auto get = Run({"target", "get", "--name", "/t"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out.find("Pfx-Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("*** MASKED ***"), std::string::npos) << get.out;

  // A provisioning the gateway refuses leaves no association behind.
  gw_->Server().Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"unreachable"})"));
  const size_t before = StoredAssociations().size();
  auto refused = Run(Assoc("/c", {"--certificate-name", "other"}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.starts_with("failed to associate certificate with target: failed to provision certificate "
                                      "to target: "))
      << refused.err;
  EXPECT_EQ(StoredAssociations().size(), before);
}

}  // namespace
}  // namespace morvelin::e2e
