// A configured, interactive user whose platform cannot be reached: the
// version and help are local answers, and the version check costs one
// bounded attempt per hour, reported only on the run that made it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "process.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kCheckFailed = "failed to check latest CLI version, error: ";

// A platform host that accepts connections and never answers. It counts the
// connections and holds them open until it goes away.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        held_.push_back(c);
        ++accepted_;
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

class OfflineStartup : public ::testing::Test {
 protected:
  // A user past the first run: a settings file naming the platform, no
  // non-interactive switch.
  void Configure(const std::string& settings) {
    std::filesystem::create_directories(home_.path() + "/.morvelin");
    std::ofstream(home_.path() + "/.morvelin/settings") << settings;
  }
  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions o;
    o.home = home_.path();
    o.unsetEnv = {"MORVELIN_CLI_NON_INTERACTIVE", "MORVELIN_URL", "MORVELIN_GATEWAY_URL", "MORVELIN_CLI_DNS",
                  "MORVELIN_CLI_PROTOCOL", "MORVELIN_CLI_PORT"};
    o.timeoutSeconds = 30;
    return RunMorvelin(args, o);
  }
  std::string Marker() const { return home_.path() + "/.morvelin/cli-latest-failed"; }

  TempDir home_;
};

const std::regex kVersionLine(R"(Version: \d+\.\d+\.\d+(\.[0-9a-f]+)?\n)");

TEST_F(OfflineStartup, UnresolvableHostVersionAndHelpAreLocal) {
  Configure("dns = \"morvelin-platform.invalid\"\nprotocol = \"https\"\n");

  // The first run tries once, says so, and still answers.
  auto first = Run({"--version"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(std::regex_match(first.out, kVersionLine)) << first.out;
  EXPECT_EQ(first.err.rfind(kCheckFailed, 0), 0u) << first.err;
  EXPECT_TRUE(std::filesystem::exists(Marker()));

  // Later runs within the hour make no attempt and print nothing about it.
  for (const char* flag : {"--version", "-v"}) {
    auto r = Run({flag});
    EXPECT_EQ(r.exitCode, 0) << flag << r.err;
    EXPECT_TRUE(std::regex_match(r.out, kVersionLine)) << flag << r.out;
    EXPECT_EQ(r.err, "") << flag;
  }
  auto help = Run({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Commands:"), std::string::npos);
  EXPECT_EQ(help.err, "");

  // A command that needs the platform still fails with its own error.
  auto cmd = Run({"get-secret-value", "--name", "/x"});
  EXPECT_EQ(cmd.exitCode, 1);
  EXPECT_EQ(cmd.out, "");
  EXPECT_EQ(cmd.err.find(kCheckFailed), std::string::npos) << cmd.err;
  EXPECT_NE(cmd.err.find("an error occurred when calling the DUZ server"), std::string::npos) << cmd.err;
}

TEST_F(OfflineStartup, SilentPlatformCostsOneConnectionPerHour) {
  SilentServer platform;
  Configure("dns = \"127.0.0.1\"\nprotocol = \"http\"\nport = \"" + std::to_string(platform.Port()) + "\"\n");

  auto first = Run({"-h"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("Commands:"), std::string::npos);
  EXPECT_EQ(first.err.rfind(kCheckFailed, 0), 0u) << first.err;
  EXPECT_EQ(platform.Accepted(), 1);

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-h"}, {}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(platform.Accepted(), 1);
}

}  // namespace
}  // namespace morvelin::e2e
