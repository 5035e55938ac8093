// GSSAPI security contexts for HTTP "Negotiate" (SPNEGO carrying Kerberos):
// an initiator that logs in to the KDCs of a given krb5.conf with a password,
// and an acceptor that checks tokens against a keytab, both able to wrap and
// unwrap messages in the header-and-data form of gss_wrap_iov. libkrb5 and
// GSSAPI live in the module libmorvelin_krb5.so, opened on the first call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace morvelin::platform::gss {

struct PasswordLogin {
  std::string krb5ConfPath;  // the realm's KDCs come from this file alone
  std::string principal;     // "name@REALM"
  std::string password;
  std::string spn;  // "HTTP/host", in the principal's realm
};

class SecurityContext {
 public:
  virtual ~SecurityContext() = default;
  // Takes the peer's token (none for an initiator's first step) and gives
  // the token to send back, which may be empty.
  virtual Result<std::string> Step(std::string_view peerToken) = 0;
  virtual bool Complete() const = 0;
  // Encrypts and signs: {sealed data, header}; the header carries the
  // checksum, so a changed byte anywhere fails Unwrap.
  virtual Result<std::pair<std::string, std::string>> Wrap(std::string_view plain) = 0;
  virtual Result<std::string> Unwrap(std::string_view sealed, std::string_view header) = 0;
  // The other side's principal, once complete.
  virtual std::string Peer() const = 0;
};

// Gets a ticket for the principal and a service ticket for the SPN. Login
// failures name the KDC's error where there is one ("kerberos: login as
// "alice@CORP.TEST" failed: KDC_ERR_PREAUTH_FAILED: Preauthentication failed").
Result<std::unique_ptr<SecurityContext>> NewInitiator(const PasswordLogin& login);
// Accepts any service principal of the keytab file.
Result<std::unique_ptr<SecurityContext>> NewAcceptor(const std::string& keytabPath);

}  // namespace morvelin::platform::gss
