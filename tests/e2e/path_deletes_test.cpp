// The commands that delete or change everything under a path, through the
// real binary against the fake platform: an empty or blank path is refused
// before any request, and a real path reaches that path's objects alone.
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

TEST_F(PathDeletes, AnEmptyOrBlankPathIsRefusedBeforeAnyRequest) {
  for (const char* command : kInPathDeletes) {
    for (const char* path : {"", " ", "\t"}) {
      SCOPED_TRACE(std::string(command) + " -p '" + path + "'");
      std::vector<std::vector<std::string>> forms = {{command, "-p", path}};
      if (std::string(command) == "delete-targets") forms.push_back({command, "-p", path, "--force-deletion"});
      if (std::string(command) == "delete-items" && *path != '\0')
        forms.push_back({command, "-p", path, "--item", "/keep/a"});
      for (const auto& args : forms) {
        const size_t before = Sent();
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "");
        if (*path == '\0' && std::string(command) == "delete-items") {
          EXPECT_NE(r.err.find("path or items names must be specify"), std::string::npos) << r.err;
        } else {
          EXPECT_NE(r.err.find("--path is empty or blank: it would name everything of its kind; nothing was done"),
                    std::string::npos)
              << r.err;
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

// The other commands that act on everything under a path they name.
TEST_F(PathDeletes, OtherCommandsOverAPathRefuseABlankOne) {
  const std::string words = " is empty or blank: it would name everything of its kind; nothing was done";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"move-objects", "-s", "", "-t", "/moved"}, "--source" + words},
      {{"move-objects", "-s", "/team", "-t", " "}, "--target" + words},
      {{"kmip-server-move", "-n", "\t"}, "--new-root" + words},
      // The folder commands' own words for their names.
      {{"folder", "delete", "-n", " "}, "invalid folder name ' '"},
      {{"folder", "sync", "-n", ""}, "folder name is required"},
      {{"folder", "sync-all", "-n", " "}, "folder name is required"},
      {{"folder", "delete-sync", "-n", "", "--qjn-name", "q"}, "folder name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const size_t before = Sent();
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Sent(), before);
  }
  EXPECT_TRUE(Exists("delete-items", "/team/a"));
}

}  // namespace
}  // namespace morvelin::e2e
