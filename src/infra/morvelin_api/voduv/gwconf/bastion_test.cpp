#include "infra/morvelin_api/voduv/gwconf/bastion.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::Recorder;
using Calls = std::vector<std::string>;

std::string Msg(const Result<void>& r) { return r ? "ok" : r.error().Message(); }

TEST(WebBastion, KeyboardLayout) {
  struct Case {
    const char* layout;
    const char* want;
    const char* stored;
  };
  const Case cases[] = {
      {"", "ok", ""},
      {"  en-us-qwerty\t", "ok", "en-us-qwerty"},
      {"es-latam-qwerty", "ok", "es-latam-qwerty"},
      {"   ", "invalid keyboard layout  ", ""},
      {"EN-US-QWERTY", "invalid keyboard layout EN-US-QWERTY ", "EN-US-QWERTY"},
      {" xx-yy ", "invalid keyboard layout xx-yy ", "xx-yy"},
  };
  for (const auto& c : cases) {
    WebBastionConf w;
    w.Guacamole.KeyboardLayout = c.layout;
    EXPECT_EQ(Msg(w.Validate()), c.want) << c.layout;
    EXPECT_EQ(w.Guacamole.KeyboardLayout, c.stored);
  }
}

NetappStorage FullNetapp() {
  NetappStorage n;
  n.Region = "eu-west-1";
  n.Bucket = "recordings";
  n.Prefix = "gw";
  n.EndpointURL = "https://netapp.example";
  n.AccessKeyID = "AKIA";
  n.AccessKeySecret = "shh";
  return n;
}

TEST(WebBastion, NetappValidateOrder) {
  struct Case {
    std::function<void(NetappStorage&)> change;
    const char* want;
  };
  const Case cases[] = {
      {[](auto&) {}, "ok"},
      {[](auto& n) { n.Prefix = n.AuthType = ""; }, "ok"},
      {[](auto& n) { n.AccessKeySecret = "  "; }, "access_key_secret is required for NetApp storage"},
      {[](auto& n) { n.Region = n.Bucket = ""; }, "region is required for NetApp storage"},
      {[](auto& n) { n.Bucket = "\t"; }, "bucket is required for NetApp storage"},
      {[](auto& n) { n.EndpointURL = ""; }, "endpoint_url is required for NetApp storage"},
      {[](auto& n) { n.AccessKeyID = ""; }, "access_key_id is required for NetApp storage"},
  };
  for (const auto& c : cases) {
    auto n = FullNetapp();
    c.change(n);
    EXPECT_EQ(Msg(n.Validate()), c.want);
  }
  auto n = FullNetapp();
  n.Region = " eu ";
  ASSERT_TRUE(n.Validate());
  EXPECT_EQ(n.Region, " eu ");
}

TEST(WebBastion, SecretWalks) {
  // Only Azure credentials: two calls, client id first.
  {
    Recorder rec;
    WebBastionRdpRecord r;
    r.Azure.ClientID = "cid";
    r.Azure.ClientSecret = "csecret";
    r.Azure.StorageAccount = "acct";
    ASSERT_TRUE(r.Encrypt(rec.Func()));
    EXPECT_EQ(*rec.calls, (Calls{"cid", "csecret"}));
  }
  // Every storage and the recording key: AWS, Azure, NetApp, then the key,
  // which passes f exactly once.
  WebBastionRdpRecord r;
  r.Aws.AccessKeyID = "aws-id";
  r.Aws.AccessKeySecret = "aws-secret";
  r.Aws.EndpointURL = "https://s3.local";
  r.Azure.ClientSecret = "az-secret";
  r.Netapp = FullNetapp();
  r.EncryptionKey = "recording-key";
  Recorder rec;
  ASSERT_TRUE(r.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"aws-id", "aws-secret", "az-secret", "https://netapp.example", "AKIA", "shh",
                               "recording-key"}));
  EXPECT_EQ(r.EncryptionKey, "enc:recording-key");
  EXPECT_EQ(r.Aws.EndpointURL, "https://s3.local");

  // Round trip with a real cipher: every secret comes back.
  WebBastionConf w;
  w.RdpRecord.Netapp = FullNetapp();
  w.RdpRecord.EncryptionKey = "recording-key";
  const std::string plain = *json::Marshal(w);
  ASSERT_TRUE(w.Encrypt(testing::AesGcmEncrypt()));
  EXPECT_EQ(json::Marshal(w)->find("recording-key"), std::string::npos);
  ASSERT_TRUE(w.Decrypt(testing::AesGcmDecrypt()));
  EXPECT_EQ(*json::Marshal(w), plain);

  // An empty key is not passed.
  WebBastionRdpRecord none;
  Recorder quiet;
  ASSERT_TRUE(none.Decrypt(quiet.Func()));
  EXPECT_TRUE(quiet.calls->empty());
}

