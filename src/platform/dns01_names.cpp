/*
 * Turns a free-form DNS provider name into a lookup key and decides whether a target may use it.
 * The two steps are separate: the check compares exact bytes, so callers normalise first, and "
 * Route53 " passes only once it has become "route53". The check consults a short refusal list,
 * then a sorted table. Both lists are compile-time constants, so no locking or set-up is needed.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/common.h"
#include "platform/dns01.h"

namespace morvelin::platform::dns01 {

namespace {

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

// The refusal is tested before the table, so a name listed here stays refused even if it is also
// added to the supported names.
constexpr std::array<std::string_view, 4> kRefusedProviders = {"exec", "manual", "httpreq", "acme-dns"};

}  // namespace

std::string NormalizeProviderName(std::string_view name) {
  std::string out = TrimSpace(name);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values that
  // a plain char can give for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool IsSupportedDNSProvider(std::string_view normalized) {
  if (std::find(kRefusedProviders.begin(), kRefusedProviders.end(), normalized) != kRefusedProviders.end())
    return false;
  // The search works only while the table stays in ascending byte order: digits come before
  // letters, and a prefix before its longer form, as with "azure" and "azuredns". An entry put out
  // of place can be missed or can hide others. The elements are C strings, so the comparator views
  // both sides as text. An empty name is simply not found.
  return std::binary_search(kSupportedProviders.begin(), kSupportedProviders.end(), normalized,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace morvelin::platform::dns01
