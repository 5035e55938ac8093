// Event and forwarder operations with something of their own: the check of
// the event-status change, the gateway-token requests that never ask for
// the caller's credentials, and the forwarder results the service does not
// give in the shape the caller gets.
#include <utility>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

Result<void> ClientImpl::UpdateEventStatus(const std::vector<int64_t>& eventIds, const std::string& newStatus) {
  if (eventIds.empty()) return Fail(Errorf("event ids are required"));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->UpdateEventStatus(creds, eventIds, newStatus);
}

Result<duz::GetJwksURLForGwOutput> ClientImpl::GetJwksURLForGw(const std::string& gwJWT,
                                                               const std::string& accessId) {
  return duzApi_->GetJwksURLForGw({.GwJWT = gwJWT, .AccessID = accessId});
}

Result<void> ClientImpl::UpdateJwksFromGw(const std::string& gwJWT, const std::string& accessId,
                                          const std::string& jwks) {
  return duzApi_->UpdateJwksFromGw({.GwJWT = gwJWT, .AccessID = accessId, .JWKs = jwks});
}

Result<duz::GwAuthEligibilityReply> ClientImpl::GwAuthEligibility(const std::string& gwJWT,
                                                                  const std::string& accessId) {
  return duzApi_->GwAuthEligibility({.GwJWT = gwJWT, .AccessID = accessId});
}

Result<UpdateNotiForwarderOutput> ClientImpl::UpdateNotiForwarder(
    const std::string& name, const std::string& newName, const std::string& newComment, int64_t newGatewayClusterId,
    const std::optional<bool>& enable, const std::vector<std::string>& eventTypes,
    const std::vector<std::string>& paths, const std::optional<duz::NotiForwarderPublicDetailsInput>& newPublicDetails) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::SetNotiForwarderRequestParams params;
  params.NewNotiForwarderName = newName;
  params.Comment = newComment;
  params.EventTypes = eventTypes;
  params.Paths = paths;
  params.Enable = enable;
  params.GatewayClusterId = newGatewayClusterId;
  params.PublicDetails = newPublicDetails;
  if (auto r = duzApi_->UpdateNotiForwarder(name, creds, params); !r) return Fail(std::move(r).error());
  return UpdateNotiForwarderOutput{};
}

Result<DeleteNotiForwarderOutput> ClientImpl::DeleteNotiForwarder(const std::string& name, int32_t version) {
  MORVELIN_TRY(creds, GetDUZCreds());
  if (auto r = duzApi_->DeleteNotiForwarder(creds, name, version); !r) return Fail(std::move(r).error());
  return DeleteNotiForwarderOutput{};
}

Result<types::GetNotiForwarderOutput> ClientImpl::GetNotiForwarder(const std::string& name, int32_t version,
                                                                   bool allVersions, int64_t id) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(forwarder, duzApi_->GetNotiForwarder(name, creds, version, allVersions, id));
  types::GetNotiForwarderOutput out;
  out.Forwarder = std::move(forwarder);
  return out;
}

}  // namespace morvelin::sdk::internal
