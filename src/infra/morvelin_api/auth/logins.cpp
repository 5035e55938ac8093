// The login flows: API key (a signature over the service's time and a
// nonce), e-mail and password (with a second factor or a mailed one-time
// password), a token of another identity system, and a client certificate.
#include <openssl/rand.h>

#include "core/urlx.h"
#include "infra/morvelin_api/auth/api_impl.h"

namespace morvelin::auth {
namespace {

// The text passed to Request to name the operation in its errors. It completes the sentence
// "Failed to ...": kDescApiKey gives "Desc: Failed to authenticate API key access. Status 401
// Unauthorized, ...". The phrases therefore start with a lower-case verb, and changing one changes
// messages that callers and tests see.
constexpr std::string_view kDescApiKey = "authenticate API key access";
constexpr std::string_view kDescEmailPass = "authenticate Email/password access";
constexpr std::string_view kDescEmailPassMFA = "authenticate Email/password access for MFA";
constexpr std::string_view kDescEmailOTP = "send OTP by email";
constexpr std::string_view kDescToken = "authenticate token based access";
constexpr std::string_view kDescCertChallenge = "authenticate cert access";
constexpr std::string_view kDescCert = "authenticate certificate access";

// 8 random bytes as 16 lower-case hex digits.
Result<std::string> NewNonce() {
  // RAND_bytes reports success only with 1. On any other result the buffer can't be used as random
  // data, so the login ends here instead of signing a predictable nonce.
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1) return Fail("Failed to generate nonce, error: random source failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    // High half first, so the byte 0x3f becomes "3f" and 0x0a keeps its leading zero. The loop
    // variable is unsigned because a negative char would index before the table.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Picks the decoder from the reply type at compile time. The two decoders return different Result
// types, so a plain if would not compile; the branch not taken is discarded.
template <class Reply>
Result<Reply> DecodeLogin(std::string_view body) {
  if constexpr (std::is_same_v<Reply, CredentialsReplyObj>) {
    return extractCredentialsReplyObj(body);
  } else {
    return extractSysCredentialsReplyObj(body);
  }
}

// The account check of the "/auth-duz" e-mail logins.
Result<SystemAccessCredentialsReplyObj> DecodeDuzEmailLogin(std::string_view body) {
  // The body is read twice: first for the flag that says the e-mail matches several accounts, and
  // only then as credentials. Without the first pass the caller would not get the message asking
  // for an account id.
  PossibleAuthenticationsResponse possible;
  if (!CheckNotNull(body) || !json::Unmarshal(body, possible)) return Fail("failed to decode auth response");
  if (possible.MultiPossibleAccounts)
    return Fail("email is attached to more than one account. please specify account-id");
  return extractSysCredentialsReplyObj(body);
}

}  // namespace

// The API-key signed text.
std::string ApiKeySignedText(std::string_view accessId, std::string_view nonce, int64_t serverTime) {
  // The service verifies the signature over this same text, so the field order, the separators and
  // the plain decimal time are all part of the contract. No separator follows the time.
  return fmt::format("signatureForTemporaryCredential;access_id={};nonce={};time={}", accessId, nonce,
                     serverTime);
}

// Shared body of the two API-key logins: ask the service for its time, draw a nonce, sign both
// together with the access id, then send a GET with the parts and the signature in the query. Each
// MORVELIN_TRY returns the error of its step at once, so nothing is sent to the login path unless
// the signature was made.
template <class Reply>
Result<Reply> ApiImpl::ApiKeyLogin(std::string_view path, std::string_view accessId, const PrivateKey& key,
                                   int64_t credsExpiry, bool withToken, const Proxy& proxy) {
  // The signature's age is judged by the service, so the time comes from there and a wrong local
  // clock does no harm. It costs one extra request per login.
  MORVELIN_TRY(now, Time());
  MORVELIN_TRY(nonce, NewNonce());
  // Checked after the time query, so a key of another kind, such as Ed25519, still causes one
  // "/time" request but no login request.
  if (!key.IsRSA() && !key.IsECDSA()) return Fail("Invalid api key");
  MORVELIN_TRY(sig, key.SignSHA256(ApiKeySignedText(accessId, nonce, now.Time)));
  // Timestamp and nonce must be the very values that were signed, or verification fails. The
  // signature is raw bytes and is base64-encoded to travel as text.
  Query q = Params({{"access_id", {S(accessId)}},
                    {"timestamp", {Int(now.Time)}},
                    {"nonce", {nonce}},
                    {"signature", {urlx::Base64StdEncode(sig)}},
                    {"creds_expiry", {Int(credsExpiry)}}});
  // The key is left out when no token is wanted; "false" is not sent.
  if (withToken) q["with_creds_token"] = {"true"};
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  MORVELIN_TRY(body, Request("GET", path, &q, "", &h, kDescApiKey, {200}));
  return DecodeLogin<Reply>(body);
}

// The path and the reply type belong together: "/auth" answers are decoded as CredentialsReplyObj,
// "/auth-duz" answers as SystemAccessCredentialsReplyObj. Change one only with the other.
Result<CredentialsReplyObj> ApiImpl::AuthenticateAPIKeyAccess(std::string_view accessId,
                                                              const PrivateKey& key, int64_t credsExpiry,
                                                              bool withToken, const Proxy& proxy) {
  return ApiKeyLogin<CredentialsReplyObj>("/auth", accessId, key, credsExpiry, withToken, proxy);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateDuzAPIKeyAccess(std::string_view accessId,
                                                                             const PrivateKey& key,
                                                                             int64_t credsExpiry,
                                                                             bool withToken,
                                                                             const Proxy& proxy) {
  return ApiKeyLogin<SystemAccessCredentialsReplyObj>("/auth-duz", accessId, key, credsExpiry, withToken,
                                                      proxy);
}

// Returns the undecoded body, because its two callers read it differently. No signature is
// involved here; the service's time is sent only as the timestamp.
Result<std::string> ApiImpl::EmailPassLogin(std::string_view path, std::string_view email,
                                            std::string_view accountId, std::string_view password,
                                            int64_t credsExpiry, bool withToken, const Proxy& proxy) {
  MORVELIN_TRY(now, Time());
  // The e-mail address takes the place of the access id, and access_type tells the service to read
  // it that way.
  Query q = Params({{"access_id", {S(email)}},
                    {"timestamp", {Int(now.Time)}},
                    {"creds_expiry", {Int(credsExpiry)}},
                    {"access_type", {"email_pass"}}});
  // Sent only when given. An address attached to several accounts needs it, as DecodeDuzEmailLogin
  // reports.
  if (!accountId.empty()) q["account_id"] = {S(accountId)};
  if (withToken) q["with_creds_token"] = {"true"};
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  // The password goes in a header, so it stays out of the query string. It is set after the proxy
  // headers, so this assignment decides the value under this name.
  h["morvelinclientcredential"] = S(password);
  return Request("POST", path, &q, "", &h, kDescEmailPass, {200});
}

// Decodes the "/auth" reply directly; the several-accounts check belongs to the "/auth-duz"
// variant.
Result<CredentialsReplyObj> ApiImpl::AuthenticateEmailPassAccess(std::string_view email,
                                                                 std::string_view accountId,
                                                                 std::string_view password,
                                                                 int64_t credsExpiry, bool withToken,
                                                                 const Proxy& proxy) {
  MORVELIN_TRY(body, EmailPassLogin("/auth", email, accountId, password, credsExpiry, withToken, proxy));
  return extractCredentialsReplyObj(body);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateDuzEmailPassAccess(
    std::string_view email, std::string_view accountId, std::string_view password, int64_t credsExpiry,
    bool withToken, const Proxy& proxy) {
  MORVELIN_TRY(body, EmailPassLogin("/auth-duz", email, accountId, password, credsExpiry, withToken, proxy));
  return DecodeDuzEmailLogin(body);
}

// Returns a plain record instead of a Result, because a refused login can carry an error and the
// service's body together. Err is set on each failure path, and Creds is filled only when Err is
// empty, so callers must look at Err first.
EmailPassMFAReply ApiImpl::AuthenticateDuzEmailPassAccessForMFA(
    std::string_view email, std::string_view accountId, std::string_view password, std::string_view otp,
    std::string_view redirectUrl, bool withToken) {
  EmailPassMFAReply out;
  auto now = Time();
  if (!now) {
    out.Err = now.error();
    return out;
  }
  // Unlike EmailPassLogin, this sends no creds_expiry, and redirect_url is sent even when empty.
  Query q = Params({{"access_id", {S(email)}},
                    {"timestamp", {Int(now->Time)}},
                    {"access_type", {"email_pass"}},
                    {"redirect_url", {S(redirectUrl)}}});
  if (withToken) q["with_creds_token"] = {"true"};
  if (!accountId.empty()) q["account_id"] = {S(accountId)};
  Headers h;
  // The proxy data comes from the client's own configuration, not from an argument. The callback
  // URL and the last field stay empty.
  AddProxyHeaders(h, ExtraProxyData{cfg_.originalClientIP, cfg_.proxyJWT, "", cfg_.clientType, ""});
  h["morvelinclientcredential"] = S(password);
  // Omitted when empty, so a first attempt without a passcode carries no such header at all.
  if (!otp.empty()) h["morvelinclientotp"] = S(otp);
  auto body = Request("POST", "/auth-duz", &q, "", &h, kDescEmailPassMFA, {200});
  if (!body) {
    // As yields null for other kinds of error, and Body then stays empty. For a 401 whose body
    // names an expired password, the caller gets that body unchanged beside the error.
    if (const auto* rejected = As<RejectedBody>(body.error())) out.Body = rejected->body;
    out.Err = body.error();
    return out;
  }
  auto creds = DecodeDuzEmailLogin(*body);
  if (!creds) {
    out.Err = creds.error();
    return out;
  }
  out.Creds = std::move(*creds);
  return out;
}

// Asks the service to mail a one-time password. Success means only that it answered 200: the body
// is dropped and no credentials come back.
Result<void> ApiImpl::AuthenticateDuzEmailOTP(std::string_view email, std::string_view accountId,
                                              std::string_view password) {
  MORVELIN_TRY(now, Time());
  Query q =
      Params({{"access_id", {S(email)}}, {"timestamp", {Int(now.Time)}}, {"access_type", {"email_pass"}}});
  if (!accountId.empty()) q["account_id"] = {S(accountId)};
  Headers h{{"morvelinclientcredential", S(password)}};
  MORVELIN_TRY(body, Request("POST", "/auth-email-otp", &q, "", &h, kDescEmailOTP, {200}));
  (void)body;
  return {};
}

// Shared body of the three token logins. There is no time query, since nothing is signed and no
// timestamp is sent. The method is a parameter because "/auth-duz" is called with both GET and
// POST.
Result<std::string> ApiImpl::TokenLogin(std::string_view method, std::string_view path,
                                        std::string_view accessId, std::string_view token,
                                        int64_t credsExpiry, bool withToken, const Proxy& proxy) {
  Query q = Params({{"access_id", {S(accessId)}}, {"creds_expiry", {Int(credsExpiry)}}});
  if (withToken) q["with_creds_token"] = {"true"};
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  h["morvelinclientcredential"] = S(token);
  return Request(method, path, &q, "", &h, kDescToken, {200});
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateDuzTokenBasedAccessPost(
    std::string_view accessId, std::string_view token, int64_t credsExpiry, bool withToken,
    const Proxy& proxy) {
  MORVELIN_TRY(body, TokenLogin("POST", "/auth-duz", accessId, token, credsExpiry, withToken, proxy));
  return extractSysCredentialsReplyObj(body);
}

Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateDuzTokenBasedAccess(std::string_view accessId,
                                                                                 std::string_view token,
                                                                                 int64_t credsExpiry,
                                                                                 bool withToken,
                                                                                 const Proxy& proxy) {
  MORVELIN_TRY(body, TokenLogin("GET", "/auth-duz", accessId, token, credsExpiry, withToken, proxy));
  return extractSysCredentialsReplyObj(body);
}

Result<CredentialsReplyObj> ApiImpl::AuthenticateTokenBasedAccess(std::string_view accessId,
                                                                  std::string_view token, int64_t credsExpiry,
                                                                  bool withToken, const Proxy& proxy) {
  MORVELIN_TRY(body, TokenLogin("GET", "/auth", accessId, token, credsExpiry, withToken, proxy));
  return extractCredentialsReplyObj(body);
}

// First step of a certificate login. Both arguments are checked before anything is sent. The
// result holds the raw challenge bytes in a string, so use its length, not a terminating zero, and
// pass it on unchanged to the signing step.
Result<std::string> ApiImpl::GetCertChallenge(std::string_view accessId, std::string_view certData) {
  if (accessId.empty()) return Fail("missing access id");
  if (certData.empty()) return Fail("missing certificate data");
  // Held as a byte vector so that the JSON writer emits base64; a string member would be written
  // as text.
  GetCertAuthChallengeReqParams params{S(accessId), std::vector<uint8_t>(certData.begin(), certData.end())};
  MORVELIN_TRY(reqBody, json::Marshal(params));
  Query q;
  MORVELIN_TRY(body,
               Request("POST", "/auth-cert-challenge", &q, reqBody, nullptr, kDescCertChallenge, {200}));
  MORVELIN_TRY(reply, DecodePlain<GetCertAuthChallengeResponse>(body));
  return std::string(reply.Challenge.begin(), reply.Challenge.end());
}

// Second step, for a signature that already exists, so the private key need not be in this
// process. Challenge and signature are expected raw: they are encoded here, and encoding them
// beforehand would do it twice.
Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateCertAccessWithChallenge(
    std::string_view challenge, std::string_view signature, std::string_view accessId, bool withToken,
    const Proxy& proxy) {
  AuthenticationParams params;
  params.AccessId = S(accessId);
  // The challenge returns to the service as the nonce and must be the same bytes the signature
  // covers.
  params.Nonce = urlx::Base64StdEncode(challenge);
  params.Signature = urlx::Base64StdEncode(signature);
  MORVELIN_TRY(reqBody, json::Marshal(params));
  Query q;
  // The only query key of this login; the access id, nonce and signature are in the JSON body, and
  // no expiry is sent.
  if (withToken) q["with_creds_token"] = {"true"};
  Headers h;
  if (proxy) AddProxyHeaders(h, *proxy);
  MORVELIN_TRY(body, Request("POST", "/auth-duz", &q, reqBody, &h, kDescCert, {200}));
  return extractSysCredentialsReplyObj(body);
}

// Signs the challenge locally and hands over to the method above. If signing fails, for instance
// on an unusable key, its error is returned and no request is made.
Result<SystemAccessCredentialsReplyObj> ApiImpl::AuthenticateCertAccess(std::string_view accessId,
                                                                        std::string_view challenge,
                                                                        std::string_view privateKey,
                                                                        bool withToken, const Proxy& proxy) {
  MORVELIN_TRY(sig, SignCertChallenge(challenge, privateKey));
  return AuthenticateCertAccessWithChallenge(challenge, sig, accessId, withToken, proxy);
}

}  // namespace morvelin::auth
