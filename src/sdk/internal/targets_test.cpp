// Targets on the client: the certificate-authority checks, the attributes
// derived from details, and the target operations end to end against a
// scripted account service, real key-fragment fakes and a fake customer
// gateway (details encrypted on the client and read back).
#include "sdk/internal/targets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/json.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/management_forward_testing.h"
#include "sdk/internal/protected_values_testing.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;
using types::DigiCertTargetDetails;
using types::GoogleTrustTargetDetails;
using types::LetsEncryptTargetDetails;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// ---- the certificate-authority checks ----

LetsEncryptTargetDetails letsEncrypt() {
  LetsEncryptTargetDetails d;
  d.Environment = "production";
  d.ChallengeType = "http";
  d.Email = "ops@example.com";
  d.Timeout = Minutes(5);
  return d;
}

GoogleTrustTargetDetails googleTrust() {
  GoogleTrustTargetDetails d;
  d.ChallengeType = "http";
  d.Email = "ops@example.com";
  d.EABKeyID = "kid";
  d.EABHMACKey = "hmac";
  return d;
}

DigiCertTargetDetails digiCert() {
  DigiCertTargetDetails d;
  d.ChallengeType = "http";
  d.Email = "ops@example.com";
  d.EABKeyID = "kid";
  d.EABHMACKey = "hmac";
  return d;
}

TEST(CertificateAuthorityChecks, LetsEncrypt) {
  struct Case {
    std::string name;
    std::function<void(LetsEncryptTargetDetails&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"valid", [](auto&) {}, ""},
      {"empty environment has no default", [](auto& d) { d.Environment = ""; },
       "invalid ACME environment: . Valid options: [production, staging]"},
      {"unknown challenge", [](auto& d) { d.ChallengeType = "tls-alpn"; },
       "invalid ACME challenge type: tls-alpn. Valid options: [http, dns]"},
      {"no timeout has no default", [](auto& d) { d.Timeout = Duration(); }, "timeout must be at least 1m0s"},
      {"59 seconds", [](auto& d) { d.Timeout = Seconds(59); }, "timeout must be at least 1m0s"},
      {"exactly 60 seconds", [](auto& d) { d.Timeout = Seconds(60); }, ""},
      {"exactly 3600 seconds", [](auto& d) { d.Timeout = Seconds(3600); }, ""},
      {"3601 seconds", [](auto& d) { d.Timeout = Seconds(3601); }, "timeout must be at most 1h0m0s"},
      {"dns without a DNS target",
       [](auto& d) { d.ChallengeType = "dns"; },
       "dns-target-creds is required when acme-challenge=dns"},
      {"dns without the DNS target's type",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
       },
       "DNS target type not found (internal error)"},
      {"dns on gcp needs no project",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "gcp";
       },
       ""},
      {"dns on aws needs a hosted zone",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "aws";
       },
       "hosted-zone is required when dns-target-creds points to an AWS target"},
      {"dns on azure needs a resource group",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "azure";
       },
       "resource-group is required when dns-target-creds points to an Azure target"},
      {"dns on cloudflare needs a zone",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "cloudflare";
       },
       "dns-zone is required when dns-target-creds points to a Cloudflare target"},
      {"unsupported DNS target type",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "linode";
       },
       "unsupported DNS target type: linode. Supported types: [aws, azure, gcp, cloudflare, custom-dns]"},
      {"resolvers on an http challenge",
       [](auto& d) { d.ACMEDNSPropagationSettings.DNSResolvers = {"1.1.1.1:53"}; }, "*"},
  };
  EXPECT_EQ(errorOf(validateLetsEncryptTargetDetails(nullptr)), "Let's Encrypt target details are required");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = letsEncrypt();
    c.change(d);
    std::string got = errorOf(validateLetsEncryptTargetDetails(&d));
    if (c.want == "*") {
      EXPECT_NE(got, "");
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(CertificateAuthorityChecks, GoogleTrust) {
  struct Case {
    std::string name;
    std::function<void(GoogleTrustTargetDetails&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"valid", [](auto&) {}, ""},
      {"unknown environment", [](auto& d) { d.Environment = "test"; },
       "invalid ACME environment: test. Valid options: [production, staging]"},
      {"timeout too long", [](auto& d) { d.Timeout = Hours(2); }, "timeout must be at most 1h0m0s"},
      {"no e-mail", [](auto& d) { d.Email = ""; }, "email is required"},
      {"account key without URL", [](auto& d) { d.AccountKeyPEM = "pem"; },
       "account_key_pem and account_url must be provided together"},
      {"new account without EAB key id", [](auto& d) { d.EABKeyID = ""; }, "eab-key-id is required"},
      {"new account without EAB HMAC key", [](auto& d) { d.EABHMACKey = ""; }, "eab-hmac-key is required"},
      {"existing account with EAB keys",
       [](auto& d) {
         d.AccountKeyPEM = "pem";
         d.AccountURL = "https://ca/acct/1";
       },
       "eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update"},
      {"existing account without EAB keys",
       [](auto& d) {
         d.AccountKeyPEM = "pem";
         d.AccountURL = "https://ca/acct/1";
         d.EABKeyID = d.EABHMACKey = "";
       },
       ""},
      {"default challenge is dns", [](auto& d) { d.ChallengeType = ""; },
       "dns-target-creds is required when acme-challenge=dns"},
  };
  EXPECT_EQ(errorOf(validateGoogleTrustTargetDetails(nullptr)), "google trust target details are required");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = googleTrust();
    c.change(d);
    EXPECT_EQ(errorOf(validateGoogleTrustTargetDetails(&d)), c.want);
  }

  // Defaults are written into the record.
  auto d = googleTrust();
  ASSERT_EQ(errorOf(validateGoogleTrustTargetDetails(&d)), "");
  EXPECT_EQ(d.Environment.str(), "production");
  EXPECT_EQ(Duration(d.Timeout), Minutes(5));
}

