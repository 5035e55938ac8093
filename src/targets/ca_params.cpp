#include "targets/ca_params.h"

#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "core/urlx.h"
#include "targets/globalsign_gcc.h"
#include "infra/crypto_ex/internal/keys.h"

namespace morvelin::targets {

namespace {

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The IMAP mailbox of ZeroSSL and GoDaddy.
Result<void> checkEmailValidation(const types::EmailValidationDetails& e) {
  if (e.User.empty()) return Fail("missing IMAP username");
  if (e.Password.empty()) return Fail("missing IMAP password");
  if (e.FQDN.empty()) return Fail("missing IMAP address");
  if (e.Port.empty()) return Fail("missing IMAP port");
  return {};
}

// The DNS providers of the issuance's DNS-01 solver, sorted.
constexpr std::array kSupportedProviders = {
    "active24", "alidns", "aliesa", "allinkl", "alwaysdata", "anexia", "artfiles", "arvancloud", "auroradns",
    "autodns", "axelname", "azion", "azure", "azuredns", "baiducloud", "beget", "binarylane", "bindman", "bluecat",
    "bluecatv2", "bookmyname", "brandit", "bunny", "checkdomain", "civo", "clouddns", "cloudflare", "cloudns",
    "cloudru", "cloudxns", "com35", "conoha", "conohav3", "constellix", "corenetworks", "cpanel", "czechia",
    "ddnss", "derak", "desec", "designate", "digitalocean", "directadmin", "dnsexit", "dnshomede", "dnsimple",
    "dnsmadeeasy", "dnspod", "dode", "domeneshop", "dreamhost", "duckdns", "dyn", "dyndnsfree", "dynu", "easydns",
    "edgecenter", "edgedns", "edgeone", "efficientip", "epik", "eurodns", "excedo", "exoscale", "f5xc", "freemyip",
    "gandi", "gandiv5", "gcloud", "gcore", "gigahostno", "glesys", "godaddy", "googledomains", "gravity",
    "hetzner", "hostingde", "hostinger", "hostingnl", "hosttech", "httpnet", "huaweicloud", "hurricane",
    "hyperone", "ibmcloud", "iij", "iijdpf", "infoblox", "infomaniak", "internetbs", "inwx", "ionos", "ionoscloud",
    "ipv64", "ispconfig", "ispconfigddns", "iwantmyname", "jdcloud", "joker", "keyhelp", "leaseweb", "liara",
    "lightsail", "limacity", "linode", "liquidweb", "loopia", "luadns", "mailinabox", "manageengine", "metaname",
    "metaregistrar", "mijnhost", "mittwald", "myaddr", "mydnsjp", "mythicbeasts", "namecheap", "namedotcom",
    "namesilo", "namesurfer", "nearlyfreespeech", "neodigit", "netcup", "netlify", "netnod", "nicmanager", "nicru",
    "nifcloud", "njalla", "nodion", "ns1", "octenium", "onecloudru", "onlinenet", "oraclecloud", "otc", "ovh",
    "pdns", "plesk", "porkbun", "rackspace", "rainyun", "rcodezero", "regfish", "regru", "rfc2136", "rimuhosting",
    "route53", "safedns", "sakuracloud", "scaleway", "selectel", "selectelv2", "selfhostde", "servercow",
    "shellrent", "simply", "sonic", "spaceship", "stackpath", "syse", "technitium", "tencentcloud", "timewebcloud",
    "todaynic", "transip", "ucloud", "ultradns", "uniteddomains", "variomedia", "vegadns", "vercel", "versio",
    "vinyldns", "virtualname", "vkcloud", "volcengine", "vscale", "vultr", "webnames", "webnamesca", "websupport",
    "wedos", "westcn", "yandex", "yandex360", "yandexcloud", "zoneedit", "zoneee", "zonomi",
};

constexpr std::array<std::string_view, 4> kRefusedProviders = {"exec", "manual", "httpreq", "acme-dns"};

}  // namespace

Result<void> validateCATimeout(Duration t) {
  if (t < Seconds(1) || t > Hours(1)) return Fail("requested timeout is too long ({}), must be within 1 hour", t.String());
  return {};
}

Result<void> sectigo::ValidateParams(const types::SectigoTargetDetails* d) {
  if (d == nullptr) return Fail("empty Sectigo target");
  if (d->Username.empty()) return Fail("missing Sectigo Username");
  if (d->Password.empty()) return Fail("missing Sectigo Password");
  if (d->CustomerUri.empty()) return Fail("missing Sectigo CustomerUri");
  if (d->OrgId == 0) return Fail("missing Sectigo OrgId");
  if (d->CertificateProfileID == 0) return Fail("missing Sectigo CertificateProfileID");
  if (d->ExternalRequester.empty()) return Fail("missing Sectigo ExternalRequester");
  return validateCATimeout(d->Timeout);
}

Result<void> zerossl::ValidateParams(const types::ZeroSSLTargetDetails* d) {
  if (d == nullptr) return Fail("empty zerossl target");
  if (d->APIKey.empty()) return Fail("missing APIKey");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

Result<void> godaddy::ValidateParams(const types::GodaddyTargetDetails* d) {
  if (d == nullptr) return Fail("empty godaddy target");
  if (d->Key.empty()) return Fail("missing Key");
  if (d->Secret.empty()) return Fail("missing Secret");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

Result<void> gcc::ValidateParams(const types::GlobalSignGCCTargetDetails* d) {
  if (d == nullptr) return Fail("empty globalsign target");
  if (d->Username.empty()) return Fail("missing username");
  if (d->Password.empty()) return Fail("missing password");
  if (d->ProfileID.empty()) return Fail("missing profile ID");
  if (d->ContactFirstName.empty()) return Fail("missing contact first name");
  if (d->ContactLastName.empty()) return Fail("missing contact last name");
  if (d->ContactPhone.empty()) return Fail("missing contact phone");
  if (d->ContactEmail.empty()) return Fail("missing contact email");
  MORVELIN_TRY_VOID(validateCATimeout(d->Timeout));
  return validateGlobalSignConnectivity(*d);
}

Result<void> atlas::ValidateParams(const types::GlobalSignAtlasTargetDetails* d) {
  namespace ci = crypto_ex::internal;
  if (d == nullptr) return Fail("empty globalsign target");
  if (d->APIKey.empty()) return Fail("missing API Key");
  if (d->APISecret.empty()) return Fail("missing API Secret");
  if (d->MutualTLSCert.empty()) return Fail("missing mTLS Certificate");
  auto cert = urlx::Base64StdDecode(d->MutualTLSCert);
  if (!cert) return Fail(Wrapf(cert.error(), "failed to base64 decode mtls certificate: {}"));
  auto block = ci::DecodeFirstPem(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(cert->data()), cert->size()));
  if (!block) return Fail("error reading mtls certificate");
  const unsigned char* der = block->Der.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &der, static_cast<long>(block->Der.size())),
                                                   &X509_free);
  if (!x509) return Fail("invalid mtls certificate: {}", ci::LastOpenSslError("x509: malformed certificate"));
  if (d->MutualTLSKey.empty()) return Fail("missing mTLS Key");
  auto key = urlx::Base64StdDecode(d->MutualTLSKey);
  if (!key) return Fail(Wrapf(key.error(), "failed to base64 decode mtls key: {}"));
  auto keyBlock = ci::DecodeFirstPem(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(key->data()), key->size()));
  if (!keyBlock) return Fail("invalid mtls key: {}", "failed to find any PEM data in key input");
  if (!ci::ParsePkcs8(keyBlock->Der) && !ci::ParsePkcs1PrivateRsa(keyBlock->Der) && !ci::ParseSec1Ec(keyBlock->Der))
    return Fail("invalid mtls key: {}", "failed to parse private key");
  return validateCATimeout(d->Timeout);
}

