#include "sdk/internal/cert_issuers.h"

#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/cert_signing_testing.h"

namespace morvelin::sdk::internal {
namespace {

class CertIssuers : public CertSigning {
 protected:
  void SetUp() override {
    CertSigning::SetUp();
    duz_->Route("POST", "/item", Reply::Json(201, R"({"item_id":5,"display_id":"d5"})"));
    duz_->Route("PUT", "/item", Reply::Json(202, "{}"));
  }

  // The sent body as a map.
  static AnyMap body(const RecordedRequest& r) { return *json::ParseAny(r.body).value().As<AnyMap>(); }
  // One member of the body as compact JSON (object keys sorted).
  static std::string member(const RecordedRequest& r, const std::string& key) {
    auto m = body(r);
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : json::Marshal(it->second).value();
  }
};

TEST_F(CertIssuers, CreateSendsOneItemWithTheDefaultsOfItsKind) {
  types::SSHCertificateIssueDetails sshWithExtensions;
  sshWithExtensions.Extensions = {{"permit-pty", ""}};
  types::PKICertificateIssueDetails pkiWithUsage;
  pkiWithUsage.KeyUsage = {"CertSign"};
  types::CreateTargetItemAssocInput assoc;
  assoc.TargetName = "/targets/ca";
  assoc.ItemName = "some other name";
  assoc.Attributes = {{"k", "v"}};

  const std::string sshDefaults =
      R"({"cert_issuer_type":"ssh_certificate","max_ttl":3600,"ssh_cert_issuer_details":{"extensions":)"
      R"({"permit-X11-forwarding":"","permit-agent-forwarding":"","permit-port-forwarding":"","permit-pty":"",)"
      R"("permit-user-rc":""}}})";
  struct Case {
    std::string what;
    types::CertIssuerType kind;
    std::optional<types::SSHCertificateIssueDetails> ssh;
    std::optional<types::PKICertificateIssueDetails> pki;
    std::string itemType;
    std::string issueDetails;
    std::string targetName, associatedName, attributes;
  } cases[] = {
      {"ssh issuer without extensions", types::kSSHCertIssuer, types::SSHCertificateIssueDetails{},
       std::nullopt, "SSH_CERT_ISSUER", sshDefaults, R"("")", R"("")", "null"},
      {"ssh issuer without its details record", types::kSSHCertIssuer, std::nullopt, std::nullopt,
       "SSH_CERT_ISSUER", sshDefaults, R"("")", R"("")", "null"},
      {"ssh issuer with extensions", types::kSSHCertIssuer, sshWithExtensions, std::nullopt,
       "SSH_CERT_ISSUER",
       R"({"cert_issuer_type":"ssh_certificate","max_ttl":3600,"ssh_cert_issuer_details":{"extensions":)"
       R"({"permit-pty":""}}})",
       R"("")", R"("")", "null"},
      {"pki issuer without key usages", types::kPKICertIssuer, std::nullopt,
       types::PKICertificateIssueDetails{}, "PKI_CERT_ISSUER",
       R"({"cert_issuer_type":"pki_certificate","max_ttl":3600,"pki_cert_issuer_details":{"key_usage_list":)"
       R"(["DigitalSignature","KeyEncipherment","KeyAgreement"],"non_critical_key_usage":false}})",
       R"("/targets/ca")", R"("/issuers/one")", R"({"k":"v"})"},
      {"pki issuer with key usages", types::kPKICertIssuer, std::nullopt, pkiWithUsage, "PKI_CERT_ISSUER",
       R"({"cert_issuer_type":"pki_certificate","max_ttl":3600,"pki_cert_issuer_details":{"key_usage_list":)"
       R"(["CertSign"],"non_critical_key_usage":false}})",
       R"("/targets/ca")", R"("/issuers/one")", R"({"k":"v"})"},
  };
  auto c = newClient();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    duz_->ClearRequests();
    types::CreateCertIssuerInput in;
    in.Name = " /issuers / one ";
    in.SignerKeyName = "/keys/signer";
    in.Metadata = "meta";
    in.Tags = {"a", "b"};
    in.IssueInfo.MaxTTL = 3600;
    in.IssueInfo.CertIssuerType = tc.kind;
    in.IssueInfo.SSHCertIssueDetails = tc.ssh;
    in.IssueInfo.PKICertIssueDetails = tc.pki;
    in.TargetAssoc = assoc;  // an SSH issuer is never associated
    in.ItemProtected = true;
    auto out = c->CreateCertIssuer(in);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    auto reqs = sent(*duz_, "POST", "/item");
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(member(r, "item_name"), R"("/issuers/one")");
    EXPECT_EQ(member(r, "item_type"), "\"" + tc.itemType + "\"");
    EXPECT_EQ(member(r, "size"), "0");
    EXPECT_EQ(member(r, "item_metadata"), R"("meta")");
    EXPECT_EQ(member(r, "tags"), R"("a,b")");
    EXPECT_EQ(member(r, "signer_key_name"), R"("/keys/signer")");
    EXPECT_EQ(member(r, "delete_protection"), "true");
    EXPECT_EQ(member(r, "cert_issue_details"), tc.issueDetails);
    EXPECT_EQ(member(r, "target_name"), tc.targetName);
    EXPECT_EQ(member(r, "associated_name"), tc.associatedName);
    EXPECT_EQ(member(r, "attributes"), tc.attributes);
    EXPECT_EQ(query(r, "item_name"), "/issuers/one");
  }
}

TEST_F(CertIssuers, CreateWithTheItemTypeForAKindSendsNothing) {
  auto c = newClient();
  for (const char* kind : {"PKI_CERT_ISSUER", "", "ssh"}) {
    types::CreateCertIssuerInput in;
    in.Name = "/issuers/x";
    in.IssueInfo.CertIssuerType = types::CertIssuerType(kind);
    auto out = c->CreateCertIssuer(in);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().Message(), fmt::format("CertIssuer type [{}] is invalid", kind));
  }
  EXPECT_TRUE(duz_->Requests().empty());
}

