// A fake customer gateway on 127.0.0.1: the REST routes the item commands
// call (dynamic-secret producer start and stop, adding and removing a QJN
// sync), the ACME and SCEP availability checks (200), classic-key creation
// (201) and the command relay, each recorded; a test re-routes a path
// through Server() to answer otherwise. Any request that carries a
// secret in its URL (a relayed command with a query string, or a query key
// that names a secret) is refused with 400, so a test sees the leak as a
// failure.
//
//   auto gw = fake::FakeGateway::Start();
//   gw->SetRelay([](const AnyMap& body) { return fake::FakeGateway::Success({"ok"}); });
//   ... MORVELIN_GATEWAY_URL=gw->BaseUrl() or --gateway-url gw->BaseUrl() ...
//   auto sent = gw->Requests("POST", "/config/sync-qjn");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeGateway {
 public:
  // Answers a relayed command (its JSON body, decoded) with a reply.
  using RelayHandler = std::function<Reply(const AnyMap& body)>;

  static std::unique_ptr<FakeGateway> Start();

  std::string BaseUrl() const { return server_->BaseUrl(); }
  FakeServer& Server() { return *server_; }

  // Replaces the relay's answer (by default a success with an empty list).
  void SetRelay(RelayHandler h);

  // The recorded requests with that method and path ("" matches any).
  std::vector<RecordedRequest> Requests(const std::string& method = "", const std::string& path = "") const;

  // The bastion the gateway names to connect: "/config/tvx/hosts" answers
  // `status` (200: {"ssh_host": host}; 403 and 404: an error record), and
  // "/config/tvx" (the older path) has the host as its global
  // "allowed_ssh_url". Both refuse a request without a bearer token (401).
  void SetTvxHosts(int status, const std::string& sshHost);

  // A relay reply: "status" "success" with the texts as its response list.
  static Reply Success(const std::vector<std::string>& response);
  // A relay reply with another status and a text response.
  static Reply Failure(const std::string& status, const std::string& response);

 private:
  FakeGateway() = default;
  std::unique_ptr<FakeServer> server_;
  std::shared_ptr<RelayHandler> relay_;
};

}  // namespace morvelin::fake
