#include "platform/krb5.h"

#include "infra/plugin/plugin.h"
#include "platform/krb5_engine.h"

// Set when krb5_engine.cpp is linked into the program (tests); otherwise the
// engine comes from the module libmorvelin_krb5.so.
extern "C" __attribute__((weak)) void morvelin_krb5_spnego_v1(
    const morvelin::platform::krb5::KeytabLogin* in, const std::string* spn,
    morvelin::platform::krb5::engine::Reply* out);

namespace morvelin::platform::krb5 {
namespace {

Result<engine::Fn> Engine() {
  static plugin::Module module("morvelin_krb5", "morvelin_krb5_spnego_v1",
                               reinterpret_cast<void*>(&morvelin_krb5_spnego_v1));
  MORVELIN_TRY(sym, module.Symbol());
  return reinterpret_cast<engine::Fn>(sym);
}

Result<std::string> Run(const KeytabLogin* in, const std::string& spn) {
  MORVELIN_TRY(fn, Engine());
  engine::Reply r;
  fn(in, &spn, &r);
  if (!r.ok) return Fail(Error(r.error));
  return r.token;
}

}  // namespace

Result<std::string> SpnegoTokenFromKeytab(const KeytabLogin& in) { return Run(&in, in.spn); }
Result<std::string> SpnegoTokenFromCache(const std::string& spn) { return Run(nullptr, spn); }

}  // namespace morvelin::platform::krb5
