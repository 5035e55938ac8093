// The DNS services of the DNS-01 providers on 127.0.0.1 over TLS, each
// keeping its TXT records in memory, answering zone listings in pages of
// `pageSize` zones in the service's own paging form, and recording the
// requests: Route 53 (SigV4 checked with one key pair, changes PENDING for a
// scripted number of polls, then INSYNC), Azure DNS, Google Cloud DNS and
// Cloudflare (bearer tokens checked; Cloudflare's global key too). While one
// lives the providers' endpoint points at it.
// A fake may share the test CA of a token service that lives beside it
// (STS, Entra, Google's token endpoint), whose trust it then relies on.
//
//   fake::aws::FakeAwsSts sts;
//   fake::dns::FakeRoute53 r53(&sts.pki, sts.role);   // signed by the role
//   r53.zones = {{"example.com.", "Z1"}};
//   ... r53.Records() ...
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "fake/cloud/aws_sts.h"
#include "fake/fake_server.h"
#include "platform/dns01.h"
#include "infra/xml/xml.h"

namespace morvelin::fake::dns {

// A TXT record as a service keeps it.
struct TxtRecord {
  std::string name;   // as the service names it
  std::string value;  // as sent
  int ttl = 0;
  bool operator==(const TxtRecord&) const = default;
};

// What every DNS fake shares: the server over TLS (its own test CA, or one
// shared with a token service) and the records.
class DnsFakeBase {
 public:
  std::vector<TxtRecord> Records() {
    std::lock_guard lock(mu);
    return records;
  }
  std::unique_ptr<FakeServer> server;
  // Zones on one page of a zone listing.
  size_t pageSize = 2;

 protected:
  // The zones of the page that starts at `start`, of `all` in their order.
  template <class Zones>
  static auto page(const Zones& all, size_t start, size_t size) {
    std::vector<typename Zones::value_type> out;
    size_t i = 0;
    for (const auto& z : all) {
      if (i >= start && i < start + size) out.push_back(z);
      ++i;
    }
    return out;
  }

  explicit DnsFakeBase(const TestPki* shared) {
    if (shared == nullptr) {
      own_ = TestPki::Create().value();
      trust_ = std::make_unique<testing::ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", own_.caCertPem.c_str());
      shared = &own_;
    }
    server = FakeServer::Start({.tls = true, .pki = shared});
  }
  ~DnsFakeBase() { platform::dns01::SetServiceEndpoints(std::nullopt); }

  void upsert(TxtRecord r) {
    for (auto& have : records)
      if (have.name == r.name) {
        have = r;
        return;
      }
    records.push_back(std::move(r));
  }
  bool erase(const std::string& name) {
    for (auto it = records.begin(); it != records.end(); ++it)
      if (it->name == name) {
        records.erase(it);
        return true;
      }
    return false;
  }

  std::mutex mu;
  std::vector<TxtRecord> records;

 private:
  TestPki own_;
  std::unique_ptr<testing::ScopedEnv> trust_;
};

class FakeRoute53 : public DnsFakeBase {
 public:
  // `signer`: the key pair every request must be signed with (region
  // us-east-1, service route53).
  explicit FakeRoute53(const TestPki* shared, platform::aws::Credentials signer)
      : DnsFakeBase(shared), signer_(std::move(signer)) {
    platform::dns01::SetServiceEndpoints(platform::dns01::ServiceEndpoints{.route53 = server->BaseUrl()});
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }

  // Public hosted zones: name (with the final dot) -> id.
  std::map<std::string, std::string> zones = {{"example.com.", "ZEXAMPLE"}};
  // Polls of a change answered PENDING before it is INSYNC.
  int pendingPolls = 0;
  // A status answered instead of PENDING/INSYNC, when set.
  std::string statusOverride;
  // The reply body of every change status poll, when set (garbage).
  std::string pollBodyOverride;
  // The zone ids that changes were sent to, in order.
  std::vector<std::string> ChangedZones() {
    std::lock_guard lock(mu);
    return changedZones_;
  }
  int Polls() {
    std::lock_guard lock(mu);
    return polls_;
  }

 private:
  static Reply Xml(int status, std::string body) { return aws::XmlReply(status, std::move(body)); }
  static Reply ApiError(int status, const std::string& code) {
    return Xml(status, "<ErrorResponse><Error><Type>Sender</Type><Code>" + code +
                           "</Code><Message>refused</Message></Error></ErrorResponse>");
  }

