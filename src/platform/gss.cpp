#include "platform/gss.h"

#include "infra/plugin/plugin.h"
#include "platform/gss_engine.h"

// Set when gss_engine.cpp is linked into the program (tests); otherwise the
// engine comes from the module libmorvelin_krb5.so.
extern "C" __attribute__((weak)) morvelin::platform::gss::engine::Context* morvelin_gss_context_v1(
    const morvelin::platform::gss::engine::Request* in, morvelin::platform::gss::engine::Status* status);

namespace morvelin::platform::gss {
namespace {

Result<engine::Fn> Engine() {
  static plugin::Module module("morvelin_krb5", "morvelin_gss_context_v1",
                               reinterpret_cast<void*>(&morvelin_gss_context_v1));
  MORVELIN_TRY(sym, module.Symbol());
  return reinterpret_cast<engine::Fn>(sym);
}

Result<void> Check(const engine::Status& s) {
  if (!s.ok) return Fail(Error(s.error));
  return {};
}

class Adapter : public SecurityContext {
 public:
  explicit Adapter(engine::Context* c) : c_(c) {}

  Result<std::string> Step(std::string_view peerToken) override {
    std::string out;
    MORVELIN_TRY_VOID(Check(c_->Step(std::string(peerToken), &out)));
    return out;
  }
  bool Complete() const override { return c_->Complete(); }
  Result<std::pair<std::string, std::string>> Wrap(std::string_view plain) override {
    std::pair<std::string, std::string> out;
    MORVELIN_TRY_VOID(Check(c_->Wrap(std::string(plain), &out.first, &out.second)));
    return out;
  }
  Result<std::string> Unwrap(std::string_view sealed, std::string_view header) override {
    std::string out;
    MORVELIN_TRY_VOID(Check(c_->Unwrap(std::string(sealed), std::string(header), &out)));
    return out;
  }
  std::string Peer() const override { return c_->Peer(); }

 private:
  std::unique_ptr<engine::Context> c_;
};

Result<std::unique_ptr<SecurityContext>> New(const engine::Request& req) {
  MORVELIN_TRY(fn, Engine());
  engine::Status st;
  engine::Context* c = fn(&req, &st);
  if (c == nullptr) return Fail(Error(st.error));
  return std::unique_ptr<SecurityContext>(std::make_unique<Adapter>(c));
}

}  // namespace

Result<std::unique_ptr<SecurityContext>> NewInitiator(const PasswordLogin& login) {
  engine::Request req;
  req.krb5ConfPath = login.krb5ConfPath;
  req.principal = login.principal;
  req.password = login.password;
  req.spn = login.spn;
  return New(req);
}

Result<std::unique_ptr<SecurityContext>> NewAcceptor(const std::string& keytabPath) {
  engine::Request req;
  req.acceptor = true;
  req.keytabPath = keytabPath;
  return New(req);
}

}  // namespace morvelin::platform::gss
