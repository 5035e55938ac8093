// The generic runner that carries out every command, and the building of the
// command tree from the registry (one node per registered command object,
// each bound to the runner).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "client/headers.h"
#include "client/interfaces.h"
#include "client/registry.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/utils/jq.h"

namespace morvelin::client {

// What the runner takes from the settings and gateway layers; each member
// has a default wired to them, tests install fakes.
struct RunnerHooks {
  // The relay gateway URL in effect ("" when commands run here).
  std::function<std::string()> gatewayURL;
  // Relay context: clean-up of expired credentials is off for the process.
  std::function<bool()> isCurlContext;
  // Makes a profile's trusted certificate file the HTTP clients' extra trust.
  std::function<void(const std::string& path)> applyTrustedTLSCertificateFile;
  // The gateway's own proxy token ("" outside a gateway).
  std::function<std::string()> proxyJWT;
  // Called once a command's checks have passed and it is about to build its
  // platform client or relay itself, the first point at which a request
  // follows: the program entry starts loading the HTTP engine there, so
  // that a run refused before it, or one that makes no request, loads and
  // keeps no module. None by default.
  std::function<void()> requestsFollow;
};
void SetRunnerHooks(RunnerHooks h);  // empty members keep their defaults
RunnerHooks GetRunnerHooks();
void ResetRunnerHooks();

// MORVELIN_PUBLIC is present (read once, at first use).
bool IsPublicGatewayMode();
// Tests only: sets the mode.
void SetPublicGatewayModeForTesting(bool on);

// The node's function: runs obj, whose flags the framework has parsed.
cli::CommandFunc cliRunner(std::shared_ptr<const CliConfig> cfg, std::shared_ptr<Runner> obj, bool forceCli,
                           std::string name);
// The same, for the object that `object` gives when the node runs.
cli::CommandFunc cliRunner(std::shared_ptr<const CliConfig> cfg, std::function<Runner&()> object, bool forceCli,
                           std::string name);

// Whether listings leave hidden commands out: SHOW_HIDDEN_CLI_COMMANDS (any
// value) shows them.
bool ListingsHideHidden();

// A node for a command object; null when it is no RunnerCommand.
std::shared_ptr<cli::Command> getCliCmd(std::shared_ptr<Runner> obj, bool forceCli,
                                        std::shared_ptr<const CliConfig> cfg);
// Registers the members' nodes under parent, to any depth.
void registerChildren(cli::Command& parent, const CmdFactoryMap* members, bool forceCli,
                      std::shared_ptr<const CliConfig> cfg);
// The forest of every registered top-level word (sorted), members included.
std::vector<cli::CommandTree> BuildCommandForest(const Registry& reg, std::shared_ptr<const CliConfig> cfg);

// The forest of the process-wide registry with the run configuration of
// getCLIConfig(fns): what the root command registers under itself.
std::vector<cli::CommandTree> RegisteredCommandTree(const std::vector<CliConfigFunc>& fns = {});
// The node of one registered top-level word, members included, as
// RegisteredCommandTree makes it; null when the word is not registered.
std::shared_ptr<cli::Command> RegisteredCommandNode(const std::string& word,
                                                    const std::vector<CliConfigFunc>& fns = {});
// The same node made from the registry of `families` alone (RegistryOf).
std::shared_ptr<cli::Command> RegisteredCommandNode(const std::string& word, FamilySet families);

// Prints the result through `expression` (the parsed --jq-expression,
// JQExpressionOf); false when it is empty. A failing expression prints
// nothing and gives the jq error, marked with JqFailure, so that a script
// can tell a bad filter from success. An exception of the filter is such a
// failure. `rules` are the command's (FilterRulesOf).
struct JqFailure {};
Result<bool> isJqOutput(const Any& result, const std::string& expression, cli::Context& ctx,
                        const utils::FilterRules& rules = {});
// The rules of the command's filter: a failure of the filter names the
// command's data by its kind and size, never quotes it. A command that
// hands over a secret has "the record handed over", and a filter that
// gives it no text fails (the record then prints whole); a read of a
// secret's value (ReadsASecretsValue) has "a secret's value"; any other
// command, listings and descriptions among them, has "the record read",
// and no result is an empty text.
utils::FilterRules FilterRulesOf(const Runner& cmd, const cli::Context& fctx);
// The same for the command at `path` (the words of the command line).
utils::FilterRules FilterRulesFor(std::string_view path, bool handsOver);
// The command's --jq-expression as the framework parsed it (given twice,
// the last one); "" for none and for a command that takes no such flag.
std::string JQExpressionOf(const Runner& cmd);
// The value of a flag among words ("--f v" or "--f=v"); "" when absent.
std::string getArgValue(const std::string& flag, const std::vector<std::string>& words);
// The same of its last occurrence, as a flag given twice is parsed.
std::string getLastArgValue(const std::string& flag, const std::vector<std::string>& words);
bool argExists(const std::string& word, const std::vector<std::string>& words);

// The result as JSON indented by two blanks and a line break.
void PrintJSON(cli::Context& ctx, const Any& result);
// That text itself.
std::string JSONText(const Any& result);

// How a result prints when no filter applies (a relayed reply's own forms);
// empty: the runner's own, --json, else the command's Output, else JSON.
using PlainOutput = std::function<Result<void>()>;

// The output step of every run, local and relayed: the one road from a
// command's outcome to standard output and its final error.
// - A filter (--jq-expression; get-secret-value's own Output applies it
//   itself) prints what it picks; a failed command still fails.
// - A command that hands over a secret (HandsOverSecret) never loses its
//   record here: when the filter fails for any reason (one that gives no
//   text among them), the record prints
//   whole as --json prints it, and the filter's error fails the run; when a
//   later step failed (the outcome holds the kept record and an error), the
//   record prints whole and unfiltered (as --json prints it when an
//   expression was given, else as the command prints it), and the error
//   fails the run.
// - Any other command whose filter fails prints nothing and fails with the
//   filter's error (with its own error when it failed itself).
// `filterInput` is what the filter runs over when not the result itself.
// An exception of the command's Output, or of the filter, is a failure of
// that step like any other.
Result<void> PrintOutcome(Runner& cmd, const std::string& name, const RunResult& outcome, const RunContext& ctx,
                          cli::Context& fctx, const PlainOutput& plain = {}, const Any* filterInput = nullptr);

// While a command that hands over a secret holds its record (Hold), a
// terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) prints it as --json
// prints it before the program ends, whatever step is under way; once the
// output step's output reached standard output (Printed), nothing more.
// A record the bound of those last words cut (fsutil::SignalLastWords) is
// kept whole in a new owner-only file of the per-user folder
// (config::KeptRecordPath), and a line on standard error says so: "warning:
// the record was cut after N of M bytes; it is kept in <path>".
// While it waits for the reply (AwaitingReply, until the next Hold), the
// first such signal waits for it too, so that what the reply hands over is
// printed, and says so on standard error; a second one ends the program at
// once. Only where the command
// prints on the program's standard output (not a run served over HTTP,
// whose records are its callers'), and only for a HandsOverSecret.
class KeptRecordOnSignal {
 public:
  KeptRecordOnSignal(const Runner& cmd, const cli::Context& fctx);
  void AwaitingReply();
  // The outcome's result, else the record the command holds; nothing
  // when neither is there.
  void Hold(const Runner& cmd, const RunResult& outcome);
  void Hold(const Any& record);
  void Printed(cli::Context& fctx);

