// Whether another local account can reach the folder a test hands it.
//
// A test that runs a step as another account (a forked child that drops to
// it, or a server run under it) and gives it files in its work folder needs
// every folder above that one to let the account pass. The work folder is
// made under TMPDIR, which a user may point at a folder of their own (a
// 0700 `mktemp -d`): the step would then fail as a refused open, a wrong
// mode or a failed child. Checked first, the test says why instead:
//
//   ASSERT_TRUE(test_env::ReachableBy(*pw, work_.path()));
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace morvelin::test_env {

// Whether the account (its uid and its own group: the tests' children drop
// the supplementary groups) may search every folder above `folder`, from
// the root down. The folder itself is the test's to open to the account.
inline ::testing::AssertionResult ReachableBy(const passwd& pw, const std::filesystem::path& folder) {
  if (pw.pw_uid == 0) return ::testing::AssertionSuccess();
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(folder, ec);
  if (ec) return ::testing::AssertionFailure() << "cannot make " << folder << " absolute: " << ec.message();
  std::filesystem::path above;
  for (const auto& part : whole.parent_path()) {
    above /= part;
    struct stat st {};
    if (::stat(above.c_str(), &st) != 0)
      return ::testing::AssertionFailure() << "cannot stat " << above << " above " << whole;
    const mode_t need = st.st_uid == pw.pw_uid ? S_IXUSR : st.st_gid == pw.pw_gid ? S_IXGRP : S_IXOTH;
    if ((st.st_mode & need) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return ::testing::AssertionFailure()
             << "the account " << pw.pw_name << " cannot pass through " << above.string() << " (mode " << mode
             << ", owner uid " << st.st_uid << ") to reach the test's files in " << whole.string()
             << ": run the tests with TMPDIR at a folder every account can pass through, such as /tmp";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace morvelin::test_env
