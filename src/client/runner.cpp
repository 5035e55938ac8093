#include "client/runner.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include "client/client_common/rate_limit.h"
#include "client/cmd.h"
#include "client/command_kinds.h"
#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/handed_over.h"
#include "client/profile.h"
#include "client/relay.h"
#include "client/web/fetch.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "core/whole_tree.h"
#include "gateway/relay/caller_data.h"
#include "gateway/relay/identity_headers.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/log/log.h"
#include "infra/log/std_output_log.h"
#include "infra/morvelin_api/auth/before_login.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/utils/jq.h"

namespace morvelin::client {

namespace {

RunnerHooks defaultHooks() {
  RunnerHooks h;
  h.gatewayURL = [] { return config::GetMorvelinGatewayUrlEnv(); };
  h.isCurlContext = [] { return !config::GetCleanExpiredCreds(); };
  h.applyTrustedTLSCertificateFile = [](const std::string& path) {
    config::ApplyTrustedTLSCertificateFile(path);
  };
  h.proxyJWT = [] { return gateway::GetProxyJWT(); };
  return h;
}

std::shared_mutex gMu;
RunnerHooks& hooksSlot() {
  static RunnerHooks h = defaultHooks();
  return h;
}
Result<std::string> engineFilter(const Any& value, const std::string& expr, const utils::FilterRules& rules) {
  return utils::ParseJQueryExpression(value, expr, rules);
}

JQEvaluator& jqSlot() {
  static JQEvaluator f = engineFilter;
  return f;
}

std::optional<bool>& publicModeOverride() {
  static std::optional<bool> v;
  return v;
}

// Runs `fn` when the runner returns, whatever the path.
struct onReturn {
  std::function<void()> fn;
  ~onReturn() {
    if (fn) fn();
  }
};

// A step of the command, its exception made its error.
template <class F>
RunResult guardedRun(F&& step) {
  try {
    return step();
  } catch (...) {
    return RunResult(FaultOfException());
  }
}

}  // namespace

KeptRecordOnSignal::KeptRecordOnSignal(const Runner& cmd, const cli::Context& fctx)
    : active_(dynamic_cast<const HandsOverSecret*>(&cmd) != nullptr && fctx.HTTPResponse() == nullptr) {}

void KeptRecordOnSignal::AwaitingReply() {
  if (active_ && !untilHeld_) {
    // Told once, on the watcher's thread, as the first signal is held back.
    untilHeld_.emplace([] {
      (void)log::WarnWithoutWaiting(
          "the reply awaited holds a secret that is shown only once: waiting for it; a second signal ends the "
          "program now, and the secret is lost");
    });
  }
}

void KeptRecordOnSignal::Hold(const Runner& cmd, const RunResult& outcome) {
  Any record = outcome.value;
  if (const auto* handing = dynamic_cast<const HandsOverSecret*>(&cmd); record.IsNil() && handing != nullptr)
    record = handing->HandedOver();
  Hold(record);
}

void KeptRecordOnSignal::Hold(const Any& record) {
  if (active_ && !record.IsNil()) {
    std::string text;
    try {
      text = JSONText(record);
    } catch (...) {
      text.clear();  // the output step reports what fails there
    }
    // Kept once, where the handler reads it; a newer record takes the
    // older one's place with no moment in which a signal finds none.
    // (A record that cannot be encoded gives its line end alone.)
    // Cut by the bound of the last words, it is kept in a new owner-only
    // file of the per-user folder, which the line that says so names.
    if (text.size() > 1 && text != words_.Text())
      words_.Replace(std::move(text), config::KeptRecordPath().value_or(""));
  }
  // A signal held back while the reply was awaited comes back here, and
  // prints the record.
  untilHeld_.reset();
}

void KeptRecordOnSignal::Printed(cli::Context& fctx) {
  untilHeld_.reset();
  if (words_.Text().empty()) return;
  fctx.Writer().flush();
  words_.Release();
}

void SetRunnerHooks(RunnerHooks h) {
  std::unique_lock lock(gMu);
  auto& cur = hooksSlot();
  if (h.gatewayURL) cur.gatewayURL = std::move(h.gatewayURL);
  if (h.isCurlContext) cur.isCurlContext = std::move(h.isCurlContext);
  if (h.applyTrustedTLSCertificateFile)
    cur.applyTrustedTLSCertificateFile = std::move(h.applyTrustedTLSCertificateFile);
  if (h.proxyJWT) cur.proxyJWT = std::move(h.proxyJWT);
  if (h.requestsFollow) cur.requestsFollow = std::move(h.requestsFollow);
}

RunnerHooks GetRunnerHooks() {
  std::shared_lock lock(gMu);
  return hooksSlot();
}

void ResetRunnerHooks() {
  std::unique_lock lock(gMu);
  hooksSlot() = defaultHooks();
}

bool IsPublicGatewayMode() {
  static const bool fromEnv = std::getenv("MORVELIN_PUBLIC") != nullptr;
  std::shared_lock lock(gMu);
  return publicModeOverride().value_or(fromEnv);
}

void SetPublicGatewayModeForTesting(bool on) {
  std::unique_lock lock(gMu);
  publicModeOverride() = on;
}

void SetJQEvaluator(JQEvaluator f) {
  std::unique_lock lock(gMu);
  if (!f) f = engineFilter;
  jqSlot() = std::move(f);
}

std::string getArgValue(const std::string& flag, const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); i++) {
    const auto& w = words[i];
    if (w == flag && i + 1 < words.size()) return words[i + 1];
    if (auto eq = w.find('='); eq != std::string::npos && w.substr(0, eq) == flag) return w.substr(eq + 1);
  }
  return "";
}

