// What one read of a secret opens: traced with strace, a one-name
// get-secret-value opens the settings file, the profile, the profiles
// folder and the kept credentials once each (the crypto library's
// configuration too: judged, then read by the library through the
// descriptor judged), the saved credentials before its first request. A
// request over TLS still follows the system's TLS configuration, a
// configuration no regular file of the user's own fails every run at once,
// and one that is not there is read as none, whatever appears there later.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/testing/local_server.h"
#include "core/testing/open_watch.h"
#include "core/testing/skip.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

class FileReads : public MainRoad {
 protected:
  // The path an openat call of strace's record (run with -y, so that a
  // folder's descriptor shows its path: `openat(5</home/u/.morvelin>,
  // "settings", ...)`) opened, the folder joined to a relative name; "" for
  // no openat or one that failed.
  static std::string OpenedPath(const std::string& line) {
    const auto call = line.find("openat(");
    if (call == std::string::npos || line.find("= -1 ") != std::string::npos) return "";
    const auto open = line.find('"', call);
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return "";
    std::string name = line.substr(open + 1, close - open - 1);
    if (name.starts_with('/')) return name;
    const auto folder = line.find('<', call);
    const auto end = folder == std::string::npos ? folder : line.find('>', folder);
    if (end == std::string::npos || end > open) return name;
    return line.substr(folder + 1, end - folder - 1) + "/" + name;
  }
  // How many times the run opened each path (opens that succeeded).
  static std::map<std::string, int> Opens(const std::string& trace) {
    std::map<std::string, int> out;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      if (std::string path = OpenedPath(line); !path.empty()) ++out[path];
    return out;
  }
  // Where in the trace the first open of `path` is recorded (npos: none).
  static size_t FirstOpen(const std::string& trace, const std::string& path) {
    size_t at = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line); at += line.size() + 1)
      if (OpenedPath(line) == path) return at;
    return std::string::npos;
  }
};

TEST_F(FileReads, AOneNameReadOpensEachOfItsFilesOnce) {
  if (::access("/usr/bin/strace", X_OK) != 0)
    MORVELIN_SKIP_UNLESS_CI("strace is missing (scripts/install-deps)");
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
  auto r = RunProcess("/usr/bin/strace",
                      {"-f", "-qq", "-y", "-e", "trace=openat,connect", "-o", trace, MorvelinBinary(),
                       "get-secret-value", "--name", "/reads/db"},
                      o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "s3cret\n");
  const std::string text = ReadAll(trace);
  auto opens = Opens(text);
  const std::string dir = home_.path() + "/.morvelin/";
  for (const std::string& path : {dir + "settings", ProfileFile("default"), dir + "profiles/", CredsFile()})
    EXPECT_EQ(opens[path], 1) << path;
  // The crypto library's configuration is judged (opened and looked at) as
  // the run starts, and the library reads that very file through the
  // descriptor judged, never by its name.
  EXPECT_EQ(opens[conf], 1) << conf;
  int throughDescriptor = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (OpenedPath(line).starts_with("/proc/self/fd/") && line.ends_with("<" + conf + ">"))
      ++throughDescriptor;
  EXPECT_GE(throughDescriptor, 1) << text;
  // What the run keeps locally is read while the HTTP engine loads, before
  // the first request (the account service's status) connects: the first
  // connection over the network, not the look-up of the account in the
  // system's user database, which may ask a local service's socket.
  const auto creds = FirstOpen(text, CredsFile());
  size_t connect = std::string::npos;
  for (size_t at = 0; at < text.size() && connect == std::string::npos;) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.find("connect(") != std::string_view::npos && line.find("sa_family=AF_INET") != std::string_view::npos)
      connect = at;
    at = end + 1;
  }
  ASSERT_NE(creds, std::string::npos);
  ASSERT_NE(connect, std::string::npos);
  EXPECT_LT(creds, connect) << text;
}

