#include "targets/atlassian.h"
#include "targets/dial_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/utils/netip.h"
#include "llm/target_checks.h"
#include "platform/common.h"

namespace morvelin::targets {

namespace {

constexpr std::string_view kCloud = "cloud";
constexpr std::string_view kDataCenter = "data_center";
constexpr std::string_view kJira = "jira";
constexpr std::string_view kConfluence = "confluence";

std::string trim(std::string_view s) { return platform::TrimSpace(s); }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string schemeHostPath(const cli::URL& u) { return u.Scheme + "://" + u.Host + u.Path; }

bool isCloudAuthType(std::string_view t) { return t == "oauth" || t == "user_api_token" || t == "service_account_token"; }

Result<void> cloudRules(const types::AtlassianTargetDetails& d) {
  MORVELIN_TRY(site, parseAtlassianURL("site", d.AtlassianURL));
  const std::string port = site.Port();
  if (lower(site.Scheme) != "https" || !IsAtlassianCloudHost(site.Hostname()) || !(port.empty() || port == "443") ||
      !(site.Path.empty() || site.Path == "/")) {
    return Fail("atlassian cloud site url {} must be https://<site>.{}", strconv::Quote(schemeHostPath(site)),
                AtlassianCloudDomain());
  }
  const std::string& auth = d.AtlassianAuthType;
  if (auth == "pat") {
    return Fail("atlassian auth type {} is for data center; on cloud use {}, {} or {}", "pat", "oauth",
                "service_account_token", "user_api_token");
  }
  if (auth == "oauth") {
    if (trim(d.AtlassianClientID).empty() || trim(d.AtlassianClientSecret).empty()) {
      return Fail("atlassian oauth needs a client id and a client secret");
    }
    return {};
  }
  if (auth == "user_api_token" || auth == "service_account_token") {
    if (trim(d.AtlassianToken).empty()) return Fail("atlassian target token must be non-empty");
    if (auth == "user_api_token" && trim(d.AtlassianEmail).empty()) {
      return Fail(
          "atlassian target email must be set for an Atlassian Cloud site (a Cloud API token is paired with the "
          "account email)");
    }
    return {};
  }
  return Fail("invalid atlassian auth type {}: use {}, {} or {}", strconv::Quote(auth), "oauth",
              "service_account_token", "user_api_token");
}

Result<void> productAccess(std::string_view product, const std::string& url, const std::string& token) {
  if (trim(url).empty() && trim(token).empty()) return {};
  if (trim(token).empty()) return Fail("atlassian {} token must be non-empty", product);
  MORVELIN_TRY(u, parseAtlassianURL(product, url));
  const std::string scheme = lower(u.Scheme);
  if (scheme == "https") return {};
  if (scheme == "http") {
    if (llm::isLoopbackHost(u.Hostname())) return {};
    return Fail("atlassian url {} uses plaintext http, which would send the token in cleartext; use https",
                strconv::Quote(schemeHostPath(u)));
  }
  return Fail("atlassian url {} must use https (got scheme {})", strconv::Quote(schemeHostPath(u)),
              strconv::Quote(u.Scheme));
}

Result<void> dataCenterRules(const types::AtlassianTargetDetails& d) {
  if (d.AtlassianAuthType != "pat") {
    return Fail("atlassian auth type {} is not supported on data center; use {}", strconv::Quote(d.AtlassianAuthType),
                "pat");
  }
  if (d.AtlassianJiraURL.empty() && d.AtlassianConfluenceURL.empty()) {
    return Fail("atlassian data center target needs a jira url and token, a confluence url and token, or both");
  }
  MORVELIN_TRY_VOID(productAccess(kJira, d.AtlassianJiraURL, d.AtlassianJiraToken));
  MORVELIN_TRY_VOID(productAccess(kConfluence, d.AtlassianConfluenceURL, d.AtlassianConfluenceToken));
  if (!trim(d.AtlassianCACertificate).empty()) MORVELIN_TRY_VOID(atlassianCACertificates(d.AtlassianCACertificate));
  return {};
}

}  // namespace

std::string AtlassianCloudDomain() {
  const char* v = std::getenv("MORVELIN_ATLASSIAN_CLOUD_DOMAIN");
  return v != nullptr && *v != '\0' ? lower(v) : "atlassian.net";
}

std::vector<std::string> NormalizeAtlassianProducts(const std::vector<std::string>& products) {
  std::vector<std::string> out;
  for (const auto& p : products) {
    std::string t = lower(trim(p));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

types::AtlassianTargetDetails NormalizeAtlassianDetails(const types::AtlassianTargetDetails& in) {
  types::AtlassianTargetDetails d = in;
  d.AtlassianDeploymentType = lower(trim(d.AtlassianDeploymentType));
  d.AtlassianAuthType = lower(trim(d.AtlassianAuthType));
  for (std::string* s : {&d.AtlassianURL, &d.AtlassianToken, &d.AtlassianJiraURL, &d.AtlassianJiraToken,
                         &d.AtlassianConfluenceURL, &d.AtlassianConfluenceToken}) {
    *s = trim(*s);
  }
  d.AtlassianProducts = NormalizeAtlassianProducts(d.AtlassianProducts);
  if (d.AtlassianDeploymentType.empty()) {
    auto site = cli::URL::Parse(d.AtlassianURL);
    const bool cloudSite = site && IsAtlassianCloudHost(site->Hostname());
    d.AtlassianDeploymentType = std::string(cloudSite || isCloudAuthType(d.AtlassianAuthType) ? kCloud : kDataCenter);
  }
  if (d.AtlassianDeploymentType == kDataCenter) {
    if (d.AtlassianAuthType.empty()) d.AtlassianAuthType = "pat";
    if (d.AtlassianJiraURL.empty() && !d.AtlassianURL.empty()) {
      d.AtlassianJiraURL = d.AtlassianURL;
      if (d.AtlassianJiraToken.empty()) d.AtlassianJiraToken = d.AtlassianToken;
    }
    d.AtlassianProducts.clear();
    if (!d.AtlassianJiraURL.empty()) d.AtlassianProducts.emplace_back(kJira);
    if (!d.AtlassianConfluenceURL.empty()) d.AtlassianProducts.emplace_back(kConfluence);
    return d;
  }
  if (d.AtlassianAuthType.empty()) d.AtlassianAuthType = "user_api_token";
  if (d.AtlassianProducts.empty()) d.AtlassianProducts = {std::string(kJira), std::string(kConfluence)};
  return d;
}

Result<void> AtlassianTargetValidateParams(const types::AtlassianTargetDetails* in) {
  if (in == nullptr) return Fail("invalid atlassian target");
  for (const auto& p : NormalizeAtlassianProducts(in->AtlassianProducts)) {
    if (p != kJira && p != kConfluence) {
      return Fail("invalid atlassian product {}: use {} or {}", strconv::Quote(p), kJira, kConfluence);
    }
  }
  const auto d = NormalizeAtlassianDetails(*in);
  if (d.AtlassianDeploymentType == kCloud) return cloudRules(d);
  if (d.AtlassianDeploymentType == kDataCenter) return dataCenterRules(d);
  return Fail("invalid atlassian deployment type {}: use {} or {}", strconv::Quote(d.AtlassianDeploymentType), kCloud,
              kDataCenter);
}

bool IsAtlassianCloudHost(std::string_view host) { return lower(std::string(host)).ends_with("." + AtlassianCloudDomain()); }

Result<cli::URL> parseAtlassianURL(std::string_view label, std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return Fail("atlassian {} url must be non-empty", label);
  auto u = cli::URL::Parse(t);
  if (!u || u->Hostname().empty()) return Fail("invalid atlassian {} url: expected https://<host>[/path]", label);
  if (u->User) {
    return Fail("invalid atlassian {} url: credentials in the URL are not allowed; put the token in the token field", label);
  }
  if (!u->RawQuery.empty() || u->ForceQuery || !u->Fragment.empty() || t.find('#') != std::string::npos) {
    return Fail("invalid atlassian {} url {}: query and fragment are not allowed", label,
                strconv::Quote(schemeHostPath(*u)));
  }
  return *u;
}

Result<void> atlassianDialControl(std::string_view address) { return publicDialControl("atlassian", address); }

Result<std::vector<std::string>> atlassianCACertificates(std::string_view text) {
  auto pem = urlx::Base64StdDecode(trim(text));
  if (!pem) return Fail("invalid atlassian ca certificate: expected a base64-encoded PEM certificate");
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<std::string> certs;
  for (size_t at = pem->find(kBegin); at != std::string::npos; at = pem->find(kBegin, at + 1)) {
    const size_t end = pem->find(kEnd, at);
    if (end == std::string::npos) break;
    certs.push_back(pem->substr(at, end + kEnd.size() - at));
  }
  if (certs.empty()) return Fail("invalid atlassian ca certificate: no PEM certificate found");
  return certs;
}

}  // namespace morvelin::targets
