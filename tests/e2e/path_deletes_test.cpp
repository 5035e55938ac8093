// The commands that delete or change everything under a path, through the
// real binary against the fake platform: a path that names everything of
// its kind (empty, blank, "/", "//", " /", "/./", a no-break space,
// "/team/.." once cleaned...) is refused before any request, and a real path
// reaches that path's objects alone.
#include "roles_road.h"

namespace morvelin::e2e {
namespace {

class PathDeletes : public RolesRoad {
 protected:
  void SetUp() override {
    std::string seed = "[";
    for (const char* kind : {"role", "target", "auth_method"}) {
      for (const char* name : {"/team/a", "/team/b", "/keep/a"})
        seed += std::string(seed.size() > 1 ? "," : "") + R"({"kind": ")" + kind + R"(", "name": ")" + name + "\"}";
    }
    for (const char* name : {"/team/a", "/team/b", "/keep/a"})
      seed += std::string(R"(,{"kind": "item", "name": ")") + name +
              R"(", "item_type": "STATIC_SECRET", "item_sub_type": "generic"})";
    seed += "]";
    Start({.kfmCount = 1, .seedFile = WriteFile("seed.json", seed)});
  }

  // Whether the object of the kind a delete command removes is still there.
  bool Exists(const std::string& deleteCommand, const std::string& name) {
    static const std::map<std::string, std::string> kReader = {{"delete-roles", "get-role"},
                                                               {"delete-targets", "get-target"},
                                                               {"delete-auth-methods", "get-auth-method"},
                                                               {"delete-items", "describe-item"}};
    auto r = Run({kReader.at(deleteCommand), "-n", name});
    return r.exitCode == 0;
  }

  size_t Sent() { return platform_->Account().Server().Requests().size() + static_cast<size_t>(Logins()); }
};

const char* const kInPathDeletes[] = {"delete-roles", "delete-targets", "delete-auth-methods", "delete-items"};

// The spellings of a path that names everything of its kind, each with the
// form a message quotes it in and the form it shows in a message's own
// words (every failure's text is escaped, its tabs and line ends kept).
struct WholeTree {
  const char* path;
  const char* quoted;
  const char* shown;
  bool blank;  // nothing but blanks: no folder to move into either
};
const WholeTree kWholeTree[] = {
    {"", R"("")", "", true},
    {" ", R"(" ")", " ", true},
    {"\t", R"("\t")", "\t", true},
    {"/", R"("/")", "/", false},
    {"//", R"("//")", "//", false},
    {" /", R"(" /")", " /", false},
    {"/./", R"("/./")", "/./", false},
    {"\xC2\xA0", R"("\u00a0")", R"(\u00a0)", true},
    {"/\xE2\x80\x8B/", R"("/\u200b/")", R"(/\u200b/)", false},
};

const char kNamesEverything[] = " names everything of its kind; nothing was done";
const char kNamesNoFolder[] = " is empty or blank: it names no folder; nothing was done";

TEST_F(PathDeletes, APathThatNamesEverythingIsRefusedBeforeAnyRequest) {
  for (const char* command : kInPathDeletes) {
    for (const WholeTree& w : kWholeTree) {
      SCOPED_TRACE(std::string(command) + " -p " + w.quoted);
      std::vector<std::vector<std::string>> forms = {{command, "-p", w.path}};
      if (std::string(command) == "delete-targets") forms.push_back({command, "-p", w.path, "--force-deletion"});
      if (std::string(command) == "delete-items" && *w.path != '\0')
        forms.push_back({command, "-p", w.path, "--item", "/keep/a"});
      for (const auto& args : forms) {
        const size_t before = Sent();
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "");
        if (*w.path == '\0' && std::string(command) == "delete-items") {
          EXPECT_NE(r.err.find("path or items names must be specify"), std::string::npos) << r.err;
        } else {
          EXPECT_NE(r.err.find(std::string("--path ") + w.quoted + kNamesEverything), std::string::npos) << r.err;
        }
        EXPECT_EQ(Sent(), before) << "a request went out";
      }
    }
    for (const char* name : {"/team/a", "/team/b", "/keep/a"}) EXPECT_TRUE(Exists(command, name)) << name;
  }
}

