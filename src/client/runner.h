// The generic runner that carries out every command, and the building of the
// command tree from the registry (one node per registered command object,
// each bound to the runner).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "client/headers.h"
#include "client/interfaces.h"
#include "client/registry.h"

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

// Prints the result through the --jq-expression of the native arguments;
// false when there is none. A failing expression prints nothing and gives
// the jq error, marked with JqFailure, so that a script can tell a bad
// filter from success.
struct JqFailure {};
Result<bool> isJqOutput(const Any& result, cli::Context& ctx);
// The value of a flag among words ("--f v" or "--f=v"); "" when absent.
std::string getArgValue(const std::string& flag, const std::vector<std::string>& words);
bool argExists(const std::string& word, const std::vector<std::string>& words);

// The result as JSON indented by two blanks and a line break.
void PrintJSON(cli::Context& ctx, const Any& result);
// The runner's rule of a command that hands over a secret (HandsOverSecret):
// an outcome that failed without a result gets the record the command holds,
// else `reply` (the gateway's reply of a relayed run), as its result.
void KeepHandedOverSecret(Runner& cmd, RunResult& outcome, const Any* reply = nullptr);


// The jq evaluation behind isJqOutput (the jq engine of infra/utils unless
// replaced; empty restores it).
using JQEvaluator = std::function<Result<std::string>(const Any& value, const std::string& expression)>;
void SetJQEvaluator(JQEvaluator f);

}  // namespace morvelin::client
