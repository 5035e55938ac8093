// Gateway clusters, instances, bastions, allowed accesses and Trellant
// sessions: conversions, the session check and the JSON forms.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateways.h"
#include "infra/types/tvx_sessions.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

// A cluster with two instances, an older-form allowed access and a bastion.
constexpr std::string_view kClusterFixture =
    R"({"id":12,"cluster_id":"gw-c1","gw_instance_list":[{"uuid":"u1","info":{"ip":"10.0.0.1","version":"1.2",)"
    R"("cache_info":{"enabled":true,"ttl":60},"log_forwarding":{},"rotators_info":{"rotators_info":[{"id":3,)"
    R"("type":"ldap","name":"r"}]},"kmip_clients_info":null,"gw_url":"","leadership_owned":["cache"]},)"
    R"("timestamp":"2024-05-01T14:00:00Z","instance_display_name":"one"},{"uuid":"u2","info":{"cache_info":{},)"
    R"("log_forwarding":{},"rotators_info":{},"kmip_clients_info":["k1"],"gw_url":"https://gw",)"
    R"("leadership_owned":null},"timestamp":"0001-01-01T00:00:00Z","instance_display_name":""}],)"
    R"("gw_allowed_access":[{"acc_id":"p-1","sub_claims":{"team":["a"]},"is_valid":true}],)"
    R"("running_instances":2,"allow_delete":false,"display_name":"prod","allowed_permissions":["admin"],)"
    R"("tvx_instances":{"ssh":[{"cluster_name":"b1","instance_id":"i1","version":"3","bastion_type":"ssh",)"
    R"("account_id":"acc","access_id":"p-2","access_type":"api_key","ip":"10.0.0.9",)"
    R"("timestamp":"2024-05-01T14:00:00Z","has_gateway_identity":true,"bastion_ssh_port":22},null]},)"
    R"("is_tvx_enabled":true,"is_gateway_connected":true})";

TEST(GatewayInfoReplyObj, GoldenRoundTrip) {
  auto info = FromJSON<GatewayInfoReplyObj>(kClusterFixture);
  ASSERT_EQ(info.GwInstanceList.size(), 2u);
  EXPECT_EQ(info.GwInstanceList[0].Info.RotatorsInfo.RotatorsInfo.at(0).Type, "ldap");
  EXPECT_EQ(info.Access.at(0).SubClaims.at("team").at(0), "a");
  ASSERT_EQ(info.TvxInstances.at("ssh").size(), 2u);
  EXPECT_FALSE(info.TvxInstances.at("ssh")[1].has_value());
  EXPECT_EQ(info.TvxInstances.at("ssh")[0]->BastionSSHPort, 22);
  EXPECT_EQ(ToJSON(info), kClusterFixture);
}

TEST(GatewayInfoReplyObj, InstanceVersionsSkipEmpty) {
  GatewayInfoReplyObj info;
  for (const char* v : {"1.2", "", "1.3"}) {
    GatewayInstanceInfoReplyObj gw;
    gw.Info.Version = v;
    info.GwInstanceList.push_back(gw);
  }
  EXPECT_EQ(info.GetGwInstancesVersions(), (std::vector<std::string>{"1.2", "1.3"}));
}

TEST(GatewayInstance, ConversionFromReport) {
  GatewayInstanceInfo report;
  report.UuId = "u1";
  report.InstanceDisplayName = "one";
  report.Timestamp = Time::Unix(1714572000);
  report.Info.IP = "10.0.0.1";
  report.Info.Version = "1.2";
  report.Info.FIPSMode = true;
  report.Info.PodName = "pod";
  report.Info.ServerlessType = "lambda";
  report.Info.KMIPClientsInfo = {"k1"};
  report.Info.LeadershipOwned = {1, 2, 3};
  LeadershipNameResolver resolver = [](uint32_t id) {
    return id == 2 ? std::string() : "role" + std::to_string(id);
  };

  GatewayInstanceInfoReplyObj reply;
  reply.FromGatewayInfo(resolver, report);
  EXPECT_EQ(reply.UuId, "u1");
  EXPECT_EQ(reply.InstanceDisplayName, "one");
  EXPECT_TRUE(reply.Timestamp.Equal(report.Timestamp));
  EXPECT_EQ(reply.Info.IP, "10.0.0.1");
  EXPECT_EQ(reply.Info.KMIPClientsInfo, report.Info.KMIPClientsInfo);
  // The id whose name is empty is left out.
  EXPECT_EQ(reply.Info.LeadershipOwned, (std::vector<std::string>{"role1", "role3"}));
  // Fields the reply does not carry stay out of its JSON.
  const std::string text = ToJSON(reply);
  EXPECT_EQ(text.find("fips_mode"), std::string::npos);
  EXPECT_EQ(text.find("pod"), std::string::npos);

  GatewayInstanceInfoReplyObj noResolver;
  noResolver.FromGatewayInfo(nullptr, report);
  EXPECT_TRUE(noResolver.Info.LeadershipOwned.empty());
}