  Reply Handle(const RecordedRequest& r) {
    auto region = aws::SignedRegion(r, signer_, "route53");
    if (!region || *region != "us-east-1") return ApiError(403, "SignatureDoesNotMatch");
    std::lock_guard lock(mu);
    if (r.method == "GET" && r.path == "/2013-04-01/hostedzone") {
      // The marker is the id of the first zone of the page.
      size_t start = 0;
      if (auto m = r.query.find("marker"); m != r.query.end() && !m->second.empty()) {
        start = zones.size();
        size_t i = 0;
        for (const auto& [_, id] : zones) {
          if (id == m->second.front()) start = i;
          ++i;
        }
        if (start == zones.size()) return ApiError(400, "InvalidInput");
      }
      std::string body = "<ListHostedZonesResponse><HostedZones>";
      for (const auto& [name, id] : page(zones, start, pageSize))
        body += "<HostedZone><Id>/hostedzone/" + id + "</Id><Name>" + name +
                "</Name><Config><PrivateZone>false</PrivateZone></Config></HostedZone>";
      body += "</HostedZones>";
      if (start + pageSize < zones.size()) {
        body += "<IsTruncated>true</IsTruncated><NextMarker>" + page(zones, start + pageSize, 1).front().second +
                "</NextMarker>";
      } else {
        body += "<IsTruncated>false</IsTruncated>";
      }
      return Xml(200, body + "</ListHostedZonesResponse>");
    }
    const std::string zonePrefix = "/2013-04-01/hostedzone/";
    if (r.method == "POST" && r.path.starts_with(zonePrefix) && r.path.ends_with("/rrset/")) {
      const std::string id = r.path.substr(zonePrefix.size(), r.path.size() - zonePrefix.size() - 7);
      bool known = false;
      for (const auto& [_, zid] : zones) known = known || zid == id;
      if (!known) return ApiError(404, "NoSuchHostedZone");
      auto doc = xml::Parse(r.body);
      if (!doc) return ApiError(400, "InvalidInput");
      const auto* batch = doc->Child("ChangeBatch");
      const auto* changes = batch ? batch->Child("Changes") : nullptr;
      if (changes == nullptr) return ApiError(400, "InvalidInput");
      for (const auto* c : changes->Children("Change")) {
        const auto* set = c->Child("ResourceRecordSet");
        if (set == nullptr || set->ChildText("Type") != "TXT") return ApiError(400, "InvalidInput");
        const auto* rrs = set->Child("ResourceRecords");
        const auto* rr = rrs ? rrs->Child("ResourceRecord") : nullptr;
        TxtRecord rec{set->ChildText("Name"), rr ? rr->ChildText("Value") : "", std::atoi(set->ChildText("TTL").c_str())};
        if (c->ChildText("Action") == "UPSERT") {
          upsert(rec);
        } else if (c->ChildText("Action") == "DELETE") {
          if (!erase(rec.name)) return ApiError(400, "InvalidChangeBatch");
        } else {
          return ApiError(400, "InvalidInput");
        }
      }
      changedZones_.push_back(id);
      const std::string change = "C" + std::to_string(++changes_);
      pending_[change] = pendingPolls;
      return Xml(200, "<ChangeResourceRecordSetsResponse><ChangeInfo><Id>/change/" + change +
                          "</Id><Status>PENDING</Status></ChangeInfo></ChangeResourceRecordSetsResponse>");
    }
    const std::string changePrefix = "/2013-04-01/change/";
    if (r.method == "GET" && r.path.starts_with(changePrefix)) {
      ++polls_;
      if (!pollBodyOverride.empty()) return Xml(200, pollBodyOverride);
      auto it = pending_.find(r.path.substr(changePrefix.size()));
      if (it == pending_.end()) return ApiError(404, "NoSuchChange");
      std::string status = it->second > 0 ? "PENDING" : "INSYNC";
      if (it->second > 0) --it->second;
      if (!statusOverride.empty()) status = statusOverride;
      return Xml(200, "<GetChangeResponse><ChangeInfo><Id>/change/" + it->first + "</Id><Status>" + status +
                          "</Status></ChangeInfo></GetChangeResponse>");
    }
    return ApiError(404, "NotFound");
  }