std::string getLastArgValue(const std::string& flag, const std::vector<std::string>& words) {
  std::string value;
  for (size_t i = 0; i < words.size(); i++) {
    const auto& w = words[i];
    if (w == flag && i + 1 < words.size()) {
      value = words[++i];
    } else if (auto eq = w.find('='); eq != std::string::npos && w.substr(0, eq) == flag) {
      value = w.substr(eq + 1);
    }
  }
  return value;
}

bool argExists(const std::string& word, const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

void PrintJSON(cli::Context& ctx, const Any& result) { ctx.JSONIndentln(result, "", "  "); }

void KeepHandedOverSecret(Runner& cmd, RunResult& outcome, const Any* reply) {
  if (!outcome.error || !outcome.value.IsNil()) return;
  auto* handing = dynamic_cast<HandsOverSecret*>(&cmd);
  if (handing == nullptr) return;
  outcome.value = handing->HandedOver();
  if (outcome.value.IsNil() && reply != nullptr) outcome.value = *reply;
}

Result<void> RefusePathsNamingEverything(const Runner& cmd) {
  const auto* acting = dynamic_cast<const ActsUnderAPath*>(&cmd);
  if (acting == nullptr) return {};
  for (const PathActedUnder& p : acting->PathsActedUnder()) {
    if (p.destination) {
      if (!whole_tree::IsBlank(p.value)) continue;
      if (!p.refusal.empty()) return Fail(Error(p.refusal));
      return Fail("{} {} is empty or blank: it names no folder; nothing was done", p.flag, QuoteReceived(p.value));
    }
    if (!whole_tree::NamesEverything(p.value)) continue;
    if (!p.refusal.empty()) return Fail(Error(p.refusal));
    return Fail("{} {} names everything of its kind; nothing was done", p.flag, QuoteReceived(p.value));
  }
  return {};
}

void CheckHandedOverOutcome(const Runner& cmd, std::string_view path, RunResult& outcome) {
  if (!outcome.ok()) return;
  const auto* handing = dynamic_cast<const HandsOverSecret*>(&cmd);
  if (handing == nullptr) return;
  Any record = outcome.value.IsNil() ? handing->HandedOver() : outcome.value;
  const HandedOverEntry* declared = HandedOverEntryOf(path);
  auto held = declared == nullptr
                  ? CheckHandedOver(path, record, handing->HandsOverOptionalFields())
                  : CheckDeclaredMembers(declared->fields, record, [handing](const DeclaredMember& m) {
                      return handing->HandsOverOptionalMember(m);
                    });
  if (!held) outcome = RunResult(std::move(record), held.error());
}

void CheckDeclaredOutcome(const Runner& cmd, std::string_view path, RunResult& outcome) {
  if (!outcome.ok() || dynamic_cast<const HandsOverSecret*>(&cmd) != nullptr) return;
  // A run that keeps its record to itself (no result) is judged where it
  // decodes it; one that decodes its reply itself judges what it decoded; a
  // read of values by name is judged by the platform client, name by name
  // (a name that failed travels beside the others).
  const HandedOverEntry* declared = HandedOverEntryOf(path);
  if (outcome.value.IsNil() || declared == nullptr || declared->fields.empty() || declared->decodedByCommand)
    return;
  if (std::any_of(declared->fields.begin(), declared->fields.end(),
                  [](const DeclaredMember& f) { return f.form == ReplyForm::ValuesByName; }))
    return;
  if (auto held = CheckHandedOver(path, outcome.value, false); !held) outcome = RunResult(held.error());
}

std::string JQExpressionOf(const Runner& cmd) {
  const auto* filtering = dynamic_cast<const Cmd*>(&cmd);
  return filtering == nullptr ? std::string() : filtering->JQExpression;
}

Error FaultOfException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return Error("out of memory: the command needs more memory than the system grants it");
  } catch (const std::length_error& e) {
    return Error(std::string(kLengthErrorText) + ": " + e.what());
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown fault");
  }
}

