// The fake account service: one route per operation of the account service
// client's table, each answering with its operation's first accepted status
// and a reply of the operation's record (or nothing), after checking that
// the credentials header the operation sends is there (401 otherwise).
//
//   auto duz = fake::FakeDuz::Start();
//   duz->SetReply("GetSecretAccessCredentials", fake::Reply::Json(200, R"({"secret_enc_val":"..."})"));
//   auto api = duz::NewAPI(duz->BaseUrl(), {duz::WithMaxAttempts(1)});
//
// Operations whose path carries an object name ("/policy/" + id, the signed
// CRL, a forwarder's name) are served for the names given to ServeObject.
// Every request is recorded by the underlying FakeServer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeDuz {
 public:
  static std::unique_ptr<FakeDuz> Start(ServerOptions opts = {});

  FakeServer& Server() { return *server_; }
  std::string BaseUrl() const { return server_->BaseUrl(); }

  // The reply of one operation (its method and path; shared by the
  // operations on the same route).
  void SetReply(std::string_view op, Reply reply);
  void SetHandler(std::string_view op, Handler handler);
  // Serves `op` also on its path followed by `suffix`.
  void ServeObject(std::string_view op, std::string_view suffix);

  // The default answer of an operation: credentials checked, then its first
  // accepted status with a sample of its reply record.
  static Reply DefaultReply(std::string_view op, const RecordedRequest& req);

 private:
  std::unique_ptr<FakeServer> server_;
};

}  // namespace morvelin::fake
