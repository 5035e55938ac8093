// A key vault's secrets API on 127.0.0.1 over TLS (from the pki it is given,
// so that it shares the trust of a FakeEntra): GET /secrets in pages of
// `pageSize` linked by "nextLink" (with empty pages that still link on where
// asked) and GET /secrets/{name}/ for the current
// value, for the bearer token `token`; others get 401. Identifiers name the
// vault "https://<vault>.vault.azure.net/secrets/<name>" unless an entry
// gives its own; a value is read under the name its identifier gives.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeKeyVault {
 public:
  struct Entry {
    std::string name, value;
    int64_t updated = 0;
    std::map<std::string, std::string> tags;
    std::string id;  // "": the standard identifier
  };

  explicit FakeKeyVault(const TestPki* pki) {
    server = FakeServer::Start({.tls = true, .pki = pki});
    if (!server) return;
    server->Route("GET", "/secrets*", [this](const RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer " + token) {
        return Reply::Json(401, R"({"error":{"code":"Unauthorized","message":"AKV10000: Request is missing a Bearer"}})");
      }
      if (r.path == "/secrets") {
        size_t start = 0;
        if (auto s = r.query.find("$skiptoken"); s != r.query.end()) start = std::stoul(s->second[0]);
        if (emptyPagesAt.contains(start) && !r.query.contains("filled")) {
          return Reply::Json(200, nlohmann::json{{"value", nlohmann::json::array()},
                                                 {"nextLink", server->BaseUrl() + "/secrets?api-version=7.4&$skiptoken=" +
                                                                  std::to_string(start) + "&filled=1"}}
                                      .dump());
        }
        nlohmann::json value = nlohmann::json::array();
        for (size_t i = start; i < entries.size() && i < start + pageSize; ++i) {
          nlohmann::json item{{"id", idOf(entries[i])}, {"attributes", {{"enabled", true}, {"updated", entries[i].updated}}}};
          if (!entries[i].tags.empty()) item["tags"] = entries[i].tags;
          value.push_back(item);
        }
        nlohmann::json page{{"value", value}};
        page["nextLink"] = start + pageSize < entries.size()
                               ? nlohmann::json(server->BaseUrl() + "/secrets?api-version=7.4&$skiptoken=" +
                                                std::to_string(start + pageSize))
                               : nlohmann::json(nullptr);
        return Reply::Json(200, page.dump());
      }
      for (const auto& e : entries) {
        if (r.path != "/secrets/" + pathName(e) + "/" || failing.contains(e.name)) continue;
        return Reply::Json(200, nlohmann::json{{"value", e.value}, {"id", idOf(e)}}.dump());
      }
      return Reply::Json(404, R"({"error":{"code":"SecretNotFound","message":"A secret was not found in this key vault."}})");
    });
  }

  // The name a client reads from the identifier (the server's own routing).
  std::string pathName(const Entry& e) const {
    const std::string id = idOf(e);
    auto pos = id.rfind("azure.net/secrets/");
    return pos == std::string::npos ? "" : id.substr(pos + 18);
  }
  std::string idOf(const Entry& e) const {
    return e.id.empty() ? "https://" + vaultName + ".vault.azure.net/secrets/" + e.name : e.id;
  }

  std::string vaultName = "myvault";
  std::string token;
  std::vector<Entry> entries;
  std::set<std::string> failing;
  size_t pageSize = 2;
  // The offsets before whose page an empty page is served, linking on to it
  // (0: the first answer is empty).
  std::set<size_t> emptyPagesAt;
  std::unique_ptr<FakeServer> server;
};

}  // namespace morvelin::fake
