// The module side of platform/gss.h. Both sides are built by the same
// compiler from the same sources, so the interface passes standard-library
// types; the module links nothing of ours.
#pragma once

#include <string>

namespace morvelin::platform::gss::engine {

struct Status {
  bool ok = true;
  std::string error;  // the whole message when !ok
};

class Context {
 public:
  virtual ~Context() = default;
  virtual Status Step(const std::string& in, std::string* out) = 0;
  virtual bool Complete() const = 0;
  virtual Status Wrap(const std::string& plain, std::string* sealed, std::string* header) = 0;
  virtual Status Unwrap(const std::string& sealed, const std::string& header, std::string* plain) = 0;
  virtual std::string Peer() const = 0;
};

struct Request {
  bool acceptor = false;
  // initiator
  std::string krb5ConfPath, principal, password, spn;
  // acceptor
  std::string keytabPath;
};

// A new context, or nullptr with *status set.
using Fn = Context* (*)(const Request* in, Status* status);

}  // namespace morvelin::platform::gss::engine

extern "C" morvelin::platform::gss::engine::Context* morvelin_gss_context_v1(
    const morvelin::platform::gss::engine::Request* in, morvelin::platform::gss::engine::Status* status);
