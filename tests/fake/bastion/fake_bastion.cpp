#include "fake/bastion/fake_bastion.h"

#include <algorithm>

#include "core/json.h"

namespace morvelin::fake {

std::unique_ptr<FakeBastion> FakeBastion::Start() {
  auto pki = TestPki::Create();
  if (!pki) return nullptr;
  std::unique_ptr<FakeBastion> b(new FakeBastion());
  b->pki_ = *pki;
  b->SetAnswer("session_t1");
  b->http_ = FakeServer::Start();
  b->https_ = FakeServer::Start({.tls = true, .pki = &b->pki_});
  if (!b->http_ || !b->https_) return nullptr;
  auto* self = b.get();
  for (auto* s : {b->http_.get(), b->https_.get()})
    s->Route("POST", "*", [self](const RecordedRequest& r) { return self->Answer(r); });
  return b;
}

void FakeBastion::SetAnswer(const std::string& answer) {
  SetReply(200, R"({"status":"success","command":"configure","response":[)" + json::QuoteString(answer) +
                    R"(],"token":""})");
}

void FakeBastion::SetFailure(const std::string& text) {
  SetReply(200, R"({"status":"failed","command":"configure","response":[)" + json::QuoteString(text) +
                    R"(],"token":""})");
}

void FakeBastion::SetReply(int status, const std::string& body) {
  std::lock_guard lock(mu_);
  reply_ = Reply::Json(status, body);
}

Reply FakeBastion::Answer(const RecordedRequest& r) const {
  if (r.Header("Morvelin-Product") != "tvx" || r.Header("Morvelin-Transaction-Level") != "1")
    return Reply::Json(400, R"({"status":"failed","response":["ERR! missing product headers"]})");
  auto cmd = r.query.find("cmd");
  if (cmd == r.query.end() || cmd->second != std::vector<std::string>{"configure"})
    return Reply::Json(400, R"({"status":"failed","response":["ERR! unknown command"]})");
  std::lock_guard lock(mu_);
  return reply_;
}

std::vector<RecordedRequest> FakeBastion::Requests() const {
  auto out = http_->Requests();
  auto tls = https_->Requests();
  out.insert(out.end(), tls.begin(), tls.end());
  return out;
}

}  // namespace morvelin::fake