TEST(CertificateAuthorityChecks, DigiCert) {
  struct Case {
    std::string name;
    std::function<void(DigiCertTargetDetails&)> change;
    std::string want;
  };
  std::vector<Case> cases = {
      {"valid", [](auto&) {}, ""},
      {"unknown endpoint", [](auto& d) { d.DirectoryType = "asia"; },
       "invalid digicert acme endpoint: asia. valid options: [us-production, eu-production, us-demo, eu-demo]"},
      {"CertCentral key on a demo endpoint",
       [](auto& d) {
         d.DirectoryType = "us-demo";
         d.CertCentralAPIKey = "cc";
       },
       "cert-central-api-key is not supported for the us-demo DigiCert endpoint"},
      {"CertCentral key with the http challenge",
       [](auto& d) {
         d.DirectoryType = "eu-production";
         d.CertCentralAPIKey = "cc";
       },
       "cert-central-api-key is only supported with the dns challenge"},
      {"dns without the DNS target's type",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
       },
       "dns target type not found (internal error)"},
      {"dns on a custom DNS target",
       [](auto& d) {
         d.ChallengeType = "dns";
         d.DNSTargetName = "/dns";
         d.DNSTargetType = "custom-dns";
       },
       ""},
  };
  EXPECT_EQ(errorOf(validateDigiCertTargetDetails(nullptr)), "digicert target details are required");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = digiCert();
    c.change(d);
    EXPECT_EQ(errorOf(validateDigiCertTargetDetails(&d)), c.want);
  }

  // Empty endpoint, challenge and timeout come out as their defaults, and
  // the defaults stay when a later rule fails.
  auto d = digiCert();
  d.ChallengeType = "";
  d.DNSTargetName = "/dns";
  d.DNSTargetType = "gcp";
  ASSERT_EQ(errorOf(validateDigiCertTargetDetails(&d)), "");
  EXPECT_EQ(d.DirectoryType.str(), "us-production");
  EXPECT_EQ(d.ChallengeType.str(), "dns");
  EXPECT_EQ(Duration(d.Timeout), Minutes(5));

  auto failed = digiCert();
  failed.Email = "";
  EXPECT_EQ(errorOf(validateDigiCertTargetDetails(&failed)), "email is required");
  EXPECT_EQ(failed.DirectoryType.str(), "us-production");
}

// ---- attributes from details ----

