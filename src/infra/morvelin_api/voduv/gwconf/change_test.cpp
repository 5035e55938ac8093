#include "infra/morvelin_api/voduv/gwconf/change.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using Names = std::vector<std::string>;

ConfigHash AllSet(const std::string& v) {
  ConfigHash h;
  for (const char* n :
       {"Admins", "General", "CustomerFragements", "UniversalIdentity", "Ldap", "Default", "Cache",
        "Migrations", "K8SAuths", "LogForwarding", "Leadership", "KMIP", "MQueue", "AiInsights", "SamlSp"}) {
    h.SetPartHash(n, v + n);
  }
  h.Rotators = {{1, v}};
  h.Producers = {{9, v}};
  h.ProducersStatus = v;
  h.MigrationStatus = v;
  return h;
}

TEST(ConfigHash, FindDiff) {
  ConfigHash a = AllSet("a"), b = AllSet("b");
  EXPECT_EQ(a.FindDiff(b), (Names{"Admins", "General", "Rotators", "CustomerFragements", "UniversalIdentity",
                                  "Ldap", "Default", "Cache", "Migrations", "K8SAuths", "LogForwarding",
                                  "Leadership", "KMIP", "MQueue", "AiInsights", "SamlSp"}));
  EXPECT_EQ(a.FindDiff(a), Names{});

  ConfigHash onlyUncompared = a;
  onlyUncompared.Producers = {{9, "other"}, {10, "x"}};
  onlyUncompared.ProducersStatus = "other";
  onlyUncompared.MigrationStatus = "other";
  EXPECT_EQ(a.FindDiff(onlyUncompared), Names{});

  struct Case {
    const char* name;
    std::map<int64_t, std::string> mine, other;
    Names want;
  };
  for (const auto& c : std::vector<Case>{
           {"different ids, same hash", {{1, "h"}}, {{2, "h"}}, {"Rotators"}},
           {"different ids, empty hashes", {{1, ""}}, {{2, ""}}, {}},
           {"different sizes", {{1, "h"}}, {}, {"Rotators"}},
           {"same", {{1, "h"}, {2, "g"}}, {{2, "g"}, {1, "h"}}, {}},
       }) {
    SCOPED_TRACE(c.name);
    ConfigHash x, y;
    x.Rotators = c.mine;
    y.Rotators = c.other;
    EXPECT_EQ(x.FindDiff(y), c.want);
  }
}

TEST(ConfigHash, PartHashByName) {
  ConfigHash h;
  h.SetPartHash("Default", "d1");
  h.SetPartHash("Kerberos", "k");
  h.SetPartHash("Rotators", "r");
  EXPECT_EQ(h.Default, "d1");
  EXPECT_EQ(h.GetPartHash("Default"), "d1");
  EXPECT_EQ(h.GetPartHash("Kerberos"), "");
  EXPECT_EQ(h.GetPartHash("Rotators"), "");
  EXPECT_TRUE(h.Rotators.empty());
  auto json = json::Marshal(h);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"admins":"","general":"","producers":null,"rotators":null,"customer_fragements":"",)"
            R"("universal_identity":"","ldap":"","saml":"d1","cache":"","migrations":"","k8s_auths":"",)"
            R"("log_forwarding":"","leadership":"","kmip":"","m_queue":"","producers_status":"",)"
            R"("migration_status":"","ai_insights":"","saml_sp":""})");
}

TEST(ConfigChangeVersions, FindDiff) {
  ConfigChangeVersions a, b;
  b.KerberosVersion = 4;
  EXPECT_EQ(a.FindDiff(b), Names{});

  ConfigChangeVersions dead;
  dead.DeadLeadershipFlags = 2;
  EXPECT_EQ(dead.FindDiff(dead), Names{"Leadership"});
  EXPECT_EQ(dead.FindDiff(a), Names{});

  ConfigChangeVersions all{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 1, 1, 1, 1, 1};
  EXPECT_EQ(a.FindDiff(all),
            (Names{"Admins", "General", "Rotators", "Producers", "CustomerFragements", "Ldap", "Default",
                   "Cache", "MigrationsStatus", "LogForwarding", "KMIP", "MQueue", "SshBastion", "WebBastion",
                   "Leadership", "CaCertificates", "AiInsights", "SamlSp"}));
}

