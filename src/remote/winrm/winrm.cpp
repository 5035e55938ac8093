#include "remote/winrm/winrm.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/log.h"
#include "infra/regex/regex.h"
#include "infra/types/text_ops.h"
#include "remote/winrm/ntlm.h"

namespace morvelin::winrm {

using urlx::Base64StdEncode;
using types::textops::EqualFold;
using types::textops::ToLower;
using types::textops::TrimSpace;

const Error& ErrLoginRejected() {
  static const Error e(
      "winrm: login rejected (wrong credentials, or the account has no WinRM access on the host)");
  return e;
}
const Error& ErrAccessDenied() {
  static const Error e(
      "winrm: access denied (the login succeeded, but the host denied the request; check the account's WinRM "
      "permissions on the host)");
  return e;
}
const Error& ErrInsecureTransport() {
  static const Error e("winrm: transport would send credentials unprotected");
  return e;
}
const Error& ErrKerberosNotConfigured() {
  static const Error e("winrm: kerberos is not configured on the gateway");
  return e;
}
const Error& ErrUntrustedCertificate() {
  static const Error e("winrm: server certificate is not trusted");
  return e;
}
const Error& errNoTrustedCA() {
  static const Error e =
      Wrapf(ErrUntrustedCertificate(), "{}: no CA certificate on the target and no gateway CA bundle");
  return e;
}

std::string GatewayCABundlePath() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / "morvelin-gw-ca-cert-store-bundle.pem").string();
}

Expected<std::string> trustedCA(const Endpoint& ep, const std::string& bundlePath) {
  if (!ep.UseTLS) return std::string();
  if (!TrimSpace(ep.CACertPEM).empty()) return ep.CACertPEM;
  const std::string path = bundlePath.empty() ? GatewayCABundlePath() : bundlePath;
  auto data = fsutil::ReadOwnFile(path);
  if (!data) {
    if (fsutil::StatErrno(path) == ENOENT) return std::string();
    return Fail(Wrapf(data.error(), "winrm: read gateway CA bundle: {}"));
  }
  return *data;
}

Expected<void> requireTrustedCA(const Endpoint& ep, const std::string& bundlePath) {
  if (!ep.UseTLS) return {};
  auto ca = trustedCA(ep, bundlePath);
  if (!ca) return Fail(ca.error());
  if (ca->empty()) return Fail(errNoTrustedCA());
  return {};
}

std::string kerberosRealm(std::string_view user) {
  size_t at = user.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == user.size()) return "";
  std::string realm(user.substr(at + 1));
  for (auto& c : realm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return realm;
}

namespace {

const rx::Pattern& HTTP401() {
  static const rx::Pattern re(R"((http response error: 401\b|http error 401\b|returned HTTP 401\b))", true);
  return re;
}

const rx::Pattern& CompatTarget() {
  static const rx::Pattern re(R"(^(https?://)?([^:/]+)(:(\d+))?)", true);
  return re;
}

// "%w: %w": the sentinel is the cause; the fault body rides along.
Error WrapBoth(const Error& sentinel, const Error& err) {
  std::string msg = sentinel.Message() + ": " + err.Message();
  if (const auto* cee = err.As<CommandExecutionError>()) {
    return Error::WithPayload(std::move(msg), *cee, sentinel);
  }
  return Error(std::move(msg), sentinel);
}

}  // namespace

Error classify(const Error& err) {
  if (const auto* cee = err.As<CommandExecutionError>();
      cee != nullptr && cee->Body.find("w:AccessDenied") != std::string::npos) {
    return WrapBoth(ErrAccessDenied(), err);
  }
  const std::string& m = err.Message();
  if (HTTP401().Contains(m) || m.find("KDC_ERR_PREAUTH_FAILED") != std::string::npos ||
      m.find("KDC_ERR_C_PRINCIPAL_UNKNOWN") != std::string::npos ||
      m.find("NTLM re-authentication required") != std::string::npos) {
    return WrapBoth(ErrLoginRejected(), err);
  }
  return err;
}

Expected<Transport> ParseTransport(std::string_view text) {
  std::string t = ToLower(TrimSpace(text));
  if (t.empty() || t == kTransportNTLM) return kTransportNTLM;
  if (t == kTransportBasic) return kTransportBasic;
  if (t == kTransportKerberos) return kTransportKerberos;
  return Fail("unknown winrm transport {} (expected {}, {} or {})", Q(text), Q(kTransportNTLM),
              Q(kTransportKerberos), Q(kTransportBasic));
}

std::string EncodePowerShell(std::string_view script) {
  std::string full = "$ProgressPreference = 'SilentlyContinue';" + std::string(script);
  return "powershell.exe -EncodedCommand " + Base64StdEncode(ntlm::Utf16LE(full));
}

std::string joinLines(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::pair<std::string, int> parseCompatTarget(std::string_view target, bool useTLS) {
  std::string host(target);
  int port = 0;
  if (auto h = CompatTarget().Find(target, 2)) {
    host = *h;
    if (auto p = CompatTarget().Find(target, 4)) {
      try {
        port = std::stoi(*p);
      } catch (...) {
        port = 0;
      }
    }
  }
  if (port == 0) {
    port = useTLS ? 5986 : 5985;
  } else if (port == 5985 && useTLS) {
    port = 5986;
  } else if (port == 5986 && !useTLS) {
    port = 5985;
  }
  return {host, port};
}

Expected<void> checkEncodedCommandLine(std::string_view command) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
    size_t start = i;
    while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i]))) ++i;
    if (i > start) fields.emplace_back(command.substr(start, i - start));
  }
  if (fields.size() != 5) return Fail("expected powershell.exe -NoProfile -NonInteractive -EncodedCommand <payload>");
  std::string exe = ToLower(fields[0]);
  if (exe != "powershell.exe" && exe != "powershell") return Fail("expected powershell.exe as the command executable");
  if (!EqualFold(fields[1], "-NoProfile") || !EqualFold(fields[2], "-NonInteractive")) {
    return Fail("expected -NoProfile -NonInteractive before -EncodedCommand");
  }
  if (!EqualFold(fields[3], "-EncodedCommand")) return Fail("expected -EncodedCommand");
  return {};
}

int ResolvedPort(const Endpoint& ep) {
  if (ep.Port != 0) return ep.Port;
  return ep.UseTLS ? 5986 : 5985;
}

void WarnUnverifiedOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::Warn("winrm: no CA certificate on the target and no gateway CA bundle; HTTPS certificates are not verified");
  });
}

}  // namespace morvelin::winrm

namespace morvelin::winrm {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const Transport kTransportNTLM = "ntlm";
[[gnu::init_priority(101)]] const Transport kTransportBasic = "basic";
[[gnu::init_priority(101)]] const Transport kTransportKerberos = "kerberos";
[[gnu::init_priority(101)]] const Shell kShellPowerShell = "powershell";
[[gnu::init_priority(101)]] const Shell kShellCmd = "cmd";

}  // namespace morvelin::winrm