Result<bool> isJqOutput(const Any& result, const std::string& expr, cli::Context& ctx,
                        const utils::FilterRules& rules) {
  if (expr.empty()) return false;
  JQEvaluator eval;
  {
    std::shared_lock lock(gMu);
    eval = jqSlot();
  }
  Result<std::string> out = Fail("no jq evaluator");
  try {
    if (eval) out = eval(result, expr, rules);
  } catch (...) {
    out = Fail(FaultOfException());
  }
  if (!out) return Fail(Error::WithPayload(out.error().Message(), JqFailure{}, out.error()));
  out->push_back('\n');  // printed as it is, not copied into a format
  ctx.String(*out);
  return true;
}

utils::FilterRules FilterRulesOf(const Runner& cmd, const cli::Context& fctx) {
  return FilterRulesFor(fctx.Path(), dynamic_cast<const HandsOverSecret*>(&cmd) != nullptr);
}

utils::FilterRules FilterRulesFor(std::string_view path, bool handsOver) {
  if (handsOver) return {"the record handed over", true};
  if (ReadsASecretsValue(path)) return {"a secret's value", false};
  return {"the record read", false};
}

std::string JSONText(const Any& result) {
  std::ostringstream text;
  (void)json::WriteIndentValue(text, &result, reflect::TypeOf<Any>(), "", "  ");
  text << "\n";
  return text.str();
}

namespace {

// The runner's own output of a result that no filter prints.
Result<void> ownOutput(Runner& cmd, const RunResult& outcome, const RunContext& ctx, cli::Context& fctx) {
  if (argExists("--json", fctx.NativeArgs())) {
    PrintJSON(fctx, outcome.value);
    return {};
  }
  if (auto* out = dynamic_cast<Outputter*>(&cmd)) {
    Result<void> shown = Fail("the command's output failed");
    try {
      shown = out->Output(ctx, fctx);
    } catch (...) {
      shown = Fail(FaultOfException());
    }
    if (shown) return {};
    if (shown.error().As<JqFailure>() != nullptr) return shown;
  }
  PrintJSON(fctx, outcome.value);
  return {};
}

}  // namespace

