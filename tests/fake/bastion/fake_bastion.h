// A fake bastion control API on 127.0.0.1: HTTPS with a test CA and plain
// HTTP on a second port, both answering POST on any path. A request without
// the headers "Morvelin-Product: tvx" and "Morvelin-Transaction-Level: 1" is
// refused with 400; "cmd=configure" is answered with the configured answer
// ("session name[,port]" in a success reply, or a scripted reply: an
// "ERR! ..." failure, a response that is not a list or not text). Every
// request on either port is recorded with its query.
//
//   auto b = fake::FakeBastion::Start();
//   b->SetAnswer("session_t1");            // {"status":"success","response":["session_t1"]}
//   b->SetFailure("ERR! denied");          // {"status":"failed","response":["ERR! denied"]}
//   ... connect --tvx-ctrl-proto http --tvx-ctrl-port b->HttpPort() ...
//   auto sent = b->Requests();            // both ports, in arrival order
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeBastion {
 public:
  // nullptr when a server cannot start.
  static std::unique_ptr<FakeBastion> Start();

  int HttpPort() const { return http_->Port(); }
  int HttpsPort() const { return https_->Port(); }
  const TestPki& Pki() const { return pki_; }

  // The configure answer of a success reply.
  void SetAnswer(const std::string& answer);
  // A reply with status "failed" and the text as its one response element.
  void SetFailure(const std::string& text);
  // Any reply body (for replies that are not a list, or not text).
  void SetReply(int status, const std::string& body);

  std::vector<RecordedRequest> Requests() const;

  // The control API's answer, for a fake gateway that serves it too
  // ("/tvx/ssh-config"); requests answered there are the gateway's to record.
  Reply Answer(const RecordedRequest& r) const;

 private:
  FakeBastion() = default;
  mutable std::mutex mu_;
  Reply reply_;
  TestPki pki_;
  std::unique_ptr<FakeServer> http_, https_;
};

}  // namespace morvelin::fake
