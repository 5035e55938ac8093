/*
 * Checks the stored details of both GlobalSign targets and tries them against the service. For
 * Atlas, ValidateParams decodes the certificate and key, and NewClient repeats those checks, turns
 * both into PEM, logs in and reads the policy before it hands out a client. For GCC,
 * ValidateParams checks the fields first, then posts a SOAP envelope through soapCall and reads
 * success or failure from the XML reply. Service addresses are read from the environment at each
 * use, and failures travel back as error values with a prefix naming the step.
 */
#include "certificate/ca_targets/globalsign.h"

#include <openssl/x509.h>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "infra/xml/xml.h"

namespace morvelin::certificate::ca_targets {

namespace {

namespace ci = crypto_ex::internal;

// The view borrows the string's memory, so the string has to outlive each use of the view.
crypto_ex::ByteView bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The first PEM block of the decoded certificate, as one PEM certificate.
Result<std::string> readMtlsCertificate(const std::string& b64) {
  auto text = urlx::Base64StdDecode(b64);
  if (!text) return Fail(Wrapf(text.error(), "failed to base64 decode mtls certificate: {}"));
  // Raw DER holds no PEM block and stops here, even when it is a valid certificate.
  auto block = ci::DecodeFirstPem(bytesOf(*text));
  if (!block) return Fail("error reading mtls certificate");
  // d2i_X509 moves the pointer it is given, so it gets a local one and block->Der stays whole for
  // the encoding below.
  const unsigned char* der = block->Der.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &der, static_cast<long>(block->Der.size())),
                                                   &X509_free);
  // This catches a first block that is not a certificate, for example when the private key
  // precedes the certificate in the text.
  if (!x509) return Fail("invalid mtls certificate: {}", ci::LastOpenSslError("x509: malformed certificate"));
  // Encoding the one block again drops whatever followed it, such as the rest of a chain.
  return ci::EncodePem("CERTIFICATE", block->Der);
}

// The RSA key (PKCS#1 or PKCS#8, PEM or DER), as PKCS#1 PEM.
Result<std::string> readMtlsKey(const std::string& b64) {
  auto raw = urlx::Base64StdDecode(b64);
  if (!raw) return Fail(Wrapf(raw.error(), "failed to base64 decode mtls key: {}"));
  const auto& rsa = *crypto_ex::SharedCryptoAdapter().Rsa();
  // The parser takes RSA keys only; an EC key decodes from base64 but fails here.
  auto key = rsa.ParsePrivateKey(bytesOf(*raw));
  if (!key) return Fail(Wrapf(key.error(), "invalid mtls key: {}"));
  return rsa.ConvertPrivateKeyToPEM(*key);
}

// Limits the part of a failed reply that is quoted in the message: 1 << 20 is 1,048,576 bytes,
// counted before quoting, so escapes can make the message longer.
constexpr size_t kErrorBodyLimit = size_t{1} << 20;
// XML namespaces are compared as plain strings, so these have to stay exactly as written; they are
// names and nothing is fetched from them.
constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

// One SOAP 1.1 exchange: the request element in the body of an envelope
// whose ns and tns prefixes name the service, posted with SOAPAction
// "/<operation>"; the reply body of a 200, else the quoted status and the
// first 1 MiB of the body.
Result<std::string> soapCall(const std::string& url, std::string_view operation, const std::string& envelope,
                             Duration timeout) {
  http_ex::ClientOptions opts{.timeout = timeout, .tls = http_ex::GetHttpTransportTlsConf()};
  http_ex::HttpClient client(std::move(opts));
  http_ex::HttpRequest req{.method = "POST", .url = url};
  req.headers = {{"Content-Type", "text/xml"}, {"SOAPAction", "/" + std::string(operation)}};
  req.body = envelope;
  MORVELIN_TRY(reply, client.Do(http_ex::CancelContext::Background(), req));
  // The status is looked at before the body error, so a refused request is reported by its status
  // even when its body arrived incomplete.
  if (reply.status != 200) {
    return Fail("{}: {}", strconv::Quote(reply.statusLine),
                strconv::Quote(std::string_view(reply.body).substr(0, kErrorBodyLimit)));
  }
  if (reply.bodyError) return Fail(*reply.bodyError);
  return std::move(reply.body);
}

