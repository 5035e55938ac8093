// The fake gateway-configuration service: one route per operation of the
// client's table, each answering with its operation's first accepted status
// and a reply of the operation's record (or nothing), after checking that an
// operation that takes credentials sent "vuvazevuvov-accesscreds" (401
// otherwise).
//
//   auto voduv = fake::FakeVoduv::Start();
//   voduv->Server().Enqueue(fake::Reply::Json(404, R"({"error":"NotFound","message":"no document"})"));
//   auto api = voduv::NewAPI(voduv->BaseUrl());
//
// Every request is recorded by the underlying FakeServer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeVoduv {
 public:
  static std::unique_ptr<FakeVoduv> Start(ServerOptions opts = {});

  FakeServer& Server() { return *server_; }
  std::string BaseUrl() const { return server_->BaseUrl(); }

  // The reply of one operation (its method and path; shared by the
  // operations on the same route).
  void SetReply(std::string_view op, Reply reply);

  // Answers the route of `op` as `op` would be answered by default (for
  // routes that several operations share, such as "/reporter").
  void Serve(std::string_view op);

  // The default answer of an operation.
  static Reply DefaultReply(std::string_view op, const RecordedRequest& req);

 private:
  std::unique_ptr<FakeServer> server_;
};

}  // namespace morvelin::fake