namespace {

Result<void> printOutcome(Runner& cmd, const std::string& name, const RunResult& outcome, const RunContext& ctx,
                          cli::Context& fctx, const PlainOutput& plain, const Any* filterInput) {
  auto finish = [&]() -> Result<void> {
    if (outcome.error) return Fail(*outcome.error);
    return {};
  };
  const Any& result = outcome.value;
  // No result prints nothing, except in a reply's own form (a relayed null).
  if (result.IsNil() && !plain) return finish();
  const bool handsOver = dynamic_cast<HandsOverSecret*>(&cmd) != nullptr;
  const std::string expr = JQExpressionOf(cmd);
  auto unfiltered = [&]() -> Result<void> { return plain ? plain() : ownOutput(cmd, outcome, ctx, fctx); };
  // A later step failed and the record was kept: it prints whole, never
  // filtered; a record that lacks what it hands over, as --json prints it
  // (the command's own text would tell of a success).
  if (handsOver && outcome.error) {
    if (!expr.empty() || outcome.error->As<MalformedHandOver>() != nullptr) {
      PrintJSON(fctx, result);
    } else if (auto shown = unfiltered(); !shown) {
      PrintJSON(fctx, result);
    }
    return finish();
  }
  // get-secret-value's own Output applies the filter (a relayed reply's
  // forms do not).
  const bool ownFilter = name == "get-secret-value" && !plain;
  if (!ownFilter && !expr.empty()) {
    auto jq = isJqOutput(filterInput != nullptr ? *filterInput : result, expr, fctx, FilterRulesOf(cmd, fctx));
    if (jq) return finish();
    if (handsOver) {
      PrintJSON(fctx, result);
      return Fail(jq.error());
    }
    // A failed command still fails with its own error.
    return outcome.error ? finish() : Fail(jq.error());
  }
  if (auto shown = unfiltered(); !shown) return outcome.error ? finish() : Fail(shown.error());
  return finish();
}

}  // namespace

Result<void> PrintOutcome(Runner& cmd, const std::string& name, const RunResult& outcome, const RunContext& ctx,
                          cli::Context& fctx, const PlainOutput& plain, const Any* filterInput) {
  auto printed = printOutcome(cmd, name, outcome, ctx, fctx, plain, filterInput);
  // A part of the work that did not take, once the result printed.
  if (const auto* warns = dynamic_cast<const WarnsOfPartialOutcome*>(&cmd);
      printed && warns != nullptr && !outcome.error && !outcome.value.IsNil()) {
    if (std::string text = warns->PartialOutcomeOf(JSONText(outcome.value)); !text.empty())
      (void)log::WarnWithoutWaiting(text);
  }
  return printed;
}

bool ListingsHideHidden() { return std::getenv("SHOW_HIDDEN_CLI_COMMANDS") == nullptr; }

cli::CommandFunc cliRunner(std::shared_ptr<const CliConfig> cfg, std::shared_ptr<Runner> obj, bool forceCli,
                           std::string name) {
  return cliRunner(std::move(cfg), [obj = std::move(obj)]() -> Runner& { return *obj; }, forceCli, std::move(name));
}

