// A GCP secret store's REST API on 127.0.0.1 over TLS (from the pki it is
// given, so that it shares the trust of a FakeGoogleToken): the secrets of
// a project in pages of one (nextPageToken), the versions of a secret in
// the order given, and ":access" of a version, for the bearer token `token`;
// others get 401. `failListing` makes the secret listing answer 500 (`failListingFrom`: from that page on).
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeGcpSecretManager {
 public:
  struct Version {
    std::string state;  // "ENABLED", "DISABLED", "DESTROYED"
    std::string value;
    bool failAccess = false;
  };
  struct Entry {
    std::string id;
    std::map<std::string, std::string> labels;
    std::vector<Version> versions;  // as listed
  };

  FakeGcpSecretManager(const TestPki* pki, std::string project) : project_(std::move(project)) {
    server = FakeServer::Start({.tls = true, .pki = pki});
    if (!server) return;
    server->Route("GET", "/v1/*", [this](const RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer " + token) return err(401, "Request had invalid authentication credentials.");
      const std::string base = "/v1/projects/" + project_ + "/secrets";
      if (r.path == base) {
        size_t start = 0;
        if (auto t = r.query.find("pageToken"); t != r.query.end()) start = std::stoul(t->second[0]);
        if (failListing || start >= failListingFrom) return err(500, "internal");
        nlohmann::json page{{"secrets", nlohmann::json::array()}};
        if (start < entries.size()) {
          const auto& e = entries[start];
          nlohmann::json s{{"name", name(e)}, {"createTime", "2024-05-01T14:00:00.250Z"}};
          if (!e.labels.empty()) s["labels"] = e.labels;
          page["secrets"].push_back(s);
        }
        if (start + 1 < entries.size()) page["nextPageToken"] = std::to_string(start + 1);
        return Reply::Json(200, page.dump());
      }
      for (const auto& e : entries) {
        if (r.path == "/v1/" + name(e) + "/versions") {
          nlohmann::json vs = nlohmann::json::array();
          for (size_t i = 0; i < e.versions.size(); ++i) {
            vs.push_back({{"name", name(e) + "/versions/" + std::to_string(e.versions.size() - i)},
                          {"state", e.versions[i].state}});
          }
          return Reply::Json(200, nlohmann::json{{"versions", vs}}.dump());
        }
        for (size_t i = 0; i < e.versions.size(); ++i) {
          if (r.path != "/v1/" + name(e) + "/versions/" + std::to_string(e.versions.size() - i) + ":access") continue;
          if (e.versions[i].failAccess) return err(403, "Permission denied on the version.");
          return Reply::Json(200, nlohmann::json{{"payload", {{"data", urlx::Base64StdEncode(e.versions[i].value)}}}}.dump());
        }
      }
      return err(404, "not found");
    });
  }

  std::string name(const Entry& e) const { return "projects/" + project_ + "/secrets/" + e.id; }

  std::string token;
  std::vector<Entry> entries;
  bool failListing = false;
  // The listing's pages from this one on (counted from 0) answer 500.
  size_t failListingFrom = static_cast<size_t>(-1);
  std::unique_ptr<FakeServer> server;

 private:
  static Reply err(int status, const std::string& message) {
    return Reply::Json(status, nlohmann::json{{"error", {{"code", status}, {"message", message}}}}.dump());
  }
  std::string project_;
};

}  // namespace morvelin::fake
