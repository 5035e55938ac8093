// A Conjur server for tests: HTTPS on 127.0.0.1 with a throw-away CA. Every
// POST under /authn/ is a login: the good API key gets a token, any other
// key a 401 with an empty body. With the token, the variables of `variables`
// are listed (GET /resources/{account}?kind=variable, limit and offset) and
// read: all at once (GET /secrets?variable_ids=...; 500 while `failBatch`)
// and one by one (GET /secrets/{account}/variable/{path}[?version=N]; 404
// for the ids of `failing`). Set the data before the first request.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>
#include <string>

#include "core/urlx.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

struct FakeConjur {
  TestPki pki;
  std::unique_ptr<FakeServer> server;
  // The token a good login returns.
  static constexpr const char* kToken = R"({"protected":"e30","payload":"e30","signature":"c2ln"})";

  static Result<std::unique_ptr<FakeConjur>> Start(std::string goodKey) {
    auto conjur = std::make_unique<FakeConjur>();
    auto pki = TestPki::Create();
    if (!pki) return Fail(pki.error());
    conjur->pki = std::move(*pki);
    conjur->server = FakeServer::Start({.tls = true, .pki = &conjur->pki});
    if (!conjur->server) return Fail("cannot start the fake Conjur server");
    conjur->server->Route("POST", "/authn/*", [goodKey](const RecordedRequest& r) {
      return r.body == goodKey ? Reply::Json(200, kToken) : Reply::Json(401, "");
    });
    conjur->Serve();
    return conjur;
  }

  struct Variable {
    std::string id;                    // "acct:variable:path"
    std::vector<std::string> values;   // by version, from 1; the last is current
    bool listVersions = true;          // false: listed without "secrets"
  };
  std::vector<Variable> variables;
  bool failBatch = false;
  std::set<std::string> failing;  // ids whose single reads fail

 private:
  void Serve() {
    const std::string auth = "Token token=\"" + urlx::Base64StdEncode(kToken) + "\"";
    server->Route("GET", "/resources/*", [this, auth](const RecordedRequest& r) {
      if (r.Header("Authorization") != auth) return Reply::Json(401, "");
      const size_t limit = std::stoul(r.query.at("limit")[0]), offset = std::stoul(r.query.at("offset")[0]);
      nlohmann::json page = nlohmann::json::array();
      for (size_t i = offset; i < variables.size() && i < offset + limit; ++i) {
        nlohmann::json res{{"id", variables[i].id}};
        if (variables[i].listVersions) {
          res["secrets"] = nlohmann::json::array();
          for (size_t v = 1; v <= variables[i].values.size(); ++v) res["secrets"].push_back({{"version", v}});
        }
        page.push_back(res);
      }
      return Reply::Json(200, page.dump());
    });
    server->Route("GET", "/secrets*", [this, auth](const RecordedRequest& r) {
      if (r.Header("Authorization") != auth) return Reply::Json(401, "");
      if (r.path == "/secrets") {
        if (failBatch) return Reply::Json(500, R"({"error":{"code":"internal","message":"batch refused"}})");
        nlohmann::json out = nlohmann::json::object();
        std::string ids = r.query.at("variable_ids")[0];
        for (size_t b = 0; b <= ids.size();) {
          size_t e = ids.find(',', b);
          if (e == std::string::npos) e = ids.size();
          const std::string id = ids.substr(b, e - b);
          for (const auto& v : variables) {
            if (v.id == id && !v.values.empty()) out[id] = v.values.back();
          }
          b = e + 1;
        }
        return Reply::Json(200, out.dump());
      }
      for (const auto& v : variables) {
        const std::string account = v.id.substr(0, v.id.find(':'));
        const std::string path = v.id.substr(v.id.find(':', account.size() + 1) + 1);
        if (r.path != "/secrets/" + account + "/variable/" + urlx::PathEscape(path) || failing.contains(v.id)) continue;
        size_t version = v.values.size();
        if (auto q = r.query.find("version"); q != r.query.end()) version = std::stoul(q->second[0]);
        if (version < 1 || version > v.values.size()) break;
        return Reply{.status = 200, .body = v.values[version - 1], .contentType = "text/plain"};
      }
      return Reply::Json(404, R"({"error":{"code":"not_found","message":"variable not found"}})");
    });
  }
};

}  // namespace morvelin::fake
