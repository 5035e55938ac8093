#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;
using forwardtest::ForwardCase;

class Gateways : public forwardtest::ForwardTest {};

TEST_F(Gateways, EachOperationForwardsOneRequest) {
  types::UpdateGwAllowedAccessIdsInput emptyUpdate;
  emptyUpdate.ClusterId = "cl-1";
  types::AllowedAccessTransferInput access;
  access.Name = "ops";
  access.NewName = "ops-2";
  access.AccessID = "p-abc";
  types::AllowedAccessFilter filter;
  filter.AccessID = "p-abc";
  const std::string accessReply = R"({"id":5,"name":"ops-2","access_id":"p-abc"})";
  const std::string accessBody =
      R"({"name":"ops","new_name":"ops-2","access_id":"p-abc","access_type":"","description":"",)"
      R"("sub_claims":null,"permissions":null,"sub_claims_case_insensitive":false})";

  Run({
      {"list sends empty types", "ListGateways", [](AdminClient& c) { return AsJson(c.ListGateways("list")); },
       "GET", "/gw-list", "gw_action=list&gw_types=", std::nullopt,
       R"({"gw_cluster_list":[{"id":3,"cluster_name":"east"}]})", {R"("cluster_name":"east")"}},
      {"list by empty types is the same request", "ListGateways",
       [](AdminClient& c) { return AsJson(c.ListGatewaysByTypes("list", "")); }, "GET", "/gw-list",
       "gw_action=list&gw_types=", std::nullopt, R"({"gw_cluster_list":[{"id":3}]})", {R"("id":3)"}},
      {"list by types", "ListGateways",
       [](AdminClient& c) { return AsJson(c.ListGatewaysByTypes("create", "k8s,docker")); }, "GET", "/gw-list",
       "gw_action=create&gw_types=k8s%2Cdocker", std::nullopt, "null", {"null"}},
      {"info", "GetGatewaysInfo",
       [](AdminClient& c) { return AsJson(c.GetGatewaysInfo({.ClusterId = "cl-1", .ClusterIdNum = 12})); },
       "GET", "/gw-info", "cluster_identity=cl-1&gw_cluster_id_num=12", std::nullopt,
       R"({"id":12,"cluster_id":"cl-1"})", {R"("id":12)", R"("cluster_id":"cl-1")"}},
      {"basic info", "GetGatewayBasicInfo",
       [](AdminClient& c) { return AsJson(c.GetGatewayBasicInfo({.CustomerFragmentId = "cf-9"})); }, "GET",
       "/get-gw-basic-info", "customer_fragment_id=cf-9", std::nullopt, R"({"gateways":[{"cluster_name":"gw-a"}]})",
       {R"("cluster_name":"gw-a")"}},
      {"jwt", "GetGatewayJWT", [](AdminClient& c) { return AsJson(c.GetGatewayJWT({.ClusterId = "cl-1"})); },
       "GET", "/gw-creds", "cluster_identity=cl-1", std::nullopt, R"({"credential":"jwt-x","expiry":99})",
       {R"("credential":"jwt-x")", R"("expiry":99)"}},
      {"delete cluster", "DeleteGwCluster",
       [](AdminClient& c) { return AsJson(c.DeleteGwCluster({.ClusterId = "cl-1", .IsForce = true})); },
       "DELETE", "/delete-gw-cluster", "cluster_identity=cl-1&force=true", std::nullopt,
       R"({"cluster_id":"cl-1","id":4})", {R"("cluster_id":"cl-1")"}},
      {"url", "UpdateGwUrl",
       [](AdminClient& c) {
         return AsJson(c.UpdateGWUrl({.ClusterId = "cl-1", .ClusterUrl = "https://gw.example.com:8000"}));
       },
       "PUT", "/update-gw-cluster-url", "cluster_identity=cl-1&gw_cluster_url=https%3A%2F%2Fgw.example.com%3A8000",
       std::nullopt, "", {}},
      {"display name", "UpdateGwDisplayName",
       [](AdminClient& c) {
         return AsJson(
             c.UpdateGWDisplayName({.ClusterId = "cl-1", .DisplayName = "East", .InstanceUUID = "inst-7"}));
       },
       "PUT", "/update-gw-display-name", "cluster_identity=cl-1&gw_display_name=East&gw_instance_uuid=inst-7",
       std::nullopt, "", {}},
      {"allowed access ids: an empty update is still sent", "UpdateGwAllowedAccessIds",
       [&](AdminClient& c) { return AsJson(c.UpdateGWAllowedAccessIds(emptyUpdate)); }, "PUT",
       "/update-gw-allowed-access-ids", "cluster_identity=cl-1",
       R"({"allowed_access_ids_to_add":null,"allowed_access_ids_to_remove":null})", "", {}},
      {"allowed accesses without a filter", "ListGwAllowedAccesses",
       [](AdminClient& c) { return AsJson(c.ListGwAllowedAccesses("cl-1", std::nullopt)); }, "GET",
       "/allowed-accesses", "cluster_identity=cl-1", std::nullopt, R"({"data":[)" + accessReply + "]}",
       {R"("name":"ops-2")"}},
      {"allowed accesses by access id", "ListGwAllowedAccesses",
       [&](AdminClient& c) { return AsJson(c.ListGwAllowedAccesses("cl-1", filter)); }, "GET",
       "/allowed-accesses", "access_id=p-abc&cluster_identity=cl-1", std::nullopt, R"({"data":null})",
       {R"("data":null)"}},
      {"create allowed access", "CreateGwAllowedAccess",
       [&](AdminClient& c) { return AsJson(c.CreateGWAllowedAccess("cl-1", access)); }, "POST",
       "/allowed-access", "cluster_identity=cl-1", accessBody, accessReply, {R"("id":5)"}},
      {"update allowed access", "UpdateGwAllowedAccess",
       [&](AdminClient& c) { return AsJson(c.UpdateGWAllowedAccess("cl-1", access)); }, "PUT", "/allowed-access",
       "cluster_identity=cl-1", accessBody, accessReply, {R"("name":"ops-2")"}},
      {"delete allowed accesses", "DeleteGwAllowedAccesses",
       [](AdminClient& c) { return AsJson(c.DeleteGwAllowedAccesses("cl-1", {"a", "b"})); }, "DELETE",
       "/allowed-accesses", "cluster_identity=cl-1&names=a%2Cb", std::nullopt, "", {}},
      {"kmip servers", "ListKMIPServers", [](AdminClient& c) { return AsJson(c.ListKMIPServers("read")); }, "GET",
       "/kmip-servers-list", "gw_action=read", std::nullopt, R"({"kmip_servers":[{"hostname":"kmip.local"}]})",
       {R"("hostname":"kmip.local")"}},
  });
}

TEST_F(Gateways, NoCredentialsNoRequest) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);
  auto r = c->DeleteGwCluster({.ClusterId = "cl-1"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("failed to obtain access credentials to the DUZ service"), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(duz_->Server().RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::sdk::internal
