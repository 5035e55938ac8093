#include "infra/morvelin_api/voduv/gwconf/settings.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::FailOnCall;
using testing::Recorder;
using testing::StoredBytes;
using Calls = std::vector<std::string>;

TEST(CacheConfigPart, GettersFallBackToDefaults) {
  struct Case {
    std::string text;
    int64_t ttl, fetch, dump;
  };
  for (const auto& c : std::vector<Case>{
           {"", 60, 5, 1},
           {"abc", 60, 5, 1},
           {" 30", 60, 5, 1},
           {"30", 30, 30, 30},
           {"-5", -5, -5, -5},
           {"99999999999999999999", 60, 5, 1},
       }) {
    CacheConfigPart p;
    p.CacheTTL = p.ProActiveCacheMinimumFetchingTime = p.ProActiveCacheDumpInterval = c.text;
    EXPECT_EQ(p.GetCacheTtl(), c.ttl) << c.text;
    EXPECT_EQ(p.GetProActiveCacheMinimumFetchingTime(), c.fetch) << c.text;
    EXPECT_EQ(p.GetProActiveCacheDumpInterval(), c.dump) << c.text;
  }
}

TEST(CacheConfigPart, ItemMetadataSwitchAndLogLine) {
  CacheConfigPart p;
  p.CacheEncryptionKey = "do-not-log-Gc9Wx4Lz6B";
  p.CacheTTL = "30";
  EXPECT_TRUE(p.IsCacheItemMetadataEnabled());
  EXPECT_EQ(p.String(),
            "CacheEnable: false, CacheTTL: 30, ProActiveCacheEnable: false, NewProActiveCacheEnable: false, "
            "ProActiveCacheMinimumFetchingTime: , ProActiveCacheDumpInterval: , CacheItemMetadata: true");
  ASSERT_TRUE(p.Scan(StoredBytes(R"({"cache_item_metadata":false,"cache_enable":true})")));
  EXPECT_FALSE(p.IsCacheItemMetadataEnabled());
  EXPECT_EQ(p.String().find("do-not-log-Gc9Wx4Lz6B"), std::string::npos);
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"cache_enable":true,"cache_ttl":"30","proactive_cache_enable":false,)"
                  R"("cache_encryption_key":"do-not-log-Gc9Wx4Lz6B","cache_item_metadata":false})");
  p.CacheItemMetadata = true;
  EXPECT_TRUE(p.IsCacheItemMetadataEnabled());
}

TEST(GeneralConfigPart, TlsSwitchesTokenTtlAndJson) {
  GeneralConfigPart g;
  EXPECT_FALSE(g.IsTLSEnabled());
  g.EnableTLSHpv = true;
  EXPECT_TRUE(g.IsTLSEnabled());

  auto empty = g.GetApiTokenTtl();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), R"(strconv.ParseInt: parsing "": invalid syntax)");
  g.ApiTokenTtl = "120";
  EXPECT_EQ(*g.GetApiTokenTtl(), 120);

  GeneralConfigPart fresh;
  auto out = json::Marshal(fresh);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"gw_cluster_url":"","notify_on_status_change":false,"tls_cert_expiration_date":"0001-01-01T00:00:00Z"})");
}

TEST(SecretWalks, FieldsAndOrder) {
  Recorder rec;
  GeneralConfigPart g;  // empty certificate and key still pass
  ASSERT_TRUE(g.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"", ""}));

  rec.calls->clear();
  LdapConfigPart l;
  l.LdapBindPassword = "pw";
  ASSERT_TRUE(l.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"pw", "", ""}));

  rec.calls->clear();
  KerberosConfigPart k;
  k.LdapBindPassword = "kpw";
  k.KerberosKeytab = "tab";
  k.KerberosPrivateKey = "key";
  k.LdapCertificate = "cert";
  ASSERT_TRUE(k.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"kpw", "tab", "key"}));
  EXPECT_EQ(k.LdapCertificate, "cert");

  rec.calls->clear();
  CacheConfigPart c;
  ASSERT_TRUE(c.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{""}));

  SamlSpConfigPart s;
  s.SamlSpCert = "c";
  s.SamlSpKey = "k";
  auto r = s.Encrypt(FailOnCall(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(s.SamlSpCert, "enc:c");
  EXPECT_EQ(s.SamlSpKey, "failed");
}

TEST(SamlSpConfigPart, ResetOnAbsentOrEmptyAndIsEmpty) {
  SamlSpConfigPart s;
  s.SamlSpCert = "c";
  EXPECT_TRUE(s.IsEmpty());
  s.SamlSpKey = "k";
  EXPECT_FALSE(s.IsEmpty());
  ASSERT_TRUE(s.Scan(Any()));
  EXPECT_TRUE(s.SamlSpCert.empty());
  s.SamlSpCert = "c";
  ASSERT_TRUE(s.Scan(StoredBytes("")));
  EXPECT_TRUE(s.SamlSpCert.empty());
}

TEST(KerberosConfigPart, AbsentValueKeepsPart) {
  KerberosConfigPart k;
  k.KerberosAccessId = "p-k";
  ASSERT_TRUE(k.Scan(Any()));
  EXPECT_EQ(k.KerberosAccessId, "p-k");
  auto r = k.Scan(StoredBytes(""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unexpected end of JSON input");
}

TEST(GatewayMessageQueueInfo, BroadcastKeyHasSuffix) {
  GatewayMessageQueueInfo q;
  ASSERT_TRUE(q.Scan(StoredBytes(R"({"broadcast_queue_name":"plain"})")));
  EXPECT_EQ(q.BroadcastQueueName, "");
  ASSERT_TRUE(q.Scan(StoredBytes(R"({"broadcast_queue_name_a":"b","mq_type":"sqs"})")));
  EXPECT_EQ(q.BroadcastQueueName, "b");
  auto r = q.Scan(Any());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "value field must be a []byte, got <nil> instead");
}

}  // namespace
}  // namespace morvelin::voduv
