// The contract between command types and the command-line core: the one
// mandatory interface (`Runner`), the optional ones that the generic runner
// detects when a command runs, the relay reply record and the shared errors.
//
// A command type derives from Command<itself> (the reflection bridge), from
// the base blocks it embeds and from the optional interfaces it implements:
//
//   struct GetThing : Command<GetThing>, RunnerCommand, PreRunner, Cmd, Profile {
//     std::string Name_;
//     void Reflect(reflect::DeferredFields auto& f) {
//       f.Embed("Cmd", static_cast<Cmd&>(*this));
//       f.Embed("Profile", static_cast<Profile&>(*this));
//       f("Name", Name_, R"(cli:"*n,name" nonBlank:"true" usage:"Thing name" json:"name")");
//     }
//     std::string Name() const override { return "get-thing"; }
//     ...
//     RunResult Run(const RunContext& ctx, sdk::Client* c, bool curl) override;
//   };
#pragma once

#include <optional>
#include <type_traits>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

#include "cli/argv.h"
#include "client/run_context.h"
#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::cli {
class Context;
}

namespace morvelin::client {

// The reply of a gateway that ran a relayed command.
struct CurlOutput {
  std::string Status;
  std::string Command;
  Any Response;
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Status", Status, R"(json:"status")");
    f("Command", Command, R"(json:"command")");
    f("Response", Response, R"(json:"response")");
    f("Token", Token, R"(json:"token")");
  }
};

// What a command's Run (or PostRun) gives: a result, an error, or both.
struct RunResult {
  Any value;
  std::optional<Error> error;

  RunResult() = default;
  RunResult(Any v) : value(std::move(v)) {}
  RunResult(Error e) : error(std::move(e)) {}
  RunResult(std::unexpected<Error> e) : error(std::move(e).error()) {}
  RunResult(Any v, std::optional<Error> e) : value(std::move(v)), error(std::move(e)) {}
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, Any> && !std::is_same_v<std::decay_t<T>, Error>) static RunResult
      Of(T&& v) {
    return RunResult(Any::Of(std::forward<T>(v)));
  }
  bool ok() const { return !error.has_value(); }
};

class RunnerCommand;
class Aliaser;
class Hidden;

// Every command type.
class Runner {
 public:
  virtual ~Runner() = default;
  // Carries out the command; client is null when the command runs without one.
  virtual RunResult Run(const RunContext& ctx, sdk::Client* client, bool curl) = 0;
  // The command object as the reflected record the framework fills.
  virtual cli::ArgvRef Argv() = 0;

  // The object as each interface that building the command line asks of
  // every command (null when it has not that interface). The same answers as
  // a dynamic_cast, which walks the whole of a command's bases each time.
  virtual RunnerCommand* AsRunnerCommand();
  virtual Aliaser* AsAliaser();
  virtual bool IsHidden();
};

// The reflection bridge of a command type T.
template <class T>
class Command : public Runner {
 public:
  cli::ArgvRef Argv() override { return cli::ArgvOf(static_cast<T*>(this)); }

  // Known from T itself; a type derived from T may add interfaces of its
  // own, so it is asked the long way.
  RunnerCommand* AsRunnerCommand() override {
    return exactlyT() ? asBase<RunnerCommand>() : Runner::AsRunnerCommand();
  }
  Aliaser* AsAliaser() override { return exactlyT() ? asBase<Aliaser>() : Runner::AsAliaser(); }
  bool IsHidden() override { return exactlyT() ? std::is_base_of_v<Hidden, T> : Runner::IsHidden(); }

 private:
  template <class I>
  I* asBase() {
    if constexpr (std::is_base_of_v<I, T>) {
      return static_cast<T*>(this);
    } else {
      return nullptr;
    }
  }
  bool exactlyT() const { return typeid(*this) == typeid(T); }
};

// Checks, prompts and file reading before any client exists.
class PreRunner {
 public:
  virtual ~PreRunner() = default;
  virtual Result<void> PreRun(const RunContext& ctx, cli::Context& fctx, bool curl) = 0;
};

// After a successful local Run (reply null) or relay (the gateway's reply).
class PostRunner {
 public:
  virtual ~PostRunner() = default;
  virtual RunResult PostRun(const CurlOutput* reply) = 0;
};

struct DeclaredMember;  // registration_ledger.h

// A command whose request makes something the user can get only from its
// reply: a private key, an access key, a token, a password or secret the
// platform or this program generated, a fragment, a recovery code. A step
// after that request (a file written, a name checked, a second request, the
// reply read) may still fail; the runner never lets such a failure drop the
// record: where Run or PostRun fails without a result, the record the
// command holds (HandedOver), else the gateway's reply, becomes its result
// beside the error. The runner prints it on standard output (as text, or
// with --json), the error on standard error, and the command exits 1.
// What the record must hold once a reply succeeded is named, by the
// command's path, in handed_over.h; a record that lacks it fails the
// command before any later step (CheckHandedOver).
class HandsOverSecret {
 public:
  virtual ~HandsOverSecret() = default;
  // The record the request gave once the command holds it; nil before.
  virtual Any HandedOver() const = 0;
  // Whether this run asked for what the command hands over only on request
  // (a key pair generated, a share by token): the members handed_over.h
  // names optional are then due as well.
  virtual bool HandsOverOptionalFields() const { return false; }
  // Whether this run's record owes the optional member `m`: by default
  // every one where HandsOverOptionalFields says so. A command whose
  // record holds one of several outcomes (an issued certificate, a pending
  // request's token) owes each member where its outcome is the one shown.
  virtual bool HandsOverOptionalMember(const DeclaredMember& m) const {
    (void)m;
    return HandsOverOptionalFields();
  }
};

