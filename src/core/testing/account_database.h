// A copy of the account database for a test's own mount namespace: the
// machine's /etc/passwd with entries left out or added, bound over
// /etc/passwd in a forked child with a mount namespace of its own
// (mount_namespace.h), where the system is told to read accounts from files
// alone (no service that makes up an entry for root or nobody). An account
// that is only in the copy (the throwaway one below) owns no file of the
// machine's.
//
//   test_env::WriteAccountDatabase(db, 0, "root:x:0:0::" + home + ":/bin/sh");
//   std::string got = test_env::WithAccountDatabase(db, [] { return Run(); });
//   if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
#pragma once

#include <sys/mount.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/mount_namespace.h"

namespace morvelin::test_env {

// An account no machine has: its entry is only ever in a copy.
inline constexpr const char* kThrowawayAccount = "morvelin-throwaway";
inline constexpr uid_t kThrowawayUid = 3999817;
inline constexpr gid_t kThrowawayGid = 3999818;

// Writes to `copy` the machine's account database without the entries of
// the uid `dropUid` (-1: none left out), with `entry` added (empty: none).
inline void WriteAccountDatabase(const std::string& copy, long dropUid, const std::string& entry) {
  std::ifstream in("/etc/passwd");
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ':');) fields.push_back(f);
    if (dropUid >= 0 && fields.size() > 2 && fields[2] == std::to_string(dropUid)) continue;
    out << line << "\n";
  }
  if (!entry.empty()) out << entry << "\n";
  std::ofstream(copy) << out.str();
}

// What `body` returns in a child with a mount namespace of its own, where
// `database` (a copy WriteAccountDatabase wrote) is /etc/passwd and the only
// source of accounts, and each folder of `emptied` that the machine has is
// hidden by an empty one (made beside `database`). kNoNamespace and the
// reason where the namespace or a bind cannot be made.
inline std::string WithAccountDatabase(const std::string& database, const std::function<std::string()>& body,
                                       const std::vector<std::string>& emptied = {}) {
  const std::string sources = database + ".nsswitch";
  std::ofstream(sources) << "passwd: files\ngroup: files\nshadow: files\n";
  return InChildNamespaces([&]() -> std::string {
    auto bind = [](const std::string& from, const std::string& to) -> std::string {
      if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) return "";
      return std::string(kNoNamespace) + "bind " + to + ": " + std::strerror(errno);
    };
    if (std::string err = bind(database, "/etc/passwd"); !err.empty()) return err;
    if (std::string err = bind(sources, "/etc/nsswitch.conf"); !err.empty()) return err;
    for (size_t i = 0; i < emptied.size(); ++i) {
      const std::string empty = database + ".empty-" + std::to_string(i);
      std::error_code ec;
      std::filesystem::create_directories(empty, ec);
      if (!std::filesystem::exists(emptied[i])) continue;
      if (std::string err = bind(empty, emptied[i]); !err.empty()) return err;
    }
    return body();
  });
}

}  // namespace morvelin::test_env