cli::CommandFunc cliRunner(std::shared_ptr<const CliConfig> cfg, std::function<Runner&()> object, bool forceCli,
                           std::string name) {
  return [cfg = std::move(cfg), object = std::move(object), forceCli,
          name = std::move(name)](cli::Context& fctx) -> Result<void> {
    const RunnerHooks hooks = GetRunnerHooks();
    Runner& cmd = object();
    KeptRecordOnSignal lastWords(cmd, fctx);
    // The child of a command's jq expression (its own flag, as parsed)
    // starts, and compiles it, while the command fetches what it will
    // filter: once the command line, the profile and the command's own
    // checks passed (startJq below), so that a run refused by any of them
    // loads and keeps no module. A command that takes no such flag of its
    // own (mcp) has none. A command that filters nothing lets go of any
    // child forked ahead.
    std::optional<utils::StartedJQueryExpression> jqStarted;
    const std::string jqExpression = JQExpressionOf(cmd);
    if (jqExpression.empty()) utils::LetGoPreparedJQueryExpressionChild();
    const bool handsOver = dynamic_cast<HandsOverSecret*>(&cmd) != nullptr;

    // 1. Run context.
    RunContext ctx;
    if (!cfg->originalClientIP.empty()) ctx = ctx.WithValue(kExtraInfoKey, Any::Of(cfg->originalClientIP));

    // 2. Custom headers.
    sdk::Header headers = customHeadersForCommand(cfg->customHeaders, cmd);
    if (!headers.empty()) {
      if (auto* cc = dynamic_cast<ClientConfiger*>(&cmd)) cc->ClientConfig({sdk::WithCustomHeaders(headers)});
      ctx = ContextWithCustomHeaders(ctx, headers);
      ctx = SetClientTypeInContext(ctx, headers);
    }

    // 3. Relay flag.
    const bool curl = !forceCli && hooks.isCurlContext();

    // 4. Public gateway.
    if (curl && IsPublicGatewayMode() && dynamic_cast<BlockOnPublicGatewayInterface*>(&cmd) != nullptr) {
      return Fail("unknown command");
    }

    // 5.
    ctx = ContextWithIsCURL(ctx, curl);

    // A path that names everything is refused before any step.
    if (auto r = RefusePathsNamingEverything(cmd); !r) return r;

    // 6. Profile.
    auto* clienter = dynamic_cast<Clienter*>(&cmd);
    // A profile named that could not be used: the client's own build says
    // why, and until then no module is loaded for the run's requests.
    bool profileRefused = false;
    if (clienter != nullptr && !clienter->IsToken()) {
      auto svc = GetProfileServices();
      const std::string profileName = clienter->ClientProfileName();
      config::ClientProfile loaded;
      if (auto p = svc.getClientProfile(profileName, curl); p) {
        loaded = std::move(*p);
      } else if (!curl && !profileName.empty()) {
        profileRefused = true;
        fctx.Printf("failed to use profile {}\n", strconv::EscapeUnprintable(p.error().Message()));
      }
      auto argv = cmd.Argv();
      loaded.ApplyProfile(argv.Type(), argv.Ptr(), "");
      // A profile refused lends no trust: the client's build refuses it.
      if (!curl && !profileRefused) {
        std::string trusted = loaded.TrustedTLSCertificate;
        if (profileName.empty()) {
          if (auto d = svc.getClientProfile(svc.resolveDefaultProfileName(), false); d) {
            trusted = d->TrustedTLSCertificate;
          }
        }
        hooks.applyTrustedTLSCertificateFile(trusted);
      }
    }

    // A command whose request hands over a secret, reads a secret's value
    // or creates, changes or deletes anything (all but those OnlyReads
    // names) waits for its expression's verdict before its first request
    // that may lock or record: one that does not compile would lose the
    // secret, or leave a change made behind a failed command, so it is
    // refused as a bad flag is. The expression compiles meanwhile, while
    // the command sets up (its checks, its settings, its credentials and
    // connection). In relay context a command's pre-run may itself ask the
    // platform (a relayed login), so there the wait comes before it. A
    // read's requests go while its expression compiles.
    const bool awaitsVerdict = !jqExpression.empty() && (handsOver || !OnlyReads(fctx.Path()));
    // Awaited once, by this thread or by the thread of a login, which may
    // outlive the run: once the run has returned, a login waiting on it is
    // refused.
    struct VerdictState {
      std::mutex mu;
      std::optional<Result<void>> given;
      utils::StartedJQueryExpression* started = nullptr;
      bool ended = false;
    };
    const auto verdictState = std::make_shared<VerdictState>();
    // Started once, on this thread.
    const auto startJq = [&] {
      if (jqExpression.empty() || jqStarted) return;
      jqStarted.emplace(jqExpression);
      if (awaitsVerdict) {
        std::lock_guard lk(verdictState->mu);
        verdictState->started = &*jqStarted;
      }
    };
    const onReturn verdictEnds{[verdictState] {
      std::lock_guard lk(verdictState->mu);
      verdictState->started = nullptr;
      verdictState->ended = true;
    }};
    const auto verdict = [verdictState, awaitsVerdict]() -> Result<void> {
      if (!awaitsVerdict) return {};
      std::lock_guard lk(verdictState->mu);
      if (!verdictState->given) {
        // Not started (a run whose profile was refused, whose client then
        // fails to build): nothing to wait on; the filter compiles its own.
        if (verdictState->started == nullptr) {
          if (!verdictState->ended) return {};
          return Fail("the command ended before its filter's verdict");
        }
        verdictState->given = verdictState->started->Compiled();
      }
      return *verdictState->given;
    };
    if (curl) {
      startJq();
      if (auto compiled = verdict(); !compiled) return compiled;
    }

    // 7. Pre-run.
    if (auto* pre = dynamic_cast<PreRunner*>(&cmd)) {
      if (auto r = pre->PreRun(ctx, fctx, curl); !r) return r;
    }

    // The command's checks passed: its expression's child starts now (for
    // a profile refused, only if the command comes to its filter).
    if (!profileRefused) startJq();
    // A login while the command sets up (no kept credentials) waits too.
    std::optional<morvelin::auth::BeforeLogin> verdictBeforeALogin;
    if (awaitsVerdict && !curl) verdictBeforeALogin.emplace(verdict);

    // 8. Cached result.
    auto* cacher = dynamic_cast<LocalCacher*>(&cmd);
    std::optional<RunResult> outcome;
    if (!curl && cacher != nullptr) {
      auto cached = cacher->Cached(ctx);
      if (!cached) {
        std::cerr << "failed to load from cache: " << strconv::EscapeUnprintable(cached.error().Message()) << "\n";
      } else if (cached->has_value()) {
        outcome = RunResult(std::move(**cached));
      }
    }

    // The checks passed and a client or a relay comes next: its requests'
    // engine may load now, while the client reads what it keeps locally.
    if (!outcome && clienter != nullptr && !profileRefused && hooks.requestsFollow) hooks.requestsFollow();

    onReturn fetchOnReturn;
    std::shared_ptr<sdk::AdminClient> client;
    std::vector<sdk::ClientOption> retryOpts;
    if (!outcome) {
      // 9. Client.
      if (clienter != nullptr) {
        const std::string url = hooks.gatewayURL();
        const bool local = shouldRunLocally(cmd);
        const bool hybrid = shouldRunHybrid(cmd);
        bool needClient = true;
        if (!curl && !url.empty() && !local && !hybrid) {
          if (auto compiled = verdict(); !compiled) return compiled;
          return runCURL(url, cmd, fctx);
        }
        if (!url.empty() && local && !hybrid) needClient = false;
        if (needClient) {
          std::vector<sdk::ClientOption> opts;
          if (curl) {
            opts = SDKOptsFromContext(ctx);
            auto* prof = dynamic_cast<Profilied*>(&cmd);
            if (prof != nullptr && prof->IsUID()) {
              const std::string jwt = hooks.proxyJWT();
              const std::string ip = gateway::GetOriginalClientIpFromClientConfig(ctx.Text(kExtraInfoKey));
              if (!jwt.empty() && !ip.empty()) opts.push_back(sdk::WithProxyCredsForwardingIP(jwt, ip));
            }
          }
          if (!cfg->clusterId.empty()) opts.push_back(gateway::WithClusterIdHeaderValue(cfg->clusterId));
          if (!cfg->gatewayUrl.empty()) opts.push_back(gateway::WithGatewayUrlHeaderValue(cfg->gatewayUrl));
          retryOpts = opts;
          // The client reads what it keeps locally (the profile, the saved
          // credentials) before the service addresses start-up left for
          // later, which are looked up at its first read of them: the
          // look-up's request waits for the HTTP engine to load while those
          // are read. A failed look-up is the run's error all the same, and
          // comes before the client's.
          auto c = clienter->Client(curl, std::move(opts));
          // A login refused by the verdict, or any failed set-up, gives
          // the verdict's failure first.
          if (!c) {
            if (auto compiled = verdict(); !compiled) return compiled;
          }
          // A profile refused is refused before any request: the look-up
          // of the addresses is made for a client that can be built.
          if (!c && profileRefused) return Fail(Wrapf(c.error(), "can't setup morvelin client: {}"));
          if (auto r = config::ResolveServiceAddresses(); !r) return r;
          if (!c) return Fail(Wrapf(c.error(), "can't setup morvelin client: {}"));
          client = std::move(*c);
          if (curl) {
            auto key = clienter->GetSecretCacheKey(client.get());
            if (key && !key->empty() && web::HasFetchAllHook()) {
              fetchOnReturn.fn = [client, k = *key] {
                // A fetch ahead of need: without a thread it is left out.
                auto t = StartThread([client, k] { FetchAllAvailableSecrets(client.get(), k); });
                if (t) t->detach();
                else log::Debugf("the fetch of the available secrets is left out: {}", t.error());
              };
            }
          }
        }
      }

      // 10. Rate limit.
      if (curl) {
        if (auto r = client_common::CheckRateLimit(client.get(), name, cmd); !r) return r;
      }

      // 11. Run. An exception of a step after the request is that step's
      // error, so that what the command holds is still printed. A
      // terminating signal while a command that hands over a secret makes
      // its request waits for Run's end: the record it holds then prints
      // before the program ends by the signal (a second one ends it at
      // once).
      if (!curl) {
        if (auto compiled = verdict(); !compiled) return compiled;
      }
      lastWords.AwaitingReply();
      outcome = guardedRun([&] { return cmd.Run(ctx, client.get(), curl); });
      // Saved credentials the platform refuses (the access key was reset,
      // say) would fail every run until they expire: drop them, log in
      // once more and run again. A second refusal is the command's error.
      if (!curl && client && outcome->error && common::ExtractHttpErrorCode(*outcome->error, 0) == 401 &&
          GetProfileServices().dropRefusedSavedLogin(client.get())) {
        auto c = clienter->Client(curl, std::move(retryOpts));
        if (!c) return Fail(Wrapf(c.error(), "can't setup morvelin client: {}"));
        client = std::move(*c);
        outcome = guardedRun([&] { return cmd.Run(ctx, client.get(), curl); });
      }
      // From here on a terminating signal prints the record the command
      // holds before the program ends. A record that lacks what it hands
      // over fails before any later step (a file written).
      CheckHandedOverOutcome(cmd, fctx.Path(), *outcome);
      CheckDeclaredOutcome(cmd, fctx.Path(), *outcome);
      lastWords.Hold(cmd, *outcome);
      if (outcome->ok()) {
        if (auto* post = dynamic_cast<PostRunner*>(&cmd)) outcome = guardedRun([&] { return post->PostRun(nullptr); });
        CheckHandedOverOutcome(cmd, fctx.Path(), *outcome);
      }
      KeepHandedOverSecret(cmd, *outcome);
      lastWords.Hold(cmd, *outcome);
      if (!curl && cacher != nullptr) (void)guardedRun([&] {
        if (auto saved = cacher->SaveCache(ctx); !saved) return RunResult(saved.error());
        return RunResult();
      });
    }

    // 12-13. Output.
    lastWords.Hold(cmd, *outcome);
    auto printed = PrintOutcome(cmd, name, *outcome, ctx, fctx);
    lastWords.Printed(fctx);
    return printed;
  };
}