TEST_F(PathDeletes, ARealPathDeletesThatPathsObjectsAlone) {
  for (const char* command : kInPathDeletes) {
    SCOPED_TRACE(command);
    auto r = Run({command, "-p", "/team"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(command, "/team/a"));
    EXPECT_FALSE(Exists(command, "/team/b"));
    EXPECT_TRUE(Exists(command, "/keep/a"));
  }
}

// A path is judged once cleaned: ".." removes the segment before it, so a
// path that climbs back to the root names everything however deep it went
// first (the fake platform cleans paths so, and would delete every object).
TEST_F(PathDeletes, APathThatClimbsBackToTheRootIsRefusedBeforeAnyRequest) {
  for (const char* path : {"/team/..", "/a/b/../..", "/keep/../team/..", "team//./..", "/team/ ../"}) {
    const std::string quoted = "\"" + std::string(path) + "\"";
    std::vector<std::pair<std::vector<std::string>, std::string>> cases;
    for (const char* command : kInPathDeletes) cases.push_back({{command, "-p", path}, "--path " + quoted});
    cases.push_back({{"delete-targets", "-p", path, "--force-deletion"}, "--path " + quoted});
    cases.push_back({{"delete-items", "-p", path, "--item", "/keep/a"}, "--path " + quoted});
    cases.push_back({{"move-objects", "-s", path, "-t", "/moved"}, "--source " + quoted});
    cases.push_back({{"move-objects", "-s", path, "-t", "/moved", "-o", "role"}, "--source " + quoted});
    cases.push_back({{"folder", "delete", "-n", path}, "invalid folder name '" + std::string(path) + "'"});
    for (const auto& [args, message] : cases) {
      SCOPED_TRACE(args[0] + " " + args[1] + " " + path);
      const size_t before = Sent();
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(args[0] == "folder" ? message : message + kNamesEverything), std::string::npos) << r.err;
      EXPECT_EQ(Sent(), before) << "a request went out";
    }
  }
  for (const char* command : kInPathDeletes) {
    for (const char* name : {"/team/a", "/team/b", "/keep/a"}) EXPECT_TRUE(Exists(command, name)) << command << name;
  }
}

// A path that climbs out of one folder into another reaches that other
// folder's objects alone.
TEST_F(PathDeletes, APathThroughAStepUpDeletesTheFolderItCleansTo) {
  for (const char* command : kInPathDeletes) {
    SCOPED_TRACE(command);
    auto r = Run({command, "-p", "/team/../keep"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(command, "/keep/a"));
    EXPECT_TRUE(Exists(command, "/team/a"));
    EXPECT_TRUE(Exists(command, "/team/b"));
  }
}

// The other commands that act on everything under a path they name: the
// moves and the folder commands, these in their own words.
TEST_F(PathDeletes, OtherCommandsOverAPathRefuseOneThatNamesEverything) {
  for (const WholeTree& w : kWholeTree) {
    const std::string p = w.path;
    struct Case {
      std::vector<std::string> args;
      std::string message;
    } cases[] = {
        {{"move-objects", "-s", p, "-t", "/moved"}, "--source " + std::string(w.quoted) + kNamesEverything},
        {{"move-objects", "-s", p, "-t", "/moved", "-o", "role"}, "--source " + std::string(w.quoted) + kNamesEverything},
        {{"folder", "delete", "-n", p}, "invalid folder name '" + std::string(w.shown) + "'"},
        {{"folder", "sync", "-n", p}, "folder name is required"},
        {{"folder", "sync", "-n", p, "--qjn-name", "q"}, "folder name is required"},
        {{"folder", "sync-all", "-n", p}, "folder name is required"},
        {{"folder", "delete-sync", "-n", p, "--qjn-name", "q"}, "folder name is required"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A folder's name given blank names no folder at all: refused as every
    // name that names nothing is, when the command line is read.
    if (w.blank) {
      for (Case& c : all)
        if (c.args[0] == "folder") c.message = "--name is empty or blank: it names nothing; nothing was done";
    }
    // Where objects go is refused only where it is blank: the root is a
    // folder to move into (AMoveOrASyncOfARealPathIsSentWithThatPath).
    if (w.blank) {
      all.push_back({{"move-objects", "-s", "/team", "-t", p}, "--target " + std::string(w.quoted) + kNamesNoFolder});
      all.push_back({{"kmip-server-move", "-n", p}, "--new-root " + std::string(w.quoted) + kNamesNoFolder});
    }
    for (const auto& c : all) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + w.quoted);
      const size_t before = Sent();
      auto r = Run(c.args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(Sent(), before) << "a request went out";
    }
  }
  for (const char* command : kInPathDeletes) {
    for (const char* name : {"/team/a", "/team/b", "/keep/a"}) EXPECT_TRUE(Exists(command, name)) << command << name;
  }
}

// A move and a folder's sync of every secret, of a path below the root, are
// sent with that path.
TEST_F(PathDeletes, AMoveOrASyncOfARealPathIsSentWithThatPath) {
  auto sentTo = [this](const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.path == path) out.push_back(r);
    return out;
  };
  auto moved = Run({"move-objects", "-s", "/team", "-t", "/moved"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  auto moves = sentTo("/move-objects");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NE(moves[0].body.find(R"("source_path":"/team")"), std::string::npos) << moves[0].body;
  EXPECT_NE(moves[0].body.find(R"("target_path":"/moved")"), std::string::npos) << moves[0].body;
  auto intoRoot = Run({"move-objects", "-s", "/team", "-t", "/"});
  ASSERT_EQ(intoRoot.exitCode, 0) << intoRoot.err;
  moves = sentTo("/move-objects");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NE(moves[1].body.find(R"("target_path":"/")"), std::string::npos) << moves[1].body;

  auto synced = Run({"folder", "sync-all", "-n", "team"});
  ASSERT_EQ(synced.exitCode, 0) << synced.err;
  EXPECT_EQ(synced.out, "Folder /team sync-all request submitted\n");
  auto syncs = sentTo("/sync-qjn-all");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].query["folder_name"], std::vector<std::string>{"/team"});
}

}  // namespace
}  // namespace morvelin::e2e
