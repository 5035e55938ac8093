// Temporary tokens, authorisation codes, OCI groups and the service probes.
#include "infra/morvelin_api/auth/api_impl.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::auth {
namespace {

// The bounded client of the time query: 5 s for everything.
std::shared_ptr<http_ex::HttpClient> BoundedClient() {
  static const std::shared_ptr<http_ex::HttpClient> client = common::NewBoundedHTTPClient(Seconds(5));
  return client;
}

}  // namespace

Result<GetTempTokenOutput> ApiImpl::getTempToken(const SystemAccessCredentialsReplyObj& creds,
                                                 std::string_view jwk) {
  GetTempTokenRequest req;
  req.Creds = creds;
  req.PublicJWK = RawMessage(S(jwk));
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal get temp toekn credentials body params"));
  MORVELIN_TRY(
      reply, AuthenticatedRequest("POST", "/get-tmp-token", nullptr, body, nullptr, "get temp token", {200}));
  return DecodePlain<GetTempTokenOutput>(reply);
}

Result<GetTempTokenOutput> ApiImpl::GetTempToken(const SystemAccessCredentialsReplyObj& creds) {
  return getTempToken(creds, "");
}

Result<GetTempTokenOutput> ApiImpl::GetTempTokenWithPublicJWK(const SystemAccessCredentialsReplyObj& creds,
                                                              std::string_view publicJwk) {
  return getTempToken(creds, publicJwk);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::getTempCreds(std::string_view token, bool internal) {
  Headers h{{"morvelinaccesstoken", S(token)}};
  if (internal) {
    h["morvelin_internal_header"] = "auth_get_tmp_creds_internal";
    h["morvelin-internal-header"] = "auth_get_tmp_creds_internal";
  }
  MORVELIN_TRY(reply, Request("GET", "/get-tmp-creds", nullptr, "", &h, "get temp creds", {200}));
  return DecodePlain<SystemAccessCredentialsReplyObj>(reply);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::GetTempCreds(std::string_view token) {
  return getTempCreds(token, false);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::GetTempCredsInternal(std::string_view token) {
  return getTempCreds(token, true);
}

Result<GetTempTokenOutput> ApiImpl::RotateTempCreds(std::string_view token) {
  Headers h{{"morvelinaccesstoken", S(token)}};
  MORVELIN_TRY(reply, Request("POST", "/rotate-tmp-creds", nullptr, "", &h, "renew temp creds", {200}));
  return DecodePlain<GetTempTokenOutput>(reply);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::RenewDuzCreds() {
  MORVELIN_TRY(
      reply, AuthenticatedRequest("POST", "/auth-duz-renew", nullptr, "", nullptr, "renew duz creds", {200}));
  auto creds = DecodePlain<SystemAccessCredentialsReplyObj>(reply);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to unmarshall SystemAccessCredentialsReplyObj: {}"));
  return creds;
}

Result<TokenToAuthCodeReplyObj> ApiImpl::TokenToAuthCode(std::string_view token) {
  if (token.empty()) return Fail("token is required");
  MORVELIN_TRY(body, EncodeBody(TokenToAuthCodeRequest{S(token)},
                                "Failed to marshal token to auth code request body params"));
  MORVELIN_TRY(reply,
               Request("POST", "/token-to-auth-code", nullptr, body, nullptr, "token to auth code", {200}));
  MORVELIN_TRY(out,
               DecodeReply<TokenToAuthCodeReplyObj>(reply, "Failed to unmarshal token to auth code reply"));
  if (out.AuthCode.empty()) return Fail("auth_code is empty");
  return out;
}

Result<GetTempTokenOutput> ApiImpl::ExchangeAuthCode(std::string_view code) {
  return ExchangeAuthCodeWithPKCEAndPublicJWK(code, "", "", "");
}

Result<GetTempTokenOutput> ApiImpl::ExchangeAuthCodeWithPKCE(std::string_view code,
                                                             std::string_view codeVerifier,
                                                             std::string_view redirectUri) {
  return ExchangeAuthCodeWithPKCEAndPublicJWK(code, codeVerifier, redirectUri, "");
}

Result<GetTempTokenOutput> ApiImpl::ExchangeAuthCodeWithPKCEAndPublicJWK(std::string_view code,
                                                                         std::string_view codeVerifier,
                                                                         std::string_view redirectUri,
                                                                         std::string_view publicJwk) {
  if (code.empty()) return Fail("auth_code is required");
  ExchangeAuthCodeRequest req{S(code), S(codeVerifier), S(redirectUri), RawMessage(S(publicJwk))};
  MORVELIN_TRY(body, EncodeBody(req, "Failed to marshal exchange auth code request body params"));
  MORVELIN_TRY(reply,
               Request("POST", "/exchange-auth-code", nullptr, body, nullptr, "exchange auth code", {200}));
  return DecodeReply<GetTempTokenOutput>(reply, "Failed to unmarshal exchange auth code reply");
}

Result<PARReplyObj> ApiImpl::PushAuthorizationRequest(const PARRequest* req) {
  return PushAuthorizationRequestWithProxyData(req, std::nullopt);
}

Result<PARReplyObj> ApiImpl::PushAuthorizationRequestWithProxyData(const PARRequest* req,
                                                                   const Proxy& proxy) {
  if (req == nullptr) return Fail("par request is required");
  MORVELIN_TRY(body, EncodeBody(*req, "Failed to marshal PAR request body"));
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  MORVELIN_TRY(reply, Request("POST", "/auth/par", nullptr, body, &h, "push authorization request", {201}));
  MORVELIN_TRY(out, DecodeReply<PARReplyObj>(reply, "Failed to unmarshal PAR reply"));
  if (out.RequestURI.empty()) return Fail("request_uri is empty");
  return out;
}

Result<std::vector<std::string>> ApiImpl::GetOciGroups(std::string_view accessId,
                                                       const OciSignedRequest& proof) {
  if (accessId.empty()) return Fail("missing access id");
  MORVELIN_TRY(body, json::Marshal(GetOCIGroupsReqParams{S(accessId), proof}));
  Query q;
  MORVELIN_TRY(reply,
               Request("POST", "/oci-group-ocids", &q, body, nullptr, "get OCI auth group ids", {200}));
  MORVELIN_TRY(out, DecodePlain<GetOCIGroupsResponse>(reply));
  return out.GroupOCIDs;
}

Result<std::string> ApiImpl::Health() {
  Query q;
  return Request("GET", "/health", &q, "", nullptr, "health", {200});
}

Result<AuthStatusReplyObj> ApiImpl::Status() {
  Query q;
  MORVELIN_TRY(reply, Request("GET", "/status", &q, "", nullptr, "get status", {200}));
  return DecodeReply<AuthStatusReplyObj>(reply, "Failed to unmarshal status reply object");
}

Result<TimeReplyObj> ApiImpl::Time() {
  Query q;
  MORVELIN_TRY(reply, Request("GET", "/time", &q, "", nullptr, "get time", {200}));
  return DecodeReply<TimeReplyObj>(reply, "Failed to unmarshal time reply object");
}

Result<TimeReplyObj> ApiImpl::TimeBounded() {
  ApiImpl copy(cfg_);
  copy.cfg_.apiConfig.HTTPClient = BoundedClient();
  copy.cfg_.apiConfig.MaxAttempts = 1;
  return copy.Time();
}

}  // namespace morvelin::auth