namespace {

// A command object made when its node is first used (its flags parsed, its
// run), then kept. Building the command line reads a command's name and
// description from a short-lived object of its own, so that a run does not
// keep one object per command it never runs.
class lazyRunner {
 public:
  explicit lazyRunner(RunnerFactory make) : make_(std::move(make)) {}
  Runner& get() {
    std::call_once(once_, [this] { obj_ = make_(); });
    return *obj_;
  }

 private:
  RunnerFactory make_;
  std::once_flag once_;
  std::unique_ptr<Runner> obj_;
};

// The node of a command as `probe` describes it; its argument record and
// run come from `object`.
std::shared_ptr<cli::Command> nodeFor(Runner& probe, const std::function<Runner&()>& object, bool forceCli,
                                      std::shared_ptr<const CliConfig> cfg) {
  auto* rc = probe.AsRunnerCommand();
  if (rc == nullptr) return nullptr;
  auto node = std::make_shared<cli::Command>();
  node->Name = rc->Name();
  node->Desc = rc->Desc();
  node->Text = rc->Text();
  node->Hidden = probe.IsHidden() && ListingsHideHidden();
  if (auto* al = probe.AsAliaser()) node->Aliases = al->Alias();
  node->Argv = [object] { return object().Argv(); };
  node->Fn = cliRunner(std::move(cfg), object, forceCli, rc->Name());
  return node;
}

// The node of the command that `make` makes; null when it makes none or no
// RunnerCommand.
std::shared_ptr<cli::Command> lazyCliCmd(const RunnerFactory& make, bool forceCli,
                                         std::shared_ptr<const CliConfig> cfg) {
  if (!make) return nullptr;
  std::unique_ptr<Runner> probe = make();
  if (!probe) return nullptr;
  auto lazy = std::make_shared<lazyRunner>(make);
  return nodeFor(*probe, [lazy]() -> Runner& { return lazy->get(); }, forceCli, std::move(cfg));
}

}  // namespace

