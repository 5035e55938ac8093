// The command tree: nodes, registration, routing and the run sequence, plus
// help (help.cpp) and serving the tree over HTTP (http.cpp).
//
//   auto root = std::make_shared<cli::Command>();
//   root->Fn = [](cli::Context& ctx) -> Result<void> { ... };
//   auto get = std::make_shared<cli::Command>();
//   get->Name = "get";
//   get->Desc = "Get a thing";
//   get->Argv = [] { return cli::MakeArgv(std::make_shared<GetArgs>()); };
//   get->Fn = ...;
//   cli::MustRegister(*root, get);      // prints the failure and exits 1
//   auto r = root->Run({"get", "--name", "x"});
//
// Registration failures are programming errors in the static command tables:
// Register returns them and MustRegister ends the program with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/argv.h"
#include "cli/context.h"
#include "cli/errors.h"
#include "core/error.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace morvelin::cli {

class Listener;

using CommandFunc = std::function<Result<void>(Context&)>;
using UsageFunc = std::function<std::string()>;
using ArgvFunc = std::function<ArgvRef()>;
using NumCheckFunc = std::function<bool(int)>;
// Sees a preparation failure; returns the error to report (success: the run succeeds).
using PrepareErrorFunc = std::function<Result<void>(const Error&)>;

using UsageStyle = int32_t;
inline constexpr UsageStyle kDefaultUsageStyle = 0;

class Command;

// A child as its parent's help lists it.
struct ChildListing {
  std::string_view Name;
  std::string_view Desc;
  std::vector<std::string_view> Aliases;
  bool Hidden = false;
};
// The listing of a node's children, known before they are built.
using ChildListingFunc = std::function<std::vector<ChildListing>()>;

// A node with the subtrees to hang under it.
struct CommandTree {
  std::shared_ptr<Command> command;
  std::vector<CommandTree> forest;
};

class Command {
 public:
  std::string Name;
  std::vector<std::string> Aliases;
  std::string Desc;
  std::string Text;
  bool Hidden = false;
  bool CanSubRoute = false;
  bool NoHook = false;
  bool Global = false;
  CommandFunc Fn;
  UsageFunc UsageFn;
  ArgvFunc Argv;
  NumCheckFunc NumArg;
  NumCheckFunc NumOption;
  std::vector<std::string> HTTPRouters;
  std::vector<std::string> HTTPMethods;
  CommandFunc OnBefore;
  CommandFunc OnAfter;
  PrepareErrorFunc OnRootPrepareError;
  CommandFunc OnRootBefore;
  CommandFunc OnRootAfter;

  Command();
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Appends child under this node; the checks of the command tables.
  Result<Command*> Register(std::shared_ptr<Command> child);
  // A node with only Name, Fn and Argv, registered under this node.
  Result<Command*> RegisterFunc(std::string name, CommandFunc fn, ArgvFunc argv);
  // Registers each tree's node, then its forest under it, depth first.
  Result<void> RegisterTree(const std::vector<CommandTree>& forest);
  // Leaves the registration of this node's children to build, which runs
  // once, on the first look at them (routing, listing, help, serving, or a
  // later registration under this node). A run that never looks below this
  // node never builds them. A listing, when given, must list what build
  // registers: until then this node's help and ChildrenDescriptions show it
  // instead, so that help builds no child.
  void DeferChildren(std::function<void(Command&)> build, ChildListingFunc listing = nullptr);
  // While the deferred build waits, routing asks resolve for the one child a
  // word names (by name or alias) and registers that child alone: running
  // one command, or its help, then builds no other. resolve answers null
  // for a word it does not know, and the build then runs as before. The
  // child it makes must be the one the build registers under that name:
  // when the build runs later (a listing, a suggestion), the children made
  // early keep their place and their node.
  void ResolveDeferredChildren(std::function<std::shared_ptr<Command>(std::string_view word)> resolve);

