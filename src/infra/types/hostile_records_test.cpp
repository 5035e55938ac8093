// Malformed and hostile documents for the gateway, session, secret, group,
// role, KMIP and target-detail records decode to an error, never a crash.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/groups.h"
#include "infra/types/kmip.h"
#include "infra/types/kovantis.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_sync.h"
#include "infra/types/target_details.h"
#include "infra/types/tvx_sessions.h"

namespace morvelin::types {
namespace {

// The unnamed namespace gives this template internal linkage, so a helper of the same name in
// another test of morvelin::types does not clash with it.
template <class T>
void ExpectRejected(std::string_view doc) {
  T v{};
  auto r = json::Unmarshal(doc, v);
  EXPECT_FALSE(r.has_value()) << doc.substr(0, 80);
}

TEST(HostileRecords, WrongTypes) {
  ExpectRejected<GatewayInfoReplyObj>(R"({"tvx_instances":{"ssh":{}}})");
  // The wrong value sits inside an object in an array, so the error has to travel up through the
  // nested records to the outer result.
  ExpectRejected<GatewayInfoReplyObj>(R"({"gw_instance_list":[{"info":{"leadership_owned":[1]}}]})");
  ExpectRejected<APIGatewayInstanceAnalytic>(R"({"leadership_owned":[-1]})");
  // 4294967296 is 2^32, one more than a 32-bit unsigned integer holds. Together with the -1 above
  // it tests both ends of the range.
  ExpectRejected<APIGatewayInstanceAnalytic>(R"({"leadership_owned":[4294967296]})");
  // JSON object keys are strings, so a numeric key has to be parsed from its text, and 1.5 is no
  // integer.
  ExpectRejected<GatewaysIdsReplyObj>(R"({"gateways_ids":{"1.5":true}})");
  ExpectRejected<TvxSessionInput>(R"({"start_time":"yesterday"})");
  ExpectRejected<KVTSession>(R"({"quorum_votes":{"model":"m"}})");
  ExpectRejected<RotatedSecretValue>(R"({"linked_hosts":{"h":"p"}})");
  ExpectRejected<Group>(R"({"user_assignments":[{"sub_claims":{"a":"b"}}]})");
  ExpectRejected<ScimStatus>(R"({"last_write_ts":12})");
  ExpectRejected<KMIPServer>(R"({"ca":"not base64!"})");
  ExpectRejected<KMIPServer>(R"({"cas":[{"certificate":7}]})");
  ExpectRejected<ConnectorSummary>(R"({"connectors":{"aws":"2"}})");
  ExpectRejected<ReverseRBACOutput>(R"({"clients":{"k":{"assocs":{}}}})");
  ExpectRejected<Role>(R"({"rules":{"path_rules":[{"cb":-1}]}})");
  ExpectRejected<TargetTypeDetailsInput>(R"({"salesforce_target_details":{"app_private_key":"%%"}})");
  ExpectRejected<TargetTypeDetailsInput>(R"({"google_trust_target_details":{"timeout":[1]}})");
  ExpectRejected<TargetTypeDetailsInput>(R"({"digicert_target_details":{"timeout":"forever"}})");
}

TEST(HostileRecords, SyntaxAndDepth) {
  ExpectRejected<GatewayInfoReplyObj>(R"({"gw_instance_list":[{"info":)");
  ExpectRejected<RotatedSecretValue>(R"({"linked_hosts":{"a":{"linked_hosts":{"b":)");
  // The quote after 2m is absent, so the closing brace becomes part of the string and the document
  // ends inside it.
  ExpectRejected<TargetTypeDetailsInput>(R"({"google_trust_target_details":{"timeout":"2m})");
  std::string deep = R"({"linked_hosts":)";
  // Each round opens two objects, so 20000 rounds give about 40000 levels. The nesting follows
  // keys that the record itself knows, which exercises recursion in the typed decoding and not
  // just in skipping unknown values.
  for (int i = 0; i < 20000; ++i) deep += R"({"h":{"linked_hosts":)";
  ExpectRejected<RotatedSecretValue>(deep);
  std::string arrays = R"({"clients":{"k":{"assocs":)";
  // Here the depth starts where the record expects the value of assocs, three objects down, and
  // consists of arrays alone.
  for (int i = 0; i < 100000; ++i) arrays += "[";
  ExpectRejected<ReverseRBACMatrixOutput>(arrays);
}

}  // namespace
}  // namespace morvelin::types