 private:
  bool active_ = false;
  fsutil::SignalLastWords words_;
  std::optional<fsutil::SignalDeferral> untilHeld_;  // last: a signal it held back finds the words
};

// The error of an exception caught where a step of a command ran (the
// current exception): its text, as the program entry would print it.
Error FaultOfException();
// The words of a length past what a container of the program holds
// (std::length_error): a fault of the program's own, never the system's
// memory; the library's text follows them.
inline constexpr char kLengthErrorText[] = "internal error: a length past what the program can hold";
// The runner's rule of a command that hands over a secret (HandsOverSecret):
// an outcome that failed without a result gets the record the command holds,
// else `reply` (the gateway's reply of a relayed run), as its result.
void KeepHandedOverSecret(Runner& cmd, RunResult& outcome, const Any* reply = nullptr);
// Fails, naming the flag and the path (quoted, bounded), where a command
// that acts on everything under a path (ActsUnderAPath) was given one that
// names everything of its kind (whole_tree::NamesEverything: "", "/", "//",
// " /", "/./", a no-break space...), in the command's own words where it
// has them; nothing for any other command.
Result<void> RefusePathsNamingEverything(const Runner& cmd);
// The runner's check of what such a command holds once its request
// succeeded (CheckHandedOver of handed_over.h, by the command's path): a
// record that lacks what the command hands over makes the outcome fail
// with that record as its result, before any later step.
void CheckHandedOverOutcome(const Runner& cmd, std::string_view path, RunResult& outcome);
// The same for a command that makes or reads a value and hands over no
// secret (credentials, a value, by what handed_over.cpp declares for its
// path): a result without it fails, with no record, before any later step.
void CheckDeclaredOutcome(const Runner& cmd, std::string_view path, RunResult& outcome);


// The jq evaluation behind isJqOutput (the jq engine of infra/utils unless
// replaced; empty restores it).
using JQEvaluator =
    std::function<Result<std::string>(const Any& value, const std::string& expression, const utils::FilterRules&)>;
void SetJQEvaluator(JQEvaluator f);

}  // namespace morvelin::client