// A command that deletes or changes every object under a path its flags
// name (delete-roles, delete-items, move-objects, folder delete...): each
// such path by its flag (its long name, dashes included), as given. One
// that names everything of its kind (whole_tree::NamesEverything: empty,
// blank, "/", "//", "/./"...) the runner refuses, with its flag named,
// before any step of the command and so before any request
// (RefusePathsNamingEverything of runner.h); the library entry of each
// operation over a path refuses it again for every other road. A path the
// run does not use (delete-items given only items) is left out.
struct PathActedUnder {
  std::string flag;
  std::string value;
  // The command's own words for the refusal ("invalid folder name '  '");
  // empty: the runner's, which name the flag.
  std::string refusal;
  // Where objects go (a move's target, a new root): refused only where it is
  // blank (whole_tree::IsBlank), the root itself being a place to move to.
  bool destination = false;
};
class ActsUnderAPath {
 public:
  virtual ~ActsUnderAPath() = default;
  virtual std::vector<PathActedUnder> PathsActedUnder() const = 0;
};

// A command whose reply can tell of a part of the work that did not take
// and is no failure of the command (a share some addresses did not take):
// once its result printed, on the platform's road and on the relayed one
// alike, the runner writes the line this names as a warning on standard
// error. `record` is the result's JSON text, as --json prints it; "" when
// nothing failed.
class WarnsOfPartialOutcome {
 public:
  virtual ~WarnsOfPartialOutcome() = default;
  virtual std::string PartialOutcomeOf(std::string_view record) const = 0;
};

// Prints the result itself; ErrCustomOutputNotSupported when it does not.
class Outputter {
 public:
  virtual ~Outputter() = default;
  virtual Result<void> Output(const RunContext& ctx, cli::Context& fctx) = 0;
};

// Results kept between runs.
class LocalCacher {
 public:
  virtual ~LocalCacher() = default;
  // The cached result, or nullopt when nothing is cached.
  virtual Result<std::optional<Any>> Cached(const RunContext& ctx) = 0;
  virtual Result<void> SaveCache(const RunContext& ctx) = 0;
  virtual Result<void> SaveCacheFromCurlOutput(const CurlOutput& reply) = 0;
};

// Commands that reach the platform (met by Profile).
class Clienter {
 public:
  virtual ~Clienter() = default;
  virtual Result<std::shared_ptr<sdk::AdminClient>> Client(bool curl,
                                                           std::vector<sdk::ClientOption> opts) = 0;
  virtual std::string ClientProfileName() const = 0;
  virtual Result<std::string> GetSecretCacheKey(sdk::Client* client) = 0;
  virtual bool IsToken() const = 0;
};

// Met by Profile.
class Profilied {
 public:
  virtual ~Profilied() = default;
  virtual bool IsUID() const = 0;
};

// Marker: refused on a public gateway in relay context.
class BlockOnPublicGatewayInterface {
 public:
  virtual ~BlockOnPublicGatewayInterface() = default;
  virtual void BlockOnPublicGatewayImpl() = 0;
};

// Marker: relayed with the long time-out.
class LongRunningCurlInterface {
 public:
  virtual ~LongRunningCurlInterface() = default;
  virtual void LongRunningCurlImpl() = 0;
};

// Marker of command types that always run here (file upload and download
// through the bastion's relay).
class LocalOnlyCommand {
 public:
  virtual ~LocalOnlyCommand() = default;
  virtual void LocalOnlyImpl() = 0;
};

// The `auth` command type, as the relay and the rate limit read it.
class AuthCommand {
 public:
  virtual ~AuthCommand() = default;
  // A login that needs the user's browser (never relayed).
  virtual bool IsInteractiveLogin() const = 0;
  virtual std::string AccessIDValue() const = 0;             // --access-id
  virtual std::string AdminEmailValue() const = 0;           // --admin-email
  virtual std::string OIDCServiceProviderValue() const = 0;  // --oidc-sp
};

// A registered object without it gets no node on the command line.
class RunnerCommand {
 public:
  virtual ~RunnerCommand() = default;
  virtual std::string Desc() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Text() const = 0;
};

// Further words the framework routes to the node.
class Aliaser {
 public:
  virtual ~Aliaser() = default;
  virtual std::vector<std::string> Alias() const = 0;
};

// Marker: the node is hidden from help.
class Hidden {
 public:
  virtual ~Hidden() = default;
  virtual void Hide() = 0;
};

// Receives the per-command client options (met by Profile).
class ClientConfiger {
 public:
  virtual ~ClientConfiger() = default;
  virtual void ClientConfig(std::vector<sdk::ClientOption> opts) = 0;
};

// The per-command caller product (met by Cmd).
class cliCallerProducter {
 public:
  virtual ~cliCallerProducter() = default;
  virtual std::string GetCliCallerProduct() const = 0;
};

// "custom output is not supported"
const Error& ErrCustomOutputNotSupported();
// "command must be executed before outputting"
const Error& ErrCommandNotExecuted();

}  // namespace morvelin::client
