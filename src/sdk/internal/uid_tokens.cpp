// Universal identity tokens: generation and the token-tree operations on
// the account service, rotation and acknowledgement on the authentication
// service.
#include <utility>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

Result<auth::UniversalIdentityOpReplyObj> universalIdentityOp(ClientImpl& c,
                                                              const auth::UniversalIdentityOpReqParams& params) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  auto reply = c.GetDuzApi()->UniversalIdentityOp(params, creds);
  if (!reply) return Fail(newApiErr(reply.error(), "universal identity operation failed"));
  return std::move(*reply);
}

}  // namespace

Result<types::GenUniversalIdentityTokenOutput> ClientImpl::GenUniversalIdentityToken(
    const types::GenUniversalIdentityTokenInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  auto reply = duzApi_->GenUniversalIdentityToken(in.AuthMethodName, creds);
  if (!reply) return Fail(newApiErr(reply.error(), "universal identity token generation failed"));
  types::GenUniversalIdentityTokenOutput out;
  if (*reply) out.Token = (*reply)->UniversalIdentityToken;
  return out;
}

Result<types::UniversalIdentityRotateTokenOutput> ClientImpl::UniversalIdentityRotateToken(
    const types::UniversalIdentityRotateTokenInput& in) {
  std::string token = in.Token;
  if (!in.SendManuaAck) {
    MORVELIN_TRY(rotated, authApi_->UniversalIdentityRotate({.UidToken = token, .Operation = "RotateToken"}));
    token = rotated.NewToken;
    // A reply without a new token has nothing to acknowledge: the caller
    // refuses the empty result.
    if (token.empty()) return types::UniversalIdentityRotateTokenOutput{};
  }
  if (!in.WithManualAck || in.SendManuaAck) {
    MORVELIN_TRY_VOID(authApi_->UniversalIdentityRotate({.UidToken = token, .Operation = "rotateAck"}));
  }
  return types::UniversalIdentityRotateTokenOutput{.NewToken = std::move(token)};
}

Result<UniversalIdentityRevokeTokenOutput> ClientImpl::UniversalIdentityRevokeToken(
    const types::UniversalIdentityRevokeTokenInput& in) {
  auth::UniversalIdentityOpReqParams p;
  p.UIDToken = in.RevokeToken;
  p.Operation = "revokeToken";
  p.RevokeType = in.RevokeType;
  p.AuthMethodName = in.AuthMethodName;
  p.AuthMethodAccessID = in.AuthMethodAccessID;
  MORVELIN_TRY_VOID(universalIdentityOp(*this, p));
  return UniversalIdentityRevokeTokenOutput{};
}

Result<types::UniversalIdentityListChildrenOutput> ClientImpl::UniversalIdentityListChildren(
    const types::UniversalIdentityListChildrenInput& in) {
  auth::UniversalIdentityOpReqParams p;
  p.UIDToken = in.Token;
  p.Operation = "listChildID";
  p.AuthMethodName = in.AuthMethodName;
  p.AuthMethodAccessID = in.AuthMethodAccessID;
  MORVELIN_TRY(reply, universalIdentityOp(*this, p));
  types::UniversalIdentityListChildrenOutput out;
  out.List = std::move(reply.UIDDetails);
  return out;
}

Result<types::UniversalIdentityCreateChildTokenOutput> ClientImpl::UniversalIdentityCreateChildToken(
    const types::UniversalIdentityCreateChildTokenInput& in) {
  auth::UniversalIdentityOpReqParams p;
  p.UIDToken = in.Token;
  p.Operation = "createChildToken";
  p.ChildDenyRotate = in.ChildDenyRotate;
  p.ChildDenyInheritance = in.ChildDenyInheritance;
  p.ChildTTL = in.ChildTTL;
  p.ChildComment = in.Comment;
  p.AuthMethodName = in.AuthMethodName;
  p.AuthMethodAccessID = in.AuthMethodAccessID;
  MORVELIN_TRY(reply, universalIdentityOp(*this, p));
  return types::UniversalIdentityCreateChildTokenOutput{.ChildToken = std::move(reply.NewToken)};
}

}  // namespace morvelin::sdk::internal