// The reply's header: code 0 passes; any other code fails with the errors it
// lists, or with the code when it lists none.
Result<void> handleQueryApiError(const xml::Element& header) {
  const xml::Element* codeElement = header.Child("SuccessCode");
  // A missing code is a failure of its own, so a reply that says nothing about the outcome cannot
  // pass for a success.
  if (codeElement == nullptr) return Fail("the reply holds no SuccessCode");
  const std::string code = platform::TrimSpace(codeElement->text);
  // Text that is not a decimal number is refused: "one" gives an error that quotes it.
  auto n = strconv::ParseInt(code, 10, 64);
  if (!n) return Fail("invalid SuccessCode {} in the reply", strconv::Quote(code));
  // Code 0 decides alone; errors listed beside it are ignored.
  if (*n == 0) return {};
  const auto* errors = header.Child("Errors");
  std::vector<const xml::Element*> list;
  if (errors != nullptr) list = errors->Children("Error");
  // A missing Errors element and an empty one end up alike, with the bare code as the message.
  if (list.empty()) return Fail("the service answered with SuccessCode {} and no error details", *n);
  std::string text = "error(s) occurred: ";
  int i = 0;
  for (const auto* e : list) {
    text += "error " + std::to_string(++i) + ":";
    // Each part is looked up before its label is written, so an error holding only a message reads
    // "error 2:Error Message: ..." without empty labels.
    if (e->Child("ErrorCode")) text += "Error Code: " + e->ChildText("ErrorCode") + ". ";
    if (e->Child("ErrorField")) text += "Error Field: " + e->ChildText("ErrorField") + ". ";
    if (e->Child("ErrorMessage")) text += "Error Message: " + e->ChildText("ErrorMessage");
  }
  // The text goes in as a finished Error and not as a format string, since the service's own words
  // may contain braces.
  return Fail(Error(text));
}

}  // namespace

// ---- Atlas ----------------------------------------------------------------

std::string atlas::EndpointURL() {
  return endpointSetting("MORVELIN_GLOBALSIGN_ATLAS_URL", "https://emea.api.hvca.globalsign.com:8443/v2");
}

// Stops at the first failure. Emptiness is tested before decoding, so an absent value is called
// missing and not malformed.
Result<void> atlas::ValidateParams(const types::GlobalSignAtlasTargetDetails* d) {
  if (d == nullptr) return Fail("empty globalsign target");
  if (d->APIKey.empty()) return Fail("missing API Key");
  if (d->APISecret.empty()) return Fail("missing API Secret");
  if (d->MutualTLSCert.empty()) return Fail("missing mTLS Certificate");
  // The PEM result is dropped; the call only proves that the value can be read. NewClient decodes
  // it again for use.
  MORVELIN_TRY_VOID(readMtlsCertificate(d->MutualTLSCert));
  if (d->MutualTLSKey.empty()) return Fail("missing mTLS Key");
  MORVELIN_TRY_VOID(readMtlsKey(d->MutualTLSKey));
  return validateCATimeout(d->Timeout);
}

Result<std::unique_ptr<atlas::Client>> atlas::NewClient(const types::GlobalSignAtlasTargetDetails* d,
                                                        CertValueReceiver receiver) {
  // Has to come first: it refuses a null d, which the next lines dereference, and it keeps bad
  // details from causing any network call.
  MORVELIN_TRY_VOID(ValidateParams(d));
  MORVELIN_TRY(cert, readMtlsCertificate(d->MutualTLSCert));
  MORVELIN_TRY(key, readMtlsKey(d->MutualTLSKey));
  // The 30 seconds belong to the REST client and are fixed; the target's own Timeout is kept apart
  // as validationTimeout below.
  hvclient::Config cfg{.URL = EndpointURL(), .TLSCert = std::move(cert), .TLSKey = std::move(key),
                       .APIKey = d->APIKey, .APISecret = d->APISecret, .Timeout = Seconds(30)};
  const auto ctx = http_ex::CancelContext::Background();
  auto rest = hvclient::Client::NewClient(ctx, std::move(cfg));
  if (!rest) return Fail(Wrapf(rest.error(), "failed to initialize GlobalSign Atlas client: {}"));
  auto policy = (*rest)->Policy(ctx);
  if (!policy) return Fail(Wrapf(policy.error(), "failed to retrieve GlobalSign Atlas validation policy: {}"));
  // The result is built only after login and policy have both succeeded, so a caller never
  // receives a client without its policy.
  auto c = std::make_unique<Client>();
  c->gsaClient = {std::move(*rest), std::move(*policy)};
  c->mrvCertUpdater = std::move(receiver);
  c->validationTimeout = d->Timeout;
  return c;
}

