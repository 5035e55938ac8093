// The gateway-configuration client's configuration document: its reads, its
// creation, change polling, the part updates, migrations and the gateway's
// Kubernetes-auth settings (the fixture is in api_test_fixture.h).
#include "infra/morvelin_api/voduv/api_test_fixture.h"

namespace morvelin::voduv {
namespace {

using namespace api_test;

// ---- configuration document: read, creation, change polling ----

TEST_F(VoduvTest, AFullReadOfAMissingDocumentCreatesItAndReturnsTheCreatedOne) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  ASSERT_OK_AND_ASSIGN(doc, api_->GetGatewayConfiguration(kCreds, kId, "key-a", "sqs"));
  EXPECT_EQ(doc.ClusterId, "c-9");
  EXPECT_EQ(doc.VoduvClusterId, 9);
  EXPECT_EQ(doc.TotalHash, "h-created");
  EXPECT_EQ(doc.Config.General.DisplayName, "gw");
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /gateway-config/full", "POST /gateway-config/full"}));
  for (const auto& r : reqs) {
    EXPECT_EQ(r.rawQuery,
              "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_gateway_queue_type=sqs&config_"
              "protection_key_name=key-a");
    EXPECT_EQ(r.Header(kAccessCredsHeader), kCreds);
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(VoduvTest, APartReadOfAMissingDocumentCreatesItAndReadsAgainOnce) {
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  Server().Enqueue(fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(200, R"({"cluster_id":"c-9","ai_insights":{"enable":true}})"));
  ASSERT_OK_AND_ASSIGN(part, api_->GetGatewayConfigurationPart(kCreds, kId, "AiInsights", "key-a", "sqs"));
  ASSERT_TRUE(part.AiInsights);
  EXPECT_TRUE(part.AiInsights->Enable);
  EXPECT_FALSE(part.Admins);
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /gateway-config/partial", "POST /gateway-config/full",
                                      "GET /gateway-config/partial"}));
  EXPECT_EQ(reqs[0].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_part_type=AiInsights");
  EXPECT_EQ(reqs[1].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_gateway_queue_type=sqs&config_"
            "protection_key_name=key-a");

  // A second not-found is a failure.
  Server().ClearRequests();
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  Server().Enqueue(fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  auto r = api_->GetGatewayConfigurationPart(kCreds, kId, "AiInsights", "key-a", "sqs");
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), (std::vector<uint32_t>{common::ErrCodeSendFailed, common::ErrCodeNotFound}));
  EXPECT_THAT(
      r.error().Message(),
      ::testing::StartsWith("Desc: Failed to send request to /gateway-config/partial, Error: Desc: Failed "
                            "to get partial configuration. Status 404"));
  EXPECT_EQ(Server().RequestCount(), 3u);
}

TEST_F(VoduvTest, APartReplyKeepsAbsentPartsAbsent) {
  fake_->SetReply("GetGatewayConfigurationPart",
                  fake::Reply::Json(200, R"({"cluster_id":"c","ca_certificates":{"x":1},)"
                                         R"("saml":{"saml_access_id":"p-saml"}})"));
  ASSERT_OK_AND_ASSIGN(part, api_->GetGatewayConfigurationPart(kCreds, kId, "Default", "k", "q"));
  EXPECT_FALSE(part.CaCertificates);
  ASSERT_TRUE(part.Default);
  EXPECT_EQ(part.Default->SamlAccessId, "p-saml");
  EXPECT_EQ(json::Marshal(part).value(),
            R"({"cluster_id":"c","voduv_cluster_id":0,"saml":{"saml_access_id":"p-saml"}})");
}

TEST_F(VoduvTest, TheHashOfAMissingDocumentIsTheCreatedDocumentsTotalHash) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  ASSERT_OK_AND_ASSIGN(h, api_->GetLatestGatewayConfigHash(kCreds, kId, "key-a", "sqs"));
  EXPECT_EQ(h.ClusterId, "c-9");
  EXPECT_EQ(h.VoduvClusterId, 9);
  EXPECT_EQ(h.Hash, "h-created");
  EXPECT_EQ(MethodsAndPaths(Server().Requests()),
            (std::vector<std::string>{"GET /gateway-config-hash", "POST /gateway-config/full"}));
}

