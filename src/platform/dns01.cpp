/*
 * Publishes and removes the TXT records that answer ACME DNS-01 challenges, through the HTTP APIs
 * of Route 53, Azure DNS, Google Cloud DNS and Cloudflare. Each provider derives the record's name
 * and value with GetChallengeInfo, lists the account's zones page by page, lets pickZone choose
 * among them, and then sends the change. Present and CleanUp derive the same name and value from
 * the same arguments, so most providers need no memory between the two; Cloudflare instead keeps
 * record ids in a map. Service addresses and the clock come from process-wide overrides under one
 * mutex. The factories at the end check a configuration, or build it from environment variables,
 * before a provider exists, and the providers rely on those checks.
 */
#include "platform/dns01.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/env_count.h"
#include "core/page_tokens.h"
#include "core/urlx.h"
#include "infra/http_ex/origin.h"
#include "infra/http_ex/retry.h"
#include "infra/log/log.h"
#include "platform/azure.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/gcp.h"
#include "infra/xml/xml.h"

namespace morvelin::platform::dns01 {

namespace {

// Guards both overrides below. The accessors do not lock by themselves, so a caller must hold gMu
// for as long as it uses the reference it gets.
std::mutex gMu;
// A function-local static is built on first use, so code that runs during static initialization
// can set an override without depending on the order of globals.
std::optional<ServiceEndpoints>& endpointOverrides() {
  static std::optional<ServiceEndpoints> e;
  return e;
}
std::optional<Clock>& clockOverride() {
  static std::optional<Clock> c;
  return c;
}

std::string orDefault(const std::string& set, const char* def) {
  std::string v = set.empty() ? def : set;
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return v;
}

using Json = nlohmann::json;

http_ex::ClientOptions clientOptions() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(30);
  o.connectTimeout = Seconds(10);
  o.tls = http_ex::GetHttpTransportTlsConf();
  return o;
}

// Builds a client for each request, so the TLS settings are read anew each time and the providers
// share no connection state.
Result<http_ex::HttpResponse> send(const http_ex::HttpRequest& req) {
  http_ex::HttpClient client(clientOptions());
  return client.Do(http_ex::CancelContext::Background(), req);
}

// "_acme-challenge.www.example.com." in "example.com." is
// "_acme-challenge.www"; the zone is matched without letter case.
std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string withDot(std::string s) {
  if (s.empty() || s.back() != '.') s += '.';
  return s;
}
std::string withoutDot(std::string s) {
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
// Both names get a trailing dot and lower case first, so either spelling matches. The character
// before the suffix must be a dot: "a.badexample.com." ends in "example.com." but is not inside
// that zone.
bool inZone(const std::string& fqdn, const std::string& zone) {
  const std::string f = lower(withDot(fqdn)), z = lower(withDot(zone));
  return f == z || (f.size() > z.size() && f.ends_with(z) && f[f.size() - z.size() - 1] == '.');
}
// Expects a name that pickZone has already matched to the zone, since only lengths are compared
// here. A name equal to the zone gives "@", the sign for the zone's own top; otherwise the zone
// and the dot before it are cut off, so 32 characters in a zone of 12 leave 19.
std::string relativeName(const std::string& fqdn, const std::string& zone) {
  const std::string f = withDot(fqdn), z = withDot(zone);
  if (f.size() <= z.size()) return "@";
  return f.substr(0, f.size() - z.size() - 1);
}

// The zone of `candidates` (name -> id) with the longest name that ends
// the record's name.
Result<std::pair<std::string, std::string>> pickZone(const std::vector<std::pair<std::string, std::string>>& candidates,
                                                     const std::string& fqdn, std::string_view provider) {
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& c : candidates) {
    if (inZone(fqdn, c.first) && (best == nullptr || withDot(c.first).size() > withDot(best->first).size())) best = &c;
  }
  if (best == nullptr) return Fail("{}: no zone found for {}", provider, fqdn);
  return *best;
}

// A reply's status in an error: the service's body is not quoted (it may
// echo what was sent), only its status line.
Error statusError(std::string_view provider, std::string_view what, const http_ex::HttpResponse& r) {
  // Falls back to the numeric status when the response carries no status line.
  return Error(fmt::format("{}: {}: unexpected response {}", provider, what, r.statusLine.empty() ? std::to_string(r.status) : r.statusLine));
}

Result<Json> parseJson(std::string_view provider, std::string_view what, const http_ex::HttpResponse& r) {
  // The false argument turns parse exceptions off; broken text then yields a discarded value,
  // which the next line turns into an error. Requiring an object lets callers use find with a key
  // on the result.
  Json j = Json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail("{}: {}: the reply is not a JSON object", provider, what);
  return j;
}

// A missing key and a value of another type both read as "", so callers test for emptiness alone.
std::string jsonText(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// ---- Route 53 ----

class Route53 : public Provider {
 public:
  explicit Route53(Route53Config c) : cfg_(std::move(c)) {}

  // UPSERT creates the record set or replaces one of the same name and type, so repeating the call
  // does no harm. An accepted change is not yet served by all name servers, which is why waiting
  // for it can be switched on.
  Result<void> Present(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    MORVELIN_TRY(zone, zoneID(info.FQDN));
    MORVELIN_TRY(changeID, change(zone, "UPSERT", info));
    if (!cfg_.WaitForRecordSetsChanged) return {};
    return waitInSync(changeID);
  }
  // Route 53 deletes a record set only when name, type, TTL and value all match what is stored.
  // The value is derived again from keyAuth, and cfg_.TTL must still be the one Present used. The
  // change is not waited for.
  Result<void> CleanUp(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    MORVELIN_TRY(zone, zoneID(info.FQDN));
    MORVELIN_TRY_VOID(change(zone, "DELETE", info));
    return {};
  }
  std::pair<Duration, Duration> Timeout() const override { return {cfg_.PropagationTimeout, cfg_.PollingInterval}; }

 private:
  // Retries a throttled or failed exchange (5xx, 429, Throttling,
  // PriorRequestNotComplete) up to MaxRetries times.
  Result<http_ex::HttpResponse> call(const std::string& method, const std::string& path, const std::string& body) {
    const Clock clock = GetClock();
    // With MaxRetries at 3 there are up to four sends, with pauses of 1, 2 and 3 seconds between
    // them. When the retries run out the last outcome is returned as it is, so callers still have
    // to check the status.
    for (int attempt = 0;; ++attempt) {
      aws::Request r;
      r.method = method;
      r.url = GetServiceEndpoints().route53 + path;
      r.body = body;
      if (!body.empty()) r.headers["Content-Type"] = {"text/xml"};
      // Credentials are fetched and the request signed inside the loop, because a signature
      // carries its time and would grow stale over the pauses. That time comes from the system
      // clock, not from the Clock that can be overridden.
      MORVELIN_TRY(creds, cfg_.Client->Credentials.Retrieve(http_ex::CancelContext::Background()));
      // Route 53 is a global service, signed for us-east-1.
      MORVELIN_TRY_VOID(aws::SignV4(r, creds, "us-east-1", "route53", std::time(nullptr)));
      auto resp = send(aws::ToHttpRequest(std::move(r)));
      // The test of resp comes first, since a failed exchange has no status to read. Other 4xx
      // replies are final: sending the same request again would not change them.
      const bool again = !resp || resp->status >= 500 || resp->status == 429 ||
                         (resp->status == 400 && (resp->body.find("Throttling") != std::string::npos ||
                                                  resp->body.find("PriorRequestNotComplete") != std::string::npos));
      if (!again || attempt >= cfg_.MaxRetries) return resp;
      clock.sleep(Seconds(1) * (attempt + 1));
    }
  }

  // The error element may be the root or a child of it. An unreadable body gives "", and the
  // caller then reports the HTTP status instead.
  static std::string apiError(const http_ex::HttpResponse& r) {
    auto doc = xml::Parse(r.body);
    if (!doc) return "";
    const xml::Element* e = doc->name == "Error" ? &*doc : doc->Child("Error");
    return e ? e->ChildText("Code") : "";
  }

  Result<std::string> zoneID(const std::string& fqdn) {
    // A configured id skips the listing, and with it the check that the record's name lies in that
    // zone. The prefix is 12 characters long, so "/hostedzone/Z1" becomes "Z1"; the request paths
    // add it back themselves.
    if (!cfg_.HostedZoneID.empty()) {
      std::string id = cfg_.HostedZoneID;
      if (id.starts_with("/hostedzone/")) id = id.substr(12);
      return id;
    }
    std::vector<std::pair<std::string, std::string>> zones;
    PageTokens seen;
    // Collects the zones of all pages before choosing, since the longest match may stand on the
    // last page.
    for (std::string marker;;) {
      MORVELIN_TRY(resp, call("GET", "/2013-04-01/hostedzone" + (marker.empty() ? "" : "?marker=" + urlx::QueryEscape(marker)),
                              ""));
      if (resp.status != 200) return Fail(statusError("route53", "list hosted zones", resp));
      auto doc = xml::Parse(resp.body);
      if (!doc) return Fail(Wrapf(doc.error(), "route53: list hosted zones: {}"));
      if (const xml::Element* list = doc->Child("HostedZones")) {
        for (const xml::Element* z : list->Children("HostedZone")) {
          const xml::Element* conf = z->Child("Config");
          // Private zones are not visible to public resolvers, so a record placed there could not
          // answer the challenge, even if the zone had the longest name.
          if (conf != nullptr && conf->ChildText("PrivateZone") == "true") continue;
          std::string id = z->ChildText("Id");
          if (id.starts_with("/hostedzone/")) id = id.substr(12);
          zones.emplace_back(z->ChildText("Name"), id);
        }
      }
      if (doc->ChildText("IsTruncated") != "true") break;
      marker = doc->ChildText("NextMarker");
      // An empty marker would ask for the first page again, so a truncated reply without one is an
      // error rather than another round.
      if (marker.empty()) return Fail("route53: list hosted zones: a truncated page names no next marker");
      // Each marker goes through seen before it is used, and an error from it ends the listing.
      MORVELIN_TRY_VOID(seen.Next(marker, "route53: list hosted zones"));
    }
    MORVELIN_TRY(zone, pickZone(zones, fqdn, "route53"));
    return zone.second;
  }

  // Sends one change to the TXT record set and returns the id of the change, which waitInSync
  // polls. An id is required even when the caller does not wait, so a reply without one counts as
  // a failure.
  Result<std::string> change(const std::string& zone, const std::string& action, const ChallengeInfo& info) {
    // Route 53 expects TXT values inside double quotes; they are added before escaping, so they
    // arrive as part of the value and not as markup. The action goes in unescaped, as the callers
    // pass only the fixed words UPSERT and DELETE.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ChangeResourceRecordSetsRequest xmlns=\"https://route53.amazonaws.com/doc/2013-04-01/\"><ChangeBatch>"
        "<Comment>Managed by morvelin</Comment><Changes><Change><Action>" +
        action + "</Action><ResourceRecordSet><Name>" + xml::Escape(info.FQDN) + "</Name><Type>TXT</Type><TTL>" +
        std::to_string(cfg_.TTL) + "</TTL><ResourceRecords><ResourceRecord><Value>" +
        xml::Escape("\"" + info.Value + "\"") +
        "</Value></ResourceRecord></ResourceRecords></ResourceRecordSet></Change></Changes></ChangeBatch>"
        "</ChangeResourceRecordSetsRequest>";
    MORVELIN_TRY(resp, call("POST", "/2013-04-01/hostedzone/" + urlx::PathEscape(zone) + "/rrset/", body));
    if (resp.status != 200) {
      // The service's short error code says more than the status line, so it is preferred when the
      // body has one.
      const std::string code = apiError(resp);
      if (!code.empty()) return Fail("route53: failed to change record set: {} (status {})", code, resp.status);
      return Fail(statusError("route53", "failed to change record set", resp));
    }
    auto doc = xml::Parse(resp.body);
    if (!doc) return Fail(Wrapf(doc.error(), "route53: failed to read the change: {}"));
    const xml::Element* ci = doc->Child("ChangeInfo");
    std::string id = ci ? ci->ChildText("Id") : "";
    // Replies name the change as "/change/C1" while the status path adds that prefix itself, so
    // its 8 characters are removed.
    if (id.starts_with("/change/")) id = id.substr(8);
    if (id.empty()) return Fail("route53: the change reply names no change");
    return id;
  }

  // Polls until the change reads INSYNC. Time and pauses both come from the same Clock, so an
  // override governs the whole wait; each poll also goes through call with its own retries.
  Result<void> waitInSync(const std::string& changeID) {
    const Clock clock = GetClock();
    const Duration start = clock.now();
    for (;;) {
      MORVELIN_TRY(resp, call("GET", "/2013-04-01/change/" + urlx::PathEscape(changeID), ""));
      if (resp.status != 200) return Fail(statusError("route53", "failed to get change status", resp));
      auto doc = xml::Parse(resp.body);
      if (!doc) return Fail(Wrapf(doc.error(), "route53: failed to read the change status: {}"));
      const xml::Element* ci = doc->Child("ChangeInfo");
      const std::string status = ci ? ci->ChildText("Status") : "";
      if (status == "INSYNC") return {};
      // PENDING is the only status worth another round. A reply without ChangeInfo leaves the
      // status empty and ends here too.
      if (status != "PENDING") return Fail("route53: unknown change status {}", strQuote(status));
      // The coming pause is counted in advance. With a limit of 10 seconds and an interval of 4,
      // polls fall at about 0, 4 and 8 seconds; at 8 the sum is 12, so it gives up at once instead
      // of sleeping past the limit.
      if (clock.now() - start + cfg_.PollingInterval > cfg_.PropagationTimeout)
        return Fail("route53: time limit exceeded waiting for change {}", changeID);
      clock.sleep(cfg_.PollingInterval);
    }
  }
  // JSON quoting makes an empty status visible and escapes control characters in the message.
  static std::string strQuote(const std::string& s) { return Json(s).dump(); }

  Route53Config cfg_;
};

// ---- Azure DNS ----

class Azure : public Provider {
 public:
  explicit Azure(AzureConfig c) : cfg_(std::move(c)) {}

  // The PUT addresses the record set by name and replaces its contents, so the record set
  // afterwards holds this one value. Both 200 for an update and 201 for a new set are success.
  Result<void> Present(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    MORVELIN_TRY(token, bearer());
    MORVELIN_TRY(url, recordURL(token, info.FQDN));
    // Each TXT record is an object whose value is an array of strings; the braces around
    // info.Value make that one-element array.
    Json body = {{"properties", {{"TTL", cfg_.TTL}, {"TXTRecords", Json::array({{{"value", {info.Value}}}})}}}};
    MORVELIN_TRY(resp, send(request("PUT", url, token, body.dump())));
    if (resp.status != 200 && resp.status != 201) return Fail(statusError("azuredns", "failed to create TXT record", resp));
    return {};
  }
  // Removes the whole TXT record set of that name, whatever values it holds; keyAuth does not
  // affect which set is deleted.
  Result<void> CleanUp(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    MORVELIN_TRY(token, bearer());
    MORVELIN_TRY(url, recordURL(token, info.FQDN));
    MORVELIN_TRY(resp, send(request("DELETE", url, token, "")));
    if (resp.status != 200 && resp.status != 204) return Fail(statusError("azuredns", "failed to delete TXT record", resp));
    return {};
  }
  std::pair<Duration, Duration> Timeout() const override { return {cfg_.PropagationTimeout, cfg_.PollingInterval}; }

 private:
  static http_ex::HttpRequest request(const std::string& method, const std::string& url, const std::string& token,
                                      std::string body) {
    http_ex::HttpRequest r;
    r.method = method;
    r.url = url;
    r.headers = {{"Authorization", "Bearer " + token}};
    // GET and DELETE pass an empty body and so carry no content type.
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
  }

  // Uses the application's secret only when id, secret and tenant are all set; otherwise it asks
  // for the host's cloud identity, passing on whatever id and tenant were given. Present and
  // CleanUp fetch one token and use it for both the zone listing and the record request.
  Result<std::string> bearer() {
    const std::string authority = GetEndpoints().azureAuthority;
    azure::TokenCredential cred;
    if (!cfg_.ClientID.empty() && !cfg_.ClientSecret.empty() && !cfg_.TenantID.empty()) {
      cred = {azure::TokenCredential::Kind::ClientSecret, authority, cfg_.TenantID, cfg_.ClientID, cfg_.ClientSecret, ""};
    } else {
      cred = azure::CloudIdentityCredential(cfg_.ClientID, cfg_.TenantID, authority);
    }
    auto tok = azure::RequestToken(cred, "https://management.azure.com/.default");
    if (!tok) return Fail(Wrapf(tok.error(), "azuredns: {}"));
    return tok->Token;
  }

  std::string groupURL() const {
    return GetServiceEndpoints().azureManagement + "/subscriptions/" + urlx::PathEscape(cfg_.SubscriptionID) +
           "/resourceGroups/" + urlx::PathEscape(cfg_.ResourceGroup) + "/providers/Microsoft.Network/dnsZones";
  }

  Result<std::string> recordURL(const std::string& token, const std::string& fqdn) {
    std::vector<std::pair<std::string, std::string>> zones;
    PageTokens seen;
    for (std::string url = groupURL() + "?api-version=2018-05-01";;) {
      MORVELIN_TRY(resp, send(request("GET", url, token, "")));
      if (resp.status != 200) return Fail(statusError("azuredns", "failed to list zones", resp));
      MORVELIN_TRY(j, parseJson("azuredns", "failed to list zones", resp));
      if (auto v = j.find("value"); v != j.end() && v->is_array()) {
        for (const auto& z : *v) {
          if (!z.is_object()) continue;
          const auto props = z.find("properties");
          // A zone without the property is kept; only one that says Private is passed over.
          if (props != z.end() && props->is_object() && jsonText(*props, "zoneType") == "Private") continue;
          const std::string name = jsonText(z, "name");
          // Azure addresses a zone by its name, so the name also fills the id half of the pair
          // pickZone expects.
          if (!name.empty()) zones.emplace_back(name, name);
        }
      }
      // The next link is a complete address with its own query, so it replaces url as a whole; a
      // missing link ends the listing.
      url = jsonText(j, "nextLink");
      if (url.empty()) break;
      // The next link is followed with the bearer token: only to the
      // management endpoint itself.
      if (http_ex::Origin(url) != http_ex::Origin(GetServiceEndpoints().azureManagement)) {
        return Fail("azuredns: failed to list zones: the next page is at another address");
      }
      MORVELIN_TRY_VOID(seen.Next(url, "azuredns: failed to list zones"));
    }
    MORVELIN_TRY(zone, pickZone(zones, fqdn, "azuredns"));
    return groupURL() + "/" + urlx::PathEscape(zone.first) + "/TXT/" + urlx::PathEscape(relativeName(fqdn, zone.first)) +
           "?api-version=2018-05-01";
  }

  AzureConfig cfg_;
};

// ---- Google Cloud DNS ----

class GCP : public Provider {
 public:
  explicit GCP(GCPConfig c) : cfg_(std::move(c)) {}

  // Cloud DNS takes adding and removing as two keys of the same change request, so both methods
  // share changeRecord and differ only in that key.
  Result<void> Present(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    return changeRecord(domain, keyAuth, "additions");
  }
  Result<void> CleanUp(const std::string& domain, const std::string&, const std::string& keyAuth) override {
    return changeRecord(domain, keyAuth, "deletions");
  }
  std::pair<Duration, Duration> Timeout() const override { return {cfg_.PropagationTimeout, cfg_.PollingInterval}; }

 private:
  // A deletion must repeat the stored record set exactly, so name, TTL and value are built the
  // same way for both kinds, and cfg_.TTL must not change between them.
  Result<void> changeRecord(const std::string& domain, const std::string& keyAuth, const char* kind) {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    // NewGCP refuses an empty Token, so it can be called here without a test. The one token serves
    // the listing and the change.
    auto token = cfg_.Token();
    if (!token) return Fail(Wrapf(token.error(), "googlecloud: {}"));
    const std::string base = GetServiceEndpoints().gcpDns + "/dns/v1/projects/" + urlx::PathEscape(cfg_.Project) +
                             "/managedZones";
    std::vector<std::pair<std::string, std::string>> zones;
    PageTokens seen;
    for (std::string pageToken;;) {
      http_ex::HttpRequest list;
      list.url = base + (pageToken.empty() ? "" : "?pageToken=" + urlx::QueryEscape(pageToken));
      list.headers = {{"Authorization", "Bearer " + *token}};
      MORVELIN_TRY(resp, send(list));
      if (resp.status != 200) return Fail(statusError("googlecloud", "failed to list managed zones", resp));
      MORVELIN_TRY(j, parseJson("googlecloud", "failed to list managed zones", resp));
      if (auto v = j.find("managedZones"); v != j.end() && v->is_array()) {
        for (const auto& z : *v) {
          if (!z.is_object() || jsonText(z, "visibility") == "private") continue;
          // The zone is matched by its DNS name but addressed by its resource name, hence the
          // pair; "example.com." may well belong to a zone called "my-zone".
          if (!jsonText(z, "dnsName").empty()) zones.emplace_back(jsonText(z, "dnsName"), jsonText(z, "name"));
        }
      }
      pageToken = jsonText(j, "nextPageToken");
      if (pageToken.empty()) break;
      MORVELIN_TRY_VOID(seen.Next(pageToken, "googlecloud: failed to list managed zones"));
    }
    MORVELIN_TRY(zone, pickZone(zones, info.FQDN, "googlecloud"));
    // The name keeps its trailing dot, as Cloud DNS wants fully qualified names, and the value is
    // wrapped in the double quotes of TXT data.
    Json rrset = {{"name", info.FQDN}, {"type", "TXT"}, {"ttl", cfg_.TTL}, {"rrdatas", {"\"" + info.Value + "\""}}};
    http_ex::HttpRequest post;
    post.method = "POST";
    post.url = base + "/" + urlx::PathEscape(zone.second) + "/changes";
    post.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
    post.body = Json{{kind, Json::array({rrset})}}.dump();
    MORVELIN_TRY(done, send(post));
    if (done.status != 200) return Fail(statusError("googlecloud", "failed to change record set", done));
    return {};
  }

  GCPConfig cfg_;
};

// ---- Cloudflare ----

class Cloudflare : public Provider {
 public:
  explicit Cloudflare(CloudflareConfig c) : cfg_(std::move(c)) {}

  // Creates a new record rather than replacing one, then remembers the id that Cloudflare gave it,
  // since deletion goes by id and not by name.
  Result<void> Present(const std::string& domain, const std::string& token, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    MORVELIN_TRY(zone, zoneID(info.FQDN));
    Json body = {{"type", "TXT"}, {"name", withoutDot(info.FQDN)}, {"content", info.Value}, {"ttl", cfg_.TTL}};
    MORVELIN_TRY(resp, send(request("POST", "/zones/" + urlx::PathEscape(zone) + "/dns_records", body.dump())));
    MORVELIN_TRY(j, reply(resp, "failed to create TXT record"));
    const auto result = j.find("result");
    const std::string id = result != j.end() && result->is_object() ? jsonText(*result, "id") : "";
    // Without an id CleanUp could not find the record again, so a reply that lacks one fails even
    // though it reported success.
    if (id.empty()) return Fail("cloudflare: failed to create TXT record: the reply names no record");
    std::lock_guard lock(mu_);
    // "example.com" and "*.example.com" share one record name, so the challenge token is part of
    // the key to keep their entries apart. The lock is taken only after the network calls are
    // done.
    records_[token + "\n" + info.FQDN] = {zone, id};
    return {};
  }
  // Works only on the provider object whose Present made the record, with the same domain and
  // token, because the ids live in memory alone.
  Result<void> CleanUp(const std::string& domain, const std::string& token, const std::string& keyAuth) override {
    const ChallengeInfo info = GetChallengeInfo(domain, keyAuth);
    std::pair<std::string, std::string> rec;
    {
      std::lock_guard lock(mu_);
      auto it = records_.find(token + "\n" + info.FQDN);
      if (it == records_.end()) return Fail("cloudflare: unknown record ID for '{}'", info.FQDN);
      rec = it->second;
      // The entry is copied out and erased under the lock before the request goes out, so two
      // concurrent calls cannot both delete the same record, and the lock is not held during the
      // exchange.
      records_.erase(it);
    }
    MORVELIN_TRY(resp, send(request("DELETE",
                                    "/zones/" + urlx::PathEscape(rec.first) + "/dns_records/" + urlx::PathEscape(rec.second),
                                    "")));
    MORVELIN_TRY_VOID(reply(resp, "failed to delete TXT record"));
    return {};
  }
  std::pair<Duration, Duration> Timeout() const override { return {cfg_.PropagationTimeout, cfg_.PollingInterval}; }

 private:
  http_ex::HttpRequest request(const std::string& method, const std::string& path, std::string body) const {
    http_ex::HttpRequest r;
    r.method = method;
    r.url = GetServiceEndpoints().cloudflareApi + path;
    // An API token takes precedence over the e-mail and key pair; NewCloudflare makes sure that at
    // least one of the two forms is complete.
    if (!cfg_.AuthToken.empty()) {
      r.headers = {{"Authorization", "Bearer " + cfg_.AuthToken}};
    } else {
      r.headers = {{"X-Auth-Email", cfg_.AuthEmail}, {"X-Auth-Key", cfg_.AuthKey}};
    }
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
  }
  // Cloudflare states the outcome in the body as well, so a 200 counts only when "success" is the
  // boolean true; a missing or differently typed field is a failure.
  static Result<Json> reply(const http_ex::HttpResponse& resp, std::string_view what) {
    if (resp.status != 200) return Fail(statusError("cloudflare", what, resp));
    MORVELIN_TRY(j, parseJson("cloudflare", what, resp));
    if (auto s = j.find("success"); s == j.end() || !s->is_boolean() || !s->get<bool>())
      return Fail("cloudflare: {}: the reply reports no success", what);
    return j;
  }
  Result<std::string> zoneID(const std::string& fqdn) {
    std::vector<std::pair<std::string, std::string>> zones;
    // The pages are numbered; each reply says which one it is and how many
    // there are ("result_info").
    PageTokens seen;
    for (int64_t page = 1;;) {
      MORVELIN_TRY(resp, send(request("GET", "/zones?per_page=50&page=" + std::to_string(page), "")));
      MORVELIN_TRY(j, reply(resp, "failed to list zones"));
      if (auto v = j.find("result"); v != j.end() && v->is_array()) {
        for (const auto& z : *v) {
          if (z.is_object() && !jsonText(z, "name").empty()) zones.emplace_back(jsonText(z, "name"), jsonText(z, "id"));
        }
      }
      const auto info = j.find("result_info");
      if (info == j.end() || !info->is_object()) break;
      // Reads an integer from result_info, or the given fallback when the field is missing or not
      // an integer.
      const auto number = [&](const char* key, int64_t otherwise) {
        auto it = info->find(key);
        return it != info->end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
      };
      // A missing total counts as 0 and so ends the loop after this page. With 3 pages, 1 and 2
      // are below 3 and go on, and page 3 stops.
      const int64_t at = number("page", page), total = number("total_pages", 0);
      if (at >= total) break;
      // The number passed on is the one the reply names, not the one requested, and the next page
      // is counted from it as well.
      MORVELIN_TRY_VOID(seen.Next(std::to_string(at), "cloudflare: failed to list zones"));
      page = at + 1;
    }
    MORVELIN_TRY(zone, pickZone(zones, fqdn, "cloudflare"));
    return zone.second;
  }

  CloudflareConfig cfg_;
  // Guards records_, which concurrent Present and CleanUp calls on one provider would otherwise
  // change at the same time.
  std::mutex mu_;
  std::map<std::string, std::pair<std::string, std::string>> records_;  // token + fqdn -> (zone id, record id)
};

// A count or span of seconds far above honest use: past it, the bound is
// taken, with a warning naming the variable.
constexpr int64_t kMaxEnvInt = 1000000;

// Gives nullopt when the variable is unset, not a number or below zero, and the callers then keep
// their default. The bound of 1000000 fits an int, so the casts lose nothing.
std::optional<int> envInt(const Env& env, const char* name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  const std::string t = TrimSpace(*v);
  const EnvCount n = ParseEnvCount(name, t.c_str(), kMaxEnvInt);
  if (n.kind == EnvCount::Kind::PastBound) {
    log::Warn(n.Taken());
    return static_cast<int>(n.number);
  }
  if (n.kind != EnvCount::Kind::Number || n.number < 0) return std::nullopt;
  return static_cast<int>(n.number);
}

}  // namespace

// Depends on its arguments alone, which lets CleanUp rebuild what Present wrote. "*.example.com"
// and "example.com" both give "_acme-challenge.example.com."; the 32-byte digest becomes 43
// base64url characters without padding, none of which needs escaping in JSON or XML.
ChallengeInfo GetChallengeInfo(std::string_view domain, std::string_view keyAuth) {
  std::string d(domain);
  if (d.starts_with("*.")) d = d.substr(2);
  return {withDot("_acme-challenge." + d), urlx::Base64RawURLEncode(Sha256(keyAuth))};
}

// Copies the override under the lock and fills in defaults afterwards. Each empty field gets its
// own default, so an override may name just one service.
ServiceEndpoints GetServiceEndpoints() {
  ServiceEndpoints set;
  {
    std::lock_guard lock(gMu);
    if (endpointOverrides()) set = *endpointOverrides();
  }
  return {orDefault(set.route53, "https://route53.amazonaws.com"),
          orDefault(set.azureManagement, "https://management.azure.com"),
          orDefault(set.gcpDns, "https://dns.googleapis.com"),
          orDefault(set.cloudflareApi, "https://api.cloudflare.com/client/v4")};
}

// Passing nullopt brings the default addresses back; requests read the addresses as they are
// built, so existing providers see the change too.
void SetServiceEndpoints(std::optional<ServiceEndpoints> e) {
  std::lock_guard lock(gMu);
  endpointOverrides() = std::move(e);
}

// Returns a copy, so a wait already running keeps its clock when SetClock is called meanwhile. The
// default is a steady clock: its readings mean something only as differences, and changes to the
// system time do not stretch or cut a wait.
Clock GetClock() {
  {
    std::lock_guard lock(gMu);
    if (clockOverride()) return *clockOverride();
  }
  return {[] {
            return Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
          },
          [](Duration d) {
            // Zero and negative pauses return at once.
            if (d.ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d.ns));
          }};
}

