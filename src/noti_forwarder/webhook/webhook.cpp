/*
 * Posts events as a JSON array to a configured endpoint, authenticating by user and password,
 * bearer token or client certificate. The factory validates the details, then turns them into TLS
 * options and a ready Authorization value, both fixed for the life of the forwarder. Every send
 * goes through one private method, which encodes the list, adds the headers and calls the shared
 * posting code. Validation has to come first, because the factory takes whatever is neither
 * password nor token to be the certificate case.
 */
#include "noti_forwarder/webhook/webhook.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/url.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "infra/pki_utils/pem_certificate.h"
#include "noti_forwarder/webpost/webpost.h"

namespace morvelin::noti_forwarder::webhook {

namespace {

// The client certificate and key must form a pair: the first certificate of
// the PEM text and the key of the PEM key text.
Result<void> CheckKeyPair(std::string_view certPem, std::string_view keyPem) {
  // Both buffers read the caller's memory without copying it, so the two texts must outlive this
  // call.
  std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())),
                                               BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                               BIO_free);
  if (!cb || !kb) return Fail("out of memory");
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  // OpenSSL leaves failures in a queue kept per thread. Clearing it after each read keeps old
  // entries from being taken for the error of a later, unrelated call.
  ERR_clear_error();
  if (!cert) return Fail("failed to find any PEM certificate in certificate input");
  // With no callback given, OpenSSL uses the last argument as the passphrase. A null there would
  // make it prompt on the terminal for an encrypted key and block the process.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, const_cast<char*>("")), EVP_PKEY_free);
  ERR_clear_error();
  if (!key) return Fail("failed to parse private key");
  // Compares the public key in the certificate with that of the private key; 1 means that they
  // match.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return Fail("private key does not match public key");
  }
  return {};
}

// Joins both parts with a colon and encodes the result: user "a" and password "b" give "a:b" and
// so "Basic YTpi".
std::string Basic(std::string_view user, std::string_view password) {
  return "Basic " + urlx::Base64StdEncode(fmt::format("{}:{}", user, password));
}

class WebhookForwarder : public NotiForwarderI {
 public:
  WebhookForwarder(types::WebHookNotiForwarderPublicDetails pub, types::WebhookNotiForwarderDetails details,
                   http_ex::ClientOptions opts, std::string authorization)
      : publicDetails_(std::move(pub)),
        details_(std::move(details)),
        client_(std::move(opts)),
        authorization_(std::move(authorization)) {}
  std::string GetType() const override { return "webhook"; }
  // A single event travels as a list of one, so the receiver gets an array in both cases.
  Result<Any> Send(const duz::SingleEventData& data) override { return SendEvents({data.Event}); }
  Result<Any> SendBulk(const duz::BulkEventsData& data) override { return SendEvents(data.Events); }

 private:
  Result<Any> SendEvents(const std::vector<duz::EventForwardData>& events) {
    MORVELIN_TRY(body, EventsBody(events));
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    // Set on every request, in place of any earlier value.
    if (!authorization_.empty()) headers.emplace_back("Authorization", authorization_);
    // Any 2xx status counts as delivered, since a receiver of one's own may well answer 201 or
    // 204.
    MORVELIN_TRY(reply, webpost::Post(client_, publicDetails_.EndpointURL, std::move(body), std::move(headers),
                                      "webhook", webpost::Accept::Any2xx));
    return Any::Of(std::move(reply));
  }

  types::WebHookNotiForwarderPublicDetails publicDetails_;
  types::WebhookNotiForwarderDetails details_;
  http_ex::HttpClient client_;
  std::string authorization_;
};

}  // namespace

Result<std::string> EventsBody(const std::vector<duz::EventForwardData>& events) {
  // The optional holds a value even for an empty list, so the encoder is given a list that is
  // present.
  const std::optional<std::vector<duz::EventForwardData>> list(events);
  auto text = json::Marshal(list);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal events: {}"));
  return std::move(*text);
}

Result<void> ValidateConfig(const std::optional<types::WebHookNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::WebhookNotiForwarderDetails>& details) {
  if (!publicDetails || !details) return Fail("webhook Forwarder details missing");
  if (publicDetails->EndpointURL.empty()) return Fail("endpoint URL is required");
  if (auto u = URL::Parse(publicDetails->EndpointURL); !u) {
    return Fail(Wrapf(u.error(), "invalid endpoint URL provided: {}"));
  }
  // The server certificate is optional; only one that is given must be well formed.
  if (!details->ServerCertificate.empty()) {
    if (auto ok = pki_utils::ValidatePEMCertificate(details->ServerCertificate); !ok) {
      return Fail(Wrapf(ok.error(), "invalid server certificate PEM format: {}"));
    }
  }
  // The kind must equal one of three names, and each demands its own secrets. Secrets that belong
  // to another kind are not looked at.
  const std::string_view kind = publicDetails->AuthType.str();
  if (kind == kUserPass) {
    if (publicDetails->Username.empty() || details->Password.empty()) {
      return Fail("username and password are required for {} authentication type", Q(kind));
    }
  } else if (kind == kBearerToken) {
    if (details->Token.empty()) return Fail("token is required for {} authentication type", Q(kind));
  } else if (kind == kCertificate) {
    if (details->Certificate.empty() || details->PrivateKey.empty()) {
      return Fail("certificate and private key are required for {} authentication type", Q(kind));
    }
    // Only the certificate's form is checked here. Whether the key parses and belongs to it is
    // found out in the factory, by CheckKeyPair.
    if (auto ok = pki_utils::ValidatePEMCertificate(details->Certificate); !ok) {
      return Fail(Wrapf(ok.error(), "invalid certificate PEM format: {}"));
    }
  } else {
    // Refusing other kinds here is what lets the factory end its own chain with a plain else.
    return Fail("unsupported authentication type provided: {}", Q(kind));
  }
  return {};
}

Result<std::unique_ptr<NotiForwarderI>> NewWebhookForwarder(
    const std::optional<types::WebHookNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::WebhookNotiForwarderDetails>& details) {
  MORVELIN_TRY_VOID(ValidateConfig(publicDetails, details));
  // These options are a local copy, so the changes below affect this forwarder's client alone.
  http_ex::ClientOptions opts = webpost::ClientSettings();
  opts.proxyFromEnvironment = false;
  if (!details->ServerCertificate.empty()) {
    // Exactly the given certificates are trusted, the system's roots not.
    opts.tls.rootsPem = http_ex::PemCertificates(details->ServerCertificate);
    opts.tls.systemRoots = false;
  }
  // Stays empty for the certificate kind, which SendEvents reads as no header.
  std::string authorization;
  const std::string_view kind = publicDetails->AuthType.str();
  if (kind == kUserPass) {
    authorization = Basic(publicDetails->Username, details->Password);
  } else if (kind == kBearerToken) {
    authorization = "Bearer " + details->Token;
  } else {
    // Checked before the client is built, so a mismatched pair is refused at creation and not at
    // the first handshake.
    if (auto pair = CheckKeyPair(details->Certificate, details->PrivateKey); !pair) {
      return Fail("error parsing client certificate and key, error: {}", pair.error().Message());
    }
    opts.tls.clientCertPem = details->Certificate;
    opts.tls.clientKeyPem = details->PrivateKey;
  }
  // The details are copied into the forwarder, so it does not depend on the caller's objects; the
  // options and the header value are moved and must not be used afterwards.
  return std::unique_ptr<NotiForwarderI>(
      std::make_unique<WebhookForwarder>(*publicDetails, *details, std::move(opts), std::move(authorization)));
}

}  // namespace morvelin::noti_forwarder::webhook