TEST_F(VoduvTest, FailuresOfTheDocumentReadsNameTheirPaths) {
  struct Case {
    std::string name;
    std::vector<fake::Reply> replies;
    std::function<Result<void>(API&)> call;
    std::vector<uint32_t> codes;
    std::string message;
  };
  auto full = [](API& a) -> Result<void> {
    MORVELIN_TRY(r, a.GetGatewayConfiguration(kCreds, kId, "k", "q"));
    (void)r;
    return {};
  };
  auto hash = [](API& a) -> Result<void> {
    MORVELIN_TRY(r, a.GetLatestGatewayConfigHash(kCreds, kId, "k", "q"));
    (void)r;
    return {};
  };
  std::vector<Case> cases = {
      {"full read answered 500",
       {fake::Reply::Json(500, R"({"error":"Boom","message":"down"})")},
       full,
       {0, 0, 13},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to send request to "
       "/gateway-config/full, Error: Desc: Failed to get full configuration. Status 500 Internal Server "
       "Error, "
       "Error: Boom. Message: down"},
      {"full read whose creation fails",
       {fake::Reply::Json(404, kNotFound),
        fake::Reply::Json(409, R"({"error":"Conflict","message":"race"})")},
       full,
       {0, 0, 11},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to send request to "
       "/gateway-config/full, Error: Desc: Failed to create gateway configuration. Status 409 Conflict, "
       "Error: "
       "Conflict. Message: race"},
      {"full read of a reply that is not JSON",
       {fake::Reply::Json(200, "<html>")},
       full,
       {0, 1},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to unmarshal "
       "GetGatewayConfigReplyObj, Error: invalid character '<' looking for beginning of value"},
      {"hash whose creation fails is the creation's error",
       {fake::Reply::Json(404, kNotFound), fake::Reply::Json(500, R"({"error":"Boom","message":"down"})")},
       hash,
       {0, 13},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to create gateway "
       "configuration. Status 500 Internal Server Error, Error: Boom. Message: down"},
      {"hash answered 400 is passed on",
       {fake::Reply::Json(400, R"({"error":"Bad","message":"no"})")},
       hash,
       {8},
       "Desc: Failed to get gateway config hash. Status 400 Bad Request, Error: Bad. Message: no"},
      {"delete answered 200",
       {fake::Reply::Json(200, R"({"error":"Odd","message":"deleted"})")},
       [](API& a) { return a.DeleteGatewayConfig(kCreds, kId); },
       {0, 13},
       "Desc: Failed to send request to /gateway-config/management, Error: Desc: Failed to delete gateway "
       "configuration. Status 200 OK, Error: Odd. Message: deleted"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    for (auto& reply : c.replies) Server().Enqueue(reply);
    auto r = c.call(*api_);
    ASSERT_FALSE(r);
    EXPECT_EQ(Codes(r.error()), c.codes);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST_F(VoduvTest, ChangePollingCopyAndDeleteSendTheirQueries) {
  Server().Route("POST", "/gateway-config-change", fake::Reply::Json(200, "{}"));
  ASSERT_TRUE(api_->GetGatewayConfigChangeWithMethod("POST", kCreds, kId));
  ASSERT_TRUE(api_->CopyGatewayConfig(kCreds, kId, "cluster-b"));
  ASSERT_TRUE(api_->DeleteGatewayConfig(kCreds, kId));
  auto reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[1].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&new_cluster_name=cluster-b");
  EXPECT_EQ(reqs[2].rawQuery, "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a");
  EXPECT_EQ(reqs[2].body, "");
}

// ---- configuration part updates: the bodies ----

std::vector<WireCase> PartUpdateCases() {
  auto admins = From<AdminsConfigPart>(R"({"allowed_access":{"p-1":{"access_id":"p-1"}}})");
  std::string adminsJson = json::Marshal(admins).value();
  auto def = From<DefaultConfigPart>(R"({"saml_access_id":"p-saml"})");
  return {
      {"a part travels under its own key",
       [admins](API& a) { return Void(a.UpdateGatewayAdminsConfig(kCreds, kId, {admins})); }, kClusterQuery,
       R"({"admins_configuration":)" + adminsJson + "}"},
      {"the default part travels as saml",
       [def](API& a) { return Void(a.UpdateGatewayDefaultConfig(kCreds, kId, {def})); }, kClusterQuery,
       R"({"saml_configuration":{"saml_access_id":"p-saml"}})"},
      {"the KMIP part travels as kmip",
       [](API& a) { return Void(a.UpdateGatewayKMIPConfig(kCreds, kId, {})); }, kClusterQuery,
       R"({"kmip":{}})"},
      {"an empty fragment map leaves the fragments key out",
       [](API& a) { return Void(a.UpdateGatewayCFConfig(kCreds, kId, {})); }, kClusterQuery,
       R"({"cf_configuration":{}})"},
      {"fragments are keyed by id",
       [](API& a) {
         UpdateGatewayCFConfigRequestParams p;
         p.CF.CFragments = {{"cf-1", R"({"name":"a"})"}};
         return Void(a.UpdateGatewayCFConfig(kCreds, kId, p));
       },
       kClusterQuery, R"({"cf_configuration":{"customer_fragements":{"cf-1":"{\"name\":\"a\"}"}}})"},
      {"the version", [](API& a) { return Void(a.UpdateGatewayConfigVersion(kCreds, kId, {5})); },
       kClusterQuery, R"({"version":5})"},
      {"a bare producer entry sends its id only",
       [](API& a) { return Void(a.UpdateGatewayOnSingleProducerCreation(kCreds, kId, {.Id = 7})); },
       kClusterQuery, R"({"producer_configuration":{"id":7}})"},
      {"a producer entry with a name, a type and a failure message",
       [](API& a) {
         return Void(a.UpdateGatewayOnSingleProducerStatusUpdate(
             kCreds, kId, {.Id = 7, .Name = "p", .Type = "mysql", .Active = true, .FailureMessage = ""}));
       },
       kClusterQuery,
       R"({"producer_configuration":{"id":7,"name":"p","type":"mysql","active":true,"failure_message":""}})"},
      {"a rotator entry leaves out its empty keys",
       [](API& a) {
         return Void(a.ModifyGatewayConfigOnSingleRotatorDeletion(kCreds, kId, {.Id = 3, .Type = "ssh"}));
       },
       kClusterQuery, R"({"rotator_configuration":{"id":3,"type":"ssh"}})"},
      {"producer errors are keyed by id",
       [](API& a) {
         return a.UpdateGatewayProducersErrors(kCreds, kId, {{{7, "a"}, {12, "b"}}});
       },
       kClusterQuery, R"({"producers_errors":{"12":"b","7":"a"}})"},
      {"one producer's error",
       [](API& a) {
         return a.UpdateGatewayOnSingleProducerError(kCreds, kId, {.ProducerID = 7, .Error = "x<y"});
       },
       kClusterQuery, R"({"producer_id":7,"error":"x\u003cy"})"},
  };
}

TEST_F(VoduvTest, PartUpdatesSendTheirRecordAsTheBody) { CheckWire(*fake_, *api_, PartUpdateCases()); }

TEST_F(VoduvTest, APartUpdateReturnsTheNewHashOrNamesItsPath) {
  fake_->SetReply(
      "UpdateGatewayCacheConfig",
      fake::Reply::Json(202, R"({"cluster_id":"c","total_hash":"h2","parts_change":{"update_stamp":7}})"));
  ASSERT_OK_AND_ASSIGN(reply, api_->UpdateGatewayCacheConfig(kCreds, kId, {}));
  EXPECT_EQ(reply.TotalHash, "h2");
  EXPECT_EQ(reply.PartsChange.UpdateStamp, 7);

  fake_->SetReply("UpdateGatewayCacheConfig",
                  fake::Reply::Json(409, R"({"error":"Conflict","message":"stale"})"));
  auto r = api_->UpdateGatewayCacheConfig(kCreds, kId, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), (std::vector<uint32_t>{common::ErrCodeSendFailed, common::ErrCodeConflict}));
  EXPECT_EQ(r.error().Message(),
            "Desc: Failed to send request to /gateway-config/cache, Error: Desc: Failed to update gateway "
            "configuration. Status 409 Conflict, Error: Conflict. Message: stale");
}