TEST(WebBastion, NetappPlainEndpointIsLeftOnDecrypt) {
  auto n = FullNetapp();
  Recorder rec;
  ASSERT_TRUE(n.Decrypt(rec.Func()));
  EXPECT_EQ(n.EndpointURL, "https://netapp.example");
  EXPECT_EQ(*rec.calls, (Calls{"AKIA", "shh"}));

  n.EndpointURL = "ZW5jcnlwdGVk";  // base64: passed like the keys
  Recorder rec2;
  ASSERT_TRUE(n.Decrypt(rec2.Func()));
  EXPECT_EQ(*rec2.calls, (Calls{"ZW5jcnlwdGVk", "enc:AKIA", "enc:shh"}));
}

TEST(WebBastion, FailureStopsTheWalk) {
  WebBastionRdpRecord r;
  r.Aws.AccessKeyID = "a";
  r.Azure.ClientID = "b";
  r.Netapp.AccessKeyID = "c";
  auto res = r.Encrypt(testing::FailOnCall(2));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "boom");
  EXPECT_EQ(r.Azure.ClientID, "failed");
  EXPECT_EQ(r.Netapp.AccessKeyID, "c");
}

TEST(WebBastion, RecordingQualityAndJson) {
  for (const char* q : {"low", "medium", "high"}) EXPECT_TRUE(RecordingQuality(q).IsValid()) << q;
  for (const char* q : {"Medium", "", "best"}) EXPECT_FALSE(RecordingQuality(q).IsValid()) << q;

  WebBastionConf w;
  ASSERT_TRUE(w.Scan(Any()));
  EXPECT_EQ(*json::Marshal(w),
            R"({"rdp_record":{"storage_type":"none","azure":{},"aws":{},"netapp":{}},"guacamole":{"keyboard_layout":""}})");
  ASSERT_TRUE(w.Scan(testing::StoredBytes(R"({"rdp_record":{"storage_type":"aws","recording_quality":"high"}})")));
  EXPECT_EQ(w.RdpRecord.StorageType, "aws");
  EXPECT_EQ(w.RdpRecord.RecordingQuality, "high");
}

TEST(Bastion, KeyExchangeCheck) {
  struct Case {
    const char* in;
    const char* want;
    const char* after;
  };
  const Case cases[] = {
      {"", "ok", ""},
      {"curve25519-sha256 , ecdh-sha2-nistp256", "ok", "curve25519-sha256,ecdh-sha2-nistp256"},
      {" curve25519-sha256@libssh.org,curve25519-sha256@libssh.org", "ok",
       "curve25519-sha256@libssh.org,curve25519-sha256@libssh.org"},
      {"ECDH-SHA2-NISTP256", "invalid key exchange algorithm ECDH-SHA2-NISTP256 ", "ECDH-SHA2-NISTP256"},
      {"ecdh-sha2-nistp256,,curve25519-sha256", "invalid key exchange algorithm  ",
       "ecdh-sha2-nistp256,,curve25519-sha256"},
      {"ecdh-sha2-nistp256, sntrup ", "invalid key exchange algorithm sntrup ", "ecdh-sha2-nistp256, sntrup "},
  };
  for (const auto& c : cases) {
    SshBastionConf s;
    s.Kexalgs = c.in;
    EXPECT_EQ(Msg(s.Validate()), c.want) << c.in;
    EXPECT_EQ(s.Kexalgs, c.after) << c.in;
  }
}

TEST(Bastion, ScanOfAbsentSectionsGivesDefaults) {
  BastionGlobalConf g;
  g.AllowedSSHURL = "old";
  ASSERT_TRUE(g.Scan(Any()));
  EXPECT_EQ(*json::Marshal(g),
            R"({"legacy_signing_alg":false,"rdp_username_sub_claim":"","ssh_username_sub_claim":"",)"
            R"("allowed_bastion_urls":null,"allowed_ssh_url":"","default_session_ttl_minutes":60})");
  TvxDesktopAppConf d{7, "a", "b"};
  ASSERT_TRUE(d.Scan(Any()));
  EXPECT_EQ(*json::Marshal(d), "{}");
  SshBastionConf s;
  s.Kexalgs = "x";
  ASSERT_TRUE(s.Scan(Any()));
  EXPECT_EQ(s.Kexalgs, "");
  ASSERT_TRUE(g.Scan(testing::StoredBytes(R"({"default_session_ttl_minutes":15})")));
  EXPECT_EQ(g.DefaultSessionTTLMinutes, 15);
  EXPECT_FALSE(g.Scan(Any::Of(std::string("{}"))));

  auto def = DefaultBastionConfig();
  EXPECT_EQ(def.Global.DefaultSessionTTLMinutes, 60);
  EXPECT_EQ(def.WebBastion.RdpRecord.StorageType, "none");
}

