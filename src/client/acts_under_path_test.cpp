// The commands that delete or change everything under a path: every one of
// them refuses a path that names everything of its kind by the runner's one
// rule (ActsUnderAPath), and a command of the registry that speaks of acting
// over a path or a folder is either one of them or named here as acting on
// one object alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "client/interfaces.h"
#include "client/registry.h"

namespace morvelin::client {
namespace {

struct Seen {
  std::string desc;
  bool acting = false;
};

void walk(const CmdFactoryMap& m, const std::string& prefix, std::map<std::string, Seen>& seen) {
  for (const auto& [word, e] : m) {
    if (e.CmdRunner) {
      auto r = e.CmdRunner();
      if (r && r->AsRunnerCommand() != nullptr)
        seen[prefix + word] = {r->AsRunnerCommand()->Desc(), dynamic_cast<ActsUnderAPath*>(r.get()) != nullptr};
    }
    if (e.SubCmd) walk(*e.SubCmd, prefix + word + " ", seen);
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A command whose words speak of deleting, moving or syncing many objects,
// or a folder's.
bool speaksOfAPath(const std::string& path, const std::string& desc) {
  const std::string d = lower(desc);
  const bool verb = d.starts_with("delete") || d.starts_with("move") || d.starts_with("sync") ||
                    d.starts_with("remove") || d.starts_with("purge");
  const bool many = d.find("path") != std::string::npos || d.find("folder") != std::string::npos ||
                    d.find("multiple") != std::string::npos || d.find("objects") != std::string::npos ||
                    d.find(" all ") != std::string::npos || path.starts_with("folder ");
  return verb && many;
}

// Every command whose request carries a path prefix, which the rule covers.
const std::set<std::string> kOverAPath = {
    "delete-auth-methods", "delete-items", "delete-roles",   "delete-targets", "folder delete",
    "folder delete-sync",  "folder sync",  "folder sync-all", "kmip-server-move", "move-objects",
};
// The commands whose words speak of it and that act on one object alone.
const std::map<std::string, std::string> kOneObject = {
    {"delete-personal-folder", "the personal folder of one account, named by its unique identifier"},
};

TEST(ActsUnderAPath, EveryCommandOverAPathRefusesABlankOne) {
  std::map<std::string, Seen> commands;
  walk(GlobalRegistry().Entries(), "", commands);
  ASSERT_GT(commands.size(), 100u);
  for (const auto& [path, seen] : commands) {
    SCOPED_TRACE(path);
    EXPECT_EQ(seen.acting, kOverAPath.contains(path))
        << (seen.acting ? "acts under a path and is not listed" : "is listed and does not refuse a blank path");
    if (speaksOfAPath(path, seen.desc) && !seen.acting) {
      EXPECT_TRUE(kOneObject.contains(path))
          << "\"" << seen.desc << "\": a command over a path refuses a blank one (ActsUnderAPath), or is named "
          << "here as acting on one object";
    }
  }
  for (const auto& path : kOverAPath) EXPECT_TRUE(commands.contains(path)) << path << " is no command";
  for (const auto& [path, why] : kOneObject) EXPECT_TRUE(commands.contains(path)) << path << " is no command";
}

}  // namespace
}  // namespace morvelin::client
