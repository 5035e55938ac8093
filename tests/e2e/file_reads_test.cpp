// What one read of a secret opens: traced with strace, a one-name
// get-secret-value opens the settings file, the profile, the profiles
// folder, the kept credentials and the crypto library's configuration once
// each.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/testing/skip.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class FileReads : public MainRoad {
 protected:
  // How many times the run opened each path (opens that succeeded), from
  // strace's record of its openat calls.
  static std::map<std::string, int> Opens(const std::string& trace) {
    std::map<std::string, int> out;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      const auto call = line.find("openat(");
      if (call == std::string::npos || line.find("= -1 ") != std::string::npos) continue;
      const auto open = line.find('"', call);
      const auto close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) continue;
      ++out[line.substr(open + 1, close - open - 1)];
    }
    return out;
  }
};

TEST_F(FileReads, AOneNameReadOpensEachOfItsFilesOnce) {
  if (::access("/usr/bin/strace", X_OK) != 0) MORVELIN_SKIP_UNLESS_CI("strace is missing (scripts/install-deps)");
  Put("/reads/db", "s3cret");
  // The first read logs in and keeps the credentials.
  ASSERT_EQ(Run({"get-secret-value", "--name", "/reads/db"}).out, "s3cret\n");
  // A file changed within the second before it is read may change again
  // unseen by its times, so such a file is read again when asked for again:
  // the files are let age past that first.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  TempDir work;
  const std::string trace = work.path() + "/trace";
  // The crypto library's configuration, a file of the test's own.
  const std::string conf = work.path() + "/openssl.cnf";
  { std::ofstream(conf) << "# nothing set\n"; }
  ProcessOptions o = Options();
  o.env["OPENSSL_CONF"] = conf;
  o.timeoutSeconds = 120;
  auto r = RunProcess("/usr/bin/strace", {"-f", "-qq", "-e", "trace=openat", "-o", trace, MorvelinBinary(),
                                          "get-secret-value", "--name", "/reads/db"},
                      o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "s3cret\n");
  auto opens = Opens(ReadAll(trace));
  const std::string dir = home_.path() + "/.morvelin/";
  for (const std::string& path : {dir + "settings", ProfileFile("default"), dir + "profiles/", CredsFile(), conf})
    EXPECT_EQ(opens[path], 1) << path;
}

}  // namespace
}  // namespace morvelin::e2e