void SetClock(std::optional<Clock> c) {
  std::lock_guard lock(gMu);
  clockOverride() = std::move(c);
}

Env ProcessEnv() {
  // Unset gives nullopt while set but empty gives "", a difference some callers use. The name is
  // copied into a string because getenv needs a NUL at the end, which a string_view does not
  // promise.
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// Leaves Client unset, so the caller has to supply it before NewRoute53 accepts the configuration.
// Unset or unusable numbers leave the defaults of Route53Config in place.
Route53Config NewRoute53DefaultConfig(const Env& env) {
  Route53Config c;
  if (auto v = env("AWS_HOSTED_ZONE_ID")) c.HostedZoneID = TrimSpace(*v);
  if (auto n = envInt(env, "AWS_MAX_RETRIES")) c.MaxRetries = *n;
  if (auto n = envInt(env, "AWS_TTL")) c.TTL = *n;
  if (auto n = envInt(env, "AWS_PROPAGATION_TIMEOUT")) c.PropagationTimeout = Seconds(*n);
  if (auto n = envInt(env, "AWS_POLLING_INTERVAL")) c.PollingInterval = Seconds(*n);
  // Only the word false, in any letter case, switches waiting off; another value, even an empty
  // one, switches it on.
  if (auto v = env("AWS_WAIT_FOR_RECORD_SETS_CHANGED")) c.WaitForRecordSetsChanged = lower(TrimSpace(*v)) != "false";
  return c;
}

Result<std::unique_ptr<Provider>> NewRoute53(Route53Config config) {
  // The call method dereferences Client without a test, so this check is what it relies on.
  if (!config.Client) return Fail("route53: the configuration has no AWS client");
  return std::unique_ptr<Provider>(new Route53(std::move(config)));
}

Result<std::unique_ptr<Provider>> NewAzure(AzureConfig config) {
  if (config.SubscriptionID.empty()) return Fail("azuredns: subscription ID missing");
  if (config.ResourceGroup.empty()) return Fail("azuredns: resource group missing");
  // Private zones are also passed over in the listing, so refusing here gives a clear error
  // instead of a later "no zone found".
  if (config.PrivateZone) return Fail("azuredns: private zones are not built in");
  return std::unique_ptr<Provider>(new Azure(std::move(config)));
}

Result<std::unique_ptr<Provider>> NewGCP(GCPConfig config) {
  if (config.Project.empty()) return Fail("googlecloud: project name missing");
  if (!config.Token) return Fail("googlecloud: unable to create Google Cloud DNS service: client is nil");
  return std::unique_ptr<Provider>(new GCP(std::move(config)));
}

CloudflareConfig NewCloudflareDefaultConfig() { return {}; }

Result<std::unique_ptr<Provider>> NewCloudflare(CloudflareConfig config) {
  // Either a token or both e-mail and key must be present; an e-mail alone is not enough.
  if (config.AuthToken.empty() && (config.AuthEmail.empty() || config.AuthKey.empty()))
    return Fail("cloudflare: some credentials information are missing");
  return std::unique_ptr<Provider>(new Cloudflare(std::move(config)));
}

namespace {

// Unset and blank variables both come out as "", which lets the callers below move on to an
// alternative name.
std::string envText(const Env& env, const char* name) {
  auto v = env(name);
  return v ? TrimSpace(*v) : std::string();
}

// The record TTL, propagation time-out and polling interval (both in
// seconds) of a provider whose variables begin with `prefix`.
template <class Config>
void envTimings(const Env& env, const std::string& prefix, Config& c) {
  // Each setting is replaced only by a usable number, so a mistyped variable leaves the default
  // that c came with.
  if (auto n = envInt(env, (prefix + "TTL").c_str())) c.TTL = *n;
  if (auto n = envInt(env, (prefix + "PROPAGATION_TIMEOUT").c_str())) c.PropagationTimeout = Seconds(*n);
  if (auto n = envInt(env, (prefix + "POLLING_INTERVAL").c_str())) c.PollingInterval = Seconds(*n);
}

Result<std::unique_ptr<Provider>> cloudflareFromEnv(const Env& env) {
  CloudflareConfig c = NewCloudflareDefaultConfig();
  // The shorter CF_ names win over the CLOUDFLARE_ ones, variable by variable, so an e-mail from
  // one family can be paired with a key from the other. The timings have only the CLOUDFLARE_
  // prefix.
  c.AuthToken = envText(env, "CF_DNS_API_TOKEN");
  if (c.AuthToken.empty()) c.AuthToken = envText(env, "CLOUDFLARE_DNS_API_TOKEN");
  c.AuthEmail = envText(env, "CF_API_EMAIL");
  if (c.AuthEmail.empty()) c.AuthEmail = envText(env, "CLOUDFLARE_EMAIL");
  c.AuthKey = envText(env, "CF_API_KEY");
  if (c.AuthKey.empty()) c.AuthKey = envText(env, "CLOUDFLARE_API_KEY");
  envTimings(env, "CLOUDFLARE_", c);
  return NewCloudflare(std::move(c));
}

Result<std::unique_ptr<Provider>> azureFromEnv(const Env& env) {
  AzureConfig c;
  c.SubscriptionID = envText(env, "AZURE_SUBSCRIPTION_ID");
  c.ResourceGroup = envText(env, "AZURE_RESOURCE_GROUP");
  c.PrivateZone = lower(envText(env, "AZURE_PRIVATE_ZONE")) == "true";
  c.ClientID = envText(env, "AZURE_CLIENT_ID");
  c.ClientSecret = envText(env, "AZURE_CLIENT_SECRET");
  c.TenantID = envText(env, "AZURE_TENANT_ID");
  // Some of an application's credentials without the others would quietly
  // fall back to the host's own identity.
  const int given = !c.ClientID.empty() + !c.ClientSecret.empty() + !c.TenantID.empty();
  // An id and a tenant without a secret count 2 and are refused. With 0 the provider goes on to
  // the cloud identity in bearer, and with 3 it uses the client secret.
  if (given != 0 && given != 3)
    return Fail("azuredns: AZURE_CLIENT_ID, AZURE_CLIENT_SECRET and AZURE_TENANT_ID are given together or not at all");
  envTimings(env, "AZURE_", c);
  return NewAzure(std::move(c));
}

Result<std::unique_ptr<Provider>> gcloudFromEnv(const Env& env) {
  // Starts as a failure only because a Result needs a value; each branch below either replaces it
  // or returns. The order is inline JSON, then a file, then the default credentials, and a source
  // that is given but unusable is an error rather than a reason to try the next.
  Result<gcp::Credentials> creds = Fail("googlecloud: no credentials");
  if (std::string json = envText(env, "GCE_SERVICE_ACCOUNT"); !json.empty()) {
    creds = gcp::CredentialsFromJSON(json);
  } else if (std::string path = envText(env, "GCE_SERVICE_ACCOUNT_FILE"); !path.empty()) {
    auto text = ReadFile(path);
    if (!text) return Fail(Wrapf(text.error(), "googlecloud: unable to read the service account file: {}"));
    creds = gcp::CredentialsFromJSON(*text);
  } else {
    creds = gcp::FindDefaultCredentials();
  }
  if (!creds) return Fail(Wrapf(creds.error(), "googlecloud: unable to get Google Cloud client: {}"));
  GCPConfig c;
  c.Project = envText(env, "GCE_PROJECT");
  // The project id must be read before creds is moved into the token source below.
  if (c.Project.empty()) c.Project = creds->projectId;
  envTimings(env, "GCE_", c);
  c.Token = gcp::TokenSource(std::move(*creds), gcp::kCloudPlatformScope);
  return NewGCP(std::move(c));
}

}  // namespace

Result<std::unique_ptr<Provider>> NewDNSChallengeProviderByName(std::string_view name, const Env& env) {
  const std::string n = NormalizeProviderName(name);
  // Two different errors come out of this function: an unknown name stops here, while a name that
  // is recognized but has no branch below, such as "exec" or "manual", reaches the "not built in"
  // error at the end.
  if (!IsSupportedDNSProvider(n) && n != "exec" && n != "manual" && n != "httpreq" && n != "acme-dns")
    return Fail("unrecognized DNS provider: {}", n);
  if (n == "cloudflare") return cloudflareFromEnv(env);
  if (n == "azuredns") return azureFromEnv(env);
  if (n == "gcloud") return gcloudFromEnv(env);
  return Fail("DNS provider {} is not built in", n);
}

}  // namespace morvelin::platform::dns01