TEST(TargetAttributes, FromDetails) {
  using types::TargetTypeDetailsInput;
  struct Case {
    std::string name;
    std::function<void(TargetTypeDetailsInput&)> fill;
    std::string parent;
    std::string want;  // JSON of the map, "none" for no map
  };
  std::vector<Case> cases = {
      {"azure resource",
       [](auto& d) {
         d.AzureTargetDetails.emplace();
         d.AzureTargetDetails->AzureSubscriptionId = "s";
         d.AzureTargetDetails->AzureResourceGroupName = "g";
         d.AzureTargetDetails->AzureResourceName = "r";
       },
       "", R"({"subType":"azure-resource-target"})"},
      {"azure without resource name: empty but present",
       [](auto& d) {
         d.AzureTargetDetails.emplace();
         d.AzureTargetDetails->AzureSubscriptionId = "s";
         d.AzureTargetDetails->AzureResourceGroupName = "g";
       },
       "", "{}"},
      {"linked without parent", [](auto& d) { d.LinkedTargetDetails.emplace(); }, "", "{}"},
      {"linked with parent", [](auto& d) { d.LinkedTargetDetails.emplace(); }, "/parent", "none"},
      {"lets encrypt dns",
       [](auto& d) {
         d.LetsEncryptTargetDetails.emplace();
         d.LetsEncryptTargetDetails->ChallengeType = "dns";
         d.LetsEncryptTargetDetails->DNSTargetName = "/dns";
       },
       "", R"({"dns_target_name":"/dns"})"},
      {"lets encrypt http keeps no DNS target",
       [](auto& d) {
         d.LetsEncryptTargetDetails.emplace();
         d.LetsEncryptTargetDetails->ChallengeType = "http";
         d.LetsEncryptTargetDetails->DNSTargetName = "/dns";
       },
       "", "none"},
      {"google trust whatever the challenge",
       [](auto& d) {
         d.GoogleTrustTargetDetails.emplace();
         d.GoogleTrustTargetDetails->ChallengeType = "http";
         d.GoogleTrustTargetDetails->DNSTargetName = "/dns";
       },
       "", R"({"dns_target_name":"/dns"})"},
      {"ssh key and password: private key",
       [](auto& d) {
         d.SSHTargetDetails.emplace();
         d.SSHTargetDetails->SshPrivateKey = "k";
         d.SSHTargetDetails->AdminPwd = "p";
       },
       "", R"({"auth_type":"private_key"})"},
      {"ssh password",
       [](auto& d) {
         d.SSHTargetDetails.emplace();
         d.SSHTargetDetails->AdminPwd = "p";
       },
       "", R"({"auth_type":"password"})"},
      {"other details", [](auto& d) { d.MongoDBTargetDetails.emplace(); }, "", "none"},
  };
  EXPECT_FALSE(targetAttributesFromDetails(nullptr, "").has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetTypeDetailsInput d;
    c.fill(d);
    auto got = targetAttributesFromDetails(&d, c.parent);
    if (c.want == "none") {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->empty() ? "{}" : json::Marshal(*got).value(), c.want);
  }
}

// ---- the target operations ----

std::string query(const RecordedRequest& r, const std::string& k) {
  auto it = r.query.find(k);
  return it == r.query.end() || it->second.empty() ? "" : it->second[0];
}

class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    kfm1_ = fake::FakeKfmServer::Start("w1");
    kfm2_ = fake::FakeKfmServer::Start("w2");
    gw_ = FakeServer::Start();
    duz_->Route("GET", "/upload-target-secret-creds", [this](const RecordedRequest& r) { return upload(r); });
    duz_->Route("POST", "/target", [this](const RecordedRequest& r) { return store(r); });
    duz_->Route("PUT", "/target/", [this](const RecordedRequest& r) { return store(r); });
    duz_->Route("GET", "/target-secret-access-creds", [this](const RecordedRequest& r) { return access(r); });
    duz_->Route("GET", "/target/", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      return Reply::Json(200, json::Marshal(target_).value());
    });
    duz_->Route("DELETE", "/target/", [this](const RecordedRequest&) {
      return deleteRefused_ ? Reply::Json(409, R"({"error":"Conflict","message":"target is in use"})")
                            : Reply::Json(202, "");
    });
    gw_->Route("POST", "/api/target-with-classic-protection-key",
               [](const RecordedRequest&) { return Reply::Json(201, R"({"target_id":91})"); });
    gw_->Route("PUT", "/api/target-with-classic-protection-key",
               [](const RecordedRequest&) { return Reply::Json(202, "{}"); });
    target_.TargetName = "/t";
    target_.TargetType = "ssh";
  }

  void TearDown() override { SetAcmeAccountDeactivatorForTesting(nullptr); }

  duz::FragmentsDerivationsCreds creds() {
    return protecttest::DerivationCreds(kfm1_->BaseUrl(), kfm2_->BaseUrl());
  }

  types::ProtectionClassicKeyDetails classicDetails() { return protecttest::ClassicKeyDetails(gw_->BaseUrl()); }

  Reply upload(const RecordedRequest&) {
    duz::DerivationCredsReplyObj out;
    out.ProtectionKeyType = protectionKeyType_;
    out.Creds = creds();
    if (protectionKeyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = classicDetails();
    return Reply::Json(200, json::Marshal(out).value());
  }

  // Keeps the encrypted or plain details the client sent.
  Reply store(const RecordedRequest& r) {
    duz::SetTargetRequestParams req;
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    std::lock_guard lock(mu_);
    if (!req.EncTargetDetails.empty() || !req.TargetDetails.empty()) {
      storedEnc_ = req.EncTargetDetails;
      storedPlain_ = req.TargetDetails;
    }
    return r.method == "POST" ? Reply::Json(201, R"({"target_id":17})") : Reply::Json(202, "");
  }

  Reply access(const RecordedRequest&) {
    std::lock_guard lock(mu_);
    duz::TargetSecretAccessCredsReplyObj out;
    out.EncTargetDetails = storedEnc_;
    out.TargetDetails = storedPlain_;
    out.Target = target_;
    out.ProtectionKeyType = protectionKeyType_;
    out.ProtectionKeyDerivationCreds = creds();
    if (protectionKeyType_ == "CLASSIC_KEY") out.ProtectionClassicKeyDetails = classicDetails();
    return Reply::Json(200, json::Marshal(out).value());
  }

  std::shared_ptr<ClientImpl> newClient() {
    auto cl = NewClient(NewConfig(duz_->BaseUrl(), {WithStaticCreds(forwardtest::StaticCreds(), "p-static"),
                                                   WithAuthURL("http://127.0.0.1:9")}));
    EXPECT_TRUE(cl.has_value()) << cl.error().Message();
    return std::dynamic_pointer_cast<ClientImpl>(*cl);
  }

  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : duz_->Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // The JSON of the details the gateway received for a classic key.
  std::string gatewaySecret(const RecordedRequest& r) {
    duz::SetTargetRequestParams req;
    EXPECT_TRUE(json::Unmarshal(r.body, req).has_value());
    if (!req.SecretWithClassicKeyValue) return "";
    return req.SecretWithClassicKeyValue->SecretPlainVals["TARGET_SECRET"];
  }

  std::unique_ptr<FakeServer> duz_, gw_;
  std::unique_ptr<fake::FakeKfmServer> kfm1_, kfm2_;
  std::mutex mu_;
  std::string storedEnc_, storedPlain_;
  types::Target target_;
  std::string protectionKeyType_ = "AES256GCM";
  bool deleteRefused_ = false;
};