// ---- GCC ------------------------------------------------------------------

std::string gcc::ServiceHost() { return endpointSetting("MORVELIN_GLOBALSIGN_GCC_URL", "https://system.globalsign.com"); }

// Relies on ServiceHost having dropped trailing slashes; otherwise the path would begin with two.
std::string gcc::GASServiceURL() { return ServiceHost() + "/kb/ws/v1/GASService"; }

// The same url serves as both namespaces, so another host from the environment changes the
// envelope as well as the destination. Values are escaped so that a password with < or & stays
// text.
std::string gcc::getCertificateOrdersEnvelope(const std::string& url, const std::string& username,
                                              const std::string& password) {
  using xml::Escape;
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV=")" +
         std::string(kSoapEnvelopeNs) + R"(" xmlns:ns=")" + Escape(url) + R"(" xmlns:tns=")" + Escape(url) +
         R"(" xmlns:xsi=")" + std::string(kSchemaInstanceNs) + R"("><SOAP-ENV:Body>)" +
         "<GetCertificateOrders><Request><QueryRequestHeader><AuthToken><UserName>" + Escape(username) +
         "</UserName><Password>" + Escape(password) +
         "</Password></AuthToken></QueryRequestHeader></Request></GetCertificateOrders>"
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

Result<void> gcc::readGetCertificateOrdersReply(std::string_view body) {
  MORVELIN_TRY(doc, xml::Parse(body));
  // Stays null when any level of the nesting is absent. It points into doc, which therefore has to
  // live until the header has been read.
  const xml::Element* header = nullptr;
  if (doc.name == "Envelope") {
    if (const auto* b = doc.Child("Body")) {
      if (const auto* op = b->Child("GetCertificateOrdersResponse")) {
        if (const auto* resp = op->Child("Response")) header = resp->Child("QueryResponseHeader");
      }
    }
  }
  // A reply without the header tells nothing of the account: not a pass.
  if (header == nullptr) return Fail("the reply holds no GetCertificateOrders response header");
  return handleQueryApiError(*header);
}

// Uses no network and reports the first gap, in this order. The wait is last, so a record with an
// empty contact e-mail and a two-hour wait is told about the e-mail.
Result<void> gcc::validateTargetParams(const types::GlobalSignGCCTargetDetails* d) {
  if (d == nullptr) return Fail("empty globalsign target");
  if (d->Username.empty()) return Fail("missing username");
  if (d->Password.empty()) return Fail("missing password");
  if (d->ProfileID.empty()) return Fail("missing profile ID");
  if (d->ContactFirstName.empty()) return Fail("missing contact first name");
  if (d->ContactLastName.empty()) return Fail("missing contact last name");
  if (d->ContactPhone.empty()) return Fail("missing contact phone");
  if (d->ContactEmail.empty()) return Fail("missing contact email");
  return validateCATimeout(d->Timeout);
}

Result<void> gcc::validateGlobalSignConnectivity(const types::GlobalSignGCCTargetDetails& d) {
  const std::string url = GASServiceURL();
  // The wait doubles as the time-out of this request, which is why it has to be range-checked
  // beforehand.
  auto body = soapCall(url, "GetCertificateOrders", getCertificateOrdersEnvelope(url, d.Username, d.Password), d.Timeout);
  // A failed exchange and a bad reply are brought into one result here, so both get the same
  // prefix.
  Result<void> r = body ? readGetCertificateOrdersReply(*body) : Result<void>(std::unexpected(body.error()));
  if (!r) return Fail(Wrapf(r.error(), "failed to connect to GlobalSign: {}"));
  return {};
}

Result<void> gcc::ValidateParams(const types::GlobalSignGCCTargetDetails* d) {
  // Must precede the connection test, which dereferences d.
  MORVELIN_TRY_VOID(validateTargetParams(d));
  return validateGlobalSignConnectivity(*d);
}

}  // namespace morvelin::certificate::ca_targets
