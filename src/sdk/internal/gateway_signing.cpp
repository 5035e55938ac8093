#include "sdk/internal/gateway_signing.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/types/text_types.h"

namespace morvelin::sdk::internal {

namespace {

// ---- gateway request and reply bodies ----

struct SignSSHCertificateWithClassicKeyParams {
  duz::GetSSHCertIssuerAccessCredsReqParams Request;
  int64_t ItemId = 0;
  std::optional<types::ProtectionClassicKeyDetails> SignerClassicKeyDetails;
  void Reflect(reflect::Fields& f) {
    f.Embed("GetSSHCertIssuerAccessCredsReqParams", Request);
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(SignerClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
  }
};

struct SignSSHCertificateWithClassicKeyReplyObj {
  std::string CertBytes;
  void Reflect(reflect::Fields& f) { MV_FIELD(CertBytes, R"(json:"cert_bytes")"); }
};

struct SignPKICertificateWithClassicKeyParams {
  duz::GetPKICertIssuerAccessCredsReqParams Request;
  int64_t ItemId = 0;
  std::optional<types::ProtectionClassicKeyDetails> SignerClassicKeyDetails;
  void Reflect(reflect::Fields& f) {
    f.Embed("GetPKICertIssuerAccessCredsReqParams", Request);
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(SignerClassicKeyDetails, R"(json:"signer_classic_key_details,omitempty")");
  }
};

struct SignPKICertificateWithClassicKeyReplyObj {
  std::string CertBytes;
  std::string ParentCertBytes;
  std::string ParentCertPem;
  int64_t CertItemID = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(CertBytes, R"(json:"cert_bytes")");
    MV_FIELD(ParentCertBytes, R"(json:"parent_cert_bytes,omitempty")");
    MV_FIELD(ParentCertPem, R"(json:"parent_cert_pem,omitempty")");
    MV_FIELD(CertItemID, "");
  }
};

struct SignPKICertificateWithPublicCAParams {
  int64_t ItemId = 0;
  std::string CertIssuerItemName;
  std::string PublicCATargetName;
  std::string CertDisplayID;
  std::string CertExtrnalCaId;
  std::string CertReadingToken;
  std::string CSRDataBase64;
  int64_t TTL = 0;
  std::string SerialNumber;
  std::string PrivateKeyBase64;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(CertIssuerItemName, R"(json:"cert_issuer_item_name")");
    MV_FIELD(PublicCATargetName, R"(json:"public_ca_target_name")");
    MV_FIELD(CertDisplayID, R"(json:"cert_display_id")");
    MV_FIELD(CertExtrnalCaId, R"(json:"cert_extrnal_ca_id,omitempty")");
    MV_FIELD(CertReadingToken, R"(json:"token")");
    MV_FIELD(CSRDataBase64, R"(json:"csr_base64")");
    MV_FIELD(TTL, R"(json:"ttl")");
    MV_FIELD(SerialNumber, R"(json:"serial_number")");
    MV_FIELD(PrivateKeyBase64, R"(json:"private_key_base64,omitempty")");
  }
};

struct SignPKICertificateWithPublicCAReplyObj {
  std::string CertBytes;
  std::string ParentCertBytes;
  Any ChallengeInfo;
  Any HTTPChallengeSession;
  std::string CertDisplayID;
  std::string ReadingToken;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(CertBytes, R"(json:"cert")");
    MV_FIELD(ParentCertBytes, R"(json:"parent_cert")");
    MV_FIELD(ChallengeInfo, R"(json:"challenge_info,omitempty")");
    MV_FIELD(HTTPChallengeSession, R"(json:"http_challenge_session,omitempty")");
    MV_FIELD(CertDisplayID, R"(json:"cert_display_id,omitempty")");
    MV_FIELD(ReadingToken, R"(json:"reading_token,omitempty")");
  }
};

// ---- helpers ----

