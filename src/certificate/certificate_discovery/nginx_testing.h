// A TLS estate for scan tests: nginx on loopback with certificates from two
// test authorities, made with the openssl command in a temporary folder.
//
// One port P on every address:
//   127.0.0.1  default "*.example.test" (Issuer A); SNI "a.example.test"
//              (Issuer A); SNI "b.example.test" (Intermediate under A, sent
//              with its chain)
//   127.0.0.2  default "a.example.test" (Issuer B)
//   127.0.0.3  default "a.example.test" (Issuer A, another serial)
//   [::1]      default "*.example.test" (Issuer A), when IPv6 loopback exists
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "core/error.h"

namespace morvelin::certificate::discovery::testing {

inline constexpr const char* kIssuerA = "CN=Issuer A,O=Morvelin Test";
inline constexpr const char* kIssuerB = "CN=Issuer B,O=Morvelin Test";
inline constexpr const char* kIntermediate = "CN=Intermediate A1";

class NginxEstate {
 public:
  // An error when nginx or openssl is missing or nginx does not start.
  // `bulk`: the wildcard is also the default of 127.0.0.4 to 127.0.0.254.
  static Result<std::unique_ptr<NginxEstate>> Start(bool bulk = false);
  ~NginxEstate();

  int Port() const { return port_; }
  bool HasIpv6() const { return ipv6_; }
  const std::string& Dir() const { return dir_; }
  // Issues a.example.test (Issuer A) served on SNI of 127.0.0.1 again under
  // a new serial and reloads nginx; returns once the new one is served.
  Result<void> RenewA();

 private:
  NginxEstate() = default;
  Result<void> Run(const std::string& script) const;
  std::string dir_;
  int port_ = 0;
  bool ipv6_ = false;
  pid_t pid_ = -1;
  int renewals_ = 0;
};

// A free TCP port on 127.0.0.1 (local_server::FreePort).
int FreePort();

}  // namespace morvelin::certificate::discovery::testing