TEST_F(Targets, CreateEncryptsDetailsAndReadsThemBack) {
  auto c = newClient();
  types::CreateTargetInput in;
  in.Name = " /prod / ssh ";
  in.TargetType = "ssh";
  in.ProtectionKey = "/keys/k1";
  in.TargetDetails.emplace();
  in.TargetDetails->SSHTargetDetails.emplace();
  in.TargetDetails->SSHTargetDetails->HostName = "10.0.0.5";
  in.TargetDetails->SSHTargetDetails->SshPrivateKey = "PRIVATE-KEY-MATERIAL";
  in.TargetDetails->SSHTargetDetails->AdminPwd = "hunter2-Qp7Nd4Gx3V";
  in.General = types::TargetGeneralAttribute{.MaxVersions = 3};
  auto out = c->CreateTarget(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->TargetID, 17);

  auto uploads = requests("GET", "/upload-target-secret-creds");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(query(uploads[0], "secret_name"), "/prod/ssh");
  EXPECT_EQ(query(uploads[0], "protection_key_name"), "/keys/k1");

  auto creates = requests("POST", "/target");
  ASSERT_EQ(creates.size(), 1u);
  const std::string& body = creates[0].body;
  EXPECT_EQ(body.find("PRIVATE-KEY-MATERIAL"), std::string::npos);
  EXPECT_EQ(body.find("hunter2-Qp7Nd4Gx3V"), std::string::npos);
  EXPECT_EQ(body.find("\"target_details\""), std::string::npos);
  auto m = *json::ParseAny(body).value().As<AnyMap>();
  EXPECT_EQ(*m.at("new_target_name").As<std::string>(), "/prod/ssh");
  EXPECT_EQ(*m.at("upload_secret_creds").As<std::string>(), "upload-op-creds");
  EXPECT_FALSE(m.at("enc_target_details").As<std::string>()->empty());
  const auto& attrs = *m.at("attributes").As<AnyMap>();
  EXPECT_EQ(*attrs.at("auth_type").As<std::string>(), "private_key");
  EXPECT_EQ(*attrs.at("general").As<AnyMap>()->at("max_versions").As<double>(), 3);

  auto got = c->GetTargetDetails({.Name = "/prod/ssh"});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->Value && got->Value->SSHTargetDetails);
  EXPECT_EQ(got->Value->SSHTargetDetails->SshPrivateKey, "PRIVATE-KEY-MATERIAL");
  EXPECT_EQ(got->Value->SSHTargetDetails->AuthType, "private_key");
  ASSERT_TRUE(got->Target.has_value());
  EXPECT_EQ(*got->Target->Attributes.at("auth_type").As<std::string>(), "private_key");
}

