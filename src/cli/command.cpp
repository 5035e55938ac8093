// The command tree: registration, routing and the run sequence.
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/flags.h"

namespace morvelin::cli {

namespace {

// ^[a-zA-Z_0-9][a-zA-Z_\-0-9]*$
bool ValidCommandName(std::string_view name) {
  if (name.empty()) return false;
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (!word(name[0])) return false;
  for (char c : name.substr(1))
    if (!word(c) && c != '-') return false;
  return true;
}

bool Names(const Command& c, std::string_view word) {
  if (c.Name == word) return true;
  for (const std::string& a : c.Aliases)
    if (a == word) return true;
  return false;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

Command::Command() = default;
Command::~Command() = default;

Result<Command*> Command::Register(std::shared_ptr<Command> child) {
  ensureChildren();
  if (!child) return Fail("command `{}` try register a nil command", Name);
  if (!ValidCommandName(child->Name)) return Fail("illegal command name `{}`", child->Name);
  if (child->parent_ != nullptr)
    return Fail("command `{}` has been child of `{}`", child->Name, child->parent_->Name);
  if (findChild(child->Name) != nullptr)
    return Fail("repeat register child `{}` for command `{}`", child->Name, Name);
  for (const std::string& alias : child->Aliases) {
    if (findChild(alias) != nullptr) return Fail("repeat register child `{}` for command `{}`", alias, Name);
  }
  child->parent_ = this;
  Command* raw = child.get();
  children_.push_back(std::move(child));
  return raw;
}

Result<Command*> Command::RegisterFunc(std::string name, CommandFunc fn, ArgvFunc argv) {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Fn = std::move(fn);
  c->Argv = std::move(argv);
  return Register(std::move(c));
}

Result<void> Command::RegisterTree(const std::vector<CommandTree>& forest) {
  for (const CommandTree& tree : forest) {
    MORVELIN_TRY(node, Register(tree.command));
    MORVELIN_TRY_VOID(node->RegisterTree(tree.forest));
  }
  return {};
}

void Command::DeferChildren(std::function<void(Command&)> build, ChildListingFunc listing) {
  std::lock_guard<std::recursive_mutex> lock(childrenMu_);
  deferredChildren_ = std::move(build);
  deferredListing_ = deferredChildren_ ? std::move(listing) : nullptr;
  childrenReady_.store(!deferredChildren_, std::memory_order_release);
}

void Command::ResolveDeferredChildren(std::function<std::shared_ptr<Command>(std::string_view)> resolve) {
  std::lock_guard<std::recursive_mutex> lock(childrenMu_);
  deferredResolve_ = deferredChildren_ ? std::move(resolve) : nullptr;
}

Command* Command::resolveDeferred(std::string_view word) const {
  if (childrenReady_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(childrenMu_);
  if (!deferredChildren_ || !deferredResolve_) return nullptr;
  for (const auto& child : resolvedEarly_)
    if (Names(*child, word)) return child.get();
  std::shared_ptr<Command> child = deferredResolve_(word);
  if (!child || child->parent_ != nullptr || !Names(*child, word) || !ValidCommandName(child->Name)) return nullptr;
  Command& self = const_cast<Command&>(*this);
  child->parent_ = &self;
  self.children_.push_back(child);
  resolvedEarly_.push_back(child);
  return child.get();
}

void Command::ensureChildren() const {
  if (childrenReady_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(childrenMu_);
  // Empty both when another thread has just finished the build and when the
  // build itself registers under this node.
  if (!deferredChildren_) return;
  auto build = std::move(deferredChildren_);
  deferredChildren_ = nullptr;
  deferredListing_ = nullptr;
  deferredResolve_ = nullptr;
  // The build registers every child, those made early included; each of
  // those then takes back the place of its twin, so that the nodes handed
  // out earlier stay the tree's.
  std::vector<std::shared_ptr<Command>> early = std::move(resolvedEarly_);
  resolvedEarly_.clear();
  Command& self = const_cast<Command&>(*this);
  std::erase_if(self.children_, [&](const std::shared_ptr<Command>& c) {
    return std::find(early.begin(), early.end(), c) != early.end();
  });
  build(self);
  for (auto& e : early) {
    auto twin = std::find_if(self.children_.begin(), self.children_.end(),
                             [&](const std::shared_ptr<Command>& c) { return c->Name == e->Name; });
    if (twin != self.children_.end()) {
      *twin = e;
    } else {
      self.children_.push_back(e);
    }
  }
  childrenReady_.store(true, std::memory_order_release);
}

Command* MustRegister(Command& parent, std::shared_ptr<Command> child) {
  auto r = parent.Register(std::move(child));
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    std::exit(1);
  }
  return *r;
}

void MustRegisterTree(Command& parent, const std::vector<CommandTree>& forest) {
  if (auto r = parent.RegisterTree(forest); !r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    std::exit(1);
  }
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

std::string Command::Path() const {
  std::vector<std::string> names;
  for (const Command* c = this; c != nullptr && c->parent_ != nullptr; c = c->parent_) {
    if (!c->Name.empty()) names.insert(names.begin(), c->Name);
  }
  return Join(names, " ");
}

Command* Command::findChild(std::string_view word) const {
  if (Command* early = resolveDeferred(word)) return early;
  ensureChildren();
  for (const auto& child : children_)
    if (Names(*child, word)) return child.get();
  return nullptr;
}

Command* Command::Route(const std::vector<std::string>& words) {
  Command* c = this;
  for (const std::string& w : words) {
    c = c->findChild(w);
    if (c == nullptr) return nullptr;
  }
  return c;
}

std::pair<Command*, size_t> Command::SubRoute(const std::vector<std::string>& words) {
  Command* c = this;
  size_t used = 0;
  for (const std::string& w : words) {
    Command* next = c->findChild(w);
    if (next == nullptr) break;
    c = next;
    ++used;
  }
  return {c, used};
}

std::vector<std::string> Command::ListChildren() const {
  ensureChildren();
  std::vector<std::string> out;
  for (const auto& child : children_) out.push_back(child->Name);
  return out;
}

bool Command::IsServer() const { return isServer_.load(); }

void Command::SetIsServer(bool server) { Root()->isServer_.store(server); }

std::vector<ArgvRef> Command::argvList() {
  std::vector<ArgvRef> list;
  list.push_back(Argv ? Argv() : ArgvRef());
  for (Command* c = parent_; c != nullptr; c = c->parent_) {
    list.push_back(c->Global && c->Argv ? c->Argv() : ArgvRef());
  }
  return list;
}

std::string SuggestionText(const std::vector<std::string>& suggestions) {
  if (suggestions.empty()) return {};
  if (suggestions.size() == 1) return "\nDid you mean " + suggestions.front() + "?";
  std::string out = "\n\nDid you mean one of these?\n";
  for (const std::string& s : suggestions) out += "    " + s + "\n";
  return out;
}

Result<std::unique_ptr<Context>> Command::prepare(const std::vector<std::string>& args, std::ostream* writer,
                                                  httplib::Response* response,
                                                  const std::vector<std::string>& httpMethods,
                                                  std::string* suggestion) {
  std::vector<std::string> routerWords;
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') break;
    routerWords.push_back(a);
  }

  auto [target, matched] = SubRoute(routerWords);
  if (matched < routerWords.size() && !target->CanSubRoute) {
    const std::string typed = Join(routerWords, " ");
    *suggestion = SuggestionText(Root()->Suggestions(typed));
    return std::unexpected(NewCommandNotFoundError(typed));
  }

  if (!httpMethods.empty() && !target->HTTPMethods.empty()) {
    bool allowed = false;
    for (const std::string& m : target->HTTPMethods) allowed = allowed || m == httpMethods.front();
    if (!allowed) return std::unexpected(NewMethodNotAllowedError(httpMethods.front()));
  }

  std::vector<ArgvRef> list = target->argvList();
  std::vector<std::string> router(routerWords.begin(),
                                  routerWords.begin() + static_cast<std::ptrdiff_t>(matched));
  std::vector<std::string> native(args.begin() + static_cast<std::ptrdiff_t>(matched), args.end());
  auto ctx = std::make_unique<Context>(target->Path(), std::move(router), native, list, target, writer);

  std::optional<Error> parseErr;
  bool anyRecord = false;
  for (const ArgvRef& r : list) anyRecord = anyRecord || !r.Empty();
  if (anyRecord) {
    std::shared_ptr<flagSet> fs = parseArgvList(native, list);
    if (fs->err) parseErr = *fs->err;
    ctx->SetFlagSet(std::move(fs));
  }

  if (!ctx->Flags().hasForce) {
    if (target->NumOption && !target->NumOption(ctx->NOpt())) {
      ctx->WriteUsage();
      return std::unexpected(ErrExit());
    }
    if (target->NumArg && !target->NumArg(ctx->NArg())) {
      ctx->WriteUsage();
      return std::unexpected(ErrExit());
    }
  }
  if (parseErr) return std::unexpected(*parseErr);

  if (response != nullptr) ctx->SetHTTPResponse(response);

  for (const ArgvRef& r : list) {
    if (r.Empty()) continue;
    if (auto help = r.AutoHelp(); help && *help) {
      ctx->WriteUsage();
      return std::unexpected(ErrExit());
    }
  }

  if (routerWords.empty() && !Fn) return std::unexpected(NewCommandNotFoundError(Name));

  if (!ctx->Flags().hasForce) {
    for (const ArgvRef& r : list) {
      if (r.Empty()) continue;
      if (auto v = r.Validate(*ctx); v && !*v) return std::unexpected(v->error());
    }
  }
  return ctx;
}

Result<void> Command::Run(const std::vector<std::string>& args) {
  return RunWith(args, nullptr, nullptr, {});
}

Result<void> Command::RunWith(const std::vector<std::string>& args, std::ostream* writer,
                              httplib::Response* response, const std::vector<std::string>& httpMethods) {
  std::string suggestion;
  auto prepared = prepare(args, writer, response, httpMethods, &suggestion);
  if (!prepared) {
    Error err = prepared.error();
    if (IsExitError(err)) return {};
    Command* root = Root();
    if (root->OnRootPrepareError) {
      auto replaced = root->OnRootPrepareError(err);
      if (replaced) return {};
      err = replaced.error();
    }
    if (err.Payload<ownWordsRefusal>() != nullptr) return std::unexpected(err);
    return std::unexpected(WrapForUser(err, suggestion));
  }
  Context& ctx = **prepared;
  Command* target = ctx.Command();

  if (target->NoHook) {
    if (!target->Fn) return {};
    return target->Fn(ctx);
  }

  Command* root = Root();
  const CommandFunc* steps[] = {&target->OnBefore, &root->OnRootBefore, &target->Fn, &root->OnRootAfter,
                                &target->OnAfter};
  for (const CommandFunc* step : steps) {
    if (!*step) continue;
    if (auto r = (*step)(ctx); !r) {
      if (IsExitError(r.error())) return {};
      return r;
    }
  }
  return {};
}

}  // namespace morvelin::cli