TEST(Bastion, SessionTerminationAndSshWalk) {
  SshBastionSessionTermination t;
  t.ApiPassword = "pw";
  Recorder rec;
  ASSERT_TRUE(t.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, Calls{"pw"});

  SshBastionConf s;
  s.SessionTermination = {true, "https://api", "tok", "user", "pw"};
  s.LogForwarding.SplunkConfig.SplunkToken = "splunk";
  Recorder rec2;
  ASSERT_TRUE(s.Encrypt(rec2.Func()));
  EXPECT_EQ(*rec2.calls, (Calls{"splunk", "tok", "user", "pw"}));
  EXPECT_EQ(s.SessionTermination.ApiUrl, "https://api");
}

TEST(Bastion, DecryptOfTheWholeConfiguration) {
  BastionConfig c = DefaultBastionConfig();
  c.SshBastion.SessionTermination.ApiToken = "tok";
  c.WebBastion.RdpRecord.Aws.AccessKeySecret = "aws";
  Recorder rec;
  ASSERT_TRUE(c.Decrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"tok", "aws"}));

  // A failure in the SSH section leaves the web bastion untouched.
  auto res = c.Decrypt(testing::FailOnCall(1));
  ASSERT_FALSE(res);
  EXPECT_EQ(c.WebBastion.RdpRecord.Aws.AccessKeySecret, "enc:aws");

  BastionConfigReplyObj reply;
  ASSERT_TRUE(json::Unmarshal(
      R"({"cluster_id":"acc/id/cl","voduv_cluster_id":9,"global":{"default_session_ttl_minutes":30},)"
      R"("ssh_bastion":{"session_termination":{"api_password":"p"}},"web_bastion":{"rdp_record":{"storage_type":"azure"}}})",
      reply));
  EXPECT_EQ(reply.ClusterId, "acc/id/cl");
  EXPECT_EQ(reply.VoduvClusterId, 9);
  EXPECT_EQ(reply.Config.Global.DefaultSessionTTLMinutes, 30);
  EXPECT_EQ(reply.Config.WebBastion.RdpRecord.StorageType, "azure");
  Recorder rec3;
  ASSERT_TRUE(reply.Decrypt(rec3.Func()));
  EXPECT_EQ(*rec3.calls, Calls{"p"});
}

TEST(Bastion, RequestBodies) {
  UpdateBastionConfigRequestBody only;
  only.DesktopApp.emplace();
  EXPECT_FALSE(only.HasChangeRelatedToUnifiedGateway());
  EXPECT_EQ(*json::Marshal(only), R"({"global":null,"ssh_bastion":null,"web_bastion":null,"desktop_app":{}})");
  UpdateBastionConfigRequestBody ssh;
  ssh.SshBastion.emplace();
  EXPECT_TRUE(ssh.HasChangeRelatedToUnifiedGateway());
  EXPECT_FALSE(UpdateBastionConfigRequestBody{}.HasChangeRelatedToUnifiedGateway());
  UpdateBastionConfigRequestBody global;
  global.Global.emplace();
  EXPECT_TRUE(global.HasChangeRelatedToUnifiedGateway());

  BastionConfigDesktopAppRequestBody app;
  ASSERT_TRUE(app.Scan(testing::StoredBytes(R"({"default_cert_issuer_id":12,"secure_web_access_url":"https://w"})")));
  EXPECT_EQ(app.DesktopApp.DefaultCertIssuerId, 12);
  EXPECT_EQ(*json::Marshal(app), R"({"default_cert_issuer_id":12,"secure_web_access_url":"https://w"})");

  BastionConfigRdpRecordingRequestBody rdp;
  rdp.RdpRecord.StorageType = "aws";
  rdp.RdpRecord.EncryptionKey = "k";
  Recorder rec;
  ASSERT_TRUE(rdp.Encrypt(rec.Func()));
  EXPECT_EQ(*json::Marshal(rdp),
            R"({"storage_type":"aws","encryption_key":"enc:k","azure":{},"aws":{},"netapp":{}})");

  BastionConfigSessionLogsRequestBody logs;
  EXPECT_FALSE(logs.Scan(Any()));
  ASSERT_TRUE(logs.Scan(testing::StoredBytes(R"({"target_log_type":"splunk"})")));
  EXPECT_EQ(json::Marshal(logs)->rfind(R"({"ridir_enable":false,)", 0), 0u);
}

}  // namespace
}  // namespace morvelin::voduv