  Command* Parent() const { return parent_; }
  Command* Root();
  // Names below the root down to this node, joined by spaces.
  std::string Path() const;
  // Follows every word; nullptr as soon as one matches no child.
  Command* Route(const std::vector<std::string>& words);
  // Follows words while they match: the deepest node and the words used.
  std::pair<Command*, size_t> SubRoute(const std::vector<std::string>& words);
  std::vector<std::string> ListChildren() const;
  const std::vector<std::shared_ptr<Command>>& Children() const {
    ensureChildren();
    return children_;
  }

  bool IsServer() const;
  bool IsClient() const { return !IsServer(); }
  void SetIsServer(bool server);

  // RunWith without writer, HTTP response or methods.
  Result<void> Run(const std::vector<std::string>& args);
  Result<void> RunWith(const std::vector<std::string>& args, std::ostream* writer,
                       httplib::Response* response, const std::vector<std::string>& httpMethods);

  // Help: UsageFn's text, else the generated one (cached per node).
  std::string Usage(Context* ctx);
  // Visible children: prefix + name padded + sep + Desc + aliases, sorted.
  std::string ChildrenDescriptions(std::string_view prefix, std::string_view sep) const;
  // Command paths close to the typed path, best first (searched from the root).
  std::vector<std::string> Suggestions(std::string_view typed);

  // Serving over HTTP.
  Result<void> RegisterHTTP();
  void ServeHTTP(const httplib::Request& req, httplib::Response& res);
  // Serves on "host:port" until serving fails.
  Result<void> ListenAndServeHTTP(std::string_view address);
  // Serves on every listener at once; returns when one of them stops, after
  // closing the others, with that listener's failure.
  Result<void> Serve(const std::vector<std::shared_ptr<Listener>>& listeners);
  // Sends the context's form values to a server at hostPort ("127.0.0.1:8080")
  // and writes the reply body to the context.
  Result<void> RPC(std::string_view hostPort, Context& ctx);

  // The argument records of a run of this node: its own, then one slot per
  // ancestor (filled only for Global ones).
  std::vector<ArgvRef> argvList();

 private:
  Command* findChild(std::string_view word) const;
  // The child made by the deferred resolver for word; null when there is no
  // resolver, the children are built, or the resolver does not know word.
  Command* resolveDeferred(std::string_view word) const;
  // Runs the deferred build of the children, once (see DeferChildren).
  void ensureChildren() const;
  // The children as a listing shows them: the deferred listing while the
  // build waits, else the built children's.
  std::vector<ChildListing> childListing() const;
  std::string defaultUsageFn();
  std::optional<std::string> routerPath(const std::string& urlPath) const;

  Result<std::unique_ptr<Context>> prepare(const std::vector<std::string>& args, std::ostream* writer,
                                           httplib::Response* response,
                                           const std::vector<std::string>& httpMethods,
                                           std::string* suggestion);

  std::map<std::string, std::string> routersMap_;
  Command* parent_ = nullptr;
  std::vector<std::shared_ptr<Command>> children_;
  // The deferred build and whether the children are complete; the build
  // runs under childrenMu_, which its own registrations enter again.
  mutable std::function<void(Command&)> deferredChildren_;
  mutable ChildListingFunc deferredListing_;
  mutable std::function<std::shared_ptr<Command>(std::string_view)> deferredResolve_;
  // The children resolveDeferred made, in children_ as well.
  mutable std::vector<std::shared_ptr<Command>> resolvedEarly_;
  mutable std::atomic<bool> childrenReady_{true};
  mutable std::recursive_mutex childrenMu_;
  std::atomic<bool> isServer_{false};
  mutable std::mutex locker_;
  std::optional<std::string> usage_;
  UsageStyle usageStyle_ = kDefaultUsageStyle;
};

// Register, ending the program with the message on standard error (exit 1)
// when the command tables are wrong.
Command* MustRegister(Command& parent, std::shared_ptr<Command> child);
void MustRegisterTree(Command& parent, const std::vector<CommandTree>& forest);

// The suggestion text that follows a not-found error.
std::string SuggestionText(const std::vector<std::string>& suggestions);
// Levenshtein distance over bytes.
int EditDistance(std::string_view a, std::string_view b);

}  // namespace morvelin::cli