// The public-CA issuance and the challenge validation can take minutes at
// the authority; they go through a client of their own, sent once.
std::shared_ptr<http_ex::HttpClient> longRequestClient() {
  static const auto c = [] {
    http_ex::ClientOptions o;
    o.timeout = Minutes(10);
    return std::make_shared<http_ex::HttpClient>(o);
  }();
  return c;
}

Error sendFailed(std::string_view path, const Error& cause) {
  return common::NewError(common::ErrCodeSendFailed, fmt::format("Failed to send request to {}", path),
                          cause);
}

std::string b64(crypto_ex::ByteView data) { return crypto_ex::Base64Encode(data); }

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first PEM block of the text parsed as an X.509 certificate; `noBlock`
// is the message when the text holds no block.
Result<types::X509Cert> firstPemCertificate(std::string_view pemText, std::string_view noBlock) {
  std::string_view rest;
  auto block = types::DecodePem(pemText, &rest);
  if (!block) return Fail(Errorf(std::string(noBlock)));
  auto cert = types::X509Cert::ParseDER(block->Bytes);
  if (!cert) return Fail("unable to decode cert bytes");
  return std::move(*cert);
}

// A gateway signing call: the authorization header first, then one JSON
// request with the usual three attempts.
template <class Body>
Result<std::string> postToGateway(ClientImpl& c, const std::string& gatewayURL, std::string_view path,
                                  const std::string& phrase, const Body& body) {
  MORVELIN_TRY(headers, c.createAuthHeader());
  MORVELIN_TRY(text, json::Marshal(body));
  auto reply = doMorvelinReq("POST", gatewayURL, std::string(path), phrase, nullptr, &text, &headers, {200});
  if (reply.err) return Fail(sendFailed(path, *reply.err));
  return std::move(reply.body);
}

}  // namespace

Result<Bytes> GatewaySignSSHCertificateWithClassicKey(
    ClientImpl& c, const std::string& issuerName, const std::vector<std::string>& userNames,
    crypto_ex::ByteView publicKey, int64_t ttl, int64_t issuerItemId,
    const std::optional<types::ProtectionClassicKeyDetails>& signerKey) {
  SignSSHCertificateWithClassicKeyParams body;
  body.Request.ItemName = issuerName;
  body.Request.ClientPubKey = b64(publicKey);
  body.Request.Username = userNames;
  body.Request.TTL = ttl;
  body.ItemId = issuerItemId;
  body.SignerClassicKeyDetails = signerKey;
  const std::string gatewayURL = signerKey ? signerKey->GatewayUrl : std::string();
  MORVELIN_TRY(text, postToGateway(c, gatewayURL, kSignSSHCertWithClassicKeyPath,
                                   "sign ssh certificate with classic key", body));
  SignSSHCertificateWithClassicKeyReplyObj reply;
  if (!json::Unmarshal(text, reply)) return Fail("unable to decode response");
  auto cert = crypto_ex::Base64Decode(reply.CertBytes);
  if (!cert) return Fail("unable to decode cert bytes");
  return std::move(*cert);
}