  platform::aws::Credentials signer_;
  std::vector<std::string> changedZones_;
  std::map<std::string, int> pending_;
  int changes_ = 0;
  int polls_ = 0;
};

// Azure DNS under the resource manager: the zones of one subscription's
// resource group and their TXT record sets.
class FakeAzureDns : public DnsFakeBase {
 public:
  FakeAzureDns(const TestPki* shared, std::string token, std::string subscription, std::string group)
      : DnsFakeBase(shared), token_(std::move(token)), subscription_(std::move(subscription)), group_(std::move(group)) {
    platform::dns01::SetServiceEndpoints(platform::dns01::ServiceEndpoints{.azureManagement = server->BaseUrl()});
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }
  std::vector<std::string> zones = {"example.com"};

 private:
  Reply Handle(const RecordedRequest& r) {
    if (r.Header("Authorization") != "Bearer " + token_) return Reply::Json(401, R"({"error":{"code":"InvalidAuthenticationToken"}})");
    if (r.query.count("api-version") == 0) return Reply::Json(400, R"({"error":{"code":"MissingApiVersionParameter"}})");
    const std::string base = "/subscriptions/" + subscription_ + "/resourceGroups/" + group_ +
                             "/providers/Microsoft.Network/dnsZones";
    if (!r.path.starts_with(base)) return Reply::Json(404, R"({"error":{"code":"ResourceGroupNotFound"}})");
    std::lock_guard lock(mu);
    if (r.method == "GET" && r.path == base) {
      size_t start = 0;
      if (auto t = r.query.find("$skipToken"); t != r.query.end() && !t->second.empty()) {
        start = std::stoul(t->second.front());
      }
      nlohmann::json list = nlohmann::json::array();
      for (const auto& z : page(zones, start, pageSize)) list.push_back({{"name", z}, {"properties", {{"zoneType", "Public"}}}});
      nlohmann::json reply{{"value", list}};
      if (start + pageSize < zones.size()) {
        reply["nextLink"] = server->BaseUrl() + base + "?api-version=2018-05-01&$skipToken=" + std::to_string(start + pageSize);
      }
      return Reply::Json(200, reply.dump());
    }
    // <base>/<zone>/TXT/<relative name>
    const std::string rest = r.path.substr(base.size());
    const size_t txt = rest.find("/TXT/");
    if (txt == std::string::npos) return Reply::Json(404, R"({"error":{"code":"NotFound"}})");
    const std::string name = rest.substr(txt + 5) + "." + rest.substr(1, txt - 1);
    if (r.method == "PUT") {
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      try {
        upsert({name, body.at("properties").at("TXTRecords").at(0).at("value").at(0).get<std::string>(),
                body.at("properties").at("TTL").get<int>()});
      } catch (const std::exception&) {
        return Reply::Json(400, R"({"error":{"code":"BadRequest"}})");
      }
      return Reply::Json(201, "{}");
    }
    if (r.method == "DELETE") return Reply::Json(erase(name) ? 200 : 204, "");
    return Reply::Json(405, "");
  }
  std::string token_, subscription_, group_;
};

// Google Cloud DNS: one project's managed zones and their changes.
class FakeCloudDns : public DnsFakeBase {
 public:
  FakeCloudDns(const TestPki* shared, std::string token, std::string project)
      : DnsFakeBase(shared), token_(std::move(token)), project_(std::move(project)) {
    platform::dns01::SetServiceEndpoints(platform::dns01::ServiceEndpoints{.gcpDns = server->BaseUrl()});
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }
  // dnsName -> zone name
  std::map<std::string, std::string> zones = {{"example.com.", "example-zone"}};

