// What every WinRM client shares: transports, shells, the endpoint and the
// result of one command, the two runner interfaces, the error sentinels and
// the choice of trust anchors for HTTPS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::winrm {

template <class T>
using Expected = ::morvelin::Result<T>;
using http_ex::CancelContext;

// Authentication transport: "ntlm" (also meant by ""), "basic", "kerberos".
using Transport = std::string;
extern const Transport kTransportNTLM;
extern const Transport kTransportBasic;
extern const Transport kTransportKerberos;

// Remote shell: "powershell" (also meant by "") or "cmd".
using Shell = std::string;
extern const Shell kShellPowerShell;
extern const Shell kShellCmd;

struct Endpoint {
  std::string Host;      // no scheme, no port
  int Port = 0;          // 0: 5985 without TLS, 5986 with TLS
  bool UseTLS = false;
  std::string CACertPEM;  // CA the host's certificate must chain to; blank: none given
};

struct Result {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
  bool Truncated = false;  // either stream was cut at the client's limit
};

// The context-aware runner of the agentic runtime.
class Runner {
 public:
  virtual ~Runner() = default;
  // `input`, when given, is fed to the command's stdin.
  virtual Expected<Result> RunContextWithInput(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                                               const std::string& password, const Shell& shell,
                                               const std::string& command,
                                               const std::optional<std::string>& input) = 0;
};

// The plain calls of the target connector and the importers. `host` is
// "host:port", a bare host or an http(s) URL; `cert` the target's PEM CA.
class WinrmCommand {
 public:
  virtual ~WinrmCommand() = default;
  virtual Expected<std::string> RunCMDCommand(const std::string& host, const std::string& user,
                                              const std::string& password, const std::string& command, bool useTLS,
                                              const std::string& cert) = 0;
  virtual Expected<std::string> RunEncodedPowershellWithStdin(const std::string& host, const std::string& user,
                                                              const std::string& password,
                                                              const std::string& command, const std::string& stdinText,
                                                              bool useTLS, const std::string& cert) = 0;
  virtual Expected<std::string> RunPowershellCommand(const std::string& host, const std::string& user,
                                                     const std::string& password, const std::string& command,
                                                     bool useTLS, const std::string& cert) = 0;
};

// Sentinels, tested with Is() through every wrapping.
const Error& ErrLoginRejected();
const Error& ErrAccessDenied();
const Error& ErrInsecureTransport();
const Error& ErrKerberosNotConfigured();
const Error& ErrUntrustedCertificate();
// "%w: no CA certificate on the target and no gateway CA bundle" around ErrUntrustedCertificate.
const Error& errNoTrustedCA();

// The library's command-execution error: the SOAP fault body the host sent.
struct CommandExecutionError {
  std::string Body;
};

// The temporary directory joined with "morvelin-gw-ca-cert-store-bundle.pem".
std::string GatewayCABundlePath();
// CA bytes to verify an HTTPS endpoint with: its own CA, else the bundle
// file (`bundlePath`, or the gateway bundle when empty); none for HTTP.
Expected<std::string> trustedCA(const Endpoint& ep, const std::string& bundlePath);
// For HTTPS: trustedCA's error, or errNoTrustedCA when it found nothing.
Expected<void> requireTrustedCA(const Endpoint& ep, const std::string& bundlePath);
// The upper-cased text after the last "@"; "" when there is none.
std::string kerberosRealm(std::string_view user);
// Maps a library error to the sentinels (access denied, login rejected).
Error classify(const Error& err);
Expected<Transport> ParseTransport(std::string_view text);

// "powershell.exe -EncodedCommand " and the base64 of the UTF-16LE of
// "$ProgressPreference = 'SilentlyContinue';" followed by the script.
std::string EncodePowerShell(std::string_view script);
// The lines of a text concatenated with nothing between them.
std::string joinLines(std::string_view text);
// Host and port of a caller's target text, with the port fitted to TLS.
std::pair<std::string, int> parseCompatTarget(std::string_view target, bool useTLS);
// Checks "powershell.exe -NoProfile -NonInteractive -EncodedCommand <payload>".
Expected<void> checkEncodedCommandLine(std::string_view command);
// The port to dial: the endpoint's, or 5985/5986 by TLS.
int ResolvedPort(const Endpoint& ep);

// Logs the once-per-process warning that HTTPS certificates go unverified.
void WarnUnverifiedOnce();

}  // namespace morvelin::winrm