Result<gatewayPKICert> GatewaySignPKICertificateWithClassicKey(ClientImpl& c, const gatewayPKIRequest& req) {
  SignPKICertificateWithClassicKeyParams body;
  body.Request.ItemName = req.issuerName;
  body.Request.ClientPubKey = b64(req.publicKey);
  body.Request.ClientPrvKey = b64(req.privateKey);
  body.Request.CommonName = req.commonName;
  body.Request.SubjectAlternativeNames = fmt::format("{}", fmt::join(req.altNames, ","));
  body.Request.URISANs = fmt::format("{}", fmt::join(req.uriSANs, ","));
  body.Request.IPSANs = fmt::format("{}", fmt::join(req.ipAddrs, ","));
  body.Request.TTL = req.ttl;
  body.Request.ExtKeyUsage = req.extKeyUsage;
  body.Request.ExtraExtensions = req.extraExtensions;
  body.Request.ExtraExtensionsFromCsr = req.extraExtensionsFromCsr;
  body.ItemId = req.issuerItemId;
  body.SignerClassicKeyDetails = req.signerKey;
  const std::string gatewayURL = req.signerKey ? req.signerKey->GatewayUrl : std::string();
  MORVELIN_TRY(text, postToGateway(c, gatewayURL, kSignPKICertWithClassicKeyPath,
                                   "sign pki certificate with classic key", body));
  SignPKICertificateWithClassicKeyReplyObj reply;
  if (!json::Unmarshal(text, reply)) return Fail("unable to decode response");
  auto pem = urlx::Base64StdDecode(reply.CertBytes);
  if (!pem) return Fail("unable to decode cert pem");
  // A text without a PEM block holds no certificate either.
  MORVELIN_TRY(cert, firstPemCertificate(*pem, "unable to decode cert bytes"));

  gatewayPKICert out{std::move(cert), toBytes(*pem), reply.ParentCertBytes, reply.CertItemID};
  if (!reply.ParentCertPem.empty()) {
    auto parent = urlx::Base64StdDecode(reply.ParentCertPem);
    if (!parent) return Fail("failed to decode parent certificate: {}", parent.error().Message());
    out.pem.insert(out.pem.end(), parent->begin(), parent->end());
  } else if (!reply.ParentCertBytes.empty()) {
    auto parent = urlx::Base64StdDecode(reply.ParentCertBytes);
    if (!parent) return Fail("failed to decode parent certificate: {}", parent.error().Message());
    const std::string block = types::EncodePem("CERTIFICATE", *parent);
    out.pem.insert(out.pem.end(), block.begin(), block.end());
  }
  return out;
}

Result<publicCAResult> gatewaySignPKICertificateWithPublicCA(
    ClientImpl& c, const std::string& csrBase64, int64_t ttl, const std::string& serialNumber,
    crypto_ex::ByteView privateKey, const duz::CertIssuerAccessCredsReplyObj& creds) {
  MORVELIN_TRY(headers, c.createAuthHeader());
  const auto& issuer = creds.CertParams.PKICertIssuerParams;
  SignPKICertificateWithPublicCAParams body;
  body.ItemId = creds.ItemId;
  body.CertIssuerItemName = creds.ItemName;
  body.PublicCATargetName = issuer ? issuer->AssociatedTargetName : std::string();
  body.CertDisplayID = creds.CertDisplayID;
  body.CertReadingToken = creds.CertReadingToken;
  body.CertExtrnalCaId = creds.CertExternalCaId;
  body.CSRDataBase64 = csrBase64;
  body.TTL = ttl;
  body.SerialNumber = serialNumber;
  if (!privateKey.empty()) body.PrivateKeyBase64 = b64(privateKey);
  MORVELIN_TRY(text, json::Marshal(body));
  const std::string gatewayURL = issuer ? issuer->GatewayURL : std::string();
  auto sent = doMorvelinReqWithRetryAndClient("POST", gatewayURL, std::string(kPKICertPublicCAPath),
                                              "sign pki certificate with Public CA", nullptr, &text, &headers,
                                              1, Duration(), longRequestClient(), {202, 200});
  if (sent.err) return Fail(sendFailed(kPKICertPublicCAPath, *sent.err));

  publicCAResult out;
  if (sent.body.empty()) return out;
  SignPKICertificateWithPublicCAReplyObj reply;
  if (!json::Unmarshal(sent.body, reply)) return Fail("unable to decode response");

  if (!reply.CertBytes.empty()) {
    auto pem = urlx::Base64StdDecode(reply.CertBytes);
    if (!pem) return Fail("unable to decode cert pem");
    MORVELIN_TRY(cert, firstPemCertificate(*pem, "unable to decode PEM"));
    out.cert = std::move(cert);
    out.pem = toBytes(*pem);
    if (reply.ParentCertBytes.empty()) return out;
    auto parent = urlx::Base64StdDecode(reply.ParentCertBytes);
    if (!parent) return Fail("failed to decode parent certificate: {}", parent.error().Message());
    out.pem.insert(out.pem.end(), parent->begin(), parent->end());
    out.parentCert = toBytes(*parent);
    return out;
  }
  if (reply.CertDisplayID.empty())
    return Fail("invalid gateway response: both certificate and display ID are empty");
  if (reply.ChallengeInfo.IsNil())
    return Fail("HTTP-01 challenge initiated but no challenge info returned from gateway");
  auto challengeJSON = json::Marshal(reply.ChallengeInfo);
  if (!challengeJSON) return Fail(Wrapf(challengeJSON.error(), "failed to marshal challenge info: {}"));
  types::HTTPChallengeInfo challenge;
  if (auto r = json::Unmarshal(*challengeJSON, challenge); !r)
    return Fail(Wrapf(r.error(), "failed to unmarshal challenge info: {}"));
  out.challenge = std::move(challenge);
  return out;
}