// Whether something accepts connections on the loopback port.
bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The account service's address is a TLS 1.2 server (the TLS library's own
// test server). With a system configuration that asks for TLS 1.3 at
// least, the status request fails on the protocol version, as that
// configuration says; with one that says nothing, the handshake gets as far
// as the server's certificate, which no root vouches for.
TEST(TlsConfiguration, AnHttpsRequestFollowsTheSystemConfiguration) {
  TempDir work;
  const std::string dir = work.path();
  auto cert =
      RunProcess("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(cert.exitCode, 0) << cert.err;
  const int port = local_server::FreePort();
  auto server = StartProcess("/usr/bin/openssl",
                             {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                              dir + "/cert.pem", "-key", dir + "/key.pem", "-tls1_2", "-www", "-quiet"});
  for (int i = 0; i < 200 && !Listening(port); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(Listening(port));
  {
    std::ofstream(dir + "/min13.cnf") << "openssl_conf = init\n[init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                                         "system_default = sys\n[sys]\nMinProtocol = TLSv1.3\n";
  }
  { std::ofstream(dir + "/empty.cnf") << "# nothing set\n"; }
  const std::string min13 = ReadAll(dir + "/min13.cnf");
  // `fill`: made, with that text, right after the program's first look at
  // the name, at which it was not there.
  const struct {
    std::string conf, reason, fill;
  } cases[] = {
      {dir + "/min13.cnf", "alert protocol version", ""},
      {dir + "/empty.cnf", "failed to verify certificate", ""},
      {"/dev/null", "failed to verify certificate", ""},
      {dir + "/appears.cnf", "failed to verify certificate", min13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    ProcessOptions o;
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.env["MORVELIN_URL"] = "https://127.0.0.1:" + std::to_string(port);
    o.env["OPENSSL_CONF"] = c.conf;
    o.unsetEnv = {"MORVELIN_DEFAULT_PROFILE",
                  "MORVELIN_GATEWAY_URL",
                  "https_proxy",
                  "HTTPS_PROXY",
                  "all_proxy",
                  "ALL_PROXY"};
    if (!c.fill.empty()) {
      o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_FILL_AFTER_LOOK_SHIM);
      o.env["MV_FILL_AFTER_LOOK"] = c.conf;
      o.env["MV_FILL_WITH"] = c.fill;
    }
    auto r = RunMorvelin({"get-secret-value", "--name", "/x"}, o);
    if (!c.fill.empty()) {
      EXPECT_EQ(ReadAll(c.conf), c.fill) << "the file was made during the run";
    }
    const std::string status = "Get \"https://127.0.0.1:" + std::to_string(port) + "/status\": ";
    const auto at = r.err.find(status);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string why = r.err.substr(at + status.size(), r.err.find('\n', at) - at - status.size());
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.conf << ": " << why;
  }
}

// OPENSSL_CONF is judged as the program's own files are before the TLS
// library reads it: a FIFO there (never opened), a file another account
// can change or owns, or a file that is not there in a folder another
// account can write (whatever appears there after the first look) fails
// every run at once with a message whose fix is in the user's own power, a
// command that builds a client, configure and the version alike; a file
// that is not there in a folder of the user's own is no configuration, as
// the library takes it.
TEST(TlsConfiguration, AConfigurationNoOwnRegularFileFailsTheRunAtOnce) {
  const passwd* other = ::getpwnam("morvelin-inv-alice");
  if (other == nullptr)
    MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  TempDir work;
  const std::string dir = work.path();
  const std::string fifo = dir + "/fifo.cnf", open = dir + "/open.cnf", others = dir + "/others.cnf";
  const std::string shared = dir + "/shared", appears = shared + "/appears.cnf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(open) << "# nothing set\n"; }
  ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
  { std::ofstream(others) << "# nothing set\n"; }
  ASSERT_EQ(::chown(others.c_str(), other->pw_uid, other->pw_gid), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string ownFix = "fix: name a file of your own in OPENSSL_CONF, or unset it";
  // `fill`: made right after the program's first look at the name.
  const struct {
    std::string conf, why, fill;
  } cases[] = {
      {fifo, "open " + fifo + ": not a regular file", ""},
      {open,
       "open " + open + ": refused, another account can change it: the file " + open +
           " has mode 0666; fix: chmod 600 " + open,
       ""},
      {others,
       "open " + others + ": refused, another account can change it: the file " + others +
           " belongs to uid " + std::to_string(other->pw_uid) + "; " + ownFix,
       ""},
      {appears,
       "open " + appears + ": no such file, and another account can make it: the folder " + shared +
           " has mode 1777; " + ownFix,
       "openssl_conf = init\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"get-secret-value", "--name", "/x"},
      {"configure", "--access-id", "p-123456", "--access-type", "password"},
      {"--version"},
  };
  for (const auto& c : cases) {
    for (const auto& args : commands) {
      test_env::OpenWatch watch(fifo);
      ASSERT_TRUE(watch.Ready());
      ProcessOptions o;
      o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
      o.env["MORVELIN_URL"] = "https://127.0.0.1:9";
      o.env["OPENSSL_CONF"] = c.conf;
      o.timeoutSeconds = 20;
      if (!c.fill.empty()) {
        ::unlink(c.conf.c_str());
        o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_FILL_AFTER_LOOK_SHIM);
        o.env["MV_FILL_AFTER_LOOK"] = c.conf;
        o.env["MV_FILL_WITH"] = c.fill;
      }
      const auto start = std::chrono::steady_clock::now();
      auto r = RunMorvelin(args, o);
      if (!c.fill.empty()) {
        EXPECT_EQ(ReadAll(c.conf), c.fill) << "the file was made during the run";
      }
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << c.conf << ": " << r.err;
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, "the TLS library's configuration (OPENSSL_CONF) is refused: " + c.why + "\n") << args[0];
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << args[0];
      EXPECT_FALSE(watch.Opened()) << args[0];
    }
  }
  ProcessOptions o;
  o.env["OPENSSL_CONF"] = dir + "/missing.cnf";
  auto r = RunMorvelin({"--version"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