TEST_F(CertIssuers, UpdateTrimsTheNewNameOnlyAndDefaultsNothing) {
  auto c = newClient();
  types::UpdateCertIssuerInput in;
  in.Name = " /issuers/ old ";
  in.NewName = " /issuers / new ";
  in.Metadata = "m2";
  in.AddTags = {"t1", "t2"};
  in.RemoveTags = {"t3"};
  in.SignerKeyName = "/keys/k2";
  in.IssueInfo.CertIssuerType = types::kPKICertIssuer;
  in.IssueInfo.PKICertIssueDetails.emplace();
  in.ItemProtected = false;
  auto out = c->UpdateCertIssuer(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  auto reqs = sent(*duz_, "PUT", "/item");
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(query(r, "item_name"), " /issuers/ old ");
  EXPECT_EQ(query(r, "new_item_name"), "/issuers/new");
  EXPECT_EQ(member(r, "item_name"), R"(" /issuers/ old ")");
  EXPECT_EQ(member(r, "new_item_name"), R"("/issuers/new")");
  EXPECT_EQ(member(r, "item_metadata"), R"("m2")");
  EXPECT_EQ(member(r, "add_tags"), R"("t1,t2")");
  EXPECT_EQ(member(r, "remove_tags"), R"("t3")");
  EXPECT_EQ(member(r, "signer_key_name"), R"("/keys/k2")");
  EXPECT_EQ(member(r, "delete_protection"), "false");
  EXPECT_EQ(
      member(r, "cert_issue_details"),
      R"({"cert_issuer_type":"pki_certificate","pki_cert_issuer_details":{"non_critical_key_usage":false}})");
}

TEST_F(CertIssuers, ServiceRefusalComesBackUnchanged) {
  duz_->Route("POST", "/item", Reply::Json(403, R"({"error":"Forbidden","message":"no access"})"));
  duz_->Route("PUT", "/item", Reply::Json(404, R"({"error":"ItemNotFound","message":"no such item"})"));
  auto c = newClient();
  types::CreateCertIssuerInput create;
  create.Name = "/i";
  create.IssueInfo.CertIssuerType = types::kSSHCertIssuer;
  auto created = c->CreateCertIssuer(create);
  ASSERT_FALSE(created.has_value());
  ASSERT_NE(As<common::ApiError>(created.error()), nullptr);
  EXPECT_EQ(As<common::ApiError>(created.error())->ErrorCode, common::ErrCodeForbidden);

  types::UpdateCertIssuerInput update;
  update.Name = "/i";
  auto updated = c->UpdateCertIssuer(update);
  ASSERT_FALSE(updated.has_value());
  ASSERT_NE(As<common::ApiError>(updated.error()), nullptr);
  EXPECT_EQ(As<common::ApiError>(updated.error())->ErrorCode, common::ErrCodeNotFound);
}

}  // namespace
}  // namespace morvelin::sdk::internal
