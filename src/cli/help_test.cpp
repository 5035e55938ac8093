/*
 * Compares help texts, children listings and suggestions with exact strings, so one blank more or
 * less in the layout fails a test. Commands are built in memory, given argument records whose
 * Reflect declares the flags, and asked for their text. Usage keeps the text it built, so a test
 * that changes a command's settings takes a new node before asking again. The environment variable
 * SHOW_HIDDEN_CLI_COMMANDS is state shared by the whole process, and the test that sets it also
 * clears it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/command.h"

namespace morvelin::cli {
namespace {

// The option lines follow the order of declaration here, with the embedded Helper supplying -h,
// --help first.
struct GetArgs {
  Helper helper;
  std::string Name;
  bool Json = false;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name" usage:"Secret name")");
    f("Json", Json, R"(cli:"json" dft:"false" usage:"Set output format to JSON")");
  }
};

// A node has no Argv until a test sets one, and its help then has no options section.
std::shared_ptr<Command> Node(std::string name, std::string desc = "") {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Desc = std::move(desc);
  return c;
}

// The short column is 4 wide and the long one 16, set by "--json[=false]" (14) plus 2. "--help"
// therefore gets 10 blanks of padding and one more where the required mark would stand.
TEST(Help, WorkedExampleLayout) {
  auto c = Node("get-secret-value", "Get a secret");
  c->Argv = [] { return MakeArgv(std::make_shared<GetArgs>()); };
  EXPECT_EQ(c->Usage(nullptr),
            "Get a secret\n\n"
            "Options:\n\n"
            "  -h, --help           display help information\n"
            "  -n, --name          *Secret name\n"
            "      --json[=false]   Set output format to JSON\n");
}

// Covers the three line shapes: long names alone, a short name alone, and both; the fourth flag is
// hidden. The \n in the usage of Both is two characters in the raw string and becomes a line break
// when the tag is read, so the second line prints without indentation.
struct ColumnArgs {
  std::string Input;
  std::string X;
  std::string Both;
  bool Secret = false;
  void Reflect(reflect::Fields& f) {
    f("Input", Input, R"(cli:"input" name:"FILE" dft:"x.json" usage:"input file")");
    f("X", X, R"(cli:"*x" name:"N" usage:"short only")");
    f("Both", Both, R"(cli:"a,b,all,every" usage:"line one\nline two")");
    f("Secret", Secret, R"(cli:"secret" hidden:"true" usage:"not shown")");
  }
};

TEST(Help, Columns) {
  // The variable may be inherited from the shell that runs the tests, and would add the hidden
  // flag to the columns.
  unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
  auto c = Node("cmd");
  c->Argv = [] { return MakeArgv(std::make_shared<ColumnArgs>()); };
  // Ws = 8 ("-a, -b"), Wl = 23 ("--input" + "=FILE" + "[=x.json]").
  EXPECT_EQ(c->Usage(nullptr),
            "Options:\n\n"
            "          --input=FILE[=x.json]   input file\n"
            "      -x=N                       *short only\n"
            "  -a, -b, --all, --every          line one\nline two\n");

  setenv("SHOW_HIDDEN_CLI_COMMANDS", "", 1);
  // A second node is needed because c would return the text it kept from before the variable was
  // set.
  auto shown = Node("cmd");
  shown->Argv = c->Argv;
  EXPECT_NE(shown->Usage(nullptr).find("--secret"), std::string::npos);
  // Reached even when the check above fails, since EXPECT does not end the test; later tests then
  // see the variable cleared.
  unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
}

TEST(Help, DescriptionAndTextOnly) {
  auto c = Node("plain", "Does things");
  EXPECT_EQ(c->Usage(nullptr), "Does things\n\n");
  c = Node("plain", "Does things");
  c->Text = "More words.";
  EXPECT_EQ(c->Usage(nullptr), "Does things\n\nMore words.\n\n");
  c = Node("custom");
  // The function's text comes back as it is, with no heading or description added.
  c->UsageFn = [] { return std::string("custom usage\n"); };
  EXPECT_EQ(c->Usage(nullptr), "custom usage\n");
}

TEST(Help, ChildrenListing) {
  auto root = std::make_shared<Command>();
  root->Desc = "Root";
  root->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
  auto list = Node("list", "List items");
  list->Aliases = {"ls", "l"};
  auto get = Node("get", "Get an item");
  auto hidden = Node("zz-very-long-hidden", "Hidden");
  hidden->Hidden = true;
  auto getAll = Node("get-all", "Get all");
  // Registered out of order on purpose: the listing must sort them, with "get" ahead of "get-all"
  // as its prefix.
  for (auto& c : {list, get, hidden, getAll}) ASSERT_TRUE(root->Register(c));
  // W is the hidden child's 19 letters.
  EXPECT_EQ(root->ChildrenDescriptions("  ", "   "),
            "  get                   Get an item\n"
            "  get-all               Get all\n"
            "  list                  List items(aliases ls,l)\n");
  EXPECT_EQ(root->Usage(nullptr),
            "Root\n\n"
            "Options:\n\n"
            "  -h, --help   display help information\n"
            "\n"
            "Commands:\n\n"
            "  get                   Get an item\n"
            "  get-all               Get all\n"
            "  list                  List items(aliases ls,l)\n");
  EXPECT_EQ(Node("leaf")->ChildrenDescriptions("  ", "   "), "");
}

// A listing given with the deferred build answers the help, which then
// builds nothing; the first look below the node still builds the children.
TEST(Help, DeferredListingStandsInForTheChildren) {
  // Counts the builds of both roots together. It is declared before them, so the reference held by
  // their build functions stays valid as long as they live.
  int builds = 0;
  auto build = [&builds](Command& self) {
    ++builds;
    auto list = Node("list", "List items");
    list->Aliases = {"ls", "l"};
    auto hidden = Node("zz-very-long-hidden", "Hidden");
    hidden->Hidden = true;
    for (auto& c : {list, Node("get", "Get an item"), hidden}) MustRegister(self, c);
  };
  auto root = [](std::function<void(Command&)> children, ChildListingFunc listing) {
    auto r = std::make_shared<Command>();
    r->Desc = "Root";
    r->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
    r->DeferChildren(std::move(children), std::move(listing));
    return r;
  };
  auto built = root(build, nullptr);
  // The listing is unsorted and includes the hidden child, whose name sets the padding; leaving it
  // out would make the two help texts differ.
  auto listed = root(build, [] {
    return std::vector<ChildListing>{{"get", "Get an item", {}, false},
                                     {"zz-very-long-hidden", "Hidden", {}, true},
                                     {"list", "List items", {"ls", "l"}, false}};
  });
  const std::string help = built->Usage(nullptr);
  // Without a listing, the help had to build the children.
  EXPECT_EQ(builds, 1);
  EXPECT_NE(help.find("\nCommands:\n\n"
                      "  get                   Get an item\n"
                      "  list                  List items(aliases ls,l)\n"),
            std::string::npos)
      << help;
  EXPECT_EQ(listed->Usage(nullptr), help);
  EXPECT_EQ(listed->ChildrenDescriptions("- ", ": "), built->ChildrenDescriptions("- ", ": "));
  EXPECT_EQ(builds, 1);  // the listed node's help built nothing
  // Routing needs a real command, which a listing cannot give, so this lookup by alias triggers
  // the second build.
  ASSERT_NE(listed->Route({"ls"}), nullptr);
  EXPECT_EQ(builds, 2);
  // The listed node now answers from its built children, and the text must not change.
  EXPECT_EQ(listed->ChildrenDescriptions("- ", ": "), built->ChildrenDescriptions("- ", ": "));
}

struct RootArgs {
  bool Version = false;
  void Reflect(reflect::Fields& f) {
    f("Version", Version, R"(cli:"!v,version" usage:"Display the version")");
  }
};

// The root's flag has to appear in the child's help, above the child's own, although the child's
// record does not declare it.
TEST(Help, GlobalAncestorFlagsComeFirst) {
  auto root = std::make_shared<Command>();
  root->Global = true;
  root->Argv = [] { return MakeArgv(std::make_shared<RootArgs>()); };
  auto child = Node("get", "Get");
  child->Argv = [] { return MakeArgv(std::make_shared<Helper>()); };
  ASSERT_TRUE(root->Register(child));
  EXPECT_EQ(child->Usage(nullptr),
            "Get\n\n"
            "Options:\n\n"
            "  -v, --version   Display the version\n"
            "  -h, --help      display help information\n");
}

// Both fields claim -x, so the flag set fails and the options text is empty. The heading stays
// because the record itself is not empty, and the description is still shown.
TEST(Help, BrokenRecordGivesEmptyOptions) {
  struct Twice {
    std::string A, B;
    void Reflect(reflect::Fields& f) {
      f("A", A, R"(cli:"x")");
      f("B", B, R"(cli:"x")");
    }
  };
  auto c = Node("twice", "Twice");
  c->Argv = [] { return MakeArgv(std::make_shared<Twice>()); };
  EXPECT_EQ(c->Usage(nullptr), "Twice\n\nOptions:\n\n");
}

TEST(Suggestions, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    int d;
  };
  // "kitten" becomes "sitting" in three steps: k to s, e to i, and a g added. The cases with an
  // empty side cost the length of the other.
  for (const Case& c : {Case{"", "", 0}, Case{"abc", "", 3}, Case{"", "ab", 2}, Case{"kitten", "sitting", 3},
                        Case{"get-secret-valu", "get-secret-value", 1}, Case{"abc", "abc", 0}}) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.d) << c.a << " / " << c.b;
  }
}

TEST(Suggestions, RatesAndOrder) {
  auto root = std::make_shared<Command>();
  auto gateway = Node("gateway");
  ASSERT_TRUE(root->Register(Node("get-secret-value")));
  ASSERT_TRUE(root->Register(gateway));
  ASSERT_TRUE(gateway->Register(Node("list")));
  ASSERT_TRUE(root->Register(Node("abc")));
  ASSERT_TRUE(root->Register(Node("abcd")));
  // Hidden keeps a command out of listings but not out of suggestions: "secret-cnd" is one letter
  // off, a rate of 1/14.
  auto hidden = Node("secret-cmd");
  hidden->Hidden = true;
  ASSERT_TRUE(root->Register(hidden));

  using V = std::vector<std::string>;
  EXPECT_EQ(root->Suggestions("get-secret-valu"), V{"get-secret-value"});
  EXPECT_EQ(root->Suggestions("axd"), (V{"abcd", "abc"}));  // 2/8, then 2/7
  EXPECT_EQ(root->Suggestions("xyz"), V{});                 // 3/7 is too far
  // The whole path is compared, not its last word: 1/(12 + 4) for "gateway list". "gateway" alone
  // is 6 edits away, 6/15, and stays out.
  EXPECT_EQ(root->Suggestions("gatway list"), V{"gateway list"});
  // The rates are 1/7 and 2/8, so the shorter name leads here, the reverse of "axd".
  EXPECT_EQ(root->Suggestions("ab"), (V{"abc", "abcd"}));
  EXPECT_EQ(root->Suggestions("secret-cnd"), V{"secret-cmd"});
  // Asked on any node, the search starts at the root.
  EXPECT_EQ(gateway->Suggestions("get-secret-valu"), V{"get-secret-value"});

  // No suggestion gives no text, one fits in a sentence, and several become an indented list.
  EXPECT_EQ(SuggestionText({}), "");
  EXPECT_EQ(SuggestionText({"a"}), "\nDid you mean a?");
  EXPECT_EQ(SuggestionText({"abc", "abcd"}), "\n\nDid you mean one of these?\n    abc\n    abcd\n");
}

}  // namespace
}  // namespace morvelin::cli