TEST_F(Targets, LinkedTargetTravelsPlainWithoutUploadCredentials) {
  auto c = newClient();
  types::CreateTargetInput in;
  in.Name = "/linked";
  in.TargetType = "linked";
  in.TargetDetails.emplace();
  in.TargetDetails->LinkedTargetDetails.emplace();
  in.TargetDetails->LinkedTargetDetails->Hosts = std::map<std::string, std::string>{{"db.local", "main"}};
  ASSERT_TRUE(c->CreateTarget(in).has_value());
  EXPECT_TRUE(requests("GET", "/upload-target-secret-creds").empty());
  auto creates = requests("POST", "/target");
  ASSERT_EQ(creates.size(), 1u);
  auto m = *json::ParseAny(creates[0].body).value().As<AnyMap>();
  EXPECT_EQ(*m.at("target_details").As<std::string>(),
            R"({"linked_target_details":{"hosts":{"db.local":"main"}}})");
  EXPECT_EQ(m.count("enc_target_details"), 0u);
  // Without a parent the attributes are present and empty, not absent.
  EXPECT_NE(creates[0].body.find(R"("attributes":{})"), std::string::npos) << creates[0].body;
}

TEST_F(Targets, ClassicProtectionKeyHandsDetailsToTheGateway) {
  protectionKeyType_ = "CLASSIC_KEY";
  auto c = newClient();
  types::CreateTargetInput in;
  in.Name = "/ck";
  in.TargetType = "google-trust";
  in.TargetDetails.emplace();
  in.TargetDetails->GoogleTrustTargetDetails = googleTrust();
  auto out = c->CreateTarget(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->TargetID, 91);
  EXPECT_TRUE(requests("POST", "/target").empty());

  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].Header("Authorization").starts_with("Bearer "));
  EXPECT_EQ(reqs[0].body.find("\"enc_target_details\""), std::string::npos);
  EXPECT_EQ(reqs[0].body.find("\"target_details\""), std::string::npos);
  // The check's default environment is part of the stored details on create.
  EXPECT_NE(gatewaySecret(reqs[0]).find(R"("acme_environment":"production")"), std::string::npos)
      << gatewaySecret(reqs[0]);

  // An update stores the details as given: the default is not written.
  gw_->ClearRequests();
  types::UpdateTargetDetailsInput up;
  up.Name = "/ck";
  up.NewDetails.emplace();
  up.NewDetails->GoogleTrustTargetDetails = googleTrust();
  ASSERT_TRUE(c->UpdateTargetDetails(up).has_value());
  reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(query(reqs[0], "target_name"), "/ck");
  EXPECT_NE(gatewaySecret(reqs[0]).find(R"("acme_environment":"")"), std::string::npos) << gatewaySecret(reqs[0]);
}

TEST_F(Targets, ClassicProtectionKeyDetailsAreDecryptedByTheGateway) {
  protectionKeyType_ = "CLASSIC_KEY";
  gw_->Route("POST", "/api/decrypt-item-with-classic-protection-key", [](const RecordedRequest&) {
    return Reply::Json(200, R"({"plain_values":{"TARGET_SECRET":"{\"ssh_target_details\":{\"password\":\"pw\"}}"}})");
  });
  auto c = newClient();
  auto got = c->GetTargetDetails({.Name = "/ck", .Version = 3});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->Value && got->Value->SSHTargetDetails);
  EXPECT_EQ(got->Value->SSHTargetDetails->AdminPwd, "pw");
  EXPECT_EQ(got->Value->SSHTargetDetails->AuthType, "password");
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto m = *json::ParseAny(reqs[0].body).value().As<AnyMap>();
  EXPECT_EQ(*m.at("item_id").As<double>(), 0);
  EXPECT_EQ(*m.at("item_name").As<std::string>(), "/ck");
  EXPECT_EQ(*m.at("item_version").As<double>(), 3);
  EXPECT_EQ(*m.at("item_type").As<std::string>(), "TARGET");
}

TEST_F(Targets, RefusedUploadCredentialsKeepTheServiceStatus) {
  duz_->Route("GET", "/upload-target-secret-creds",
              Reply::Json(404, R"({"error":"ItemNotFound","message":"no such key"})"));
  auto c = newClient();
  types::CreateTargetInput in;
  in.Name = "/t";
  in.TargetType = "ssh";
  in.ProtectionKey = "/missing";
  auto r = c->CreateTarget(in);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("Desc: failed to obtain upload secret credentials, Error: "))
      << r.error().Message();
  const auto* api = As<common::ApiError>(r.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->ErrorCode, common::ErrCodeNotFound);
  EXPECT_TRUE(requests("POST", "/target").empty());
}