std::string customdns::NormalizeProviderName(std::string_view name) {
  std::string out = trimmed(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool customdns::IsSupportedDNSProvider(std::string_view normalized) {
  if (std::find(kRefusedProviders.begin(), kRefusedProviders.end(), normalized) != kRefusedProviders.end())
    return false;
  return std::binary_search(kSupportedProviders.begin(), kSupportedProviders.end(), normalized,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

Result<void> customdns::ValidateParameters(const std::map<std::string, std::string>& params) {
  if (params.empty()) return Fail("missing required parameter - dns parameters");
  for (const auto& [key, value] : params) {
    const std::string k = trimmed(key);
    if (k.empty()) return Fail("dns parameter key cannot be empty");
    if (blank(value)) return Fail("dns parameter {} cannot be empty", k);
  }
  return {};
}

Result<void> customdns::ValidateTargetParams(const types::CustomDnsTargetDetails* d) {
  if (d == nullptr) return Fail("invalid custom-dns target");
  if (blank(d->ProviderType)) return Fail("missing required parameter - provider type");
  const std::string code = NormalizeProviderName(d->ProviderType);
  if (!IsSupportedDNSProvider(code)) return Fail("unsupported custom DNS provider: {}. See {}", code, kProvidersPage);
  return ValidateParameters(d->Parameters);
}

}  // namespace morvelin::targets