TEST(AllowedAccess, TransferMarksValidAndEditable) {
  AllowedAccessTransferInput t;
  t.Name = "n";
  t.NewName = "n2";
  t.AccessID = "p-1";
  t.AccessType = "api_key";
  t.Description = "d";
  t.SubClaims = {{"g", {"x"}}};
  t.Permissions = {AccessPermission("admin")};
  t.SubClaimsCaseInsensitive = true;
  AllowedAccessInput in = t.Transfer();
  EXPECT_EQ(ToJSON(in), R"({"name":"n","new_name":"n2","access_id":"p-1","description":"d","is_valid":true,)"
                        R"("access_type":"api_key","editable":true,"error":"","sub_claims":{"g":["x"]},)"
                        R"("permissions":["admin"],"sub_claims_case_insensitive":true})");
}

TEST(AllowedAccess, OmissionRules) {
  EXPECT_EQ(ToJSON(AllowedAccessOld{}), "{}");
  EXPECT_EQ(ToJSON(AllowedAccess{}),
            R"({"id":0,"name":"","description":"","cluster_id":0,"access_id":"","sub_claims":null,)"
            R"("is_valid":false,"access_type":"","error":"","editable":false,"permissions":null,)"
            R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z",)"
            R"("sub_claims_case_insensitive":false})");
  UpdateGwAllowedAccessIdsInput up;
  up.ClusterId = "c1";
  up.UpdateGwAllowedAccessIds.AllowedAccessIdsToAdd = {AllowedAccessToUpdate{"p-1", {}}};
  EXPECT_EQ(ToJSON(up), R"({"cluster_id":"c1","UpdateGwAllowedAccessIds":{"allowed_access_ids_to_add":)"
                        R"([{"allowed_access_id":"p-1"}],"allowed_access_ids_to_remove":null}})");
}

TEST(GatewaysIdsReplyObj, IntegerKeysAreDecimalTexts) {
  GatewaysIdsReplyObj ids;
  ids.GatewaysIds = {{12, true}, {7, true}};
  // Keys are sorted as texts, as the platform writes them.
  EXPECT_EQ(ToJSON(ids), R"({"gateways_ids":{"12":true,"7":true}})");
  auto back = FromJSON<GatewaysIdsReplyObj>(R"({"gateways_ids":{"-3":true,"40":false}})");
  EXPECT_EQ(back.GatewaysIds, (std::map<int64_t, bool>{{-3, true}, {40, false}}));
  GatewaysIdsReplyObj bad;
  EXPECT_FALSE(json::Unmarshal(R"({"gateways_ids":{"x7":true}})", bad).has_value());
}

