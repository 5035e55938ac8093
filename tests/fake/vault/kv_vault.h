// A Vault on 127.0.0.1 over TLS from a test CA that answers from a table:
// the token's self-lookup (per token, its namespace path) and, per namespace
// (X-Vault-Namespace, "" the root), the LIST and GET replies of paths below
// /v1/. A GET path may carry its query ("secret/data/app?version=3"). An
// unknown token gets 403 "permission denied"; a path without an entry gets
// 404 {"errors":[]}. Every request is recorded.
//
//   fake::KvVault v;
//   v.tokens["root-tok"] = "";
//   v.Get("", "sys/internal/ui/mounts", R"({"data":{"secret":{"secret/":{"type":"kv"}}}})");
//   v.List("", "secret/", R"({"data":{"keys":["app"]}})");
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

class KvVault {
 public:
  KvVault() {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    if (!server) return;
    server->Route("*", "/v1/*", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      const std::string token = r.Header("X-Vault-Token");
      auto t = tokens.find(token);
      if (t == tokens.end()) return Reply::Json(403, R"({"errors":["permission denied"]})");
      std::string path = r.path.substr(4);
      if (path == "auth/token/lookup-self") {
        return Reply::Json(200, R"({"data":{"namespace_path":")" + t->second + R"("}})");
      }
      const bool list = r.method == "LIST" || (r.query.contains("list") && r.query.at("list")[0] == "true");
      std::string key = path;
      if (auto v = r.query.find("version"); v != r.query.end()) key += "?version=" + v->second[0];
      auto it = replies_.find({r.Header("X-Vault-Namespace"), list, key});
      if (it == replies_.end()) return Reply::Json(404, R"({"errors":[]})");
      return Reply::Json(it->second.first, it->second.second);
    });
  }

  void Get(const std::string& ns, const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard lock(mu_);
    replies_[{ns, false, path}] = {status, body};
  }
  void List(const std::string& ns, const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard lock(mu_);
    replies_[{ns, true, path}] = {status, body};
  }
  std::string Url() const { return server->BaseUrl(); }

  // Token -> the namespace path its self-lookup reports ("team-a/").
  std::map<std::string, std::string> tokens;
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  std::mutex mu_;
  std::map<std::tuple<std::string, bool, std::string>, std::pair<int, std::string>> replies_;
};

}  // namespace morvelin::fake
