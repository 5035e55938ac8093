#include "certificate/ca_targets/zerossl.h"

#include <openssl/x509.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/http_ex/retry.h"

namespace morvelin::certificate::ca_targets::zerossl {

namespace {

struct payload {
  std::string CSR;
  void Reflect(reflect::Fields& f) { f("CSR", CSR, R"(json:"csr")"); }
};

struct ValidateCSROutput {
  bool Valid = false;
  std::string Error;
  void Reflect(reflect::Fields& f) {
    f("Valid", Valid, R"(json:"valid")");
    f("Error", Error, R"(json:"error")");
  }
};

}  // namespace

const std::string_view kSampleCSR =
    "-----BEGIN CERTIFICATE REQUEST-----\n"
    "MIICbTCCAVUCAQAwKDEUMBIGA1UEAwwLZXhhbXBsZS5jb20xEDAOBgNVBAoMB0V4\n"
    "YW1wbGUwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQC5w1U2fKZygQha\n"
    "DhKdvsLca4zFjBSBBlvsGni1xu5N1YUvrGIyUDHBvPRitu1LOhYTxtyz6akMOr+4\n"
    "Sov145Z6/UU2Rka5fAKYl3hyNacVpnE8JidHeTLizdbCpb109UCNJ68KGcmqaIWW\n"
    "vNicsvKYTmwgSoOR8lcSeqREyFruu67jfIjVoNXBQC2zew+4NfQH6wQNtfnEqcM1\n"
    "YPDye9nb2yoPvIog1SRlnyAIVITeEA0x3Mt4xbGsD933u/5VZVuGcjbbEsNYhd0S\n"
    "mBCxVkymitYK05mFtu3CxUl5cY/n1E4H3hTJLoQDLsqKkgIvfwnYbwIv5y4qWn4U\n"
    "PRxdvK1BAgMBAAGgADANBgkqhkiG9w0BAQsFAAOCAQEAfIFcBArvEQHcmQIFOEjg\n"
    "m2TGgB8Cig0dYGsGULZUb6rG3u139vZt7g1bcB9B3a3Hlo2FUnALwb6stNL/s0H5\n"
    "gmsMpQWFXuhcIm1qrv+TqmiDXTVIZLikpL/kLmAyD8cSXJgrILnuyZJLsy84r5h1\n"
    "y7qXMStok+b/SWAWtJJpSCY8Jp0KlTr4x9AGBjAAfC1b6YVvmisuBF7hIs8be+xN\n"
    "tMAHleP7Sr9/cOATuZVOFHbpZICdgsRh1ocRhiiJkcw3K5JgovCft11HtM7IOZp9\n"
    "STA5Wxbs5A3JKezqj/Q/6oN+QnLB3Cp1GEQcJEwSBAtYREwCsSBRCOvjsT13nclo\n"
    "rw==\n"
    "-----END CERTIFICATE REQUEST-----\n";

std::string APIHost() { return endpointSetting("MORVELIN_ZEROSSL_API_HOST", "api.zerossl.com"); }

Result<void> ValidateParams(const types::ZeroSSLTargetDetails* d) {
  if (d == nullptr) return Fail("empty zerossl target");
  if (d->APIKey.empty()) return Fail("missing APIKey");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

zeroSSLClient::zeroSSLClient(std::string accessKey, std::string validatingEmail)
    : accessKey_(std::move(accessKey)), validatingEmail_(std::move(validatingEmail)) {
  http_ex::ClientOptions opts{.connectTimeout = Seconds(30), .keepAlive = Seconds(30), .timeout = Seconds(30),
                              .proxyFromEnvironment = true, .tls = http_ex::GetHttpTransportTlsConf()};
  httpClient_ = std::make_unique<http_ex::HttpClient>(std::move(opts));
}

Result<std::string> zeroSSLClient::doRequest(const std::string& method, const std::string& address,
                                             const std::string& value) {
  http_ex::HttpRequest req{.method = method,
                           .url = "https://" + address + "?" + urlx::Encode({{"access_key", {accessKey_}}})};
  req.headers = {{"content-type", "application/json"}};
  req.body = value;
  auto sent = httpClient_->Do(http_ex::CancelContext::Background(), req);
  if (!sent) {
    // The transport's message quotes the URL: the key is not shown.
    std::string text = sent.error().Message();
    const std::string key = urlx::QueryEscape(accessKey_);
    for (size_t at; !key.empty() && (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "REDACTED");
    return Fail(Error(std::move(text)));
  }
  http_ex::HttpResponse reply = std::move(*sent);
  if (reply.bodyError) return Fail(Wrapf(*reply.bodyError, "failed to read response body. error: {}"));
  if (reply.status >= 300) return Fail("failed to send request. error: {}", reply.body);
  return std::move(reply.body);
}

Result<std::pair<bool, std::string>> zeroSSLClient::validateCSR(const std::string& csr) {
  namespace ci = crypto_ex::internal;
  if (csr.empty()) return Fail("missing CSR");
  auto block = ci::DecodeFirstPem({reinterpret_cast<const uint8_t*>(csr.data()), csr.size()});
  if (!block) return Fail("CSR is empty");
  const unsigned char* der = block->Der.data();
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> parsed(
      d2i_X509_REQ(nullptr, &der, static_cast<long>(block->Der.size())), &X509_REQ_free);
  if (!parsed) return Fail("failed to parse CSR: {}", ci::LastOpenSslError("asn1: structure error"));
  MORVELIN_TRY(body, json::Marshal(payload{csr}));
  auto sent = doRequest("POST", APIHost() + "/validation/csr", body);
  if (!sent) return Fail(Wrapf(sent.error(), "failed to send request: {}"));
  ValidateCSROutput out;
  if (auto r = json::Unmarshal(*sent, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal CSR validation response: {}"));
  }
  if (!out.Valid) return Fail("failed to validate CSR: {}", out.Error);
  return std::pair{true, out.Error};
}

Result<std::unique_ptr<zeroSSLClient>> newZeroSSLClient(types::ZeroSSLTargetDetails d) {
  const auto& mail = d.EmailValidationDetails;
  auto c = std::make_unique<zeroSSLClient>(d.APIKey, mail.ValidationEmail.empty() ? mail.User : mail.ValidationEmail);
  if (auto r = c->validateCSR(std::string(kSampleCSR)); !r) {
    return Fail(Wrapf(r.error(), "failed to connect to ZeroSSL: {}"));
  }
  return c;
}

Result<std::unique_ptr<Client>> NewClient(const types::ZeroSSLTargetDetails* d, CertValueReceiver receiver) {
  MORVELIN_TRY_VOID(ValidateParams(d));
  auto rest = newZeroSSLClient(*d);
  if (!rest) return Fail(Wrapf(rest.error(), "failed to create ZeroSSL client: {}"));
  const auto& mail = d->EmailValidationDetails;
  auto imap = remote::imap::NewImap(mail.FQDN, mail.Port, mail.User, mail.Password);
  if (!imap) return Fail(Wrapf(imap.error(), "failed to create IMAP client: {}"));
  auto c = std::make_unique<Client>();
  c->zeroSSLClient = std::move(*rest);
  c->imapClient = std::move(*imap);
  c->mrvCertUpdater = std::move(receiver);
  c->validationTimeout = d->Timeout;
  return c;
}

}  // namespace morvelin::certificate::ca_targets::zerossl