 private:
  Reply Handle(const RecordedRequest& r) {
    if (r.Header("Authorization") != "Bearer " + token_) return Reply::Json(401, R"({"error":{"code":401}})");
    const std::string base = "/dns/v1/projects/" + project_ + "/managedZones";
    if (!r.path.starts_with(base)) return Reply::Json(404, R"({"error":{"code":404,"message":"project"}})");
    std::lock_guard lock(mu);
    if (r.method == "GET" && r.path == base) {
      size_t start = 0;
      if (auto t = r.query.find("pageToken"); t != r.query.end() && !t->second.empty()) {
        start = std::stoul(t->second.front().substr(t->second.front().find('-') + 1));
      }
      nlohmann::json list = nlohmann::json::array();
      for (const auto& [dnsName, name] : page(zones, start, pageSize))
        list.push_back({{"name", name}, {"dnsName", dnsName}, {"visibility", "public"}});
      nlohmann::json reply{{"managedZones", list}};
      if (start + pageSize < zones.size()) reply["nextPageToken"] = "from-" + std::to_string(start + pageSize);
      return Reply::Json(200, reply.dump());
    }
    if (r.method == "POST" && r.path.ends_with("/changes")) {
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      if (!body.is_object()) return Reply::Json(400, R"({"error":{"code":400}})");
      try {
        for (const auto& a : body.value("additions", nlohmann::json::array()))
          upsert({a.at("name").get<std::string>(), a.at("rrdatas").at(0).get<std::string>(), a.at("ttl").get<int>()});
        for (const auto& d : body.value("deletions", nlohmann::json::array()))
          if (!erase(d.at("name").get<std::string>())) return Reply::Json(404, R"({"error":{"code":404}})");
      } catch (const std::exception&) {
        return Reply::Json(400, R"({"error":{"code":400}})");
      }
      return Reply::Json(200, R"({"kind":"dns#change","id":"1","status":"pending"})");
    }
    return Reply::Json(404, R"({"error":{"code":404}})");
  }
  std::string token_, project_;
};

// Cloudflare's API: zones and their DNS records, one API token (a bearer
// token) and, when `email` is set, the account's global key (X-Auth-Email
// and X-Auth-Key, with no Authorization header).
class FakeCloudflare : public DnsFakeBase {
 public:
  explicit FakeCloudflare(std::string token, const TestPki* shared = nullptr)
      : DnsFakeBase(shared), token_(std::move(token)) {
    platform::dns01::SetServiceEndpoints(platform::dns01::ServiceEndpoints{.cloudflareApi = server->BaseUrl()});
    server->Route("*", "/*", [this](const RecordedRequest& r) { return Handle(r); });
  }
  // name -> id
  std::map<std::string, std::string> zones = {{"example.com", "zone-1"}};
  std::string email, globalKey;

 private:
  static Reply Fail(int status) {
    return Reply::Json(status, R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})");
  }
  bool authorized(const RecordedRequest& r) const {
    if (r.HasHeader("Authorization")) return r.Header("Authorization") == "Bearer " + token_;
    return !email.empty() && r.Header("X-Auth-Email") == email && r.Header("X-Auth-Key") == globalKey;
  }
  Reply Handle(const RecordedRequest& r) {
    if (!authorized(r)) return Fail(403);
    std::lock_guard lock(mu);
    if (r.method == "GET" && r.path == "/zones") {
      // Numbered pages, the service's per_page at most.
      auto number = [&](const char* key, size_t otherwise) {
        auto it = r.query.find(key);
        return it != r.query.end() && !it->second.empty() ? std::stoul(it->second.front()) : otherwise;
      };
      const size_t size = std::min(pageSize, number("per_page", 20)), at = std::max<size_t>(1, number("page", 1));
      nlohmann::json list = nlohmann::json::array();
      for (const auto& [name, id] : page(zones, (at - 1) * size, size)) list.push_back({{"id", id}, {"name", name}});
      const size_t pages = std::max<size_t>(1, (zones.size() + size - 1) / size);
      nlohmann::json info{{"page", at}, {"per_page", size}, {"count", list.size()}, {"total_count", zones.size()},
                          {"total_pages", pages}};
      return Reply::Json(200, nlohmann::json{{"success", true}, {"result", list}, {"result_info", info}}.dump());
    }
    for (const auto& [zoneName, id] : zones) {
      const std::string base = "/zones/" + id + "/dns_records";
      if (r.method == "POST" && r.path == base) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object() || body.value("type", "") != "TXT") return Fail(400);
        const std::string rid = "rec-" + std::to_string(++next_);
        upsert({body.value("name", ""), body.value("content", ""), body.value("ttl", 0)});
        ids_[rid] = body.value("name", "");
        return Reply::Json(200, nlohmann::json{{"success", true}, {"result", {{"id", rid}}}}.dump());
      }
      if (r.method == "DELETE" && r.path.starts_with(base + "/")) {
        auto it = ids_.find(r.path.substr(base.size() + 1));
        if (it == ids_.end()) return Fail(404);
        erase(it->second);
        ids_.erase(it);
        return Reply::Json(200, R"({"success":true,"result":{}})");
      }
    }
    return Fail(404);
  }
  std::string token_;
  std::map<std::string, std::string> ids_;
  int next_ = 0;
};

}  // namespace morvelin::fake::dns