// ---- migrations and the gateway's Kubernetes-auth settings ----

TEST_F(VoduvTest, MigrationAndKubernetesAuthRequestsHaveTheirOwnForms) {
  auto migration = From<Migration>(R"({"general":{"name":"vault-a","id":"m-1"}})");
  auto k8s = From<K8SAuth>(R"({"name":"k8s-a","id":"k-1"})");
  const std::string common = "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a";
  std::vector<WireCase> cases = {
      {"status of two migrations is one joined value",
       [](API& a) {
         return Void(a.GetMigrationsStatus(kCreds, kId, {{"a", "b"}, false}));
       },
       "access_id=p-gw1&account_id=acc-1&all_migrations=false&cluster_name=cluster-a&migration_ids=a%2Cb",
       ""},
      {"status of every migration",
       [](API& a) {
         return Void(a.GetMigrationsStatus(kCreds, kId, {{}, true}));
       },
       "access_id=p-gw1&account_id=acc-1&all_migrations=true&cluster_name=cluster-a&migration_ids=", ""},
      {"required activity keeps its capitalised key",
       [](API& a) {
         return a.RequireMigrationsActivity(kCreds, kId, {{"m-1"}, "vault-a", true});
       },
       common, R"({"migration_ids":["m-1"],"Name":"vault-a","activity":true})"},
      {"one migration is asked for by its general name and id",
       [migration](API& a) { return Void(a.GetGatewayMigrationConfig(kCreds, kId, {migration})); },
       common + "&config_migration_id=m-1&config_migration_name=vault-a", ""},
      {"an internal read of a Kubernetes-auth entry",
       [k8s](API& a) {
         return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, {k8s, false, true}));
       },
       common + "&config_k8s_auth_id=k-1&config_k8s_auth_name=k8s-a",
       "",
       {{"morvelin_internal_header", "gateway_k8s_auth_config"},
        {"morvelin-internal-header", "gateway_k8s_auth_config"}}},
      {"an ordinary read has no internal headers",
       [k8s](API& a) {
         return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, {k8s, false, false}));
       },
       common + "&config_k8s_auth_id=k-1&config_k8s_auth_name=k8s-a",
       "",
       {{"morvelin_internal_header", "-"}, {"morvelin-internal-header", "-"}}},
      {"a creation bears no trace of the internal flag",
       [k8s](API& a) {
         return a.CreateGatewayK8SAuthConfig(kCreds, kId, {k8s, true, true});
       },
       common,
       R"({"k8s_auths":{"name":"k8s-a","id":"k-1"},"is_partial_update":true})",
       {{"morvelin-internal-header", "-"}}},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, AnEmptyMigrationsStatusReplyMeansNothingChanged) {
  fake_->SetReply("UpdateMigrationsStatus", fake::Reply::Json(202, ""));
  ASSERT_OK_AND_ASSIGN(empty, api_->UpdateMigrationsStatus(kCreds, kId, {}));
  EXPECT_FALSE(empty.StatusChanged);
  fake_->SetReply("UpdateMigrationsStatus", fake::Reply::Json(202, R"({"status_changed":true})"));
  ASSERT_OK_AND_ASSIGN(changed, api_->UpdateMigrationsStatus(kCreds, kId, {}));
  EXPECT_TRUE(changed.StatusChanged);
}

