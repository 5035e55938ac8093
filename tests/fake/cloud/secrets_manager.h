// A secrets store of the AWS JSON 1.1 protocol on 127.0.0.1 over TLS from a
// test CA: ListSecrets in pages of `pageSize` (NextToken the index of the
// next entry) and GetSecretValue by ARN, for requests whose SigV4 signature
// (service "secretsmanager") matches `creds`; others get 400
// "UnrecognizedClientException". Every request body is recorded.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fake/cloud/aws_sts.h"
#include "fake/fake_server.h"

namespace morvelin::fake::aws {

// A single POST route serves the whole protocol: it records the body, checks the signature against
// `creds`, then picks the operation from the X-Amz-Target header. Listing and reading meet in
// arn(), which derives an ARN from an entry's index, so reordering `entries` between the two calls
// makes an ARN name another secret. The handler holds `mu_` throughout, which keeps Bodies()
// consistent with requests still being served.
class FakeSecretsManager {
 public:
  struct Entry {
    std::string name, value;
  };

  FakeSecretsManager() {
    pki = TestPki::Create().value();
    server = FakeServer::Start({.tls = true, .pki = &pki});
    if (!server) return;
    server->Route("POST", "/", [this](const RecordedRequest& r) {
      std::lock_guard lock(mu_);
      // Recorded ahead of the signature check, so refused requests appear in Bodies() as well.
      bodies_.push_back(r.body);
      auto fail = [](const std::string& type, const std::string& message) {
        return Reply::Json(400, nlohmann::json{{"__type", type}, {"message", message}}.dump());
      };
      if (!SignedRegion(r, creds, "secretsmanager")) {
        return fail("UnrecognizedClientException", "The security token included in the request is invalid.");
      }
      // Without exceptions, malformed JSON becomes a discarded value, which the is_object() test
      // below treats as a request for the first page.
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      const std::string target = r.Header("X-Amz-Target");
      if (target == "secretsmanager.ListSecrets") {
        size_t start = 0;
        if (body.is_object() && body.contains("NextToken")) start = std::stoul(body["NextToken"].get<std::string>());
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = start; i < entries.size() && i < start + pageSize; ++i) {
          list.push_back({{"ARN", arn(i)}, {"Name", entries[i].name}});
        }
        nlohmann::json reply{{"SecretList", list}};
        // With five entries and a `pageSize` of 2, the pages start at 0, 2 and 4; the last carries
        // no token, since 4 + 2 is not below 5.
        if (start + pageSize < entries.size()) reply["NextToken"] = std::to_string(start + pageSize);
        return Reply::Json(200, reply.dump());
      }
      if (target == "secretsmanager.GetSecretValue") {
        const std::string id = body.value("SecretId", "");
        for (size_t i = 0; i < entries.size(); ++i) {
          if (arn(i) != id) continue;
          // Leaves the loop for the not-found answer, so a failing name is still listed but reads
          // like an unknown ARN.
          if (failing.contains(entries[i].name)) break;
          return Reply::Json(200, nlohmann::json{{"ARN", id}, {"Name", entries[i].name},
                                                 {"SecretString", entries[i].value}}.dump());
        }
        return fail("ResourceNotFoundException", "Secrets Manager can't find the specified secret.");
      }
      return fail("UnknownOperationException", "");
    });
  }

  static std::string arn(size_t i) { return "arn:aws:secretsmanager:us-east-1:1:secret:s" + std::to_string(i); }
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }

  platform::aws::Credentials creds{"AKIDTESTKEY", "test-secret-access-key", ""};
  std::vector<Entry> entries;
  std::set<std::string> failing;  // names whose value cannot be read
  size_t pageSize = 2;
  // Declared before `server`, which is given its address, so that it is destroyed after it.
  TestPki pki;
  std::unique_ptr<FakeServer> server;

 private:
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

}  // namespace morvelin::fake::aws
