// The gateway-configuration client's cluster state, leadership and temporary
// users, the account-side gateway operations, bastion and certificate-store
// requests, activity reports and allowed accesses (the fixture is in
// api_test_fixture.h).
#include "infra/morvelin_api/voduv/api_test_fixture.h"

namespace morvelin::voduv {
namespace {

using namespace api_test;

// ---- cluster state, operation leadership and temporary users ----

TEST_F(VoduvTest, LeadershipOfAnUnknownClusterRegistersTheDefaultKinds) {
  // The queued 404 answers the GET, and the reply set by operation name then answers the PUT that
  // the client sends by itself. One call to GetClusterOperationalLeadership therefore makes two
  // requests when the cluster is unknown.
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply(
      "RegisterOperationLeader",
      fake::Reply::Json(202, R"({"cluster_id":"c-1","approved_leadership":{"2":true,"8":true,"64":false},)"
                             R"("leaders_state":{"logand_state":{"last_log":{"log":"l-1","seq_num":3}}}})"));
  ASSERT_OK_AND_ASSIGN(lead, api_->GetClusterOperationalLeadership(kCreds, kId));
  EXPECT_EQ(lead.ClusterId, "c-1");
  // Leadership is a bit mask built from the approved_leadership keys whose value is true: "2" and
  // "8" give 2 + 8 = 10, while "64" is false and adds nothing.
  EXPECT_EQ(lead.Leadership, 10u);
  // LeadersState and LogandState can both be absent, so each is tested before the lines below read
  // through it.
  ASSERT_TRUE(lead.LeadersState && lead.LeadersState->LogandState);
  EXPECT_EQ(lead.LeadersState->LogandState->LastLog.Log, "l-1");
  EXPECT_EQ(lead.LeadersState->LogandState->LastLog.SeqNum, 3);
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /operation-leadership", "PUT /operation-leadership"}));
  // The body is compared as text, so the order of the kinds counts as well as their values: 64
  // comes first, and the rest ascend.
  EXPECT_EQ(reqs[1].body, R"({"required_leadership":[64,2,4,8,32,128]})");

  // Nothing approved, or no map at all, is no leadership.
  for (std::string reply :
       {R"({"cluster_id":"c-1","approved_leadership":{"4":false}})", R"({"cluster_id":"c-1"})"}) {
    // Each round queues its own 404, because every call starts with a GET and only the not-found
    // reply leads on to the registration under test.
    Server().Enqueue(fake::Reply::Json(404, kNotFound));
    fake_->SetReply("RegisterOperationLeader", fake::Reply::Json(202, reply));
    ASSERT_OK_AND_ASSIGN(none, api_->GetClusterOperationalLeadership(kCreds, kId));
    // A key that is present but false, as in "4":false, gives the same 0 as a reply without the
    // map, so a caller cannot tell the two apart by the mask.
    EXPECT_EQ(none.Leadership, 0u);
  }
}

// GetClusterConfig creates on a read: a 404 to the GET is followed by a POST to the same path, and
// the configuration handed back is the one in the POST's reply, here with a threshold of 3.
TEST_F(VoduvTest, AMissingClusterConfigIsCreated) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createClusterStatus",
                  fake::Reply::Json(202, R"({"cluster_id":"c-1","working_threshold":3})"));
  ASSERT_OK_AND_ASSIGN(cfg, api_->GetClusterConfig(kCreds, kId));
  EXPECT_EQ(cfg.WorkingThreshold, 3u);
  EXPECT_EQ(MethodsAndPaths(Server().Requests()),
            (std::vector<std::string>{"GET /cluster-config", "POST /cluster-config"}));

  // Other failures reach the caller unwrapped.
  Server().Enqueue(fake::Reply::Json(401, R"({"error":"Unauthorized","message":"expired"})"));
  // A 401 is not taken for a missing configuration. Comparing the whole list of codes also makes
  // sure that no second code is added to the server's one.
  auto r = api_->GetClusterConfig(kCreds, kId);
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeUnauthorized});
}