// The Kubernetes-auth writes carry the entry's name in the body; a name
// under a denied prefix is refused on every road, not only on the read.
TEST_F(VoduvTest, DeniedPrefixesRefuseKubernetesAuthNamesOnReadsAndWrites) {
  setenv("DENY_OBJECT_PREFIX", "/prod", 1);
  auto api = NewAPI(fake_->BaseUrl());
  struct Case {
    std::string name;
    std::function<Result<void>(API&, const GatewayK8SAuthsConfigRequestParams&)> call;
    std::string description;
  };
  std::vector<Case> cases = {
      {"read", [](API& a, const auto& p) { return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, p)); },
       "get gateway configuration"},
      {"creation", [](API& a, const auto& p) { return a.CreateGatewayK8SAuthConfig(kCreds, kId, p); },
       "create gateway configuration"},
      {"update", [](API& a, const auto& p) { return a.UpdateGatewayK8SAuthConfig(kCreds, kId, p); },
       "update k8s gateway configuration"},
      {"deletion", [](API& a, const auto& p) { return a.DeleteGatewayK8SAuthConfig(kCreds, kId, p); },
       "delete  k8s gateway configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    auto blocked = c.call(*api, {From<K8SAuth>(R"({"name":"prod-cluster"})")});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(Codes(blocked.error()).back(), common::ErrCodeForbidden);
    EXPECT_THAT(
        blocked.error().Message(),
        HasSubstr("Desc: Failed to " + c.description +
                  ". Status 403, Error: config_k8s_auth_name=/prod-cluster blocked for prefix /prod"));
    EXPECT_EQ(Server().RequestCount(), 0u);

    EXPECT_TRUE(c.call(*api, {From<K8SAuth>(R"({"name":"dev-cluster"})")}));
    EXPECT_EQ(Server().RequestCount(), 1u);
  }
  // Names that are no object names are never checked.
  EXPECT_TRUE(api->DeleteGatewayConfig(kCreds, {"acc", "p-1", "/prod/cluster"}));
}

}  // namespace
}  // namespace morvelin::voduv