std::shared_ptr<cli::Command> getCliCmd(std::shared_ptr<Runner> obj, bool forceCli,
                                        std::shared_ptr<const CliConfig> cfg) {
  return nodeFor(*obj, [obj]() -> Runner& { return *obj; }, forceCli, std::move(cfg));
}

void registerChildren(cli::Command& parent, const CmdFactoryMap* members, bool forceCli,
                      std::shared_ptr<const CliConfig> cfg);

// A group's members are made when the group is first looked into (routing,
// its help): the root's help and a command of another group never pay for
// them.
void deferChildren(cli::Command& node, const CmdFactoryMap* members, bool forceCli,
                   std::shared_ptr<const CliConfig> cfg) {
  if (members == nullptr || members->empty()) return;
  node.DeferChildren([members, forceCli, cfg](cli::Command& self) { registerChildren(self, members, forceCli, cfg); });
}

void registerChildren(cli::Command& parent, const CmdFactoryMap* members, bool forceCli,
                      std::shared_ptr<const CliConfig> cfg) {
  if (members == nullptr || members->empty()) return;
  for (const auto& [_, member] : *members) {
    auto node = lazyCliCmd(member.CmdRunner, forceCli, cfg);
    if (!node) continue;
    cli::Command* registered = cli::MustRegister(parent, node);
    deferChildren(*registered, member.SubCmd.get(), forceCli, cfg);
  }
}

