// Output that did not reach its reader fails the command: standard output
// on a full device, closed, or a file on a full file system, and a file
// written by name on a full file system. Every command says the write's
// error on standard error and ends with status 1; a file named on the
// command line is either complete or not there.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/testing/skip.h"
#include "full_file_system.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class OutputFailure : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([{"kind":"item","name":"/k","item_type":"AES256GCM"}])";
    Start({.kfmCount = 3, .seedFile = seed});
    Put("/s", "the secret");
  }
  TempDir seedDir_;
};

// Standard output that takes nothing: each command that prints says why
// and fails, whatever the command.
TEST_F(OutputFailure, AStandardOutputThatTakesNothingFailsEveryCommand) {
  FullFileSystem full;
  if (!full.error().empty()) MORVELIN_SKIP_UNLESS_CI(full.error());

  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"-h"},
      {"get-secret-value", "--name", "/s"},
      {"list-items"},
      {"describe-item", "--name", "/s", "--json"},
      {"encrypt", "-k", "/k", "-p", "abc"},
  };
  struct Place {
    std::string what;
    std::function<int()> open;  // the descriptor standard output gets, -1 for none
    std::string error;
  };
  const std::vector<Place> places = {
      {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); },
       "write error: No space left on device\n"},
      {"a closed descriptor", [] { return -1; }, "write error: Bad file descriptor\n"},
      {"a file on a full file system",
       [&full] {
         return ::open((full.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
       },
       "write error: No space left on device\n"},
  };
  for (const auto& place : places) {
    for (const auto& args : commands) {
      const int fd = place.open();
      auto r = RunWithStandardOutput(args, fd);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(r.exitCode, 1) << place.what << ": " << args[0];
      EXPECT_EQ(r.err, place.error) << place.what << ": " << args[0];
    }
  }
  // The same commands succeed where their output has room.
  for (const auto& args : commands) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << args[0];
  }
}

// A long output on a file system that runs out of room midway: what it took
// is the output's beginning, nothing is written after the first failure, and
// the run fails.
TEST_F(OutputFailure, ALongOutputStopsAtTheFirstFailure) {
  FullFileSystem small(false);
  if (!small.error().empty()) MORVELIN_SKIP_UNLESS_CI(small.error());
  const std::string value(200000, 'v');
  Put("/big", value);
  const std::string path = small.path() + "/out";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto r = RunWithStandardOutput({"get-secret-value", "--name", "/big"}, fd);
  ::close(fd);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "write error: No space left on device\n");
  const std::string took = ReadAll(path);
  EXPECT_GT(took.size(), 0u);
  EXPECT_LE(took.size(), 65536u);
  EXPECT_EQ(took, value.substr(0, took.size()));
}

// A file written by name on a full file system: the command fails with the
// write's error naming the file, and nothing is left under the name or
// beside it; standard output is not told the file was written.
TEST_F(OutputFailure, AFileNamedOnTheCommandLineIsCompleteOrNotThere) {
  FullFileSystem full;
  if (!full.error().empty()) MORVELIN_SKIP_UNLESS_CI(full.error());
  const std::string ct = home_.path() + "/ct.txt";
  ASSERT_EQ(Run({"encrypt", "-k", "/k", "-p", std::string(8192, 'p'), "-o", ct}).exitCode, 0);
  const std::string plain = home_.path() + "/plain.bin";
  std::ofstream(plain, std::ios::binary) << std::string(8192, 'f');
  auto created = Run({"file-item", "create", "--name", "f1", "--file-path", plain});
  ASSERT_EQ(created.exitCode, 0) << created.err;

  const std::string target = full.path() + "/named.txt";
  const std::vector<std::vector<std::string>> commands = {
      {"encrypt", "-k", "/k", "-p", std::string(8192, 'p'), "-o", target},
      {"decrypt", "-k", "/k", "-i", ct, "-o", target},
      {"file-item", "download", "--name", "f1", "--out", target},
  };
  for (const auto& args : commands) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(full.Names(), std::vector<std::string>{"filler"}) << args[0];
  }
  // A device written in place says its failure the same way.
  auto r = Run({"encrypt", "-k", "/k", "-p", "abc", "-o", "/dev/full"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
