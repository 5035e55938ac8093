#include "remote/winrm/go_client.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "remote/common/capped_buffer.h"
#include "remote/winrm/windows_utils.h"
#include "remote/winrm/wsman.h"

namespace morvelin::winrm {

std::chrono::milliseconds httpTimeout(const CancelContext& ctx) {
  using namespace std::chrono;
  milliseconds t = seconds(60);
  if (auto d = ctx.Deadline(); d) {
    auto left = duration_cast<milliseconds>(*d - CancelContext::Clock::now());
    if (left > milliseconds(0) && left < t) t = left;
  }
  return t;
}

Expected<std::string> commandLine(const Shell& shell, const std::string& command) {
  if (shell == kShellCmd) return command;
  if (shell.empty() || shell == kShellPowerShell) {
    std::string line = EncodePowerShell(command);
    if (line.empty()) return Fail("winrm: cannot encode the powershell command");
    return line;
  }
  return Fail("winrm: unknown shell {}", Q(shell));
}

Expected<std::unique_ptr<wsman::Client>> GoClient::newClient(const CancelContext& ctx, const Endpoint& ep,
                                                             const std::string& user,
                                                             const std::string& password) const {
  const std::string transport = Transport.empty() ? kTransportNTLM : Transport;
  MORVELIN_TRY(ca, trustedCA(ep, CABundlePath));
  const bool unverified = ep.UseTLS && ca.empty();
  if (unverified && RequireTrustedTLS) return Fail(errNoTrustedCA());
  if (transport == kTransportBasic && (!ep.UseTLS || unverified)) {
    return Fail(Wrapf(ErrInsecureTransport(), "{}: basic authentication requires HTTPS verified against a CA"));
  }
  const bool skipVerify = unverified && AllowUnverifiedTLS;
  if (skipVerify) WarnUnverifiedOnce();

  wsman::ClientEndpoint cep;
  cep.Host = ep.Host;
  cep.Port = ResolvedPort(ep);
  cep.HTTPS = ep.UseTLS;
  cep.Insecure = skipVerify;
  cep.CA = ca;
  cep.Timeout = httpTimeout(ctx);
  wsman::Parameters params;
  params.OperationTimeout = fmt::format("PT{}S", 20);

  if (transport == kTransportBasic) {
    return std::make_unique<wsman::Client>(cep, NormalizeWinRMUsername(user), password, params, wsman::Auth::Basic);
  }
  if (transport == kTransportNTLM) {
    return std::make_unique<wsman::Client>(cep, NormalizeWinRMUsername(user), password, params,
                                           ep.UseTLS ? wsman::Auth::NTLM : wsman::Auth::NTLMSealed);
  }
  if (transport == kTransportKerberos) {
    if (KrbConfigPath.empty()) return Fail(Wrapf(ErrKerberosNotConfigured(), "{}: no krb5.conf path"));
    std::error_code ec;
    (void)std::filesystem::status(KrbConfigPath, ec);
    if (ec) return Fail(Wrapf(ErrKerberosNotConfigured(), "{}: krb5.conf is not readable"));
    std::string realm = kerberosRealm(user);
    if (realm.empty()) return Fail(Wrapf(ErrKerberosNotConfigured(), "{}: user must be a UPN (user@domain)"));
    // Bodies are sealed with the login's keys exactly when TLS does not
    // protect them.
    return std::make_unique<wsman::Client>(
        cep, user, password, params, ep.UseTLS ? wsman::Auth::Kerberos : wsman::Auth::KerberosSealed,
        wsman::KerberosSettings{.Realm = realm, .KrbConfigPath = KrbConfigPath, .SPN = "HTTP/" + ep.Host});
  }
  return Fail("winrm: unknown transport {}", Q(transport));
}

namespace {

struct Outcome {
  int code = 0;
  std::optional<Error> err;
};

// What the background task and the waiting caller share; the task may
// outlive the caller when the context ends first.
struct RunState {
  remote::CappedBuffer out, err;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Outcome> outcome;  // the one-slot queue
};

}  // namespace

Expected<Result> GoClient::RunContext(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                                      const std::string& password, const Shell& shell, const std::string& command) {
  return RunContextWithInput(ctx, ep, user, password, shell, command, std::nullopt);
}

Expected<Result> GoClient::RunContextWithInput(const CancelContext& ctx, const Endpoint& ep, const std::string& user,
                                               const std::string& password, const Shell& shell,
                                               const std::string& command, const std::optional<std::string>& input) {
  if (auto e = ctx.Err(); e) return Fail(*e);
  MORVELIN_TRY(client, newClient(ctx, ep, user, password));
  MORVELIN_TRY(line, commandLine(shell, command));

  auto state = std::make_shared<RunState>();
  state->out.Max = MaxOutputBytes;
  state->err.Max = MaxOutputBytes;
  std::shared_ptr<wsman::Client> shared(std::move(client));
  auto t = StartThread([state, shared, ctx, line, input] {
    auto code = shared->RunWithContextWithInput(
        ctx, line, [&](std::string_view d) { state->out.Write(d); }, [&](std::string_view d) { state->err.Write(d); },
        input);
    Outcome o;
    if (code) {
      o.code = *code;
    } else {
      o.err = code.error();
    }
    std::lock_guard lock(state->mu);
    state->outcome = std::move(o);
    state->cv.notify_all();
  });
  if (!t) return Fail(Error(t.error()));
  t->detach();

  std::unique_lock lock(state->mu);
  while (!state->outcome) {
    if (auto e = ctx.Err(); e) return Fail(*e);
    state->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  Outcome o = *state->outcome;
  lock.unlock();
  if (o.err) {
    // The HTTP time-out follows the deadline, so a failure can arrive just as
    // the context ends: that is still the context's error.
    if (auto e = ctx.Err(); e) return Fail(*e);
    return Fail(classify(*o.err));
  }
  Result r;
  r.Stdout = state->out.String();
  r.Stderr = state->err.String();
  r.ExitCode = o.code;
  r.Truncated = state->out.Truncated() || state->err.Truncated();
  return r;
}

namespace {
Error CompatFailure(std::string_view what, int status) {
  return Errorf("Failure while running command: {}, exit status {}\n", what, status);
}
}  // namespace

Expected<std::string> GoClient::runCompat(const std::string& host, const std::string& user,
                                          const std::string& password, const std::string& command,
                                          const Shell& shell, const std::string& stdinText, bool useTLS,
                                          const std::string& cert) {
  auto [h, port] = parseCompatTarget(host, useTLS);
  Endpoint ep{h, port, useTLS, cert};
  std::optional<std::string> input;
  if (!stdinText.empty()) input = stdinText;
  auto r = RunContextWithInput(CancelContext::Background(), ep, user, password, shell, command, input);
  if (!r) return Fail(Error(CompatFailure(r.error().Message(), 1).Message(), r.error()));
  std::string out = joinLines(r->Stdout);
  if (!out.empty()) return out;
  return Fail(CompatFailure(joinLines(r->Stderr), 1));
}

Expected<std::string> GoClient::RunCMDCommand(const std::string& host, const std::string& user,
                                              const std::string& password, const std::string& command, bool useTLS,
                                              const std::string& cert) {
  return runCompat(host, user, password, command, kShellCmd, "", useTLS, cert);
}

Expected<std::string> GoClient::RunPowershellCommand(const std::string& host, const std::string& user,
                                                     const std::string& password, const std::string& command,
                                                     bool useTLS, const std::string& cert) {
  return runCompat(host, user, password, command, kShellPowerShell, "", useTLS, cert);
}

Expected<std::string> GoClient::RunEncodedPowershellWithStdin(const std::string& host, const std::string& user,
                                                              const std::string& password,
                                                              const std::string& command,
                                                              const std::string& stdinText, bool useTLS,
                                                              const std::string& cert) {
  if (auto ok = checkEncodedCommandLine(command); !ok) return Fail(CompatFailure(ok.error().Message(), 2));
  if (stdinText.empty()) return Fail(CompatFailure("--read-command-stdin was set but stdin was empty", 2));
  return runCompat(host, user, password, command, kShellCmd, stdinText, useTLS, cert);
}

}  // namespace morvelin::winrm
