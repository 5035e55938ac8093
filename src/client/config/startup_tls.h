// Trust for HTTPS peers taken from the profile named on the command line,
// put in place before the first request of a run, and the gateway relay
// address in effect for the run.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace morvelin::config {

// How the trusted-certificate file reaches the HTTP clients: by default the
// HTTP helper's trusted file, the shared service clients and the gateway
// download client. Tests replace them; unset members do nothing (and a
// missing `usable` counts every file as usable).
struct TlsTrustHooks {
  std::function<void(const std::string& path)> setTrustedFile;  // the HTTP helper's trusted file
  std::function<void()> refreshClients;                         // shared and download clients
  std::function<bool()> usable;                                 // the current TLS settings carry extra roots
};
TlsTrustHooks DefaultTlsTrustHooks();
void SetTlsTrustHooks(TlsTrustHooks hooks);
// Where the warning goes (standard error unless a test says otherwise).
void SetTlsWarningStream(std::ostream* out);

// Start-up: applies the trusted certificate of the profile named by
// --profile/--token (or of the default profile).
void ApplyStartupProfileTLS(const std::vector<std::string>& args);
// The same for the process's own arguments, unless they have been applied
// already: a run that answers locally (the version, help) reads no profile
// at start and calls this before its one request, the version check.
void EnsureStartupProfileTLS();
// Makes `path` the trusted certificate file of every HTTP client; warns once
// per path when it is set but cannot be used.
void ApplyTrustedTLSCertificateFile(const std::string& path);

std::string profileNameForStartupTLS(const std::vector<std::string>& args);
std::string peekProfileName(const std::vector<std::string>& args);
bool isTokenOrTmpProfileName(const std::string& name);
void warnIfTrustedTLSCertificateUnusable(const std::string& path);

// The relay URL in effect: MORVELIN_GATEWAY_URL, else none when an argument
// is "--no-creds-cleanup", else the settings' forced relay.
std::string effectiveCurlGatewayURL(const std::vector<std::string>& args);
// The same for the process's own arguments (recorded at start-up).
std::string GetMorvelinGatewayUrlEnv();
void SetProcessArgs(std::vector<std::string> args);
std::vector<std::string> GetProcessArgs();

}  // namespace morvelin::config
