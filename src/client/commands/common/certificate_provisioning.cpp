/*
 * Links a certificate to a target and has a gateway deliver it there. The platform client lists
 * the gateway clusters and keeps the association, while the delivery is a REST request to the
 * gateway's own URL. An association without a schedule is delivered at once and taken back if that
 * fails. Settings travel as a string map, in which a missing key and an empty value mean the same.
 */
#include "client/commands/common/certificate_provisioning.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kProvisionPath = "/api/item/certificate/provision";

std::string attr(const std::map<std::string, std::string>& a, const std::string& k) {
  auto it = a.find(k);
  return it == a.end() ? std::string() : it->second;
}

// True only when all four are empty; a single one is enough to provision.
bool noProvisioningPath(const std::map<std::string, std::string>& a) {
  return attr(a, "certificate_name").empty() && attr(a, "certificate_path").empty() &&
         attr(a, "chain_path").empty() && attr(a, "private_key_path").empty();
}

// Drops one slash at most: "gw/" becomes "gw", "gw//" becomes "gw/".
std::string normaliseURL(std::string_view url) {
  std::string s = utils::TrimSpace(url);
  if (s.ends_with("/")) s.pop_back();
  return s;
}

Result<std::vector<types::GwClusterIdentity>> listGateways(sdk::Client* client) {
  MORVELIN_TRY(list, client->ListGateways(""));
  // A reply without a list counts as no gateways, not as a failure.
  if (!list) return std::vector<types::GwClusterIdentity>{};
  return list->GwClusterList;
}

}  // namespace

Result<int64_t> gwIdFromUrl(sdk::Client* client, const std::string& url, bool requireRunning,
                            const std::string& proxyOverride) {
  auto clusters = listGateways(client);
  if (!clusters) return Fail(Wrapf(clusters.error(), "failed to list gateways: {}"));
  const std::string want = normaliseURL(url);
  // Without this check an empty URL would match the first cluster that has none.
  if (want.empty()) return Fail("gateway url is empty");
  bool matched = false;
  for (const auto& c : *clusters) {
    const bool match = normaliseURL(c.ClusterUrl) == want ||
                       (!proxyOverride.empty() && want == proxyOverride && c.ClusterUrl.empty());
    if (!match) continue;
    // A stopped match does not end the search, since a later cluster may have the same URL and be
    // running. It is only remembered, so that the final error can tell "not running" from "unknown
    // url".
    if (!requireRunning || c.Status.str() == "Running") return c.Id;
    matched = true;
  }
  if (matched) return Fail("no running gateway found with url {}", want);
  return Fail("failed to locate a gateway with the given url");
}

Result<std::string> resolveProvisioningGwURL(sdk::Client* client, const std::map<std::string, std::string>& attrs) {
  if (noProvisioningPath(attrs)) return Fail("missing provisioning path");
  const std::string idText = attr(attrs, "provisioning_gw_id");
  auto id = strconv::ParseInt(idText, 10, 64);
  if (!id) return Fail(Wrapf(id.error(), "invalid gw id: {}: {}", idText));
  // A failed listing is not an error here. It ends in the URL stored in the attributes, as does an
  // id that is no longer listed. The listed URL is preferred because it is the gateway's current
  // one, while the stored one dates from the association.
  if (auto clusters = listGateways(client)) {
    for (const auto& c : *clusters)
      if (c.Id == *id) return c.ClusterUrl;
  }
  return attr(attrs, "provisioning_gw_url");
}

Result<types::ProvisionCertificateOutput> provisionCertificateToTarget(sdk::Client* client, int64_t itemId,
                                                                       const std::string& itemName,
                                                                       const std::string& displayId,
                                                                       const std::string& gatewayURL,
                                                                       const std::string& associationId) {
  // The gateway is called directly and not through the client, so the request needs its own
  // authentication header.
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  types::ProvisionCertificateInput in;
  in.ItemId = itemId;
  in.ItemName = itemName;
  in.DisplayId = displayId;
  in.AssociationID = associationId;
  auto reply = doMorvelinReq("POST", gatewayURL, std::string(kProvisionPath), "provision certificate", nullptr,
                             ReqBody::Of(in), &*auth, {200});
  if (reply.Err) return Fail(*reply.Err);
  types::ProvisionCertificateOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r)
    return Fail(Wrapf(r.error(), "failed to unmarshal provision certificate response: {}"));
  return out;
}

// attributes is taken by value: the gateway id is added to this copy and the caller's map stays as
// it was.
Result<associationResult> associateCetificateProvisioning(sdk::Client* client, const std::string& itemName,
                                                          const std::string& targetName,
                                                          std::map<std::string, std::string> attributes) {
  const std::string gwURL = attr(attributes, "provisioning_gw_url");
  if (gwURL.empty()) return Fail("missing provisioning gw url");
  if (noProvisioningPath(attributes)) return Fail("missing provisioning path");
  // A gateway that is not running is accepted, as only its id is needed for the association.
  MORVELIN_TRY(gwId, gwIdFromUrl(client, gwURL, false));
  attributes["provisioning_gw_id"] = std::to_string(gwId);
  types::CreateTargetItemAssocInput in;
  in.TargetName = targetName;
  in.ItemName = itemName;
  in.Attributes = attributes;
  auto created = client->CreateTargetItemAssoc(in);
  if (!created)
    return Fail(Wrapf(created.error(), "failed to create an association between target '{}' and item '{}': {}",
                      targetName, itemName));
  // With a schedule nothing is sent now, so the message stays empty.
  if (certificate::provisioning::HasProvisioningSchedule(attributes)) return associationResult{created->AssociationID, ""};
  // Id 0 and an empty display id leave the name to identify the item.
  auto p = provisionCertificateToTarget(client, 0, itemName, "", gwURL, created->AssociationID);
  // Taking the association back keeps a failed command from leaving a link that was never
  // provisioned. The result of that removal is dropped, so the caller sees the provisioning error.
  if (!p) {
    (void)client->DeleteTargetItemAssoc(types::DeleteTargetItemAssocInput{created->AssociationID});
    return Fail(Wrapf(p.error(), "failed to provision certificate to target: {}"));
  }
  // The gateway's message is passed on only when certificate_name is set; with file paths alone it
  // is empty.
  return associationResult{created->AssociationID,
                           attr(attributes, "certificate_name").empty() ? "" : p->CertificateProvisioningInfo.SuccessMessage};
}

}  // namespace morvelin::commands