TEST_F(Targets, CertificateAuthorityChecksStopCreation) {
  auto c = newClient();
  struct Case {
    std::string name, type;
    std::function<void(types::TargetTypeDetailsInput&)> fill;
    std::string want;  // "" for success
  };
  std::vector<Case> cases = {
      {"digicert without details", "digicert", [](auto&) {}, "invalid DigiCert target details: missing details"},
      {"digicert without e-mail", "digicert",
       [](auto& d) {
         d.DigiCertTargetDetails = digiCert();
         d.DigiCertTargetDetails->Email = "";
       },
       "invalid DigiCert target details: email is required"},
      {"lets encrypt without environment", "lets-encrypt",
       [](auto& d) {
         d.LetsEncryptTargetDetails = letsEncrypt();
         d.LetsEncryptTargetDetails->Environment = "";
       },
       "invalid Let's Encrypt target details: invalid ACME environment: . Valid options: [production, staging]"},
      {"google trust account key without URL", "google-trust",
       [](auto& d) {
         d.GoogleTrustTargetDetails = googleTrust();
         d.GoogleTrustTargetDetails->AccountKeyPEM = "pem";
       },
       "invalid Google Trust target details: account_key_pem and account_url must be provided together"},
      {"lets encrypt without details is not checked", "lets-encrypt", [](auto&) {}, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    duz_->ClearRequests();
    types::CreateTargetInput in;
    in.Name = "/ca";
    in.TargetType = tc.type;
    in.TargetDetails.emplace();
    tc.fill(*in.TargetDetails);
    auto r = c->CreateTarget(in);
    if (tc.want.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), tc.want);
    EXPECT_TRUE(duz_->Requests().empty());
  }

  // The same check on update: nothing is sent either.
  duz_->ClearRequests();
  types::UpdateTargetDetailsInput up;
  up.Name = "/ca";
  up.NewDetails.emplace();
  up.NewDetails->DigiCertTargetDetails = digiCert();
  up.NewDetails->DigiCertTargetDetails->DirectoryType = "asia";
  auto r = c->UpdateTargetDetails(up);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("invalid DigiCert target details: invalid digicert acme endpoint"));
  EXPECT_TRUE(duz_->Requests().empty());
}

TEST_F(Targets, UpdateDetailsDerivesTheSubType) {
  auto c = newClient();
  struct Case {
    std::string name;
    std::function<void(types::TargetTypeDetailsInput&)> fill;
    std::string given, want;
  };
  std::vector<Case> cases = {
      {"mongodb regular", [](auto& d) { d.MongoDBTargetDetails.emplace(); }, "mongodb-atlas", "mongodb-regular"},
      {"mongodb atlas",
       [](auto& d) {
         d.MongoDBTargetDetails.emplace();
         d.MongoDBTargetDetails->MongoDBAtlas = true;
       },
       "", "mongodb-atlas"},
      {"aerospike self-hosted", [](auto& d) { d.AerospikeTargetDetails.emplace(); }, "", "aerospike-self"},
      {"ssh sends none", [](auto& d) { d.SSHTargetDetails.emplace(); }, "given", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    duz_->ClearRequests();
    types::UpdateTargetDetailsInput in;
    in.Name = "/t";
    in.TargetSubType = tc.given;
    in.NewDetails.emplace();
    tc.fill(*in.NewDetails);
    ASSERT_TRUE(c->UpdateTargetDetails(in).has_value());
    auto puts = requests("PUT", "/target/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(query(puts[0], "target_name"), "/t");
    auto m = *json::ParseAny(puts[0].body).value().As<AnyMap>();
    if (tc.want.empty()) {
      EXPECT_EQ(m.count("target_sub_type"), 0u);
    } else {
      EXPECT_EQ(*m.at("target_sub_type").As<std::string>(), tc.want);
    }
    EXPECT_EQ(*m.at("new_target_name").As<std::string>(), "/t");
  }
}

TEST_F(Targets, UpdateDetailsKeepsTheStoredLdapImplementation) {
  auto c = newClient();
  storedPlain_ = R"({"ldap_target_details":{"ldap_url":"ldap://old","implementation_type":"ActiveDirectory"}})";
  types::UpdateTargetDetailsInput in;
  in.Name = "/ldap";
  in.NewDetails.emplace();
  in.NewDetails->LdapTargetDetails.emplace();
  in.NewDetails->LdapTargetDetails->Url = "ldap://new";
  ASSERT_TRUE(c->UpdateTargetDetails(in).has_value());
  auto reads = requests("GET", "/target-secret-access-creds");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(query(reads[0], "basic_data"), "true");
  // The stored details now hold the new URL and the old type.
  auto got = c->GetTargetDetails({.Name = "/ldap"});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->Value && got->Value->LdapTargetDetails);
  EXPECT_EQ(got->Value->LdapTargetDetails->Url, "ldap://new");
  EXPECT_EQ(got->Value->LdapTargetDetails->ImplementationType, "ActiveDirectory");
}

TEST_F(Targets, ReadingDetailsFillsDefaultsAndTheDnsTarget) {
  auto c = newClient();
  storedPlain_ =
      R"({"ldap_target_details":{"ldap_url":"ldap://x"},)"
      R"("digicert_target_details":{"digicert_directory_type":"us-production","dns_target_name":"/old-dns"}})";
  target_.TargetItemsAssoc = {types::TargetItemAssociation{}, types::TargetItemAssociation{}};
  target_.TargetItemsAssoc[0].ItemName = "/parent";
  target_.TargetItemsAssoc[0].ItemType = "target";
  target_.TargetItemsAssoc[0].ItemRelationship = "parent";
  target_.TargetItemsAssoc[1].ItemName = "/dns-child";
  target_.TargetItemsAssoc[1].ItemType = "target";
  target_.TargetItemsAssoc[1].ItemRelationship = "child";
  auto got = c->GetTargetDetails({.Name = "/t"});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Value->LdapTargetDetails->ImplementationType, "OpenLDAP");
  EXPECT_EQ(got->Value->DigiCertTargetDetails->DNSTargetName, "/dns-child");
}