namespace {

// The node of a top-level entry, its members deferred.
std::shared_ptr<cli::Command> topLevelNode(const CmdFactory& entry, const std::shared_ptr<const CliConfig>& cfg) {
  auto node = lazyCliCmd(entry.CmdRunner, cfg->forceCli, cfg);
  if (node) deferChildren(*node, entry.SubCmd.get(), cfg->forceCli, cfg);
  return node;
}

}  // namespace

std::vector<cli::CommandTree> BuildCommandForest(const Registry& reg, std::shared_ptr<const CliConfig> cfg) {
  std::vector<std::string> words;
  for (const auto& [w, _] : reg.Entries()) words.push_back(w);
  std::sort(words.begin(), words.end());
  std::vector<cli::CommandTree> forest;
  for (const auto& w : words) {
    auto node = topLevelNode(reg.Entries().at(w), cfg);
    if (!node) continue;
    forest.push_back(cli::CommandTree{node, {}});
  }
  // In the order of their command-line words, which a registry key may not
  // be ("uid-auto-rotate-rotate" is the word "rotate").
  std::stable_sort(forest.begin(), forest.end(),
                   [](const cli::CommandTree& a, const cli::CommandTree& b) { return a.command->Name < b.command->Name; });
  return forest;
}

std::vector<cli::CommandTree> RegisteredCommandTree(const std::vector<CliConfigFunc>& fns) {
  auto cfg = std::make_shared<const CliConfig>(getCLIConfig(fns));
  return BuildCommandForest(GlobalRegistry(), cfg);
}

namespace {

std::shared_ptr<cli::Command> nodeOf(const Registry& reg, const std::string& word,
                                     const std::vector<CliConfigFunc>& fns) {
  const CmdFactory* entry = reg.Entry(word);
  if (entry == nullptr) return nullptr;
  return topLevelNode(*entry, std::make_shared<const CliConfig>(getCLIConfig(fns)));
}

}  // namespace

std::shared_ptr<cli::Command> RegisteredCommandNode(const std::string& word, const std::vector<CliConfigFunc>& fns) {
  return nodeOf(GlobalRegistry(), word, fns);
}

std::shared_ptr<cli::Command> RegisteredCommandNode(const std::string& word, FamilySet families) {
  return nodeOf(RegistryOf(families), word, {});
}

}  // namespace morvelin::client