TEST_F(VoduvTest, ClusterCheckIsTrueOnlyForAnExistingCluster) {
  struct Case {
    std::string reply;
    bool exists;
  };
  // Only a non-empty list means that the cluster exists. An empty list, a null and a missing key
  // all decode to false, and none of them is an error.
  for (const auto& c : std::vector<Case>{{R"({"clusters":["c-1"]})", true},
                                         {R"({"clusters":[]})", false},
                                         {R"({"clusters":null})", false},
                                         {R"({})", false}}) {
    SCOPED_TRACE(c.reply);
    fake_->SetReply("DUZCheckCluster", fake::Reply::Json(200, c.reply));
    ASSERT_OK_AND_ASSIGN(exists, api_->DUZCheckCluster(kCreds, "acc-1", "p-gw1"));
    EXPECT_EQ(exists, c.exists);
  }
  // The check names the account and the access id but no cluster. Its arguments come in the
  // opposite order to the query, whose keys are sorted: account first in the call, access_id first
  // on the wire.
  EXPECT_EQ(Server().Requests().back().rawQuery, "access_id=p-gw1&account_id=acc-1");
}

TEST_F(VoduvTest, ClusterStateRequestsHaveTheirOwnQueries) {
  // The expected queries list their keys in alphabetical order. This prefix can be shared because
  // the keys the rows add, from cluster_name on, sort after account_id.
  const std::string common = "access_id=p-gw1&account_id=acc-1";
  std::vector<WireCase> cases = {
      {"work status false with no queue type",
       [](API& a) {
         // Zero values are still sent: false is written out, and the empty queue type leaves a
         // bare "gw_queue_type=".
         return a.UpdateClusterStatus(kCreds, kId, {false, ""});
       },
       common + "&cluster_name=cluster-a&gateway_work_status=false&gw_queue_type=", ""},
      {"working threshold", [](API& a) { return a.ConfigCluster(kCreds, kId, {12}); },
       common + "&cluster_name=cluster-a&working_threshold=12", ""},
      {"temporary users of ninety minutes",
       [](API& a) {
         // The time to live travels as duration text, not as a number: 90 minutes become 1h30m0s,
         // and the unset one in the next row becomes 0s. Void drops the decoded reply, since the
         // row is about the request.
         return Void(a.GetDynamicSecretTempUsers(kCreds, kId, {42, "t-1", Minutes(90), 1700000000}));
       },
       common +
           "&cluster_name=cluster-a&created_after=1700000000&dynamic_secret_id=42&target_id=t-1&ttl=1h30m0s",
       ""},
      {"temporary users without a time to live",
       [](API& a) { return Void(a.GetDynamicSecretTempUsers(kCreds, kId, {})); },
       common + "&cluster_name=cluster-a&created_after=0&dynamic_secret_id=0&target_id=&ttl=0s", ""},
      {"a rotated secret's removal sends no query",
       [](API& a) {
         // The account is named in the body here, so nothing is left for the query, not even the
         // access_id and account_id that the gateway's own calls send.
         return a.DUZDeleteRotatedSecret(kCreds, {5, "acc-1"});
       },
       "", R"({"rotated_secret_id":5,"account_id":"acc-1"})"},
      {"dynamic secrets' removal",
       [](API& a) {
         // The inner braces are the list of ids and the outer ones the request record, so {{1, 2},
         // "acc-1"} is two secrets of one account.
         return a.DUZDeleteDynamicSecrets(kCreds, {{1, 2}, "acc-1"});
       },
       "", R"({"dynamic_secret_ids":[1,2],"account_id":"acc-1"})"},
      {"a keep-alive without state or instance",
       [](API& a) {
         // The empty state and instance are left out of the body altogether, whereas the temporary
         // user in the next row has its empty fields written.
         return a.KeepAliveLeadership(kCreds, kId, {{2, 8}, {}, ""});
       },
       common + "&cluster_name=cluster-a", R"({"keep_alive_leadership":[2,8]})"},
      {"temporary users added",
       [](API& a) {
         // Only the name and the claims are set, so the expected body shows what the unset fields
         // turn into: empty strings, 0 and false. The request's own last value, the false after
         // the list, leaves no key in the body.
         ProducerTmpUser u;
         u.Name = "tmp-1";
         u.SubClaims = {{"team", {"a"}}};
         return a.AddDynamicSecretTempUsers(kCreds, kId, {7, {u}, false});
       },
       common + "&cluster_name=cluster-a",
       R"({"dynamic_secret_id":7,"producer_temp_users":[{"name":"tmp-1","creation_time":0,"target_id":"",)"
       R"("access_id":"","sub_claims":{"team":["a"]},"custom_ttl":0,"pending_deletion":false,"encrypted_secret":""}]})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, RotatedSecretsRemovalReportsTheFailedClusters) {
  fake_->SetReply(
      "DUZDeleteRotatedSecrets",
      fake::Reply::Json(
          202, R"({"failed_clusters":[{"cluster_id":"c-2","rotated_secret_ids":[3],"error":"x"}]})"));
  // Clusters that failed are data in a successful reply: the call itself succeeds with a 202, so a
  // caller has to look at FailedClusters to learn that a removal was incomplete.
  ASSERT_OK_AND_ASSIGN(failed, api_->DUZDeleteRotatedSecrets(kCreds, {{3}}));
  ASSERT_EQ(failed.FailedClusters.size(), 1u);
  EXPECT_EQ(failed.FailedClusters[0].ClusterId, "c-2");
  // A reply without the failed_clusters key decodes to an empty list, which is how a complete
  // removal looks.
  fake_->SetReply("DUZDeleteRotatedSecrets", fake::Reply::Json(202, "{}"));
  ASSERT_OK_AND_ASSIGN(none, api_->DUZDeleteRotatedSecrets(kCreds, {{3}}));
  EXPECT_TRUE(none.FailedClusters.empty());
}

// ---- gateway status and account-side gateway operations ----

TEST_F(VoduvTest, AccountSideRequestsCarryTheirParametersInAHeaderOrTheBody) {
  // The header that carries a request record as JSON when the record is not sent as the body.
  constexpr const char* kUam = "VoduvUAMGWs";
  // Empty records are not all written alike, which the first three rows pin down: the list request
  // drops its unset keys and gives {}, the basic-info request keeps an empty customer_fragment_id,
  // and the associate-auth request keeps all three keys, with null for the absent claims.
  std::vector<WireCase> cases = {
      {"an empty list request is an empty object in the header",
       [](API& a) { return Void(a.DUZListGateways(kCreds, {})); },
       "",
       "",
       {{kUam, "{}"}}},
      {"the basic-info request always names the fragment id",
       [](API& a) { return Void(a.DUZGetGwBasicInfoInfo(kCreds, {})); },
       "",
       "",
       {{kUam, R"({"customer_fragment_id":""})"}}},
      {"the associate-auth request writes every key",
       [](API& a) { return Void(a.DUZListGatewaysAssociateAuth(kCreds, {})); },
       "",
       "",
       {{kUam, R"({"auth_method_access_id":"","auth_method_access_type":"","client_sub_claims":null})"}}},
      {"gateway info names the cluster in the query",
       [](API& a) {
         DuzGwInfoReqParam p;
         p.ClientSubClaims = {{"team", {"a&b"}}};
         p.IsAdmin = true;
         return Void(a.DUZGetGwInfo(kCreds, "acc/p-1/cl", p));
       },
       "cluster_identity=acc%2Fp-1%2Fcl",
       "",
       {{kUam, R"({"client_sub_claims":{"team":["a\u0026b"]},"is_admin":true})"}}},
      {"KMIP servers are asked for in the header of a GET",
       [](API& a) { return Void(a.DUZListKMIPServers(kCreds, {.IsForce = true})); },
       "",
       "",
       {{kUam, R"({"is_force":true})"}}},
      {"a cluster's deletion sends the same record as a body",
       [](API& a) { return Void(a.DUZDeleteGwCluster(kCreds, "c-1", {.IsForce = true})); },
       "cluster_identity=c-1",
       R"({"is_force":true})",
       {{kUam, "-"}}},
      {"the cluster URL travels as display_name",
       [](API& a) { return a.DUZUpdateGwClusterUrl(kCreds, "c-1", {.ClusterUrl = "https://gw.example"}); },
       "cluster_identity=c-1", R"({"display_name":"https://gw.example"})"},
      {"an instance's display name",
       [](API& a) { return a.DUZUpdateGwDisplayName(kCreds, "c-1", {.DisplayName = "gw-a", .UuId = "u-1"}); },
       "cluster_identity=c-1", R"({"display_name":"gw-a","uuid":"u-1"})"},
      {"item details without remote-access details",
       [](API& a) { return Void(a.DUZGetGwDetailsForItem(kCreds, 9, false)); },
       "gw_cluster_id=9&with_tvx_details=false", ""},
      {"queue information by cluster number",
       [](API& a) { return Void(a.DUZGetGatewayMessageQueueInfoByClusterId(kCreds, 9)); },
       "cluster_identity=9", ""},
      {"active gateways of an account", [](API& a) { return Void(a.ListActiveGateways(kCreds, "acc-1")); },
       "access_id=&account_id=acc-1&cluster_name=", ""},
      {"the keep-alive carries the analytics as a JSON string",
       [](API& a) {
         // The analytics are encoded twice: first to JSON text, then as a string value of the
         // body, hence the escaped quotes. The sections left unset here, such as cache_info,
         // appear as empty objects instead of being dropped.
         APIGatewayInstanceAnalytic info;
         info.IP = "10.0.0.1";
         info.Version = "1.2";
         return a.UpdateGatewayKeepAliveStatus(kCreds, kId, "u-1", info);
       },
       kClusterQuery,
       R"({"uuid":"u-1","info":"{\"ip\":\"10.0.0.1\",\"version\":\"1.2\",\"cache_info\":{},)"
       R"(\"log_forwarding\":{},\"rotators_info\":{}}"})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, ServiceProbesSendOnlyTheCustomHeaders) {
  // The test needs a client of its own, as custom headers are given when the client is made.
  // Neither probe takes credentials or a cluster identity.
  auto api = NewAPI(fake_->BaseUrl(), {WithCustomHeaders({{"Gw-Address", {"https://gw"}}})});
  // Health hands back the body as plain text: the trailing newline is kept, and an empty body is a
  // success with an empty string. Status, below, parses its reply as JSON.
  for (std::string body : {"ok\n", ""}) {
    fake_->SetReply("Health", fake::Reply::Json(200, body));
    ASSERT_OK_AND_ASSIGN(health, api->Health());
    EXPECT_EQ(health, body);
  }
  fake_->SetReply("Status", fake::Reply::Json(200, R"({"version":"3.1"})"));
  ASSERT_OK_AND_ASSIGN(status, api->Status());
  EXPECT_EQ(status.Version, "3.1");
  // This covers all the probes sent above, both Health calls and the Status call. The header was
  // given as Gw-Address and is looked up in lower case, since header names do not depend on case.
  for (const auto& req : Server().Requests()) {
    EXPECT_EQ(req.Header("gw-address"), "https://gw");
    EXPECT_FALSE(req.HasHeader(kAccessCredsHeader));
    EXPECT_EQ(req.rawQuery, "");
  }
}

TEST_F(VoduvTest, AccountSideRepliesDecodeIntoTheirRecords) {
  fake_->SetReply("DUZGetGwBasicInfoInfo", fake::Reply::Json(200, "[]"));
  ASSERT_OK_AND_ASSIGN(none, api_->DUZGetGwBasicInfoInfo(kCreds, {}));
  EXPECT_TRUE(none.empty());
  // JSON object keys are strings, so "7" and "9" have to be turned into integers. An entry that is
  // false stays in the map, so being listed does not by itself mean true.
  fake_->SetReply("ListActiveGateways", fake::Reply::Json(200, R"({"gateways_ids":{"7":true,"9":false}})"));
  ASSERT_OK_AND_ASSIGN(active, api_->ListActiveGateways(kCreds, "acc-1"));
  EXPECT_EQ(active.GatewaysIds, (std::map<int64_t, bool>{{7, true}, {9, false}}));
  // A 200 status does not make the call succeed: the body must also parse. The expected text names
  // the step that failed and ends in the wording of Go's encoding/json for a body that starts with
  // '<'.
  fake_->SetReply("Status", fake::Reply::Json(200, "<html>"));
  auto r = api_->Status();
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Message(),
      "Desc: Failed to unmarshal status reply object, Error: invalid character '<' looking for beginning of "
      "value");
}

// ---- bastion, session and certificate-store operations ----

TEST_F(VoduvTest, BastionSessionAndCertificateStoreRequestsHaveTheirOwnForms) {
  constexpr const char* kUam = "VoduvUAMGWs";
  std::vector<WireCase> cases = {
      {"bastions of three gateways repeat ghi",
       [](API& a) {
         // The key ghi is repeated once for each gateway, in the order given, and is not joined
         // with commas. With an empty list, as in the next row, it does not appear at all, while
         // both flags are always written.
         return Void(a.DUZListBastions(kCreds, true, {"g-1", "g-2", "g-3"}, false));
       },
       "allowed-urls-only=true&exclude_bastions_attached_to_gw=false&ghi=g-1&ghi=g-2&ghi=g-3", ""},
      {"bastions of no gateway", [](API& a) { return Void(a.DUZListBastions(kCreds, false, {}, true)); },
       "allowed-urls-only=false&exclude_bastions_attached_to_gw=true", ""},
      {"an empty session list request",
       [](API& a) { return Void(a.DUZListTvxSessions(kCreds, {})); },
       "",
       "",
       {{kUam, "{}"}}},
      {"a session list of one user",
       [](API& a) {
         // The fields of the nested ListTvxSessionsInput are written at the same level as the
         // outer ones, so own_only stands beside user-identifier. The two keys also differ in
         // style, one with a hyphen and one with an underscore.
         DuzListTvxSessionsParam p;
         p.UserIdentifier = "alice";
         p.ListTvxSessionsInput.OwnOnly = true;
         return Void(a.DUZListTvxSessions(kCreds, p));
       },
       "",
       "",
       {{kUam, R"({"user-identifier":"alice","own_only":true})"}}},
      {"the revoke target uses a hyphenated key",
       [](API& a) { return Void(a.DUZGetTvxSessionRevokeTarget(kCreds, "s-1")); }, "session-id=s-1", ""},
      {"a bastion renamed names itself only in the body",
       [](API& a) { return a.DUZBastionUpdateDisplayName(kCreds, "p-1", "cl", "i-1", "bastion a"); }, "",
       R"({"cluster_name":"cl","access_id":"p-1","instance_id":"i-1","display_name":"bastion a"})"},
      {"a bastion configuration with only its global section",
       [](API& a) {
         // Sections that are not set are sent as null rather than left out, and the section that
         // is set writes all its fields, including the empty ones.
         UpdateBastionConfigRequestBody b;
         BastionGlobalConf g;
         g.AllowedBastionUrls = {"https://b"};
         b.Global = g;
         return a.UpdateBastionConfig(kCreds, kId, b);
       },
       kClusterQuery,
       R"({"global":{"legacy_signing_alg":false,"rdp_username_sub_claim":"","ssh_username_sub_claim":"",)"
       R"("allowed_bastion_urls":["https://b"],"allowed_ssh_url":"","default_session_ttl_minutes":0},)"
       R"("ssh_bastion":null,"web_bastion":null,"desktop_app":null})"},
      {"expiry events name the certificate in the query and the body",
       [](API& a) {
         // The certificate's name is sent twice, in the query and in the body. The empty second
         // member leaves no key in the body.
         return a.UpdateCertificatesStoreExpirationEvents(kCreds, kId, {"web-cert", {}});
       },
       std::string(kClusterQuery) + "&name=web-cert", R"({"name":"web-cert"})"},
      {"a certificate deleted by name",
       [](API& a) { return a.DeleteCertificateStoreConfig(kCreds, kId, "web cert"); },
       std::string(kClusterQuery) + "&name=web+cert", ""},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, TheBastionConfigurationReplyHoldsItsSectionsAtTheTop) {
  fake_->SetReply(
      "GetBastionConfig",
      fake::Reply::Json(
          200,
          R"({"cluster_id":"c","voduv_cluster_id":4,"web_bastion":{"guacamole":{"keyboard_layout":"de-de-qwertz"}}})"));
  ASSERT_OK_AND_ASSIGN(cfg, api_->GetBastionConfig(kCreds, kId));
  EXPECT_EQ(cfg.ClusterId, "c");
  EXPECT_EQ(cfg.VoduvClusterId, 4);
  // The reply has web_bastion beside cluster_id, but the client gathers the sections under Config.
  // The global section is missing from the reply, and the next check reads it as a record with an
  // empty list.
  EXPECT_EQ(cfg.Config.WebBastion.Guacamole.KeyboardLayout, "de-de-qwertz");
  EXPECT_TRUE(cfg.Config.Global.AllowedBastionUrls.empty());
}

// ---- activity reports and external-secret usage calls ----

TEST_F(VoduvTest, ReportsNameTheGatewayOperationInTheQuery) {
  // reporter_method, reporter_path and status_code describe the gateway operation being reported,
  // not the request that carries the report. Rows that have access_type write their query out in
  // full, because that key sorts between access_id and account_id and would split this prefix.
  const std::string q = kClusterQuery;
  std::vector<WireCase> cases = {
      {"Kubernetes-auth configuration read",
       [](API& a) {
         return a.GetK8sAuthConfig(kCreds, kId, {"k8s-a", 200});
       },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&k8s_auth_name=k8s-a&reporter_method=GET&"
       "reporter_path=%2Fk8s-auth-config&status_code=200",
       "",
       {},
       "GetK8sAuthConfig"},
      {"Kerberos configuration deletion",
       [](API& a) { return a.DeleteKerberosConfig(kCreds, kId, {404}); },
       q + "&reporter_method=DELETE&reporter_path=%2Fkerberos-config&status_code=404",
       "",
       {},
       "DeleteKerberosConfig"},
      {"LDAP login without a user still names the key",
       [](API& a) {
         // An empty user is handled differently by the two logins: here user_access_id is sent
         // with no value, while in the Kubernetes row below the key is left out.
         return a.LdapAuthenticate(kCreds, kId, {401, ""});
       },
       "access_id=p-gw1&access_type=ldap&account_id=acc-1&cluster_name=cluster-a&reporter_method=POST&"
       "reporter_path=%2Fldap-auth&status_code=401&user_access_id=",
       "",
       {},
       "LdapAuthenticate"},
      {"Kubernetes login without a user leaves the key out",
       [](API& a) {
         return a.K8sAuthenticate(kCreds, kId, {"k8s-a", 200, ""});
       },
       "access_id=p-gw1&access_type=k8s&account_id=acc-1&cluster_name=cluster-a&k8s_auth_name=k8s-a&"
       "reporter_method=POST&reporter_path=%2Fk8s-auth&status_code=200",
       "",
       {},
       "K8sAuthenticate"},
      {"a refused request is always a 401",
       [](API& a) {
         // The record has no status of its own, so the call supplies the 401. The path and method
         // are those of the refused operation, and the empty first member leaves no key in the
         // query.
         return a.ReportUnauthorizedRequest(kCreds, kId, {"", "/get-secret-value", "GET"});
       },
       q + "&reporter_method=GET&reporter_path=%2Fget-secret-value&status_code=401",
       "",
       {},
       "ReportUnauthorizedRequest"},
      {"a gateway log line",
       [](API& a) { return a.ReportGatewayLog(kCreds, kId, "abc"); },
       q + "&reporter_method=POST&reporter_path=%2Freport-gw-log&status_code=200",
       R"({"Msg":"abc"})",
       {},
       "ReportGatewayLog"},
      {"an SSH key provisioning is reported as a rotated-secret provisioning",
       [](API& a) { return a.ReportSSHKeyProvisioning(kCreds, kId, "p-u", 500, "/keys/a", "failed"); },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&item_name=%2Fkeys%2Fa&reporter_method=POST&"
       "reporter_path=%2Frotated-secret-provision&ssh_key_provision_msg=failed&status_code=500&user_access_"
       "id=p-u",
       "",
       {},
       "ReportSSHKeyProvisioning"},
      {"a dynamic-secret value with an empty record sends every key",
       [](API& a) { return a.ReportGetDynamicSecretValue(kCreds, kId, {}); },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&dynamic_secret_host=&dynamic_secret_tmp_user="
       "&"
       "dynamic_secret_unique_id=&item_name=&reporter_method=POST&reporter_path=%2Fget-dynamic-secret-value&"
       "status_code=0&tvx_client_ip=&tvx_target_host=&tvx_unique_id=",
       "",
       {},
       "ReportGetDynamicSecretValue"},
      {"an external secret read on a user's behalf",
       [](API& a) {
         // Two credentials travel together, the caller's own in the usual header and the user's in
         // a separate one. The call adds item_type=ESM by itself and, unlike the reports above,
         // sends no reporter_method or reporter_path.
         return a.GetExternalSecretSecret({kCreds, "user-token"}, kId, {"/esm/a", 200});
       },
       q + "&item_name=%2Fesm%2Fa&item_type=ESM&status_code=200",
       "",
       {{kAccessCredsHeader.data(), kCreds}, {"morvelin_duz_user_creds", "user-token"}}},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, DeniedPrefixesRefuseReportsAndUsageCallsNamingABlockedItem) {
  // The variable is set before the client is made, and the calls below go to this client rather
  // than to api_. The final 1 lets setenv replace a value that is already there.
  setenv("DENY_OBJECT_PREFIX", "/prod", 1);
  auto api = NewAPI(fake_->BaseUrl());
  struct Case {
    std::string name;
    std::function<Result<void>(API&, const std::string&)> call;
  };
  // The item name reaches each call by another route: as a member of a usage record, as a plain
  // argument, and as a field of a report record. The deny rule has to hold for all three.
  std::vector<Case> cases = {
      {"usage call",
       [](API& a, const std::string& n) {
         return a.DeleteExternalSecretSecret({kCreds, ""}, kId, {n, 202});
       }},
      {"certificate provisioning",
       [](API& a, const std::string& n) {
         return a.ReportCertificateProvisioning(kCreds, kId, "", 200, n, "");
       }},
      {"dynamic-secret value",
       [](API& a, const std::string& n) {
         return a.ReportGetDynamicSecretValue(kCreds, kId, {.ItemName = n});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before ended with an allowed call, whose request would otherwise be counted in the
    // check for zero requests below.
    Server().ClearRequests();
    auto r = c.call(*api, "/prod/db");
    ASSERT_FALSE(r);
    // The client makes up this refusal itself. It has the code of a forbidden request and a
    // message that reads like a 403 reply, although nothing was sent.
    EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeForbidden});
    EXPECT_THAT(r.error().Message(),
                HasSubstr(". Status 403, Error: item_name=/prod/db blocked for prefix /prod"));
    EXPECT_EQ(Server().RequestCount(), 0u);
    // The same call with a name outside the prefix goes through: /prod/db starts with /prod,
    // /dev/db does not.
    EXPECT_TRUE(c.call(*api, "/dev/db"));
  }
  // Reports without an item are never refused.
  EXPECT_TRUE(api->LdapAuthenticate(kCreds, kId, {200, "p-u"}));
}

// ---- gateway allowed accesses ----

TEST_F(VoduvTest, AllowedAccessRequestsHaveTheirOwnForms) {
  const std::string q = kClusterQuery;
  // The filters are named variables because the calls take a pointer and the lambdas capture by
  // reference, so both must live until CheckWire has run the rows. An empty filter gives the same
  // query as a null pointer.
  AllowedAccessFilter emptyFilter;
  // The two names are joined with a comma, which is escaped to a%2Cb. The 5 and the 10 are set
  // only to show that they do not reach the query.
  AllowedAccessFilter twoNames{{"a", "b"}, "p-9", 5, 10};
  std::vector<WireCase> cases = {
      {"no filter", [](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, nullptr)); }, q, ""},
      {"an empty filter", [&](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, &emptyFilter)); }, q,
       ""},
      {"two names are one joined value, offset and limit are not sent",
       [&](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, &twoNames)); },
       "access_id=p-gw1&access_id_filter=p-9&account_id=acc-1&cluster_name=cluster-a&names=a%2Cb", ""},
      {"an entry by an empty name", [](API& a) { return Void(a.GetAllowedAccess(kCreds, kId, "")); },
       q + "&name=", ""},
      {"an input with nothing set writes every key",
       [](API& a) { return Void(a.CreateAllowedAccess(kCreds, kId, {})); }, q,
       R"({"name":"","new_name":"","access_id":"","access_type":"","description":"","is_valid":false,)"
       R"("editable":false,"error":"","sub_claims":null,"permissions":null,"sub_claims_case_insensitive":false})"},
      {"account-side list without sub-claims",
       [](API& a) { return Void(a.ListDuzAllowedAccesses(kCreds, "c-1", {}, "")); },
       "access_id=&cluster_identity=c-1",
       "",
       {{"sb", "null"}}},
      {"account-side list with sub-claims",
       [](API& a) {
         // Account-side lists carry the sub-claims as JSON in the header sb, where no claims are
         // written as null. The access id is the last argument but the first key of the query, and
         // it is sent even when empty.
         return Void(a.ListDuzAllowedAccesses(kCreds, "c-1", {{"team", {"ops"}}}, "p-2"));
       },
       "access_id=p-2&cluster_identity=c-1",
       "",
       {{"sb", R"({"team":["ops"]})"}}},
      {"account-side deletion of no names still sends the request",
       [](API& a) { return a.DeleteDuzAllowedAccesses(kCreds, "c-1", {}, {}); }, "cluster_identity=c-1",
       R"({"client_sub_claims":null,"names_to_delete":null})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, AllowedAccessOutcomes) {
  // No names: refused before anything is sent.
  auto none = api_->DeleteAllowedAccesses(kCreds, kId, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "names must not be empty");
  // This refusal carries no error code, so callers can recognise it only by its message. The
  // account-side deletion has no such check and sends names_to_delete as null.
  EXPECT_TRUE(Codes(none.error()).empty());
  EXPECT_EQ(Server().RequestCount(), 0u);

  ASSERT_TRUE(api_->DeleteAllowedAccesses(kCreds, kId, {"a", "b"}));
  EXPECT_EQ(Server().Requests().back().rawQuery, std::string(kClusterQuery) + "&names=a%2Cb");

  fake_->SetReply("GetAllowedAccess", fake::Reply::Json(404, kNotFound));
  auto missing = api_->GetAllowedAccess(kCreds, kId, "gone");
  ASSERT_FALSE(missing);
  // Unlike GetClusterConfig, a lookup of a missing entry creates nothing: the 404 reaches the
  // caller as a not-found error.
  EXPECT_EQ(Codes(missing.error()), std::vector<uint32_t>{common::ErrCodeNotFound});

  // The result has two levels: the call can succeed and still hold no record, which is what a JSON
  // null in a 200 reply decodes to. A caller has to check both before reading the entry.
  fake_->SetReply("CreateDuzAllowedAccess", fake::Reply::Json(200, "null"));
  ASSERT_OK_AND_ASSIGN(absent, api_->CreateDuzAllowedAccess(kCreds, "c-1", {}));
  EXPECT_FALSE(absent.has_value());
  fake_->SetReply("CreateDuzAllowedAccess",
                  fake::Reply::Json(200, R"({"id":3,"name":"ops","created_at":"2024-05-01T14:00:00Z"})"));
  ASSERT_OK_AND_ASSIGN(created, api_->CreateDuzAllowedAccess(kCreds, "c-1", {}));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->ID, 3);
  // Formatting the decoded time gives back the text of the reply, with no fraction added to a time
  // in whole seconds.
  EXPECT_EQ(created->CreatedAt.FormatRFC3339Nano(), "2024-05-01T14:00:00Z");
}

}  // namespace
}  // namespace morvelin::voduv