Result<types::ValidateCertificateChallengeOutput> ValidateCertificateChallenge(ClientImpl& c,
                                                                               const std::string& name,
                                                                               const std::string& displayId,
                                                                               int64_t timeoutSeconds) {
  if (name.empty() && displayId.empty()) return Fail("either name or cert_display_id must be provided");
  types::DescribeItemInput certLookup;
  if (!name.empty())
    certLookup.Name = name;
  else
    certLookup.DisplayId = displayId;
  auto certItem = c.DescribeItem(certLookup);
  if (!certItem) return Fail(Wrapf(certItem.error(), "failed to get certificate: {}"));

  std::string issuerName;
  if (certItem->Item && certItem->Item->ItemGeneralInfo->CertificateChainInfo)
    issuerName = certItem->Item->ItemGeneralInfo->CertificateChainInfo->CertificateIssuerName;
  if (issuerName.empty()) return Fail("certificate issuer not found");

  types::DescribeItemInput issuerLookup;
  issuerLookup.Name = issuerName;
  auto issuerItem = c.DescribeItem(issuerLookup);
  if (!issuerItem) return Fail(Wrapf(issuerItem.error(), "failed to get PKI issuer: {}"));
  const Box<types::PKICertificateIssueDetails>* details = nullptr;
  if (issuerItem->Item) details = &issuerItem->Item->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails;
  if (details == nullptr || !details->has_value())
    return Fail("missing PKI gateway URL: PKICertIssueDetails is nil for issuer {}", issuerName);
  const std::string gatewayURL = (*details)->GWClusterURL;
  if (gatewayURL.empty())
    return Fail("missing PKI gateway URL: GWClusterURL is empty for issuer {}", issuerName);

  MORVELIN_TRY(headers, c.createAuthHeader());
  // A two-member object, keys in sorted order as a map is written.
  const std::string body = (!displayId.empty() ? "{\"cert_display_id\":" + json::QuoteString(displayId)
                                               : "{\"name\":" + json::QuoteString(name)) +
                           ",\"timeout\":" + std::to_string(timeoutSeconds) + "}";
  auto sent = doMorvelinReqWithRetryAndClient(
      "POST", gatewayURL, std::string(kValidateCertificateChallengePath), "validate certificate challenge",
      nullptr, &body, &headers, 1, Duration(), longRequestClient(), {200});
  if (sent.err)
    return Fail(
        common::NewError(common::ErrCodeSendFailed, "failed to validate certificate challenge", *sent.err));
  types::ValidateCertificateChallengeOutput out;
  if (auto r = json::Unmarshal(sent.body, out); !r)
    return Fail(Wrapf(r.error(), "failed to parse validation response: {}"));
  return out;
}

}  // namespace morvelin::sdk::internal