TEST(ConfigChangeVersions, DeadLeadershipList) {
  struct Case {
    uint64_t flags;
    std::vector<uint32_t> want;
  };
  for (const auto& c : std::vector<Case>{
           {0x45, {1, 64, 4}},
           {0xff, {1, 64, 2, 4, 8, 16, 32, 128}},
           {0x100000000ull, {}},
           {0x300, {}},
       }) {
    ConfigChangeVersions v;
    v.DeadLeadershipFlags = c.flags;
    EXPECT_EQ(v.GetDeadLeadershipList(), c.want) << c.flags;
  }
}

TEST(Leadership, RemoveLeadersAndStates) {
  LeadershipConfigPart p{{2, 4, 2, 8}};
  p.RemoveLeaders({2});
  EXPECT_EQ(p.OpenLeadership, (std::vector<uint32_t>{4, 8}));

  LeadersState empty;
  EXPECT_EQ(empty.GetLeaderState(32), nullptr);
  auto s = empty.GetLeaderState(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->LogandState, nullptr);

  LeadersState from;
  from.LogandState = std::make_shared<LogandState>();
  from.LogandState->LastLog.SeqNum = 11;
  LeadersState to;
  to.AddLeaderState(nullptr);
  to.AddLeaderState(&empty);
  EXPECT_EQ(to.LogandState, nullptr);
  to.AddLeaderState(&from);
  EXPECT_EQ(to.LogandState, from.LogandState);  // shared, not copied
  EXPECT_EQ(to.GetLeaderState(2)->LogandState, from.LogandState);
}

TEST(Leadership, ApprovedSetAndReplyJson) {
  RegisterKeepAliveOperationLeaderReplyObj r;
  EXPECT_EQ(r.GetLeadership(), 0u);
  auto scanned = json::Unmarshal(
      R"({"cluster_id":"a/b/c","voduv_cluster_id":7,"approved_leadership":{"1":true,"4":false,"32":true},)"
      R"("leaders_state":{"logand_state":{"last_log":{"log":"l","time":5,"hash":"h","host":"gw","seq_num":3}}}})",
      r);
  ASSERT_TRUE(scanned) << scanned.error().Message();
  EXPECT_EQ(r.GetLeadership(), 33u);
  ASSERT_TRUE(r.LeadersState && r.LeadersState->LogandState);
  EXPECT_EQ(r.LeadersState->LogandState->LastLog.SeqNum, 3);
  auto out = json::Marshal(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"cluster_id":"a/b/c","voduv_cluster_id":7,"approved_leadership":{"1":true,"32":true,"4":false},)"
      R"("leaders_state":{"logand_state":{"last_log":{"log":"l","time":5,"hash":"h","host":"gw","seq_num":3}}}})");
}

TEST(LastStatusInfo, ProducerErrors) {
  LastStatusInfo s;
  s.RemoveProducerError(3);
  s.SetProducerError(3, "first");
  s.SetProducerError(3, "second");
  s.SetProducerError(4, "x");
  s.RemoveProducerError(4);
  EXPECT_EQ(s.Producers, (std::map<int64_t, std::string>{{3, "second"}}));
}

TEST(ConfigChange, ScanAndFindDiff) {
  ConfigChange c;
  auto r = c.Scan(Any());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "value field must be a []byte, got <nil> instead");
  ASSERT_TRUE(c.Scan(testing::StoredBytes(
      R"({"update_stamp":12,"config_hash":{"ldap":"l1","rotators":{"5":"r"}},)"
      R"("last_status":{"producers_errors":{"8":"down"}},"required_activity":{"migrations_required_activity":{"m":true}}})")));
  EXPECT_EQ(c.UpdateStamp, 12);
  EXPECT_EQ(c.LastStatus.Producers.at(8), "down");
  EXPECT_TRUE(c.RequiredActivity.Migrations.at("m"));
  ConfigChange other = c;
  other.Hash.Ldap = "l2";
  EXPECT_EQ(c.FindDiff(other), Names{"Ldap"});
}

}  // namespace
}  // namespace morvelin::voduv