TEST(Bastions, ListForms) {
  ListBastionsInput in;
  in.AllowedURLsOnly = true;
  EXPECT_EQ(ToJSON(in), R"({"allowed-urls-only":true})");
  BastionClusterDetails details;
  EXPECT_EQ(ToJSON(details), R"({"instances":null,"display_name":""})");
  BastionsList list =
      FromJSON<BastionsList>(R"({"clusters":[null,{"cluster_name":"b","has_gateway_identity":true,)"
                             R"("bastion_urls_per_type":{"ssh":"ssh://b"}}]})");
  ASSERT_EQ(list.Clusters.size(), 2u);
  EXPECT_EQ(list.Clusters[1]->BastionURLsPerType.at("ssh"), "ssh://b");
}

TvxSessionInput ValidSession() {
  TvxSessionInput s;
  s.SessionId = "s1";
  s.InstanceId = "i1";
  s.AccessId = "p-1";
  s.Status = "connected";
  s.ClientType = "CLI";
  s.ConnectionType = "ssh";
  s.StartTime = Time::Unix(1714572000);
  return s;
}

TEST(TvxSessionInput, ValidateInOrder) {
  struct Case {
    const char* name;
    void (*change)(TvxSessionInput&);
    const char* want;
  };
  const Case cases[] = {
      {"valid", [](TvxSessionInput&) {}, ""},
      {"no session id", [](TvxSessionInput& s) { s.SessionId.clear(); },
       "session_id, instance_id and access_id are required"},
      {"no access id and bad status", [](TvxSessionInput& s) { s.AccessId.clear(), s.Status = "x"; },
       "session_id, instance_id and access_id are required"},
      {"bad status", [](TvxSessionInput& s) { s.Status = "Connected"; },
       R"(invalid session status "Connected")"},
      {"client in lower case", [](TvxSessionInput& s) { s.ClientType = "cli"; },
       R"(invalid client type "cli")"},
      {"windows connection", [](TvxSessionInput& s) { s.ConnectionType = "windows"; },
       R"(invalid connection type "windows")"},
      {"no start time", [](TvxSessionInput& s) { s.StartTime = Time(); }, "start_time is required"},
      {"revoked without end", [](TvxSessionInput& s) { s.Status = "revoked"; },
       R"(end_time is required for status "revoked")"},
      {"completed with end",
       [](TvxSessionInput& s) {
         s.Status = "completed";
         s.EndTime = Time::Unix(1714575600);
       },
       ""},
      {"connecting without end", [](TvxSessionInput& s) { s.Status = "connecting"; }, ""},
  };
  for (const Case& c : cases) {
    TvxSessionInput s = ValidSession();
    c.change(s);
    EXPECT_EQ(ErrorText(s.Validate()), c.want) << c.name;
  }
}

TEST(TvxSessionStatus, StartAndEndStates) {
  struct Case {
    const char* status;
    bool start, end;
  };
  for (const Case& c :
       {Case{"connecting", true, false}, Case{"connected", false, false}, Case{"completed", false, true},
        Case{"failed", false, true}, Case{"terminated", false, true}, Case{"revoked", false, true},
        Case{"Revoked", false, false}}) {
    EXPECT_EQ(TvxSessionStatus(c.status).IsStartStatus(), c.start) << c.status;
    EXPECT_EQ(TvxSessionStatus(c.status).IsEndStatus(), c.end) << c.status;
  }
}

TEST(TvxSessions, TimesAreAlwaysWritten) {
  TvxSessionEntryOut entry;
  EXPECT_EQ(ToJSON(entry), R"({"gateway_info":{},"start_time":"0001-01-01T00:00:00Z",)"
                           R"("end_time":"0001-01-01T00:00:00Z"})");
  TvxSessionInput in = ValidSession();
  EXPECT_EQ(ToJSON(in), R"({"session_id":"s1","instance_id":"i1","client_type":"CLI","access_id":"p-1",)"
                        R"("connection_type":"ssh","status":"connected","end_time":"0001-01-01T00:00:00Z",)"
                        R"("start_time":"2024-05-01T14:00:00Z"})");
  // Keys match without regard to letter case.
  auto back = FromJSON<TvxSessionInput>(R"({"SESSION_ID":"s9","Start_Time":"2024-05-01T14:00:00Z"})");
  EXPECT_EQ(back.SessionId, "s9");
  EXPECT_FALSE(back.StartTime.IsZero());
  TvxSessionRevokeTargetOutput revoke;
  EXPECT_EQ(ToJSON(revoke),
            R"({"session_id":"","secret_name":"","status":"","user_identifier":"",)"
            R"("cluster_unique_id":0,"instance_id":"","revoke_ready":false,"live_instances":0})");
}

}  // namespace
}  // namespace morvelin::types