TEST_F(Targets, GeneralUpdateSendsOnlyItsFields) {
  auto c = newClient();
  types::UpdateTargetInput in;
  in.Name = "/t";
  in.NewName = "/t2";
  in.NewComment = "moved";
  ASSERT_TRUE(c->UpdateTarget(in).has_value());
  auto puts = requests("PUT", "/target/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(query(puts[0], "target_name"), "/t");
  EXPECT_EQ(puts[0].body, R"({"new_target_name":"/t2","comment":"moved","upload_secret_creds":"","attributes":null})");

  duz_->ClearRequests();
  in.General = types::TargetGeneralAttribute{.LockOnRead = true};
  ASSERT_TRUE(c->UpdateTarget(in).has_value());
  puts = requests("PUT", "/target/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_NE(puts[0].body.find(R"("attributes":{"general":{"lock_on_read":true}})"), std::string::npos)
      << puts[0].body;
}

// A certificate authority's ACME account is released only after its target
// is deleted; a refused deletion keeps the account.
TEST_F(Targets, DeleteReleasesTheAcmeAccountOnlyAfterDeletion) {
  auto c = newClient();
  target_.TargetType = "digicert";
  storedPlain_ = R"({"digicert_target_details":{"account_key_pem":"pem","account_url":"https://ca/acct/9"}})";
  std::vector<std::string> released;
  size_t deletesSeen = 0;
  std::atomic<bool> failDeactivation{false};
  SetAcmeAccountDeactivatorForTesting([&](const std::string& type, const types::TargetTypeDetailsInput& d) {
    deletesSeen = requests("DELETE", "/target/").size();
    released.push_back(type + " " + (d.DigiCertTargetDetails ? d.DigiCertTargetDetails->AccountURL : ""));
    if (failDeactivation) return Result<void>(Fail("ca unreachable"));
    return Result<void>();
  });

  // A refused deletion: the error comes back and the account stays.
  deleteRefused_ = true;
  auto r = c->DeleteTarget({.Name = "/ca"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("target is in use"), std::string::npos) << r.error().Message();
  EXPECT_TRUE(released.empty());

  // Deleting one version never touches the account, nor reads the details.
  deleteRefused_ = false;
  duz_->ClearRequests();
  ASSERT_TRUE(c->DeleteTarget({.Name = "/ca", .TargetVersion = 2}).has_value());
  EXPECT_TRUE(released.empty());
  EXPECT_TRUE(requests("GET", "/target-secret-access-creds").empty());
  auto deletes = requests("DELETE", "/target/");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(query(deletes[0], "target_version"), "2");

  // The whole target: deleted, then the account released.
  duz_->ClearRequests();
  ASSERT_TRUE(c->DeleteTarget({.Name = "/ca", .EnforceDeletion = true}).has_value());
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], "digicert https://ca/acct/9");
  EXPECT_EQ(deletesSeen, 1u);
  deletes = requests("DELETE", "/target/");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(query(deletes[0], "delete_immediately"), "true");

  // A failed release does not undo a successful deletion.
  failDeactivation = true;
  EXPECT_TRUE(c->DeleteTarget({.Name = "/ca"}).has_value());
  EXPECT_EQ(released.size(), 2u);
}

TEST_F(Targets, EnsureSSHAuthType) {
  auto c = newClient();
  // A stored attribute answers without reading the details.
  target_.Attributes["auth_type"] = Any::Of(std::string("password"));
  auto r = c->EnsureSSHTargetAuthType({.Name = " /t "});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->AuthType, "password");
  EXPECT_TRUE(requests("GET", "/target-secret-access-creds").empty());

  // Another value: resolved from the details and persisted.
  target_.Attributes["auth_type"] = Any::Of(std::string("kerberos"));
  target_.Comment = "c";
  storedPlain_ = R"({"ssh_target_details":{"private_key":"k"}})";
  r = c->EnsureSSHTargetAuthType({.Name = "/t"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->AuthType, "private_key");
  auto puts = requests("PUT", "/target/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body,
            R"({"new_target_name":"/t","comment":"c","upload_secret_creds":"","attributes":{"auth_type":"private_key"}})");

  storedPlain_ = R"({"ssh_target_details":{"host":"h"}})";
  r = c->EnsureSSHTargetAuthType({.Name = "/t"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "unable to resolve SSH auth type for target \"/t\"");

  target_.TargetType = "mysql";
  r = c->EnsureSSHTargetAuthType({.Name = "/t"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "target \"/t\" is not an SSH target");

  r = c->EnsureSSHTargetAuthType({.Name = "  "});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "target name is required");
}

// ---- the forwarded target operations ----

class TargetForwards : public forwardtest::ForwardTest {};

TEST_F(TargetForwards, EachOperationForwardsOneRequest) {
  using forwardtest::AsJson;
  Run({
      {"get target", "GetTarget",
       [](AdminClient& c) { return AsJson(c.GetTarget({.Name = "/t", .Version = 2})); }, "GET", "/target/",
       "all_item_versions=false&target_id=0&target_name=%2Ft&target_version=2", std::nullopt,
       R"({"target_name":"/t","target_type":"ssh"})", {R"("target_name":"/t")"}},
      {"list targets", "ListTargets",
       [](AdminClient& c) {
         return AsJson(c.ListTargets({.Filter = "db", .TargetTypes = {"ssh", "mysql"}}));
       },
       "GET", "/targets", "filter=db&target_types=ssh%2Cmysql", std::nullopt,
       R"({"targets":[{"target_name":"/a"}],"next_page":""})", {R"("target_name":"/a")"}},
      {"list targets in path", "ListTargetsInPath",
       [](AdminClient& c) {
         return AsJson(c.ListTargetsInPath({.Path = "/p", .IncludesFolders = true, .ItemsPerPage = 5}));
       },
       "GET", "/targets-in-path", "filter=&includes_folders=true&items=5&path=%2Fp", std::nullopt,
       R"({"targets":null,"folders":["/p/f"]})", {R"("/p/f")"}},
      {"list targets in path by id", "ListTargetsInPathById",
       [](AdminClient& c) { return AsJson(c.ListTargetsInPathById({.TargetId = 8})); }, "GET",
       "/targets-in-path-by-id", "filter=&includes_folders=false&target_id=8", std::nullopt,
       R"({"targets":[{"target_name":"/b"}]})", {R"("target_name":"/b")"}},
      {"targets folders", "ListTargetsFolders",
       [](AdminClient& c) { return AsJson(c.ListTargetsFolders({.ItemsPerPage = 3})); }, "GET",
       "/targets-folders", "items=3", std::nullopt, R"({"folders":["/x"]})", {R"("/x")"}},
      {"delete targets in path", "DeleteTargetsInPath",
       [](AdminClient& c) { return AsJson(c.DeleteTargetsInPath({.Path = "/old", .EnforceDeletion = true})); },
       "DELETE", "/targets-in-path", "delete_immediately=true", R"({"body":[{"path":"/old"}]})", "", {"{}"}},
      {"item association", "CreateTargetItemAssoc",
       [](AdminClient& c) {
         types::CreateTargetItemAssocInput in;
         in.TargetName = "/t";
         in.ItemName = "/k";
         in.Attributes = {{"region", "eu"}};
         in.OnBehalfIdentity.OnBehalfAccessID = "p-gw";
         return AsJson(c.CreateTargetItemAssoc(in));
       },
       "POST", "/target-item-assoc", "associated_name=%2Fk&target_name=%2Ft", std::nullopt,
       R"({"assoc_id":"ta-1"})", {R"("assoc_id":"ta-1")"}},
      {"delete item association", "DeleteTargetItemAssoc",
       [](AdminClient& c) { return AsJson(c.DeleteTargetItemAssoc({.AssociationID = "ta-1"})); }, "DELETE",
       "/target-item-assoc", "assoc_id=ta-1", std::nullopt, "", {"{}"}},
      {"object association", "CreateTargetObjectAssoc",
       [](AdminClient& c) {
         return AsJson(c.CreateTargetObjectAssoc(
             {.TargetName = "/t", .ObjectName = "gw", .ObjectType = "gateway", .Attributes = {{"a", "b"}}}));
       },
       "POST", "/target-object-assoc", "associated_name=gw&associated_type=gateway&target_name=%2Ft",
       R"({"attributes":{"a":"b"}})", R"({"assoc_id":"to-2"})", {R"("assoc_id":"to-2")"}},
      {"delete object association", "DeleteTargetObjectAssoc",
       [](AdminClient& c) { return AsJson(c.DeleteTargetObjectAssoc({.AssociationID = "to-2"})); }, "DELETE",
       "/target-object-assoc", "assoc_id=to-2", std::nullopt, "", {"{}"}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
