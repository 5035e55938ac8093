// Kerberos for HTTP (SPNEGO): a keytab login to the KDC and a service ticket
// for a service principal, given as the "Negotiate" token. libkrb5/GSSAPI
// live in the module libmorvelin_krb5.so, opened on the first call, so a
// process that asks for no Kerberos token never loads them.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace morvelin::platform::krb5 {

struct KeytabLogin {
  std::string keytab;     // the keytab file's bytes
  std::string krb5Conf;   // krb5.conf text
  std::string username;   // "" tries the keytab's entries in order
  bool disableFast = false;
  std::string spn;        // "HTTP/host"
};

// Logs in with the keytab and returns the base64 SPNEGO token for the SPN.
// Errors: "error loading kerberos config: ...", "error unmarshaling keytab:
// ...", "error login to KDC: ...", "failed to get service ticket for <spn>: ...",
// or the module's loader error.
Result<std::string> SpnegoTokenFromKeytab(const KeytabLogin& in);

// The base64 SPNEGO token for the SPN from the user's default credential
// cache (single sign-on on this system).
Result<std::string> SpnegoTokenFromCache(const std::string& spn);

}  // namespace morvelin::platform::krb5
