/*
 * Builds small command trees in memory, runs them, and checks registration, routing, parsing,
 * hooks, help and the context by exact strings and call logs. Tests that look at output hand
 * RunWith a string stream and a null HTTP response; plain Run serves where the Result alone
 * matters. Command functions and hooks note what ran in vectors, flags or counters held by
 * reference or through this, so those must live as long as the tree runs. Argument records come
 * from the Argv factory during a run, so a test that wants to read one later keeps the shared
 * pointer its factory made.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "cli/flags.h"

namespace morvelin::cli {
namespace {

// Fn, Argv and the hooks stay empty until a test assigns them. The caller keeps its own
// shared_ptr, so it can compare the node with the raw pointers that routing returns.
std::shared_ptr<Command> Node(std::string name, std::string desc = "") {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Desc = std::move(desc);
  return c;
}

// Success maps to the empty string, so an unexpected success shows up as a mismatch with the
// wanted message instead of reading error() from a Result that holds none.
std::string Msg(const Result<void>& r) { return r ? std::string() : r.error().Message(); }

// A refused registration must leave the tree as it was, which the listing at the end shows: the
// two accepted nodes, in registration order.
TEST(Register, Checks) {
  auto root = std::make_shared<Command>();
  root->Name = "root";
  EXPECT_EQ(root->Register(nullptr).error().Message(), "command `root` try register a nil command");
  EXPECT_EQ(root->Register(Node("bad name")).error().Message(), "illegal command name `bad name`");
  EXPECT_EQ(root->Register(Node("-x")).error().Message(), "illegal command name `-x`");
  EXPECT_EQ(root->Register(Node("")).error().Message(), "illegal command name ``");
  auto a = Node("a");
  a->Aliases = {"b"};
  ASSERT_TRUE(root->Register(a));
  // The same node again gets another message than a second node of the same name, so the check for
  // an existing child has to come before the check for a taken name.
  EXPECT_EQ(root->Register(a).error().Message(), "command `a` has been child of `root`");
  EXPECT_EQ(root->Register(Node("a")).error().Message(), "repeat register child `a` for command `root`");
  // `b` is only an alias of `a`: names and aliases share one space among siblings.
  EXPECT_EQ(root->Register(Node("b")).error().Message(), "repeat register child `b` for command `root`");
  auto c = Node("c");
  // `x` is free and `a` is taken, so the message names the clashing alias and not the node's own
  // name `c`.
  c->Aliases = {"x", "a"};
  EXPECT_EQ(root->Register(c).error().Message(), "repeat register child `a` for command `root`");
  // A leading underscore, a digit and an inner hyphen pass the name pattern, while the leading
  // hyphen of `-x` above does not.
  auto d = Node("_d-1");
  d->Aliases = {"any alias!"};  // aliases are not checked against the pattern
  EXPECT_TRUE(root->Register(d));
  EXPECT_EQ(root->ListChildren(), (std::vector<std::string>{"a", "_d-1"}));
}

TEST(Register, TreesAndPaths) {
  auto root = std::make_shared<Command>();
  auto group = Node("target");
  auto create = Node("create");
  auto aws = Node("aws");
  // Each pair of braces is a node and then its forest: target holds create, create holds aws, and
  // list is a second tree at the top with an empty forest.
  ASSERT_TRUE(root->RegisterTree({{group, {{create, {{aws, {}}}}}}, {Node("list"), {}}}));
  EXPECT_EQ(aws->Path(), "target create aws");
  // The root adds nothing to a path, so the path of aws starts at target and the root's own is
  // empty.
  EXPECT_EQ(root->Path(), "");
  EXPECT_EQ(aws->Root(), root.get());
  EXPECT_EQ(aws->Parent(), create.get());
  EXPECT_EQ(root->Route({"target", "create", "aws"}), aws.get());
  // With no words there is nothing to follow and Route stays where it was called; one unmatched
  // word, as below, gives null even after a match.
  EXPECT_EQ(root->Route({}), root.get());
  EXPECT_EQ(root->Route({"target", "nope"}), nullptr);
  // target and create match and gcp does not, so the walk ends at create with 2 words used; gcp
  // and x are left to the caller.
  auto [node, used] = root->SubRoute({"target", "create", "gcp", "x"});
  EXPECT_EQ(node, create.get());
  EXPECT_EQ(used, 2u);
  auto fn = root->RegisterFunc(
      "fn", [](Context&) -> Result<void> { return {}; }, nullptr);
  ASSERT_TRUE(fn);
  EXPECT_EQ((*fn)->Name, "fn");
}

// Embedding Helper brings in -h and --help. In the tags, `*` marks a required option, `n,name`
// gives a short and a long spelling, and dft fills in an absent option, so Count is 3 unless
// --count is given.
struct GetArgs {
  Helper helper;
  std::string Name;
  int64_t Count = 0;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name" usage:"Secret name")");
    f("Count", Count, R"(cli:"count" dft:"3")");
  }
};

// A tree like the program's: a root with a function and commands below it.
struct Tree {
  std::shared_ptr<Command> root = std::make_shared<Command>();
  std::shared_ptr<Command> get = Node("get-secret-value", "Get a secret value");
  std::shared_ptr<Command> hidden = Node("hidden-cmd", "Hidden");
  // The record of the latest run of get, replaced at each factory call; the command function reads
  // the parsed values from here.
  std::shared_ptr<GetArgs> lastArgs;
  // Names of the functions that ran, in order. It stays empty when preparation fails or help is
  // printed instead.
  std::vector<std::string> calls;
  // Gathers the output of all runs of this tree, so a second run appends to the first.
  std::ostringstream out;

  // The functions capture this, so a Tree has to stay where it was built: after a move they would
  // still write to the old object.
  Tree() {
    root->Fn = [this](Context& ctx) -> Result<void> {
      calls.push_back("root");
      ctx.String("root ran\n");
      return {};
    };
    get->Aliases = {"gsv"};
    // A new record per call keeps values parsed in one run from showing up in the next.
    get->Argv = [this] {
      lastArgs = std::make_shared<GetArgs>();
      return MakeArgv(lastArgs);
    };
    get->Fn = [this](Context& ctx) -> Result<void> {
      calls.push_back("fn");
      ctx.Printf("name={} args={}\n", lastArgs->Name, ctx.NArg());
      return {};
    };
    hidden->Hidden = true;
    hidden->Fn = [this](Context&) -> Result<void> {
      calls.push_back("hidden");
      return {};
    };
    MustRegister(*root, get);
    MustRegister(*root, hidden);
  }
  Result<void> Run(const std::vector<std::string>& args) { return root->RunWith(args, &out, nullptr, {}); }
};

TEST(Run, Routing) {
  {
    Tree t;
    EXPECT_TRUE(t.Run({}));
    EXPECT_EQ(t.calls, std::vector<std::string>{"root"});
    EXPECT_EQ(t.out.str(), "root ran\n");
  }
  {
    Tree t;
    EXPECT_TRUE(t.Run({"--flag"}));  // no router words: the root runs
    EXPECT_EQ(t.calls, std::vector<std::string>{"root"});
  }
  // The alias and the full name reach the same node. p1 and p2 stand after the flag, so they are
  // arguments and not router words, and NArg is 2.
  for (const char* word : {"get-secret-value", "gsv"}) {
    Tree t;
    EXPECT_TRUE(t.Run({word, "--name", "x", "p1", "p2"})) << word;
    EXPECT_EQ(t.out.str(), "name=x args=2\n");
  }
  {
    Tree t;
    // Hidden concerns listings, not routing: the command still runs when named.
    EXPECT_TRUE(t.Run({"hidden-cmd"}));
    EXPECT_EQ(t.calls, std::vector<std::string>{"hidden"});
  }
}

// The children registered on first need: a run of the root alone never
// builds them; every look below the root builds them once.
TEST(Run, DeferredChildrenAreBuiltOnFirstNeed) {
  struct Deferred {
    std::shared_ptr<Command> root = std::make_shared<Command>();
    std::vector<std::string> calls;
    std::ostringstream out;
    // Counts calls of the deferred builder; the cases below turn on this being 0 or 1.
    int builds = 0;
    Deferred() {
      root->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
      root->Fn = [this](Context&) -> Result<void> {
        calls.push_back("root");
        return {};
      };
      // The builder registers on the very node whose children are being built. Those registrations
      // must not start a second build, which the counter would reveal.
      root->DeferChildren([this](Command& self) {
        ++builds;
        auto get = Node("get-secret-value", "Get a secret value");
        get->Aliases = {"gsv"};
        get->Argv = [] { return MakeArgv(std::make_shared<GetArgs>()); };
        get->Fn = [this](Context& ctx) -> Result<void> {
          calls.push_back("fn");
          ctx.Printf("args={}\n", ctx.NArg());
          return {};
        };
        auto hidden = Node("hidden-cmd", "Hidden");
        hidden->Hidden = true;
        hidden->Fn = [this](Context&) -> Result<void> {
          calls.push_back("hidden");
          return {};
        };
        MustRegister(self, get);
        MustRegister(self, hidden);
      });
    }
    Result<void> Run(const std::vector<std::string>& args) { return root->RunWith(args, &out, nullptr, {}); }
  };
  {
    Deferred t;  // no router words: the root runs on its own
    EXPECT_TRUE(t.Run({}));
    EXPECT_EQ(t.calls, std::vector<std::string>{"root"});
    EXPECT_EQ(t.builds, 0);
  }
  {
    Deferred t;
    // Routing by the alias sets off the build; the second run and ListChildren then use the same
    // children, so three looks cost one build.
    EXPECT_TRUE(t.Run({"gsv", "--name", "x", "p1"}));
    EXPECT_EQ(t.out.str(), "args=1\n");
    EXPECT_TRUE(t.Run({"hidden-cmd"}));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"fn", "hidden"}));
    EXPECT_EQ(t.root->ListChildren(), (std::vector<std::string>{"get-secret-value", "hidden-cmd"}));
    EXPECT_EQ(t.builds, 1);
  }
  {
    Deferred t;  // help lists the deferred commands
    EXPECT_TRUE(t.Run({"-h"}));
    EXPECT_NE(t.out.str().find("Commands:\n\n  get-secret-value   Get a secret value(aliases gsv)\n"), std::string::npos)
        << t.out.str();
    // DeferChildren was given no listing here, so help has to build the children to describe them.
    EXPECT_EQ(t.builds, 1);
  }
  {
    Deferred t;  // a later registration comes after them and is checked against them
    // The clash shows only once the builder has put the alias `gsv` in place, so Register must
    // build first. The root has no name, hence the empty backquotes.
    EXPECT_EQ(t.root->Register(Node("gsv")).error().Message(), "repeat register child `gsv` for command ``");
    ASSERT_TRUE(t.root->Register(Node("list")));
    EXPECT_EQ(t.root->ListChildren(), (std::vector<std::string>{"get-secret-value", "hidden-cmd", "list"}));
    EXPECT_EQ(t.root->Children().size(), 3u);
    EXPECT_EQ(t.builds, 1);
  }
}

// With a resolver, a run of one command makes that command alone; the
// build of all the children waits for a look at all of them, and the node
// made early keeps its place in the tree.
TEST(Run, AResolvedChildIsMadeAloneAndKeptByTheLaterBuild) {
  struct Resolved {
    std::shared_ptr<Command> root = std::make_shared<Command>();
    std::ostringstream out;
    int builds = 0;
    // One entry per node constructed, whether by the resolver or by the full build; builds counts
    // the full build alone.
    std::vector<std::string> made;
    // Resolver and build both make their nodes here, so an early node and its later twin agree in
    // name, aliases and behaviour, as ResolveDeferredChildren requires.
    std::shared_ptr<Command> make(const std::string& name) {
      made.push_back(name);
      auto c = Node(name, "About " + name);
      if (name == "get-secret-value") c->Aliases = {"gsv"};
      c->Fn = [this, name](Context& ctx) -> Result<void> {
        ctx.Printf("ran {}\n", name);
        return {};
      };
      return c;
    }
    Resolved() {
      root->DeferChildren([this](Command& self) {
        ++builds;
        for (const char* n : {"create-secret", "get-secret-value", "list-items"}) MustRegister(self, make(n));
      });
      root->ResolveDeferredChildren([this](std::string_view word) -> std::shared_ptr<Command> {
        // The resolver is asked with the word as typed, so it has to know the alias as well as the
        // name.
        if (word == "gsv" || word == "get-secret-value") return make("get-secret-value");
        return nullptr;
      });
    }
    Result<void> Run(const std::vector<std::string>& args) { return root->RunWith(args, &out, nullptr, {}); }
  };
  Resolved t;
  // The first run has the resolver make the child; the second finds it already registered under
  // its full name, so made holds one entry after two runs.
  ASSERT_TRUE(t.Run({"gsv"}));
  ASSERT_TRUE(t.Run({"get-secret-value"}));
  EXPECT_EQ(t.out.str(), "ran get-secret-value\nran get-secret-value\n");
  EXPECT_EQ(t.builds, 0);
  EXPECT_EQ(t.made, std::vector<std::string>{"get-secret-value"});
  // Kept to check below that the full build leaves this very node in the tree.
  Command* early = t.root->Route({"gsv"});
  ASSERT_NE(early, nullptr);

  // A word the resolver does not know builds them all, in their order, the
  // early node in its twin's place.
  ASSERT_TRUE(t.Run({"list-items"}));
  EXPECT_EQ(t.builds, 1);
  EXPECT_EQ(t.root->ListChildren(), (std::vector<std::string>{"create-secret", "get-secret-value", "list-items"}));
  // The build made a get-secret-value of its own as well, yet Route still gives the early node, so
  // a pointer taken before the build still names the one in the tree.
  EXPECT_EQ(t.root->Route({"get-secret-value"}), early);
  EXPECT_EQ(early->Path(), "get-secret-value");
  ASSERT_TRUE(t.Run({"gsv"}));
  EXPECT_EQ(t.out.str(), "ran get-secret-value\nran get-secret-value\nran list-items\nran get-secret-value\n");

  // An unknown word still gets the suggestions of the whole tree.
  Resolved u;
  // The resolver answers null for the misspelt word, and suggestions need all the names, so this
  // run does the full build, once.
  auto r = u.Run({"get-secret-valu"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("get-secret-value"), std::string::npos) << r.error().Message();
  EXPECT_EQ(u.builds, 1);
}

TEST(Run, UnknownCommandsAreWrappedWithSuggestions) {
  Tree t;
  auto r = t.Run({"get-secret-valu"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ERR! command get-secret-valu not found\nDid you mean get-secret-value?");
  // Both types are found in one error: the wrapper, and inside it the not-found error, whose
  // command field holds the typed word without prefix or suggestion.
  ASSERT_NE(As<wrapError>(r.error()), nullptr);
  ASSERT_NE(As<commandNotFoundError>(r.error()), nullptr);
  EXPECT_EQ(As<commandNotFoundError>(r.error())->command, "get-secret-valu");

  // Positional arguments only come after the first flag.
  auto extra = t.Run({"get-secret-value", "extra", "--name", "x"});
  // extra counts as a router word here, so the command reported missing is both words joined, and
  // get-secret-value does not run with the part that matched.
  EXPECT_EQ(Msg(extra), "ERR! command get-secret-value extra not found\nDid you mean get-secret-value?");
  EXPECT_TRUE(t.calls.empty());
}

// The same line that fails without CanSubRoute now stops at the deepest match and passes extra on
// as an argument. x is the value of --name, so NArg is 1.
TEST(Run, SubRouteKeepsUnmatchedWords) {
  Tree t;
  t.get->CanSubRoute = true;
  EXPECT_TRUE(t.Run({"get-secret-value", "extra", "--name", "x"}));
  EXPECT_EQ(t.out.str(), "name=x args=1\n");
}

TEST(Run, ParseErrorsAreWrapped) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // The cases are a missing required option, an unknown option and a value of the wrong type. The
  // second lacks --name too, yet only the unknown option is reported.
  for (const Case& c : {
           Case{{"get-secret-value"}, "ERR! required parameter --name missing"},
           Case{{"get-secret-value", "--nme", "x"}, "ERR! undefined option --nme"},
           Case{{"get-secret-value", "-n", "x", "--count=abc"}, "ERR! `abc' couldn't converted to an int"},
       }) {
    Tree t;
    EXPECT_EQ(Msg(t.Run(c.args)), c.want);
    EXPECT_TRUE(t.calls.empty());
  }
}

TEST(Run, MultiLineErrorsGetThePrefixOnEveryLine) {
  struct Two {
    std::string A, B;
    void Reflect(reflect::Fields& f) {
      f("A", A, R"(cli:"*a1")");
      f("B", B, R"(cli:"*b1")");
    }
  };
  auto root = std::make_shared<Command>();
  root->Argv = [] { return MakeArgv(std::make_shared<Two>()); };
  root->Fn = [](Context&) -> Result<void> { return {}; };
  // Both missing options are gathered into one error, a line each, and the prefix goes on each
  // line rather than once on the whole text.
  EXPECT_EQ(Msg(root->Run({})), "ERR! required parameter --a1 missing\nERR! required parameter --b1 missing");
}

TEST(Run, HelpFlagPrintsUsageAndSucceeds) {
  Tree t;
  EXPECT_TRUE(t.Run({"get-secret-value", "-h"}));  // required --name is missing: still fine
  EXPECT_TRUE(t.calls.empty());
  // Compared byte for byte, trailing spaces included. The star marks the required option and
  // `[=3]` the default; --count has no short form and is indented to line up, and without a usage
  // tag its line ends in padding.
  EXPECT_EQ(t.out.str(),
            "Get a secret value\n\n"
            "Options:\n\n"
            "  -h, --help        display help information\n"
            "  -n, --name       *Secret name\n"
            "      --count[=3]   \n");
}

// Help promoted through two levels of embedded blocks.
struct Cmd {
  Helper helper;
  bool Json = false;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Json", Json, R"(cli:"json")");
  }
};
// Has no Helper of its own: the flag lies at cmd.helper, two Embed calls down, and must be found
// there.
struct Deep {
  Cmd cmd;
  std::string Name;
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", cmd);
    f("Name", Name, R"(cli:"*name")");
  }
};

TEST(Run, AutoHelpThroughEmbeddedBlocks) {
  auto deep = std::make_shared<Deep>();
  deep->cmd.helper.Help = true;
  // AutoHelp has three answers: true when the help flag is set, false when the record has one that
  // is not set, and nullopt when it has none.
  EXPECT_EQ(MakeArgv(deep).AutoHelp(), std::optional<bool>(true));
  EXPECT_EQ(MakeArgv(std::make_shared<GetArgs>()).AutoHelp(), std::optional<bool>(false));
  struct NoHelp {
    std::string S;
    void Reflect(reflect::Fields& f) { f("S", S); }
  };
  EXPECT_EQ(MakeArgv(std::make_shared<NoHelp>()).AutoHelp(), std::nullopt);

  auto root = std::make_shared<Command>();
  auto c = Node("deep", "Deep");
  c->Argv = [] { return MakeArgv(std::make_shared<Deep>()); };
  bool ran = false;
  c->Fn = [&](Context&) -> Result<void> {
    ran = true;
    return {};
  };
  MustRegister(*root, c);
  std::ostringstream out;
  // The required --name is missing here too, but help goes first: the usage is printed, the run
  // succeeds and the function is not called.
  EXPECT_TRUE(root->RunWith({"deep", "--help"}, &out, nullptr, {}));
  EXPECT_FALSE(ran);
  EXPECT_EQ(out.str().substr(0, 6), "Deep\n\n");
}

struct Checked {
  std::string Name;
  // Static because the factory makes a new record for each run, so a count kept in the record
  // would be lost with it.
  static inline int validated = 0;
  void Reflect(reflect::Fields& f) { f("Name", Name, R"(cli:"name")"); }
  // Name is already parsed when this runs. The count goes up before the decision, so refused
  // values are counted too.
  Result<void> Validate(Context&) {
    ++validated;
    if (Name == "bad") return Fail("name is bad");
    return {};
  }
};

TEST(Run, ValidatorRunsAfterParsing) {
  Checked::validated = 0;  // counted afresh by each run of the test
  auto root = std::make_shared<Command>();
  root->Argv = [] { return MakeArgv(std::make_shared<Checked>()); };
  root->Fn = [](Context&) -> Result<void> { return {}; };
  // A validator's failure gets the prefix just as a parse error does, unlike an error returned by
  // the command function itself.
  EXPECT_EQ(Msg(root->Run({"--name", "bad"})), "ERR! name is bad");
  EXPECT_TRUE(root->Run({"--name", "good"}));
  EXPECT_EQ(Checked::validated, 2);
}

TEST(Run, NoFunctionAtTheStartingNode) {
  auto root = std::make_shared<Command>();
  root->Name = "top";
  // With no words the run starts and ends at the root; as it has no Fn, its own name is reported
  // as not found.
  EXPECT_EQ(Msg(root->Run({})), "ERR! command top not found");
  auto group = Node("group");
  MustRegister(*root, group);
  EXPECT_TRUE(root->Run({"group"}));  // a routed node without Fn runs nothing
}

TEST(Run, CountChecksPrintHelp) {
  auto root = std::make_shared<Command>();
  auto c = Node("one", "Takes one argument");
  c->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
  c->NumArg = [](int n) { return n == 1; };
  int ran = 0;
  c->Fn = [&](Context&) -> Result<void> {
    ++ran;
    return {};
  };
  MustRegister(*root, c);
  std::ostringstream out;
  // No argument is given, so the check sees 0 and refuses. That prints the usage and still counts
  // as success.
  EXPECT_TRUE(root->RunWith({"one", "--help=false"}, &out, nullptr, {}));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(out.str().substr(0, 20), "Takes one argument\n\n");
  // x follows a flag and so is an argument, not a router word: the check sees 1 and the function
  // runs.
  EXPECT_TRUE(root->RunWith({"one", "--help=false", "x"}, &out, nullptr, {}));
  EXPECT_EQ(ran, 1);

  c->NumArg = nullptr;
  // An option counts once given, even when its value is false: --help=false makes the number 1,
  // the check refuses and ran stays at 1.
  c->NumOption = [](int n) { return n == 0; };
  EXPECT_TRUE(root->RunWith({"one", "--help=false"}, &out, nullptr, {}));
  EXPECT_EQ(ran, 1);
}

TEST(Run, HooksInOrderAndExit) {
  // Builds a root and one child whose hooks and function log their names. exitAt and failAt pick
  // the step that returns ErrExit or a failure; a name that matches no step lets them all succeed.
  auto make = [](std::vector<std::string>& log, const std::string& exitAt, const std::string& failAt) {
    auto root = std::make_shared<Command>();
    auto c = Node("cmd");
    // exitAt and failAt are copied because the closures outlive this call, while log stays a
    // reference so that the test sees the entries.
    auto step = [&log, exitAt, failAt](std::string name) {
      return [&log, name, exitAt, failAt](Context&) -> Result<void> {
        log.push_back(name);
        if (name == exitAt) return std::unexpected(ErrExit());
        if (name == failAt) return Fail("{} failed", name);
        return {};
      };
    };
    c->OnBefore = step("before");
    root->OnRootBefore = step("rootBefore");
    c->Fn = step("fn");
    root->OnRootAfter = step("rootAfter");
    c->OnAfter = step("after");
    MustRegister(*root, c);
    return root;
  };
  using V = std::vector<std::string>;
  {
    V log;
    auto root = make(log, "", "");
    EXPECT_TRUE(root->Run({"cmd"}));
    // The child's hooks are the outer pair and the root's the inner pair, next to the function.
    EXPECT_EQ(log, (V{"before", "rootBefore", "fn", "rootAfter", "after"}));
  }
  {
    V log;
    // ErrExit stops the run without making it a failure: the remaining steps are skipped and Run
    // still reports success.
    auto root = make(log, "rootBefore", "");
    EXPECT_TRUE(root->Run({"cmd"}));
    EXPECT_EQ(log, (V{"before", "rootBefore"}));
  }
  {
    V log;
    auto root = make(log, "", "fn");
    auto r = root->Run({"cmd"});
    EXPECT_EQ(Msg(r), "fn failed");  // a command's own error is not wrapped
    // A failure in the function skips both after hooks, so they can't be relied on for cleanup.
    EXPECT_EQ(log, (V{"before", "rootBefore", "fn"}));
  }
  {
    V log;
    auto root = make(log, "", "");
    // NoHook on the routed node turns off the root's hooks as well as its own.
    root->Route({"cmd"})->NoHook = true;
    EXPECT_TRUE(root->Run({"cmd"}));
    EXPECT_EQ(log, V{"fn"});
  }
}

TEST(Run, RootPrepareErrorHook) {
  Tree t;
  std::vector<std::string> seen;
  t.root->OnRootPrepareError = [&](const Error& e) -> Result<void> {
    seen.push_back(e.Message());
    return {};
  };
  // The hook sees the error without the prefix, and its success turns the failed run into a
  // successful one.
  EXPECT_TRUE(t.Run({"nope"}));
  EXPECT_EQ(seen, std::vector<std::string>{"command nope not found"});
  t.root->OnRootPrepareError = [](const Error&) -> Result<void> { return Fail("replaced\nerror"); };
  // The error about the missing --name gives way to the hook's own, which then gets the prefix on
  // each line.
  EXPECT_EQ(Msg(t.Run({"get-secret-value"})), "ERR! replaced\nERR! error");
}

TEST(Run, GlobalAncestorRecordsAreParsed) {
  struct RootArgs {
    bool Debug = false;
    void Reflect(reflect::Fields& f) { f("Debug", Debug, R"(cli:"debug")"); }
  };
  auto root = std::make_shared<Command>();
  std::shared_ptr<RootArgs> rootArgs;
  root->Argv = [&] {
    rootArgs = std::make_shared<RootArgs>();
    return MakeArgv(rootArgs);
  };
  auto c = Node("cmd");
  c->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
  bool sawRoot = false;
  c->Fn = [&](Context& ctx) -> Result<void> {
    EXPECT_NE(ctx.Argv().As<Helper>(), nullptr);
    sawRoot = ctx.RootArgv().As<RootArgs>() != nullptr;
    return {};
  };
  MustRegister(*root, c);
  EXPECT_EQ(Msg(root->Run({"cmd", "--debug"})), "ERR! undefined option --debug");
  EXPECT_FALSE(rootArgs);  // not Global: the root's factory is not even called
  // The same command line is now accepted: --debug is parsed into the root's record, which the
  // function reaches through RootArgv.
  root->Global = true;
  EXPECT_TRUE(root->Run({"cmd", "--debug"}));
  EXPECT_TRUE(rootArgs->Debug);
  EXPECT_TRUE(sawRoot);
}

TEST(Context, Accessors) {
  Tree t;
  // The checks sit in the command function because the context exists only during the run; the
  // expectation after it makes that run happen.
  t.get->Fn = [](Context& ctx) -> Result<void> {
    EXPECT_EQ(ctx.Path(), "get-secret-value");
    // Router keeps the word as typed, here the alias, whereas Path gives the registered name.
    EXPECT_EQ(ctx.Router(), std::vector<std::string>{"gsv"});
    EXPECT_EQ(ctx.NativeArgs(), (std::vector<std::string>{"-n", "x", "pos"}));
    EXPECT_EQ(ctx.Args(), std::vector<std::string>{"pos"});
    EXPECT_EQ(ctx.NArg(), 1);
    EXPECT_EQ(ctx.NOpt(), 1);
    EXPECT_TRUE(ctx.IsSet("--name", "-n"));
    // One match among the names given is enough.
    EXPECT_TRUE(ctx.IsSet("--nope", "-n"));
    EXPECT_FALSE(ctx.IsSet("--count"));  // only its default
    EXPECT_FALSE(ctx.IsSet("--nope"));
    // Keys are the spelling used on the command line, dashes included, so the value is under -n.
    // The default of --count is listed as well, though IsSet says no to it.
    EXPECT_EQ(ctx.FormValues().at("-n"), std::vector<std::string>{"x"});
    EXPECT_EQ(ctx.FormValues().at("--count"), std::vector<std::string>{"3"});
    EXPECT_NE(ctx.Argv().As<GetArgs>(), nullptr);
    EXPECT_EQ(ctx.Command()->Name, "get-secret-value");
    EXPECT_EQ(ctx.Color().Red("x"), "x");
    // A bold word of a sentence is shown escaped; a text printed as data as it is.
    EXPECT_EQ(ctx.Color().Bold("/y\x1b]0;T\a\r\nz"), R"(/y\x1b]0;T\a\r\nz)");
    EXPECT_EQ(ctx.Color().Bold("/plain name"), "/plain name");
    EXPECT_EQ(ctx.Color().BoldText("a\nb\x1b"), "a\nb\x1b");
    return {};
  };
  EXPECT_TRUE(t.Run({"gsv", "-n", "x", "pos"}));
}

TEST(Context, OutputGoesToStandardOutputWithoutWriter) {
  std::ostringstream captured;
  // The old buffer must be put back before captured is destroyed, or later output to std::cout
  // would go to a dead buffer.
  auto* old = std::cout.rdbuf(captured.rdbuf());
  {
    Context ctx("", {}, {}, {}, nullptr, nullptr);
    ctx.Printf("{}\n", "x").String("y");
    auto n = ctx.Write("z");
    // A failed write reads as 0 here and so fails the check.
    EXPECT_EQ(n.value_or(0), 1u);
  }
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(), "x\nyz");
}

struct Doc {
  std::string Name;
  int64_t N = 0;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"name")");
    // omitempty leaves a zero out: with N at 0 only the name is printed, with N at 2 both fields
    // are.
    f("N", N, R"(json:"n,omitempty")");
  }
};

TEST(Context, JSONOutput) {
  std::ostringstream out;
  Context ctx("", {}, {}, {}, nullptr, &out);
  Doc d{"a<b", 0};
  ctx.JSON(d).String("|").JSONln(d).JSONIndentln(Doc{"x", 2}, "", "  ");
  EXPECT_EQ(out.str(),
            "{\"name\":\"a\\u003cb\"}|{\"name\":\"a\\u003cb\"}\n{\n  \"name\": \"x\",\n  \"n\": 2\n}\n");

  std::ostringstream bad;
  Context ctx2("", {}, {}, {}, nullptr, &bad);
  // NaN and infinity have no JSON form, so no value is written: JSONln leaves just its newline and
  // JSON nothing.
  ctx2.JSONln(std::numeric_limits<double>::quiet_NaN()).JSON(std::numeric_limits<double>::infinity());
  EXPECT_EQ(bad.str(), "\n");
}

TEST(Context, GetArgvCopies) {
  struct Parent {
    std::string Name;
    void Reflect(reflect::Fields& f) { f("Name", Name, R"(cli:"pname" json:"name")"); }
  };
  // A type of its own, unrelated to the records: the copy carries values over into its matching
  // fields.
  struct Copy {
    std::string Name;
    int64_t Count = 0;
    void Reflect(reflect::Fields& f) {
      f("Name", Name, R"(json:"Name")");
      f("Count", Count, R"(json:"Count")");
    }
  };
  auto root = std::make_shared<Command>();
  root->Argv = [] { return MakeArgv(std::make_shared<Parent>()); };
  auto c = Node("cmd");
  c->Argv = [] { return MakeArgv(std::make_shared<GetArgs>()); };
  std::vector<std::string> errors;
  Copy got;
  c->Fn = [&](Context& ctx) -> Result<void> {
    auto record = [&](const Result<void>& r) { errors.push_back(r ? "ok" : r.error().Message()); };
    // Slot 0 is the command's own record and slot 1 the root's. The root is not Global, so slot 1
    // exists but is unfilled and its source is nil, while 2 lies past the end.
    record(ctx.GetArgvAt(&got, 0));
    record(ctx.GetArgvAt(&got, 1));
    record(ctx.GetArgvAt(&got, 2));
    record(ctx.GetArgvAt(static_cast<Copy*>(nullptr), 0));
    Copy other;
    // Targets go by slot and a null one is skipped, so the unfilled slot 1 does no harm here. The
    // next call skips slot 0, asks for slot 1 and fails.
    record(ctx.GetArgvList(&other, static_cast<Copy*>(nullptr)));
    record(ctx.GetArgvList(static_cast<Copy*>(nullptr), &other));
    return {};
  };
  MustRegister(*root, c);
  ASSERT_TRUE(root->Run({"cmd", "-n", "x"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"ok", "1th argv: source is nil", "argv list out of range",
                                              "argv is nil", "ok", "1th argv: source is nil"}));
  // x came from -n and 3 from the default; the failed calls after the first left both as they
  // were.
  EXPECT_EQ(got.Name, "x");
  EXPECT_EQ(got.Count, 3);

  // Index 0 is in range, but with no slot filled the list counts as empty. isEmpty lets a caller
  // recognise this without matching the text.
  Context empty("", {}, {}, {ArgvRef(), ArgvRef()}, nullptr, nullptr);
  auto r = empty.GetArgvAt(&got, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "argv list is empty");
  ASSERT_NE(As<argvError>(r.error()), nullptr);
  EXPECT_TRUE(As<argvError>(r.error())->isEmpty);
}

}  // namespace
}  // namespace morvelin::cli
