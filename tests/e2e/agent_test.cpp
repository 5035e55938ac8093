// The template-rendering agent as a user runs it: `agent start` in a private
// HOME spawns the real background child, which renders its templates from a
// fake gateway; `agent status` and `agent stop` reach it through its lock
// files alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/testing/account_reach.h"
#include "core/testing/local_server.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"
#include "fake/gateway/fake_gateway.h"
#include "other_account.h"
#include "road.h"
#include "ssh_cert_signer.h"

namespace morvelin::e2e {
namespace {

using namespace std::chrono_literals;

// The pids of the running agent children whose command line names `needle`.
std::vector<pid_t> agentChildren(const std::string& needle) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = ReadAll(e.path().string() + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (cmd.find("--is-daemon") != std::string::npos && cmd.find(needle) != std::string::npos)
      out.push_back(std::stoi(name));
  }
  return out;
}

// Signals an agent process found above: held by a pidfd first, and checked
// again once held, so that an agent that ended meanwhile never has its id,
// handed to another process, signalled. False when it had gone.
bool signalAgent(pid_t pid, const std::string& needle, int sig) {
  const int held = local_server::HoldProcess(pid);
  if (held < 0) return false;
  std::string cmd = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(cmd.begin(), cmd.end(), '\0', ' ');
  const bool same = cmd.find("--is-daemon") != std::string::npos && cmd.find(needle) != std::string::npos;
  const bool sent = same && local_server::Signal(held, sig);
  ::close(held);
  return sent;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// Whether the file at `path` was replaced `renders` times, one after the
// other (so that the last replacing render began after the call).
bool waitForRenders(const std::string& path, int renders) {
  for (int i = 0; i < renders; ++i) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return false;
    if (!waitFor([&] {
          struct stat now {};
          return ::stat(path.c_str(), &now) == 0 && now.st_ino != before.st_ino;
        }))
      return false;
  }
  return true;
}

class AgentE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    gw_ = fake::FakeGateway::Start();
    ASSERT_TRUE(gw_);
    gw_->AnswerRelayLogins("t-agent");
    gw_->SetAgentSecret("/app/db", "s3cret-Yn2Fq8Vb5G");
    gw_->SetAgentRotatedSecret("/app/rot", "svc", "r-pass");
    gw_->SetAgentDynamicReply("/app/dyn", R"({"value":{"user":"tmp-1","ttl":1000000}})");
    dir_ = work_.path();
  }

  void TearDown() override {
    // An agent left by a failed test ends with it.
    for (pid_t p : agentChildren(dir_)) signalAgent(p, dir_, SIGKILL);
  }

  ProcessOptions Options() const {
    ProcessOptions o;
    o.home = home_.path();
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    return o;
  }
  ProcessResult Run(const std::vector<std::string>& args) { return RunMorvelin(args, Options()); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  // agent.toml rendering each (template, destination) pair every second.
  std::string Config(const std::vector<std::pair<std::string, std::string>>& templates,
                     const std::string& extra = "", const std::string& interval = "1s") {
    std::string toml = "render_interval = \"" + interval + "\"\naccess_type = \"access_key\"\naccess_id = \"p-agent\"\n"
                       "access_key = \"k\"\ngateway_url = \"" +
                       gw_->BaseUrl() + "/\"\n" + extra;
    for (const auto& [src, dst] : templates) {
      Write(src, "");
      const std::string to = dst.starts_with("/") ? dst : dir_ + "/" + dst;
      toml += "[[template]]\nsource = \"" + dir_ + "/" + src + "\"\ndestination = \"" + to + "\"\n";
    }
    Write("agent.toml", toml);
    return dir_ + "/agent.toml";
  }

  std::string AgentFile(const std::string& name) const { return home_.path() + "/.morvelin/agent/" + name; }

  TempDir home_, work_;
  std::string dir_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(AgentE2E, StartRendersStatusReportsAndStopEndsTheChild) {
  // One render: no later one is in flight when the stop comes (the stop
  // would cancel it, and the status would report it as the last error).
  std::string cfg = Config({{"db.tmpl", "db.conf"}, {"rot.tmpl", "rot.conf"}, {"dyn.tmpl", "dyn.conf"}}, "", "1h");
  Write("db.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  Write("rot.tmpl", R"({{ with (rotatedSecret "/app/rot").Data }}{{ .Username }}:{{ .Password }}{{ end }})");
  Write("dyn.tmpl", R"({{ range $k, $v := (dynamicSecret "/app/dyn").Data }}{{ $k }}={{ $v }} {{ end }})");

  auto start = Run({"agent", "start", "-f", cfg});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_EQ(start.out, "Morvelin agent started successfully!\n");

  ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/dyn.conf") != ""; })) << ReadAll(AgentFile("agent.log"));
  ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/db.conf") != "" && ReadAll(dir_ + "/rot.conf") != ""; }));
  EXPECT_EQ(ReadAll(dir_ + "/db.conf"), "password=s3cret-Yn2Fq8Vb5G");
  EXPECT_EQ(ReadAll(dir_ + "/rot.conf"), "svc:r-pass");
  EXPECT_EQ(ReadAll(dir_ + "/dyn.conf"), "ttl=1e+06 user=tmp-1 ");
  for (const char* f : {"db.conf", "rot.conf", "dyn.conf"}) EXPECT_EQ(Mode(dir_ + "/" + f), 0600) << f;
  EXPECT_TRUE(NamesWith(dir_, ".render-").empty());

  // Each fetch logged in through the relay and posted its body.
  auto secretPosts = gw_->Requests("POST", "/v2/get-secret-value");
  ASSERT_FALSE(secretPosts.empty());
  EXPECT_EQ(json::ParseAny(secretPosts[0].body).value().As<AnyMap>()->at("names").As<AnyList>()->size(), 1u);
  EXPECT_NE(secretPosts[0].body.find(R"("token":"t-agent")"), std::string::npos) << secretPosts[0].body;
  EXPECT_EQ(secretPosts[0].Header("Morvelinclienttype"), "morvelin-agent");
  EXPECT_NE(gw_->Requests("POST", "/v2/get-rotated-secret-value")[0].body.find(R"("names":"/app/rot")"),
            std::string::npos);
  EXPECT_GE(gw_->RelayLogins(), 3);

  auto status = Run({"agent", "status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "- Agent Status: Morvelin agent is running\n- Last Error: \n");
  auto statusJson = Run({"agent", "agent-status", "--json"});
  EXPECT_EQ(statusJson.exitCode, 0) << statusJson.err;
  auto parsed = json::ParseAny(statusJson.out);
  ASSERT_TRUE(parsed) << statusJson.out;
  ASSERT_TRUE(parsed->As<AnyMap>());
  EXPECT_EQ(*parsed->As<AnyMap>()->at("is_alive").As<bool>(), true);
  EXPECT_EQ(*parsed->As<AnyMap>()->at("last_error").As<std::string>(), "");

  auto again = Run({"agent", "start", "-f", cfg});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("failed to start agent: another agent instance is already running"), std::string::npos)
      << again.err;
  EXPECT_EQ(agentChildren(dir_).size(), 1u);

  auto t0 = std::chrono::steady_clock::now();
  auto stop = Run({"agent", "stop"});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n");
  EXPECT_GE(took, 1900ms);
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
  EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is not running\n- Last Error: \n");
  auto stopAgain = Run({"agent", "agent-stop"});
  EXPECT_EQ(stopAgain.exitCode, 1);
  EXPECT_NE(stopAgain.err.find("failed to stop agent: agent is not running"), std::string::npos) << stopAgain.err;

  std::string log = ReadAll(AgentFile("agent.log"));
  EXPECT_NE(log.find("level=INFO msg=\"Morvelin agent started\""), std::string::npos) << log;
  EXPECT_NE(log.find("msg=\"Morvelin agent stopped\""), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret-Yn2Fq8Vb5G"), std::string::npos);
}

// The process that holds the flock lock of the file at `path`, as
// /proc/locks tells it; 0 when none holds it.
pid_t flockHolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  const std::string where =
      fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  std::ifstream in("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has
  // "->" after its number.
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, at;
    fields >> number >> kind >> advisory >> access >> pid >> at;
    if (kind == "FLOCK" && at == where) return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

// Two stops at once, held at the same step: the agent is held still (it
// keeps its run lock and looks at no stop request) while the first stop
// holds the stop lock, held there too until the second, past its look for
// a running agent, waits for that lock. The second takes it once the first
// lets it go, and holds it while the agent, let run, sees it and ends: both
// stops succeed.
TEST_F(AgentE2E, TwoStopsAtOnceBothSucceed) {
  std::string cfg = Config({{"db.tmpl", "db.conf"}});
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/db.conf") == "s3cret-Yn2Fq8Vb5G"; })) << ReadAll(AgentFile("agent.log"));
  const std::vector<pid_t> agents = agentChildren(dir_);
  ASSERT_EQ(agents.size(), 1u);
  const pid_t agent = agents[0];
  ASSERT_TRUE(signalAgent(agent, dir_, SIGSTOP));
  const std::string stopLock = AgentFile("agent.stop.lock");

  StartedProcess first = StartProcess(MorvelinBinary(), {"agent", "stop"}, Options());
  ASSERT_TRUE(waitFor([&] { return flockHolder(stopLock) == first.pid(); }));
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  // Each try of the stop lock opens its file: with the agent and the first
  // stop held, an open is the second's.
  const int opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(opens, 0) << std::strerror(errno);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeOpens{opens};
  ASSERT_GE(::inotify_add_watch(opens, stopLock.c_str(), IN_OPEN), 0) << std::strerror(errno);
  StartedProcess second = StartProcess(MorvelinBinary(), {"agent", "stop"}, Options());
  ASSERT_TRUE(waitFor([&] {
    char events[4096];
    return ::read(opens, events, sizeof events) > 0;
  }));
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  ASSERT_TRUE(waitFor([&] { return flockHolder(stopLock) == second.pid(); }));
  ASSERT_EQ(::kill(second.pid(), SIGSTOP), 0);
  ASSERT_TRUE(signalAgent(agent, dir_, SIGCONT));
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }));
  ASSERT_EQ(::kill(second.pid(), SIGCONT), 0);
  for (StartedProcess* p : {&first, &second}) {
    const ProcessResult r = p->Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Morvelin agent stopped successfully!\n");
  }
}

TEST_F(AgentE2E, TheLastErrorOutlivesARefusedStartAndAKilledAgent) {
  std::string cfg = Config({{"ok.tmpl", "ok.conf"}, {"bad.tmpl", "bad.conf"}});
  Write("ok.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  Write("bad.tmpl", R"({{ (secret "/app/missing").Data.Value }})");
  Write("bad.conf", "previous");
  ::chmod((dir_ + "/bad.conf").c_str(), 0640);

  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/ok.conf") == "s3cret-Yn2Fq8Vb5G"; }));
  ASSERT_TRUE(waitFor([&] { return ReadAll(AgentFile("agent_last_error.log")) != ""; }));
  std::string recorded = ReadAll(AgentFile("agent_last_error.log"));
  EXPECT_TRUE(recorded.starts_with("file template rendering failed: failed to render template file: "))
      << recorded;
  EXPECT_NE(recorded.find("/app/missing"), std::string::npos) << recorded;
  EXPECT_EQ(ReadAll(dir_ + "/bad.conf"), "previous");
  EXPECT_EQ(Mode(dir_ + "/bad.conf"), 0640);
  EXPECT_EQ(Mode(AgentFile("agent_last_error.log")), 0600);

  EXPECT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 1);
  EXPECT_EQ(ReadAll(AgentFile("agent_last_error.log")), recorded);

  auto children = agentChildren(dir_);
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(signalAgent(children[0], dir_, SIGKILL));
  ASSERT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
  // A process that is ending has given up its memory (its command line reads
  // empty) before its files, the agent's lock among them: the lock is free
  // a moment later.
  ProcessResult status;
  EXPECT_TRUE(waitFor(
      [&] {
        status = Run({"agent", "status"});
        return status.out.starts_with("- Agent Status: Morvelin agent is not running\n");
      },
      5s));
  EXPECT_EQ(status.out, "- Agent Status: Morvelin agent is not running\n- Last Error: " + recorded + "\n");

  // A new start begins with no record.
  Write("bad.tmpl", "fixed");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir_ + "/bad.conf") == "fixed"; }));
  EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is running\n- Last Error: \n");
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}

// A destination that is a device, a FIFO or a link to the agent's own
// standard output is written in place, never replaced by a regular file: a
// 0666 device stays that device, the FIFO's reader gets the secret.
TEST_F(AgentE2E, DevicesFifosAndLinksAreWrittenInPlace) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("making a device node takes root");
  std::string cfg = Config({{"s.tmpl", "null666"}, {"s.tmpl", "fifo"}, {"s.tmpl", "stdout"}});
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  const std::string dev = dir_ + "/null666";
  ASSERT_EQ(::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::chmod(dev.c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/proc/self/fd/1", dir_ + "/stdout");
  int reader = ::open((dir_ + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  std::string got;
  EXPECT_TRUE(waitFor([&] {
    char buf[256];
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= 15;
  })) << ReadAll(AgentFile("agent.log"));
  ::close(reader);
  EXPECT_TRUE(got.starts_with("password=s3cret-Yn2Fq8Vb5G")) << got;
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);

  struct stat st {};
  ASSERT_EQ(::lstat(dev.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "/fifo"));
  EXPECT_EQ(Mode(dir_ + "/fifo"), 0600);
  ASSERT_TRUE(std::filesystem::is_symlink(dir_ + "/stdout"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_ + "/stdout"), "/proc/self/fd/1");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"agent.toml", "fifo", "null666", "s.tmpl", "stdout"}));
  // The device took every render without a failure.
  EXPECT_EQ(ReadAll(AgentFile("agent_last_error.log")).find("null666"), std::string::npos);
}

// What another account may have planted where a root agent writes is
// refused with the path and the reason, and gets nothing: that account's
// link in a sticky, world-writable folder (to its own FIFO), its FIFO there,
// and its links in a folder its group can write, to its FIFO and to a
// root-owned device.
// The agent's own FIFO in the shared folder, /dev/null and /dev/stdout are
// still written, and that account's regular file is replaced by one that
// keeps none of its bits.
TEST_F(AgentE2E, PlantsOfAnotherAccountAreRefusedAndGetNothing) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting another account's files takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const uid_t other = pw->pw_uid;
  const gid_t group = pw->pw_gid;
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  const std::string shared = dir_ + "/shared", app = dir_ + "/app", own = dir_ + "/own";
  for (const auto& d : {shared, app, own}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chown(app.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(app.c_str(), 0775), 0);
  // The other account's own FIFO, and its plants.
  auto theirFifo = [&](const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ASSERT_EQ(::chown(path.c_str(), other, group), 0);
  };
  auto theirLink = [&](const std::string& to, const std::string& path) {
    std::filesystem::create_symlink(to, path);
    ASSERT_EQ(::lchown(path.c_str(), other, group), 0);
  };
  theirFifo(own + "/theirs");
  theirLink(own + "/theirs", shared + "/link");
  theirFifo(shared + "/fifo");
  theirLink(own + "/theirs", app + "/link");
  // A root-owned character device (the null device's numbers, standing for
  // a console), reached through that account's link in the group's folder.
  ASSERT_EQ(::mknod((own + "/console").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  theirLink(own + "/console", app + "/console");
  Write("shared/file", "theirs");
  ASSERT_EQ(::chown((shared + "/file").c_str(), other, group), 0);
  ASSERT_EQ(::chmod((shared + "/file").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((shared + "/mine").c_str(), 0600), 0);

  std::string cfg = Config({{"s.tmpl", "shared/link"},
                            {"s.tmpl", "shared/fifo"},
                            {"s.tmpl", "app/link"},
                            {"s.tmpl", "app/console"},
                            {"s.tmpl", "shared/mine"},
                            {"s.tmpl", "shared/file"},
                            {"s.tmpl", "/dev/null"},
                            {"s.tmpl", "/dev/stdout"}});
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  // Every FIFO has a reader, so that only its owner can keep the agent out.
  std::map<std::string, int> readers;
  for (const auto& f : {own + "/theirs", shared + "/fifo", shared + "/mine"}) {
    readers[f] = ::open(f.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readers[f], 0) << f;
  }
  auto drain = [](int fd) {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  };

  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  std::string mine;
  EXPECT_TRUE(waitFor([&] {
    mine += drain(readers[shared + "/mine"]);
    return mine.size() >= 30;  // two renders
  })) << ReadAll(AgentFile("agent.log"));
  const std::string uid = std::to_string(other);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {shared + "/link", "refusing to follow a link owned by another account (uid " + uid +
                             ") in a sticky or world-writable folder"},
      {shared + "/fifo",
       "refusing to write to a FIFO owned by another account (uid " + uid + ") in a folder another account can write"},
      {app + "/link", "refusing to follow a link owned by another account (uid " + uid + ") in a folder another account can write"},
      {app + "/console",
       "refusing to follow a link owned by another account (uid " + uid + ") in a folder another account can write"},
  };
  std::string log;
  EXPECT_TRUE(waitFor([&] {
    log = ReadAll(AgentFile("agent.log"));
    return std::all_of(refused.begin(), refused.end(), [&](const auto& r) {
      return log.find("failed to open destination file " + r.first + ": open " + r.first + ": " + r.second) !=
             std::string::npos;
    });
  })) << log;
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);

  EXPECT_TRUE(mine.starts_with("password=s3cret-Yn2Fq8Vb5G")) << mine;
  EXPECT_EQ(drain(readers[own + "/theirs"]), "");
  EXPECT_EQ(drain(readers[shared + "/fifo"]), "");
  for (const auto& [f, fd] : readers) ::close(fd);
  EXPECT_EQ(log.find("/dev/null"), std::string::npos) << log;
  EXPECT_EQ(log.find("/dev/stdout"), std::string::npos) << log;
  EXPECT_EQ(log.find(shared + "/mine"), std::string::npos) << log;
  // The plants are as they were.
  struct stat st {};
  ASSERT_EQ(::lstat((shared + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_uid, other);
  EXPECT_TRUE(std::filesystem::is_fifo(shared + "/fifo"));
  EXPECT_TRUE(std::filesystem::is_symlink(app + "/link"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  // Their file was replaced by the agent's own, owner-only.
  ASSERT_EQ(::lstat((shared + "/file").c_str(), &st), 0);
  EXPECT_EQ(ReadAll(shared + "/file"), "password=s3cret-Yn2Fq8Vb5G");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// In a folder another account's group can write (no sticky bit), that
// account cannot make a root file but can move one: it moves the folder's
// root 0644 notes and a root set-uid program onto two destinations of a
// root agent. Both become owner-only secrets it cannot read. A file the
// agent wrote itself there, changed by an administrator to 0640, is
// owner-only again after the next renders: that account could have put
// any of root's files at the name.
TEST_F(AgentE2E, AFileAnotherAccountMovedOntoTheNameLendsNoMode) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("moving root's files as another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  // The other account reaches the folder, not what else is in the work folder.
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  const std::string app = dir_ + "/app";
  ASSERT_EQ(::mkdir(app.c_str(), 0775), 0);
  ASSERT_EQ(::chown(app.c_str(), 0, pw->pw_gid), 0);
  ASSERT_EQ(::chmod(app.c_str(), 0775), 0);
  Write("app/README", "notes");
  ASSERT_EQ(::chmod((app + "/README").c_str(), 0644), 0);
  Write("app/program", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((app + "/program").c_str(), 04755), 0);
  ASSERT_TRUE(AsAccount(pw, [&] {
    return ::rename((app + "/README").c_str(), (app + "/db.conf").c_str()) == 0 &&
           ::rename((app + "/program").c_str(), (app + "/tool.conf").c_str()) == 0;
  }));
  ASSERT_EQ(Mode(app + "/tool.conf"), 04755);

  std::string cfg = Config({{"s.tmpl", "app/db.conf"}, {"s.tmpl", "app/tool.conf"}, {"s.tmpl", "app/kept.conf"}});
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  for (const char* f : {"db.conf", "tool.conf", "kept.conf"})
    ASSERT_TRUE(waitFor([&] { return ReadAll(app + "/" + f) == "password=s3cret-Yn2Fq8Vb5G"; })) << f << ReadAll(AgentFile("agent.log"));
  for (const char* f : {"db.conf", "tool.conf", "kept.conf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((app + "/" + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    EXPECT_EQ(st.st_uid, 0u) << f;
    EXPECT_FALSE(AsAccount(pw, [&] {
      const int fd = ::open((app + "/" + f).c_str(), O_RDONLY | O_CLOEXEC);
      return fd >= 0;
    })) << f;
  }
  // Changed by an administrator, the agent's own file there is owner-only
  // again once a render that began after the change has replaced it.
  ASSERT_EQ(::chmod((app + "/kept.conf").c_str(), 0640), 0);
  ASSERT_TRUE(waitForRenders(app + "/kept.conf", 2)) << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Mode(app + "/kept.conf"), 0600);
  EXPECT_EQ(ReadAll(app + "/kept.conf"), "password=s3cret-Yn2Fq8Vb5G");
  EXPECT_EQ(Mode(app + "/db.conf"), 0600);
  EXPECT_EQ(Mode(app + "/tool.conf"), 0600);
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  EXPECT_TRUE(NamesWith(app, ".render-").empty());
}

// An administrator opens up the agent's files: 0644, or 0640 for a group
// of its choosing. The mode is kept across the renders, and the group with
// it, only where no account but root, the agent's and the owner of the
// folder that holds the file can change what stands at the name: root's
// folders with no group or world write bit, the folder of a service's own
// account (0750, the file root:that account's group 0640, which that
// account keeps reading) and another account's own made set-group-id. In a
// folder another account's group can write, and in a sticky world-writable
// one, every render writes an owner-only file that account cannot read.
TEST_F(AgentE2E, AnAdministratorsModeIsKeptOnlyWhereNoOtherAccountCanChangeTheName) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting another account's folders takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const group* admins = ::getgrnam("morvelin-inv-group");
  if (admins == nullptr) MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  const gid_t theirs = pw->pw_gid, keep = static_cast<gid_t>(-1);
  struct Row {
    const char* folder;
    uid_t owner;
    gid_t group;
    mode_t folderMode;
    mode_t set;      // the administrator's mode
    gid_t setGroup;  // and group (keep: unchanged)
    mode_t want;
    bool theyRead;  // whether the other account reads the file
  };
  const std::vector<Row> rows = {
      {"own", 0, 0, 0755, 0644, keep, 0644, true},
      {"own-sgid", 0, theirs, 02755, 0640, admins->gr_gid, 0640, false},
      {"app", 0, theirs, 0775, 0644, keep, 0600, false},
      {"shared", 0, 0, 01777, 0644, keep, 0600, false},
      {"service", pw->pw_uid, theirs, 0750, 0640, theirs, 0640, true},
      {"theirs-sgid", pw->pw_uid, theirs, 02755, 0640, keep, 0640, true},
  };
  std::vector<std::pair<std::string, std::string>> templates;
  for (const auto& r : rows) {
    const std::string folder = dir_ + "/" + r.folder;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), r.owner, r.group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), r.folderMode), 0);
    templates.emplace_back("s.tmpl", std::string(r.folder) + "/db.conf");
  }
  std::string cfg = Config(templates);
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  auto file = [&](const Row& r) { return dir_ + "/" + r.folder + "/db.conf"; };
  for (const auto& r : rows)
    ASSERT_TRUE(waitFor([&] { return ReadAll(file(r)) == "password=s3cret-Yn2Fq8Vb5G"; }))
        << r.folder << ReadAll(AgentFile("agent.log"));
  for (const auto& r : rows) {
    ASSERT_EQ(::chown(file(r).c_str(), static_cast<uid_t>(-1), r.setGroup), 0);
    ASSERT_EQ(::chmod(file(r).c_str(), r.set), 0);
  }
  for (const auto& r : rows) ASSERT_TRUE(waitForRenders(file(r), 2)) << r.folder << ReadAll(AgentFile("agent.log"));
  for (const auto& r : rows) {
    struct stat st {};
    ASSERT_EQ(::stat(file(r).c_str(), &st), 0) << r.folder;
    EXPECT_EQ(ReadAll(file(r)), "password=s3cret-Yn2Fq8Vb5G") << r.folder;
    EXPECT_EQ(st.st_mode & 07777, r.want) << r.folder;
    EXPECT_EQ(st.st_uid, 0u) << r.folder;
    if (r.setGroup != keep) {
      EXPECT_EQ(st.st_gid, r.setGroup) << r.folder;
    }
    EXPECT_EQ(AsAccount(pw, [&] { return ::open(file(r).c_str(), O_RDONLY | O_CLOEXEC) >= 0; }), r.theyRead)
        << r.folder;
  }
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  for (const auto& r : rows) EXPECT_TRUE(NamesWith(dir_ + "/" + r.folder, ".render-").empty()) << r.folder;
}

// Before the first render, another account puts files of root's at
// destinations of a root agent in a sticky world-writable folder: a hard
// link to root's 0666 file elsewhere, which it may read and write, and
// root's 0644 file renamed in from a folder of its own. The sticky bit
// keeps neither out, so neither lends its mode. It also makes a folder
// there and links root's 0666 file into it at a destination's name, and an
// administrator then gives that folder to root (root:root, 0755): the file
// at the name, also linked elsewhere, lends nothing either. Each render
// writes an owner-only file of root's with one link that the account
// cannot read, and root's linked file keeps its own content and bits.
TEST_F(AgentE2E, RootsFilesLinkedOrMovedIntoAStickyFolderLendNoMode) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("planting root's files as another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  const std::string shared = dir_ + "/shared", own = dir_ + "/own", theirs = dir_ + "/theirs";
  for (const auto& d : {shared, own, theirs}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
  Write("own/open.txt", "root's own");
  ASSERT_EQ(::chmod((own + "/open.txt").c_str(), 0666), 0);
  Write("theirs/build.out", "root's build");
  ASSERT_EQ(::chmod((theirs + "/build.out").c_str(), 0644), 0);
  ASSERT_TRUE(AsAccount(pw, [&] {
    return ::link((own + "/open.txt").c_str(), (shared + "/linked.conf").c_str()) == 0 &&
           ::rename((theirs + "/build.out").c_str(), (shared + "/moved.conf").c_str()) == 0 &&
           ::mkdir((shared + "/given").c_str(), 0755) == 0 &&
           ::link((own + "/open.txt").c_str(), (shared + "/given/db.conf").c_str()) == 0;
  }));
  ASSERT_EQ(::chown((shared + "/given").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((shared + "/given").c_str(), 0755), 0);
  ASSERT_EQ(Mode(shared + "/linked.conf"), 0666);
  ASSERT_EQ(Mode(shared + "/given/db.conf"), 0666);

  const std::vector<std::string> names = {"linked.conf", "moved.conf", "given/db.conf"};
  std::vector<std::pair<std::string, std::string>> templates;
  for (const auto& f : names) templates.emplace_back("s.tmpl", "shared/" + f);
  std::string cfg = Config(templates);
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  for (const auto& f : names)
    ASSERT_TRUE(waitFor([&] { return ReadAll(shared + "/" + f) == "password=s3cret-Yn2Fq8Vb5G"; })) << f << ReadAll(AgentFile("agent.log"));
  for (const auto& f : names)
    ASSERT_TRUE(waitForRenders(shared + "/" + f, 1)) << f << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  for (const auto& f : names) {
    const std::string path = shared + "/" + f;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << f;
    EXPECT_EQ(ReadAll(path), "password=s3cret-Yn2Fq8Vb5G") << f;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    EXPECT_EQ(st.st_uid, 0u) << f;
    EXPECT_EQ(st.st_nlink, 1u) << f;
    EXPECT_FALSE(AsAccount(pw, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0; })) << f;
  }
  EXPECT_EQ(ReadAll(own + "/open.txt"), "root's own");
  EXPECT_EQ(Mode(own + "/open.txt"), 0666);
  EXPECT_TRUE(NamesWith(shared, ".render-").empty());
  EXPECT_TRUE(NamesWith(shared + "/given", ".render-").empty());
}

// A service's own file in its own folder (the account's 0750 folder, its
// own 0600 file) stays its own across a root agent's renders, with its
// group and bits: the service reads the secret rendered for it. So it does
// one folder deeper in the service's own tree (both folders its own,
// 0750).
TEST_F(AgentE2E, AServicesOwnFileStaysItsOwnAcrossTheRenders) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a service account's folder takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  struct Row {
    std::vector<std::pair<std::string, mode_t>> folders;  // the service's, in order
    std::string dest;
  };
  const std::vector<Row> rows = {
      {{{"service", 0750}}, "service/db.conf"},
      {{{"app", 0750}, {"app/conf", 0750}}, "app/conf/db.conf"},
  };
  std::vector<std::pair<std::string, std::string>> templates;
  for (const auto& r : rows) {
    for (const auto& [folder, mode] : r.folders) {
      const std::string path = dir_ + "/" + folder;
      ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << folder;
      ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << folder;
      ASSERT_EQ(::chmod(path.c_str(), mode), 0) << folder;
    }
    const std::string dest = dir_ + "/" + r.dest;
    ASSERT_TRUE(AsAccount(pw, [&] {
      const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      return fd >= 0 && ::write(fd, "old", 3) == 3 && ::close(fd) == 0;
    })) << r.dest;
    templates.emplace_back("s.tmpl", r.dest);
  }
  std::string cfg = Config(templates);
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  for (const auto& r : rows) {
    const std::string dest = dir_ + "/" + r.dest;
    ASSERT_TRUE(waitFor([&] { return ReadAll(dest) == "password=s3cret-Yn2Fq8Vb5G"; })) << r.dest << ReadAll(AgentFile("agent.log"));
  }
  for (const auto& r : rows)
    ASSERT_TRUE(waitForRenders(dir_ + "/" + r.dest, 2)) << r.dest << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  for (const auto& r : rows) {
    const std::string dest = dir_ + "/" + r.dest;
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0) << r.dest;
    EXPECT_EQ(st.st_uid, pw->pw_uid) << r.dest;
    EXPECT_EQ(st.st_gid, pw->pw_gid) << r.dest;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << r.dest;
    EXPECT_TRUE(AsAccount(pw, [&] {
      const int fd = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[64];
      const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
      static constexpr std::string_view kWant = "password=s3cret-Yn2Fq8Vb5G";
      return n == static_cast<ssize_t>(kWant.size()) && std::memcmp(buf, kWant.data(), kWant.size()) == 0;
    })) << r.dest;
    EXPECT_TRUE(NamesWith(std::filesystem::path(dest).parent_path().string(), ".render-").empty()) << r.dest;
  }
}

// The agent's folder `x` sits in a parent another account can change (a
// 0777 one, or one that account owns). Once the agent has rendered there
// and an administrator opened the file up (0644), that account renames `x`
// away and puts at its name a sibling folder of root's holding root's 0644
// app.conf, or a folder and a 0644 app.conf of its own. Every render after
// writes an owner-only file of root's there that the account cannot read,
// except where the parent is that account's own (no group or world write
// bit) and it put a folder and a file of its own there: the path below
// root's folders is then all its own, as a service's tree is, and its file
// stays its own 0644. With a sticky parent in place of that one, the file
// keeps its 0644.
TEST_F(AgentE2E, AFolderSwappedInAParentAnotherAccountCanChangeLendsNoMode) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("swapping root's folders as another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  struct Parent {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool theirFolder;  // the account puts a folder of its own at the name
    mode_t want;
    uid_t wantOwner;
  };
  const uid_t other = pw->pw_uid;
  const std::vector<Parent> parents = {
      {"open", 0, 0777, false, 0600, 0},          {"theirs", other, 0755, false, 0600, 0},
      {"open-own", 0, 0777, true, 0600, 0},       {"theirs-own", other, 0755, true, 0644, other},
      {"sticky", 0, 01777, false, 0644, 0},
  };
  std::vector<std::pair<std::string, std::string>> templates;
  auto conf = [&](const Parent& p) { return dir_ + "/" + p.name + "/x/app.conf"; };
  for (const auto& p : parents) {
    const std::string parent = dir_ + "/" + p.name;
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(::chown(parent.c_str(), p.owner, pw->pw_gid), 0);
    ASSERT_EQ(::chmod(parent.c_str(), p.mode), 0);
    for (const char* d : {"/x", "/y"}) ASSERT_EQ(::mkdir((parent + d).c_str(), 0755), 0);
    Write(std::string(p.name) + "/y/app.conf", "root's own");
    ASSERT_EQ(::chmod((parent + "/y/app.conf").c_str(), 0644), 0);
    templates.emplace_back("s.tmpl", std::string(p.name) + "/x/app.conf");
  }
  std::string cfg = Config(templates);
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  for (const auto& p : parents) {
    ASSERT_TRUE(waitFor([&] { return ReadAll(conf(p)) == "password=s3cret-Yn2Fq8Vb5G"; })) << p.name << ReadAll(AgentFile("agent.log"));
    ASSERT_EQ(::chmod(conf(p).c_str(), 0644), 0);
  }
  for (const auto& p : parents) {
    const std::string parent = dir_ + "/" + p.name;
    if (std::string(p.name) == "sticky") continue;
    ASSERT_TRUE(AsAccount(pw, [&] {
      if (::rename((parent + "/x").c_str(), (parent + "/x.old").c_str()) != 0) return false;
      if (!p.theirFolder) return ::rename((parent + "/y").c_str(), (parent + "/x").c_str()) == 0;
      if (::mkdir((parent + "/x").c_str(), 0755) != 0) return false;
      const int fd = ::open((parent + "/x/app.conf").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      return fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0;
    })) << p.name;
  }
  for (const auto& p : parents) ASSERT_TRUE(waitForRenders(conf(p), 2)) << p.name << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  for (const auto& p : parents) {
    struct stat st {};
    ASSERT_EQ(::stat(conf(p).c_str(), &st), 0) << p.name;
    EXPECT_EQ(ReadAll(conf(p)), "password=s3cret-Yn2Fq8Vb5G") << p.name;
    EXPECT_EQ(st.st_mode & 07777, p.want) << p.name;
    EXPECT_EQ(st.st_uid, p.wantOwner) << p.name;
    EXPECT_EQ(AsAccount(pw, [&] { return ::open(conf(p).c_str(), O_RDONLY | O_CLOEXEC) >= 0; }), p.want == 0644)
        << p.name;
  }
}

// An administrator lets one account read the agent's file by an ACL (a
// named reader, the owning group given nothing: the file stats 0640). The
// reader keeps its access across the renders and the group gains none.
TEST_F(AgentE2E, AnAclReaderKeepsAccessAndTheGroupGainsNone) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("reading as other accounts takes root");
  // Copied: each look-up reuses the same record.
  passwd readerAccount{}, memberAccount{};
  for (auto [name, into] : {std::pair{"morvelin-inv-alice", &readerAccount}, std::pair{"morvelin-inv-srv", &memberAccount}}) {
    const passwd* pw = ::getpwnam(name);
    if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI(std::string("no account ") + name + " (scripts/test-accounts makes it)");
    *into = *pw;
  }
  const passwd* reader = &readerAccount;
  const passwd* member = &memberAccount;
  if (std::system("command -v setfacl >/dev/null") != 0)
    MORVELIN_SKIP_UNLESS_CI("no setfacl (scripts/install-deps installs acl)");
  for (const passwd* pw : {reader, member}) ASSERT_TRUE(test_env::ReachableBy(*pw, dir_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::mkdir((dir_ + "/app").c_str(), 0755), 0);
  const std::string dest = dir_ + "/app/db.conf";
  std::string cfg = Config({{"s.tmpl", "app/db.conf"}});
  Write("s.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return ReadAll(dest) == "password=s3cret-Yn2Fq8Vb5G"; })) << ReadAll(AgentFile("agent.log"));
  // The file's group is the other account's; the named reader is not in it.
  ASSERT_EQ(::chown(dest.c_str(), 0, member->pw_gid), 0);
  ASSERT_EQ(std::system(("setfacl -m u:morvelin-inv-alice:r,g::- '" + dest + "'").c_str()), 0);
  ASSERT_EQ(Mode(dest), 0640);
  ASSERT_TRUE(waitForRenders(dest, 2)) << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  EXPECT_EQ(ReadAll(dest), "password=s3cret-Yn2Fq8Vb5G");
  EXPECT_EQ(Mode(dest), 0640);
  auto reads = [&](const passwd* pw) {
    return AsAccount(pw, [&] { return ::open(dest.c_str(), O_RDONLY | O_CLOEXEC) >= 0; });
  };
  EXPECT_TRUE(reads(reader));
  EXPECT_FALSE(reads(member));
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, member->pw_gid);
}

// `agent stop` cancels the fetch in flight (the gateway would answer after
// 20 s) and returns once the agent has ended.
TEST_F(AgentE2E, StopCancelsTheFetchInFlightAndWaitsForTheEnd) {
  gw_->SetAgentFault("/v2/get-secret-value", {.delay = 20s});
  std::string cfg = Config({{"db.tmpl", "db.conf"}});
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return !gw_->Requests("POST", "/v2/get-secret-value").empty(); }))
      << ReadAll(AgentFile("agent.log"));
  auto t0 = std::chrono::steady_clock::now();
  auto stop = Run({"agent", "stop"});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n");
  EXPECT_LT(took, 15s);
  EXPECT_TRUE(Run({"agent", "status"}).out.starts_with("- Agent Status: Morvelin agent is not running\n- Last Error: "
                                                       "file template rendering failed: "));
  EXPECT_NE(ReadAll(AgentFile("agent_last_error.log")).find("/v2/get-secret-value"), std::string::npos);
  EXPECT_TRUE(ReadAll(AgentFile("agent_last_error.log")).ends_with("context canceled"))
      << ReadAll(AgentFile("agent_last_error.log"));
  std::string log = ReadAll(AgentFile("agent.log"));
  EXPECT_LT(log.find("Received OS signal, shutting down..."), log.find("msg=\"Morvelin agent stopped\""));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/db.conf"));
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
}

// `agent stop` while the agent is still reading its templates (here a
// source that is a FIFO nobody has written yet, held past the stop
// request's 2 s) is seen once they are read: the agent ends without a
// render and the stop succeeds.
TEST_F(AgentE2E, AStopDuringTheStartIsNotLost) {
  std::string cfg = Config({{"slow.tmpl", "db.conf"}});
  const std::string source = dir_ + "/slow.tmpl";
  std::filesystem::remove(source);
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return ReadAll(AgentFile("agent.log")).find("Morvelin agent started") != std::string::npos; }))
      << ReadAll(AgentFile("agent.log"));
  ProcessResult stop;
  auto t0 = std::chrono::steady_clock::now();
  std::thread stopping([&] { stop = Run({"agent", "stop"}); });
  std::this_thread::sleep_for(3500ms);
  int writer = -1;
  EXPECT_TRUE(waitFor([&] { return (writer = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 5s));
  if (writer < 0) {
    stopping.join();
    FAIL() << "the agent never opened its source: " << ReadAll(AgentFile("agent.log"));
  }
  const std::string text = R"({{ (secret "/app/db").Data.Value }})";
  EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  stopping.join();
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
  const std::string log = ReadAll(AgentFile("agent.log"));
  EXPECT_LT(log.find("Received OS signal, shutting down..."), log.find("msg=\"Morvelin agent stopped\"")) << log;
  EXPECT_EQ(log.find("Start template rendering..."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/db.conf"));
  EXPECT_TRUE(gw_->Requests("POST", "/v2/get-secret-value").empty());
  EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is not running\n- Last Error: \n");
}

// A stop while the agent parses a large template (200,000 variables, each
// declared and printed, which take far longer than the stop's 30 s wait to
// parse) or runs one (ranges over a dynamic secret's 1,000 keys, three
// deep) ends the agent within `agent stop`'s wait: the stop succeeds and
// nothing is written.
TEST_F(AgentE2E, AStopDuringALongParseOrRunEndsTheAgent) {
  std::string declared;
  for (int i = 0; i < 200000; ++i) declared += "{{ $v" + std::to_string(i) + " := " + std::to_string(i) + " }}{{ $v" + std::to_string(i) + " }}";
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":1";
  gw_->SetAgentDynamicReply("/app/wide", R"({"value":{)" + keys + "}}");
  const std::string ranges =
      R"({{ $d := (dynamicSecret "/app/wide").Data }}{{ range $d }}{{ range $d }}{{ range $d }}{{ end }}{{ end }}{{ end }})";
  struct Case {
    const char* what;
    std::string text;
    // The agent is under way: started, and for the run, the secret fetched.
    std::function<bool()> underWay;
  };
  const std::vector<Case> cases = {
      {"parse", declared,
       [&] { return ReadAll(AgentFile("agent.log")).find("Morvelin agent started") != std::string::npos; }},
      {"run", ranges, [&] { return !gw_->Requests("POST", "/v2/get-dynamic-secret-value").empty(); }},
  };
  for (const auto& c : cases) {
    std::string cfg = Config({{"big.tmpl", "big.conf"}});
    Write("big.tmpl", c.text);
    std::filesystem::remove(AgentFile("agent.log"));
    ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0) << c.what;
    ASSERT_TRUE(waitFor(c.underWay, 30s)) << c.what << ": " << ReadAll(AgentFile("agent.log"));
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(agentChildren(dir_).empty()) << c.what;
    auto t0 = std::chrono::steady_clock::now();
    auto stop = Run({"agent", "stop"});
    EXPECT_EQ(stop.exitCode, 0) << c.what << ": " << stop.err;
    EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n") << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s) << c.what;
    EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s)) << c.what;
    const std::string log = ReadAll(AgentFile("agent.log"));
    EXPECT_LT(log.find("Received OS signal, shutting down..."), log.find("msg=\"Morvelin agent stopped\"")) << log;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/big.conf")) << c.what;
    EXPECT_TRUE(NamesWith(dir_, ".render-").empty()) << c.what;
    // A stopped parse is no failure of the agent's.
    if (c.what == std::string("parse")) {
      EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is not running\n- Last Error: \n");
    }
  }
}

// An agent that does not end (here the run lock is held by a process that
// ignores the stop lock): `agent stop` gives up after its bound, says so and
// fails.
TEST_F(AgentE2E, StopFailsWhileTheAgentKeepsRunning) {
  std::filesystem::create_directories(home_.path() + "/.morvelin/agent");
  int held = ::open(AgentFile("agent.run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ProcessOptions o = Options();
  o.timeoutSeconds = 120;
  auto t0 = std::chrono::steady_clock::now();
  auto stop = RunMorvelin({"agent", "stop"}, o);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(stop.exitCode, 1);
  EXPECT_EQ(stop.out, "");
  EXPECT_NE(stop.err.find("failed to stop agent: the agent is still running 30s after the stop request"),
            std::string::npos)
      << stop.err;
  EXPECT_GE(took, 29s);
  EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is running\n- Last Error: \n");
  ::close(held);
}

// The last error holds at most 65535 bytes: a longer failure is recorded
// cut there, as the start reports it, and `agent status` shows it whole.
// What stands at the record's name and is no regular file (a FIFO nobody
// writes, a link to an endless device) fails the status at once with the
// reader's message.
TEST_F(AgentE2E, TheLastErrorIsAFileOfAtMost64KiB) {
  const std::string src = dir_ + "/" + std::string(70000, 'a');
  Write("agent.toml", "access_type = \"access_key\"\ngateway_url = \"" + gw_->BaseUrl() +
                          "\"\n[[template]]\nsource = \"" + src + "\"\ndestination = \"" + dir_ + "/out\"\n");
  auto start = Run({"agent", "start", "-f", dir_ + "/agent.toml"});
  EXPECT_EQ(start.exitCode, 1);
  const std::string recorded = ReadAll(AgentFile("agent_last_error.log"));
  EXPECT_EQ(recorded, ("failed to init renderer: failed to read source file \"" + src).substr(0, 65535));
  EXPECT_EQ(start.err, recorded + "\n");
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_ + "/agent.toml").empty(); }, 5s));
  EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is not running\n- Last Error: " + recorded + "\n");

  const std::string last = AgentFile("agent_last_error.log");
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0); }, "open " + last + ": not a regular file"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", last); },
       "open " + last + ": not a regular file"},
  };
  ProcessOptions fast = Options();
  fast.timeoutSeconds = 15;
  for (const auto& c : cases) {
    std::filesystem::remove(last);
    c.plant();
    auto status = RunMorvelin({"agent", "status"}, fast);
    EXPECT_EQ(status.exitCode, 1) << c.what;
    EXPECT_EQ(status.out, "") << c.what;
    EXPECT_EQ(status.err, "failed to get agent status: failed to read last error file: " + c.why + "\n") << c.what;
  }
  std::filesystem::remove(last);
}

// A longer last-error file (an earlier build wrote up to any length) is
// shown by its first 65535 bytes, cut where a character starts, and
// standard error says it was cut; the status itself is as always, in text
// and in JSON.
TEST_F(AgentE2E, ALongerLastErrorFileIsShownByItsStartAndSaidToBeCut) {
  const std::string last = AgentFile("agent_last_error.log");
  ASSERT_EQ(Run({"agent", "status"}).exitCode, 0);  // makes the agent folder
  const std::string note = "warning: the last error was cut: " + last +
                           " holds 102400 bytes; only its start (up to 65535 bytes) is shown\n";
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"ASCII", std::string(size_t{100} << 10, 'e'), std::string(65535, 'e')},
      // A three-byte character across the bound is left out whole.
      {"a character across the bound",
       std::string(65534, 'e') + "\u20ac" + std::string((size_t{100} << 10) - 65537, 'e'), std::string(65534, 'e')},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.text.size(), size_t{100} << 10) << c.what;
    std::ofstream(last, std::ios::binary | std::ios::trunc) << c.text;
    auto status = Run({"agent", "status"});
    EXPECT_EQ(status.exitCode, 0) << c.what << ": " << status.err;
    EXPECT_EQ(status.out, "- Agent Status: Morvelin agent is not running\n- Last Error: " + c.shown + "\n") << c.what;
    EXPECT_EQ(status.err, note) << c.what;

    auto json = Run({"agent", "status", "--json"});
    EXPECT_EQ(json.exitCode, 0) << c.what << ": " << json.err;
    EXPECT_EQ(json.err, note) << c.what;
    auto parsed = json::ParseAny(json.out);
    ASSERT_TRUE(parsed && parsed->As<AnyMap>()) << c.what << ": " << json.out.substr(0, 200);
    const auto* text = parsed->As<AnyMap>()->at("last_error").As<std::string>();
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_EQ(*text, c.shown) << c.what;
    // The file itself is left as it was.
    EXPECT_EQ(ReadAll(last), c.text) << c.what;
  }
  std::filesystem::remove(last);
}

// Template sources and option files are read up to their limits (16 MiB
// and 4 MiB): an endless stream or a larger file is refused with the
// reader's message before anything is fetched. A source ends the agent (the
// start fails with the message, as a daemon run by hand does); an option
// file fails its own template only: the other is written, the failure
// logged, and the stop ends the agent.
TEST_F(AgentE2E, SourcesAndOptionFilesAreReadUpToTheirLimits) {
  const std::string bigSource = dir_ + "/big.tmpl";
  std::ofstream(bigSource) << std::string((size_t{16} << 20) + 1, 'x');
  for (const std::string& src : {std::string("/dev/zero"), bigSource}) {
    Write("agent.toml", "render_interval = \"1s\"\naccess_type = \"access_key\"\ngateway_url = \"" +
                            gw_->BaseUrl() + "\"\n[[template]]\nsource = \"" + src + "\"\ndestination = \"" +
                            dir_ + "/out\"\n");
    const std::string want = "failed to init renderer: failed to read source file \"" + src + "\": read " + src +
                             ": file is larger than 16777216 bytes";
    auto start = Run({"agent", "start", "-f", dir_ + "/agent.toml"});
    EXPECT_EQ(start.exitCode, 1) << src;
    EXPECT_EQ(start.out, "") << src;
    EXPECT_EQ(start.err, want + "\n");
    EXPECT_EQ(ReadAll(AgentFile("agent_last_error.log")), want);
    EXPECT_TRUE(waitFor([&] { return agentChildren(dir_ + "/agent.toml").empty(); }, 5s));
    EXPECT_EQ(Run({"agent", "status"}).out, "- Agent Status: Morvelin agent is not running\n- Last Error: " + want + "\n");

    auto daemon = Run({"agent", "start", "-f", dir_ + "/agent.toml", "--is-daemon"});
    EXPECT_EQ(daemon.exitCode, 1) << src;
    EXPECT_NE(daemon.err.find(want), std::string::npos) << daemon.err;
    EXPECT_EQ(ReadAll(AgentFile("agent_last_error.log")), want);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/out"));
  }
  EXPECT_TRUE(gw_->Requests().empty());
  EXPECT_EQ(gw_->RelayLogins(), 0);
  std::filesystem::remove(bigSource);

  const std::string bigKey = dir_ + "/big.pub";
  std::ofstream(bigKey) << std::string((size_t{4} << 20) + 1, 'k');
  std::string cfg = Config({{"ssh.tmpl", "ssh.out"}, {"pki.tmpl", "pki.out"}, {"db.tmpl", "db.conf"}});
  Write("ssh.tmpl", R"({{ (sshCertificate "/ssh" "u" "--pub-key-file-path=/dev/zero").Data }})");
  Write("pki.tmpl", R"({{ (pkiCertificate "/pki" "--key-file-path" ")" + bigKey + R"(").Data }})");
  Write("db.tmpl", R"(password={{ (secret "/app/db").Data.Value }})");
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  const std::string sshFailed =
      "msg=\"file template rendering failed\" error=\"failed to render template file: template: " + dir_ +
      "/ssh.tmpl:1:4: executing \\\"" + dir_ +
      "/ssh.tmpl\\\" at <sshCertificate \\\"/ssh\\\" \\\"u\\\" \\\"--pub-key-file-path=/dev/zero\\\">: error calling "
      "sshCertificate: failed to extract SSH cert options: failed "
      "to read file /dev/zero: read /dev/zero: file is larger than 4194304 bytes\"";
  const std::string pkiFailed = "error calling pkiCertificate: failed to parse PKI cert options: failed to read file " +
                                bigKey + ": read " + bigKey + ": file is larger than 4194304 bytes\"";
  EXPECT_TRUE(waitFor([&] {
    std::string log = ReadAll(AgentFile("agent.log"));
    return log.find(sshFailed) != std::string::npos && log.find(pkiFailed) != std::string::npos;
  })) << ReadAll(AgentFile("agent.log"));
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir_ + "/db.conf") == "password=s3cret-Yn2Fq8Vb5G"; }))
      << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Mode(dir_ + "/db.conf"), 0600);

  auto t0 = std::chrono::steady_clock::now();
  auto stop = Run({"agent", "stop"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_TRUE(agentChildren(dir_).empty());
  EXPECT_TRUE(Run({"agent", "status"}).out.starts_with("- Agent Status: Morvelin agent is not running\n"));
  EXPECT_TRUE(gw_->Requests("POST", "/v2/get-ssh-certificate").empty());
  EXPECT_TRUE(gw_->Requests("POST", "/v2/get-pki-certificate").empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ssh.out"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/pki.out"));
  EXPECT_TRUE(NamesWith(dir_, ".render-").empty());
}

// With allow_missing_keys_in_template, a key below a key the secret lacks
// and a field of the template's absent data print "<no value>", as Go's
// templates do; without it each fails its own file with Go's message and
// the other files are written. An action may span lines, and its quoted
// strings take Go's \u, \U, octal and \x escapes.
TEST_F(AgentE2E, TemplatesFollowTheMissingKeySwitch) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"deep.tmpl", "deep.out"}, {"dot.tmpl", "dot.out"}, {"lines.tmpl", "lines.out"}};
  for (bool allow : {true, false}) {
    for (const auto& [src, out] : files) std::filesystem::remove(dir_ + "/" + out);
    std::string cfg = Config(files, allow ? "allow_missing_keys_in_template = true\n" : "");
    Write("deep.tmpl", R"({{ (secret "/app/db").Data.Nope.Deeper }})");
    Write("dot.tmpl", "{{ .Foo }}");
    Write("lines.tmpl", "{{ printf\n  \"%s=%s\\u00e9\\101\\U0001F600\\x21\"\n  (secret \"/app/db\").Data.Value\n  \"x\" }}");
    ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/lines.out") != ""; })) << ReadAll(AgentFile("agent.log"));
    EXPECT_EQ(ReadAll(dir_ + "/lines.out"), "s3cret-Yn2Fq8Vb5G=x\xc3\xa9" "A\xf0\x9f\x98\x80!");
    if (allow) {
      ASSERT_TRUE(waitFor([&] { return ReadAll(dir_ + "/deep.out") != "" && ReadAll(dir_ + "/dot.out") != ""; }))
          << ReadAll(AgentFile("agent.log"));
      EXPECT_EQ(ReadAll(dir_ + "/deep.out"), "<no value>");
      EXPECT_EQ(ReadAll(dir_ + "/dot.out"), "<no value>");
      EXPECT_EQ(ReadAll(AgentFile("agent.log")).find("file template rendering failed"), std::string::npos);
    } else {
      EXPECT_TRUE(waitFor([&] {
        std::string log = ReadAll(AgentFile("agent.log"));
        return log.find("deep.tmpl:1:11: executing \\\"" + dir_ + "/deep.tmpl\\\" at <\\\"/app/db\\\">: map has no entry for key \\\"Nope\\\"\"") != std::string::npos &&
               log.find("at <.Foo>: nil data; no entry for key \\\"Foo\\\"\"") != std::string::npos;
      })) << ReadAll(AgentFile("agent.log"));
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/deep.out"));
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/dot.out"));
    }
    EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
    std::filesystem::remove(AgentFile("agent.log"));
  }
}

// An agent ended by SIGTERM or SIGHUP while its secrets are being fetched
// leaves no temporary file beside the destination.
TEST_F(AgentE2E, ASignalDuringARenderLeavesNoTemporaryFile) {
  gw_->SetAgentFault("/v2/get-secret-value", {.delay = 5s});
  std::string cfg = Config({{"db.tmpl", "db.conf"}});
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  size_t seen = 0;
  for (int sig : {SIGTERM, SIGHUP}) {
    ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return gw_->Requests("POST", "/v2/get-secret-value").size() > seen; }))
        << ReadAll(AgentFile("agent.log"));
    seen = gw_->Requests("POST", "/v2/get-secret-value").size();
    auto children = agentChildren(dir_);
    ASSERT_EQ(children.size(), 1u);
    ASSERT_TRUE(signalAgent(children[0], dir_, sig));
    ASSERT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s)) << strsignal(sig);
    EXPECT_TRUE(NamesWith(dir_, ".render-").empty()) << strsignal(sig);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/db.conf")) << strsignal(sig);
  }
}

// Paths refused at once, with nothing started: a FIFO is not waited on, an
// endless device or a file past 1 MiB not read.
TEST_F(AgentE2E, StartRefusesBadPathsInTheParent) {
  Write("my.conf", "render_interval = \"1s\"\n");
  std::filesystem::create_directories(dir_ + "/folder");
  for (const char* d : {"fifo", "zero", "big", "dir/agent.toml"})
    std::filesystem::create_directories(dir_ + "/" + d);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo/agent.toml").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir_ + "/zero/agent.toml");
  Write("big/agent.toml", "# " + std::string(size_t{1} << 20, 'x') + "\n");
  std::filesystem::create_directories(dir_ + "/open");
  Write("open/agent.toml", "render_interval = \"1s\"\n");
  ASSERT_EQ(::chmod((dir_ + "/open").c_str(), 0777), 0);
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {"   ", "config file path is required"},
      {dir_ + "/none/agent.toml", "failed to open agent config file '" + dir_ + "/none/agent.toml': open " +
                                      dir_ + "/none/agent.toml: no such file or directory"},
      {dir_ + "/folder",
       "failed to start agent daemon: config path is not a regular file: " + dir_ + "/folder"},
      {dir_ + "/my.conf", "failed to prepare agent: agent configuration file name must be 'agent.toml'"},
      {dir_ + "/fifo/agent.toml",
       "failed to start agent daemon: config path is not a regular file: " + dir_ + "/fifo/agent.toml"},
      {dir_ + "/zero/agent.toml",
       "failed to start agent daemon: config path is not a regular file: " + dir_ + "/zero/agent.toml"},
      {dir_ + "/dir/agent.toml",
       "failed to start agent daemon: config path is not a regular file: " + dir_ + "/dir/agent.toml"},
      {dir_ + "/big/agent.toml", "failed to prepare agent: failed to read agent config file: read " + dir_ +
                                     "/big/agent.toml: file is larger than 1048576 bytes"},
      {dir_ + "/open/agent.toml", "open " + dir_ +
                                      "/open/agent.toml: refused, another account can change it: the folder " +
                                      dir_ + "/open has mode 0777; fix: chmod 700 " + dir_ + "/open"},
  };
  ProcessOptions fast = Options();
  fast.timeoutSeconds = 15;
  for (const auto& c : cases) {
    auto r = RunMorvelin({"agent", "start", "--config-file-path", c.path}, fast);
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.path;
  }
  Write("broken/agent.toml", "");
  std::filesystem::create_directories(dir_ + "/broken");
  Write("broken/agent.toml", "render_interval = = 1\n");
  auto r = Run({"agent", "start", "-f", dir_ + "/broken/agent.toml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to prepare agent: failed to read agent config file: toml: line 1"), std::string::npos)
      << r.err;
  EXPECT_TRUE(agentChildren(dir_).empty());
}

// `n` keys `name` joined by dots: a.a.a...
std::string DottedKey(size_t n, const std::string& name) {
  std::string key;
  for (size_t i = 0; i < n; ++i) key += (i == 0 ? "" : ".") + name;
  return key;
}

// An agent.toml holding a dotted key or a table header 200,000 keys deep
// (400 KB, within the file's bound) is refused in the parent with the line
// and column of the key past the TOML library's bound of 256: exit status
// 1, no signal, no child. As deep as the bound, the agent starts and
// renders.
TEST_F(AgentE2E, KeysTooDeepInTheSettingsAreRefusedInTheParent) {
  const std::string deep = DottedKey(200000, "a");
  const struct {
    const char* what;
    std::string extra, column;
  } cases[] = {
      // The 257th key begins at column 1 + 256 * 2.
      {"a dotted key", deep + " = 1\n", "513"},
      {"a table header", "[" + deep + "]\n", "514"},
      {"an array-of-tables header", "[[" + deep + "]]\n", "515"},
  };
  for (const auto& c : cases) {
    const std::string cfg = Config({{"db.tmpl", "db.conf"}}, c.extra, "1h");
    const std::string text = ReadAll(cfg);
    const std::string line =
        std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(text.find(c.extra)), '\n') + 1);
    auto r = Run({"agent", "start", "-f", cfg});
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "failed to prepare agent: failed to read agent config file: toml: line " + line + ", column " +
                         c.column + " of " + cfg + ": exceeded maximum key depth of 256\n")
        << c.what;
    EXPECT_TRUE(agentChildren(dir_).empty()) << c.what;
  }
  const std::string cfg =
      Config({{"db.tmpl", "db.conf"}}, DottedKey(256, "a") + " = 1\n[" + DottedKey(256, "b") + "]\n", "1h");
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  auto start = Run({"agent", "start", "-f", cfg});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_EQ(start.out, "Morvelin agent started successfully!\n");
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir_ + "/db.conf") == "s3cret-Yn2Fq8Vb5G"; })) << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
}

// An agent.toml holding text the TOML library cannot read is refused in the
// parent with the line and column, exit status 1, no signal, no child: a
// value longer than the library can scan ahead over (where the value
// begins), a header's key beginning with what no key begins with (named),
// values nested too deep (in words).
TEST_F(AgentE2E, TextNoTomlInTheSettingsIsRefusedInTheParentWithItsPlace) {
  const struct {
    const char* what;
    std::string extra, where, words;  // where: the column
  } cases[] = {
      {"a value too long to scan", "k = 098" + std::string(115, '_') + "9-05-27 0=\n", "5",
       "value too long to tell its type"},
      {"a header's key beginning with '!'", "[!]\n", "2",
       "Error while parsing table header: expected bare key starting character or string delimiter, saw '!'"},
      {"values nested too deep", "k = " + std::string(300, '[') + "\n", "261", "values nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    const std::string cfg = Config({{"db.tmpl", "db.conf"}}, c.extra, "1h");
    const std::string text = ReadAll(cfg);
    const std::string line =
        std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(text.find(c.extra)), '\n') + 1);
    auto r = Run({"agent", "start", "-f", cfg});
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, "") << c.what;
    const std::string head = "failed to prepare agent: failed to read agent config file: toml: line " + line + ", column ";
    EXPECT_TRUE(r.err.starts_with(head + c.where + " of ")) << c.what << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with(" of " + cfg + ": " + c.words + "\n")) << c.what << ": " << r.err;
    EXPECT_TRUE(agentChildren(dir_).empty()) << c.what;
  }
}

// "started" is said once the agent runs: it holds the run lock and has read
// its settings and templates by the time the start returns. A child slower
// than the start's wait (a loaded machine) is taken as started before it
// says so, and its status says running once it does.
TEST_F(AgentE2E, AStartSaysStartedOnceTheAgentRuns) {
  std::string cfg = Config({{"db.tmpl", "db.conf"}}, "", "1h");
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  auto start = Run({"agent", "start", "-f", cfg});
  EXPECT_EQ(start.exitCode, 0) << start.err;
  EXPECT_EQ(start.out, "Morvelin agent started successfully!\n");
  std::string status;
  EXPECT_TRUE(waitFor([&] {
    status = Run({"agent", "status"}).out;
    return status == "- Agent Status: Morvelin agent is running\n- Last Error: \n";
  })) << status;
  EXPECT_NE(ReadAll(AgentFile("agent.log")).find("Start template rendering..."), std::string::npos)
      << ReadAll(AgentFile("agent.log"));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}

// The agent run by a service manager (`--is-daemon`, standard output its
// own) logs each record to standard output first: where that takes nothing
// the agent still renders and logs to its file, and once stopped it ends
// with the write's error and status 1; where it takes the records, 0.
TEST_F(AgentE2E, RecordsStandardOutputDidNotTakeFailTheRunAtItsEnd) {
  std::string cfg = Config({{"db.tmpl", "db.conf"}}, "", "1h");
  Write("db.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  struct Place {
    std::string what;
    std::string path;  // standard output's file; "" for a closed descriptor
    int exitCode;
    std::string err;
  };
  const std::string taken = dir_ + "/stdout.txt";
  const std::vector<Place> places = {
      {"a full device", "/dev/full", 1, "write error: No space left on device\n"},
      {"a closed descriptor", "", 1, "write error: Bad file descriptor\n"},
      {"a file with room", taken, 0, ""},
  };
  for (const auto& place : places) {
    std::filesystem::remove(dir_ + "/db.conf");
    std::filesystem::remove(AgentFile("agent.log"));
    const int fd = place.path.empty() ? -1 : ::open(place.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(place.path.empty() || fd >= 0) << place.what;
    ProcessResult daemon;
    std::thread run([&] { daemon = RunWithStandardOutput({"agent", "start", "-f", cfg, "--is-daemon"}, Options(), home_.path(), fd); });
    EXPECT_TRUE(waitFor([&] { return ReadAll(dir_ + "/db.conf") == "s3cret-Yn2Fq8Vb5G"; })) << place.what;
    EXPECT_TRUE(waitFor([&] { return ReadAll(AgentFile("agent.log")).find("Start template rendering...") != std::string::npos; }))
        << place.what;
    EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0) << place.what;
    run.join();
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(daemon.exitCode, place.exitCode) << place.what;
    EXPECT_EQ(daemon.err, place.err) << place.what;
  }
  EXPECT_NE(ReadAll(taken).find("msg=\"Start template rendering...\""), std::string::npos) << ReadAll(taken);
}

TEST_F(AgentE2E, ARelativePathReachesTheChildAbsoluteAndClean) {
  std::string cfg = Config({{"a.tmpl", "a.conf"}});
  Write("a.tmpl", "x");
  std::string rel = std::filesystem::relative(dir_, std::filesystem::current_path()).string() + "/./sub/../agent.toml";
  std::filesystem::create_directories(dir_ + "/sub");
  ASSERT_EQ(Run({"agent", "start", "-f", rel}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return !agentChildren(dir_).empty(); }));
  std::string cmd = ReadAll("/proc/" + std::to_string(agentChildren(dir_)[0]) + "/cmdline");
  EXPECT_NE(cmd.find(std::string("--config-file-path\0", 19) + cfg + std::string("\0", 1)), std::string::npos) << cmd;
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}

// A child that fails before it runs fails the start with its own error, the
// one it records for `agent status`.
TEST_F(AgentE2E, StartupFailuresOfTheChildFailTheStartAndAreRecorded) {
  struct Case {
    std::string extra;      // agent.toml lines
    std::string recorded;   // the last-error text begins so
  } cases[] = {
      {"", "failed to init agent: missing 'templates' config"},
      {"template = []\n", "failed to init agent: at least one template must be specified"},
      {"template = [{source = \"s\", destination = 5}]\n",
       "failed to init agent: invalid template config - missing or invalid destination value 5"},
      {"template = '[{\"source\": \"" + dir_ + "/nope.tmpl\", \"destination\": \"" + dir_ + "/x\"}]'\n",
       "failed to init renderer: failed to read source file \"" + dir_ + "/nope.tmpl\": open " + dir_ +
           "/nope.tmpl: no such file or directory"},
  };
  for (const auto& c : cases) {
    std::string toml = "gateway_url = \"" + gw_->BaseUrl() + "\"\naccess_type = \"access_key\"\n" + c.extra;
    Write("agent.toml", toml);
    auto start = Run({"agent", "start", "-f", dir_ + "/agent.toml"});
    EXPECT_EQ(start.exitCode, 1) << c.extra;
    EXPECT_EQ(start.out, "") << c.extra;
    EXPECT_TRUE(ReadAll(AgentFile("agent_last_error.log")).starts_with(c.recorded))
        << c.extra << " gave: " << ReadAll(AgentFile("agent_last_error.log"));
    EXPECT_EQ(start.err, ReadAll(AgentFile("agent_last_error.log")) + "\n") << c.extra;
    EXPECT_TRUE(waitFor([&] { return agentChildren(dir_ + "/agent.toml").empty(); }, 5s));
    std::filesystem::remove(AgentFile("agent_last_error.log"));
  }
  // With no gateway, an unknown access type fails at the direct store.
  Write("a.tmpl", "x");
  Write("agent.toml", "access_type = \"nonsense\"\n[[template]]\nsource = \"" + dir_ + "/a.tmpl\"\ndestination = \"" +
                          dir_ + "/a.out\"\n");
  auto start = Run({"agent", "start", "-f", dir_ + "/agent.toml"});
  EXPECT_EQ(start.exitCode, 1);
  EXPECT_EQ(start.err, ReadAll(AgentFile("agent_last_error.log")) + "\n");
  EXPECT_TRUE(ReadAll(AgentFile("agent_last_error.log"))
                  .starts_with("failed to init agent: failed to build client from config: "))
      << ReadAll(AgentFile("agent_last_error.log"));
  EXPECT_NE(ReadAll(AgentFile("agent_last_error.log")).find("invalid access_type: "), std::string::npos);
}

// A link planted at the agent's log or at its run lock, in the agent's own
// folder, is never followed: the start fails naming it, and the file it
// leads to is neither cut, written nor made. Taken away, the agent starts.
TEST_F(AgentE2E, ALinkAtTheLogOrTheLockIsRefusedAndItsTargetUnchanged) {
  std::string cfg = Config({{"ok.tmpl", "ok.conf"}});
  Write("ok.tmpl", R"({{ (secret "/app/db").Data.Value }})");
  const std::string victim = dir_ + "/victim", missing = dir_ + "/made-through-the-link";
  Write("victim", "victim-Tz6Lq3Wn8Hc1\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
  // The agent folder as a first run makes it.
  ASSERT_EQ(Run({"agent", "status"}).exitCode, 0);
  struct Case {
    std::string name, target, err;
  } cases[] = {
      {"agent.log", victim, "open " + AgentFile("agent.log") + ": a link"},
      {"agent.log", missing, "open " + AgentFile("agent.log") + ": a link"},
      {"agent.run.lock", victim, "failed to acquire run lock: open " + AgentFile("agent.run.lock") + ": a link"},
      {"agent.run.lock", missing, "failed to acquire run lock: open " + AgentFile("agent.run.lock") + ": a link"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(AgentFile(c.name));
    std::filesystem::create_symlink(c.target, AgentFile(c.name));
    auto start = Run({"agent", "start", "-f", cfg});
    EXPECT_EQ(start.exitCode, 1) << c.name << " -> " << c.target;
    EXPECT_NE(start.err.find(c.err), std::string::npos) << c.name << " -> " << c.target << ": " << start.err;
    EXPECT_TRUE(waitFor([&] { return agentChildren(dir_).empty(); }, 5s));
    EXPECT_EQ(ReadAll(victim), "victim-Tz6Lq3Wn8Hc1\n") << c.name;
    EXPECT_EQ(Mode(victim), 0640) << c.name;
    EXPECT_FALSE(std::filesystem::exists(missing)) << c.name;
    ASSERT_TRUE(std::filesystem::is_symlink(AgentFile(c.name)));
    EXPECT_EQ(std::filesystem::read_symlink(AgentFile(c.name)), c.target);
    std::filesystem::remove(AgentFile(c.name));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ok.conf"));
  ASSERT_EQ(Run({"agent", "start", "-f", cfg}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir_ + "/ok.conf") == "s3cret-Yn2Fq8Vb5G"; }));
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  EXPECT_EQ(ReadAll(victim), "victim-Tz6Lq3Wn8Hc1\n");
}

// Under sudo the agent's files are those of the account SUDO_USER names, in
// its home (a home of that account's, made in a mount namespace of the
// test's own): the last error a failed start writes there is the one
// `agent status` reads back, the write judged as the read is. Where another
// account can change the agent's folder, the start and the status are
// refused alike with the fix to the folder's mode, and no fix offers the
// home to root.
TEST(AgentUnderSudo, TheLastErrorIsWrittenAndReadAlikeInTheUsersHome) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("running as sudo runs takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::string home = pw->pw_dir, agent = home + "/.morvelin/agent";
  TempDir work, rootHome;
  const std::string cfg = work.path() + "/agent.toml";
  std::ofstream(cfg) << "gateway_url = \"http://127.0.0.1:1\"\naccess_type = \"access_key\"\n";
  ProcessOptions o;
  o.home = rootHome.path();
  o.env["SUDO_USER"] = pw->pw_name;
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  o.timeoutSeconds = 30;
  const std::string got = test_env::InChildNamespaces([&]() -> std::string {
    const std::string top = std::filesystem::path(home).parent_path().string();
    if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755") != 0)
      return std::string(test_env::kNoNamespace) + "mount " + top + ": " + std::strerror(errno);
    std::filesystem::create_directories(home);
    if (::chown(home.c_str(), uid, gid) != 0 || ::chmod(home.c_str(), 0700) != 0) return "cannot make the home";
    std::string report;
    auto start = RunMorvelin({"agent", "start", "-f", cfg}, o);
    report += "start " + std::to_string(start.exitCode) + ": " + start.err;
    report += "recorded: " + ReadAll(agent + "/agent_last_error.log") + "\n";
    auto status = RunMorvelin({"agent", "status"}, o);
    report += "status " + std::to_string(status.exitCode) + ": " + status.out + status.err;
    if (::chmod(agent.c_str(), 0777) != 0) return report + "cannot chmod";
    start = RunMorvelin({"agent", "start", "-f", cfg}, o);
    report += "start " + std::to_string(start.exitCode) + ": " + start.err;
    status = RunMorvelin({"agent", "status"}, o);
    report += "status " + std::to_string(status.exitCode) + ": " + status.out + status.err;
    return report;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  const std::string recorded = "failed to init agent: missing 'templates' config";
  const std::string fix = ": refused, another account can change it: the folder " + agent +
                          " has mode 0777; fix: chmod 700 " + agent + "\n";
  EXPECT_EQ(got, "start 1: " + recorded + "\nrecorded: " + recorded +
                     "\nstatus 0: - Agent Status: Morvelin agent is not running\n- Last Error: " + recorded +
                     "\nstart 1: failed to start agent: failed to acquire run lock: open " + agent +
                     "/agent.run.lock" + fix +
                     "status 1: failed to get agent status: failed to read last error file: open " + agent +
                     "/agent_last_error.log" + fix);
  EXPECT_EQ(got.find("chown"), std::string::npos) << got;
}

// The direct store: the agent logs in to the fake platform with its own
// access key and renders a static secret it decrypts itself.
class AgentDirectE2E : public MainRoad {
 protected:
  void TearDown() override {
    for (pid_t p : agentChildren(work_.path())) signalAgent(p, work_.path(), SIGKILL);
    MainRoad::TearDown();
  }
  TempDir work_;
};

TEST_F(AgentDirectE2E, RendersAStaticSecretFromThePlatform) {
  Put("/app/direct", "from-the-platform");
  const std::string dir = work_.path();
  std::ofstream(dir + "/d.tmpl") << R"(v={{ (secret "/app/direct").Data.Value }})";
  std::ofstream(dir + "/agent.toml") << "render_interval = \"1s\"\naccess_type = \"access_key\"\naccess_id = \""
                                     << platform_->Access().accessId << "\"\naccess_key = \""
                                     << platform_->Access().accessKey << "\"\n[[template]]\nsource = \"" << dir
                                     << "/d.tmpl\"\ndestination = \"" << dir << "/d.out\"\n";
  auto start = Run({"agent", "start", "-f", dir + "/agent.toml"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir + "/d.out") == "v=from-the-platform"; }))
      << ReadAll(home_.path() + "/.morvelin/agent/agent_last_error.log");
  EXPECT_EQ(Mode(dir + "/d.out"), 0600);
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}


TEST_F(AgentDirectE2E, AStaticSecretLockedOnReadSaysSo) {
  auto made = Run({"create-secret", "-n", "/app/locked", "-v", "held", "--lock-on-read", "true"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Put("/app/open", "free");
  const std::string dir = work_.path();
  // The open secret's record has no such key; `printf` shows what the
  // whole record holds.
  std::ofstream(dir + "/l.tmpl") << R"({{ with (secret "/app/locked").Data }}{{ .Value }} {{ .lock_on_read }}{{ end }})"
                                 << R"( {{ printf "%v" (secret "/app/open").Data }})";
  std::ofstream(dir + "/agent.toml") << "render_interval = \"1s\"\naccess_type = \"access_key\"\naccess_id = \""
                                     << platform_->Access().accessId << "\"\naccess_key = \""
                                     << platform_->Access().accessKey << "\"\n[[template]]\nsource = \"" << dir
                                     << "/l.tmpl\"\ndestination = \"" << dir << "/l.out\"\n";
  auto start = Run({"agent", "start", "-f", dir + "/agent.toml"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir + "/l.out") == "held true map[Value:free]"; }))
      << ReadAll(dir + "/l.out") << ReadAll(home_.path() + "/.morvelin/agent/agent_last_error.log");
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}

// A key-fragment server that never answers for one secret. One render (the
// next is an hour away) of sixteen templates of that secret takes every one
// of the store's sixteen workers and the render's sixteen jobs; the
// template of a healthy secret sorts after them, so its fetch needs a job
// and a worker they held. Each held fetch ends at its deadline (60 s) with
// every fragment request it made, well before the requests' own bounds
// (an answer within 30 s, three attempts, 120 s for the fan-out): the
// healthy secret is then served at once, and the held one is never
// written. Started again, `agent stop` during the held fetches ends them
// and the agent at once, with no call left running at the store's end.
TEST_F(AgentDirectE2E, AHungFragmentServerHoldsTheStoreOnlyUntilTheCallsDeadline) {
  // Every wait below, and every run of the program, ends by this one
  // deadline, inside the test's bound in ctest (three times its cost), so
  // that a hang is told by the wait that met it.
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  const auto upTo = [&](std::chrono::milliseconds most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(0ms, std::min(most, left));
  };
  const auto run = [&](const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    const auto most = upTo(std::chrono::seconds(o.timeoutSeconds));
    o.timeoutSeconds = static_cast<int>(std::max<int64_t>(1, most.count() / 1000));
    return RunMorvelin(args, o);
  };
  Put("/app/held", "never-rendered");
  Put("/app/fine", "rendered");
  fake::FakeServer& kfm = platform_->Kfm(1).Server();
  const size_t before = kfm.RequestCount();
  const size_t abandonedBefore = kfm.AbandonedRequests();
  platform_->HoldFragments(1, "/app/held");

  const std::string dir = work_.path();
  std::ofstream toml(dir + "/agent.toml");
  toml << "render_interval = \"1h\"\naccess_type = \"access_key\"\naccess_id = \"" << platform_->Access().accessId
       << "\"\naccess_key = \"" << platform_->Access().accessKey << "\"\n";
  constexpr size_t kHeld = 16;
  for (size_t i = 0; i < kHeld; ++i) {
    const std::string name = (i < 10 ? "held-0" : "held-") + std::to_string(i);
    std::ofstream(dir + "/" + name + ".tmpl") << R"({{ (secret "/app/held").Data.Value }})";
    toml << "[[template]]\nsource = \"" << dir << "/" << name << ".tmpl\"\ndestination = \"" << dir << "/" << name
         << ".out\"\n";
  }
  std::ofstream(dir + "/fine.tmpl") << R"(v={{ (secret "/app/fine").Data.Value }})";
  toml << "[[template]]\nsource = \"" << dir << "/fine.tmpl\"\ndestination = \"" << dir << "/zz-fine.out\"\n";
  toml.close();

  // The held secret's derivations at the hung server: each carries the
  // derivation data of the secret's version.
  auto derivationsWith = [&](const std::string& dd) {
    auto all = kfm.Requests();
    size_t n = 0;
    for (size_t i = before; i < all.size(); ++i) {
      auto it = all[i].query.find("derivation_data");
      if (all[i].path == "/derive-fragment" && it != all[i].query.end() && it->second == std::vector{dd}) ++n;
    }
    return n;
  };
  const std::string lastError = home_.path() + "/.morvelin/agent/agent_last_error.log";
  const std::string log = home_.path() + "/.morvelin/agent/agent.log";

  auto start = run({"agent", "start", "-f", dir + "/agent.toml"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  // Until a held fetch ends no other request reaches the server.
  ASSERT_TRUE(waitFor([&] { return kfm.RequestCount() >= before + kHeld; }, upTo(60s))) << ReadAll(log);
  const auto t0 = std::chrono::steady_clock::now();
  const auto first = kfm.Requests().at(before).query;
  ASSERT_TRUE(first.contains("derivation_data"));
  const std::string dd = first.at("derivation_data").front();
  EXPECT_EQ(derivationsWith(dd), kHeld);
  EXPECT_EQ(ReadAll(dir + "/zz-fine.out"), "");

  // The held requests' third attempts would start at 60 s and end at 90 s.
  const auto untilOwnBound = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t0 + 85s - std::chrono::steady_clock::now());
  };
  // Every held request given up by its caller, none still open.
  auto allGivenUp = [&] { return kfm.AbandonedRequests() - abandonedBefore == derivationsWith(dd); };
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir + "/zz-fine.out") == "v=rendered"; }, upTo(untilOwnBound())))
      << ReadAll(log);
  EXPECT_TRUE(waitFor(allGivenUp, upTo(untilOwnBound())))
      << kfm.AbandonedRequests() - abandonedBefore << " of " << derivationsWith(dd);
  const size_t firstRun = derivationsWith(dd);
  EXPECT_TRUE(ReadAll(lastError).starts_with("file template rendering failed: ")) << ReadAll(lastError);
  EXPECT_TRUE(ReadAll(lastError).ends_with("context deadline exceeded")) << ReadAll(lastError);
  EXPECT_EQ(ReadAll(log).find("too many store calls in flight"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(NamesWith(dir, ".out"), std::vector<std::string>{"zz-fine.out"});
  ASSERT_EQ(run({"agent", "stop"}).exitCode, 0);

  // Again, and stopped while the held fetches hang.
  ASSERT_EQ(run({"agent", "start", "-f", dir + "/agent.toml"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return derivationsWith(dd) >= firstRun + kHeld; }, upTo(60s))) << ReadAll(log);
  const auto s0 = std::chrono::steady_clock::now();
  auto stop = run({"agent", "stop"});
  const auto took = std::chrono::steady_clock::now() - s0;
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Morvelin agent stopped successfully!\n");
  EXPECT_LT(took, 15s);
  EXPECT_TRUE(waitFor([&] { return agentChildren(dir).empty(); }, upTo(10s)));
  EXPECT_TRUE(ReadAll(lastError).ends_with("context canceled")) << ReadAll(lastError);
  const std::string text = ReadAll(log);
  EXPECT_LT(text.rfind("Received OS signal, shutting down..."), text.rfind("msg=\"Morvelin agent stopped\"")) << text;
  EXPECT_EQ(text.find("Abandoned store calls"), std::string::npos) << text;
  EXPECT_TRUE(waitFor(allGivenUp, upTo(10s)))
      << kfm.AbandonedRequests() - abandonedBefore << " of " << derivationsWith(dd);
  EXPECT_EQ(NamesWith(dir, ".out"), std::vector<std::string>{"zz-fine.out"});
  EXPECT_TRUE(NamesWith(dir, ".render-").empty());
}

// The direct store's rotated and dynamic secrets, from a seeded platform.
class AgentDirectSeededE2E : public AgentDirectE2E {
 protected:
  void SetUp() override {
    const std::string seed = work_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "/t/box", "target_details": {"ssh_target_details": {"username": "root", "password": "pw"}}},
      {"kind": "item", "name": "/rs/box", "item_type": "ROTATED_SECRET", "target_name": "/t/box",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
      {"kind": "item", "name": "/ds/db", "item_type": "DYNAMIC_SECRET", "value": {"user": "u1", "password": "p1"}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
};

TEST_F(AgentDirectSeededE2E, RendersRotatedAndDynamicSecretsFromThePlatform) {
  const std::string dir = work_.path();
  std::ofstream(dir + "/r.tmpl") << R"({{ with (rotatedSecret "/rs/box").Data }}{{ .Username }}:{{ .Password }}{{ end }})";
  std::ofstream(dir + "/d.tmpl") << R"({{ range $k, $v := (dynamicSecret "/ds/db").Data }}{{ $k }}={{ $v }};{{ end }})";
  std::ofstream(dir + "/agent.toml") << "render_interval = \"1s\"\naccess_type = \"access_key\"\naccess_id = \""
                                     << platform_->Access().accessId << "\"\naccess_key = \""
                                     << platform_->Access().accessKey << "\"\n[[template]]\nsource = \"" << dir
                                     << "/r.tmpl\"\ndestination = \"" << dir << "/r.out\"\n[[template]]\nsource = \""
                                     << dir << "/d.tmpl\"\ndestination = \"" << dir << "/d.out\"\n";
  auto start = Run({"agent", "start", "-f", dir + "/agent.toml"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir + "/r.out") == "root:pw"; }))
      << ReadAll(dir + "/r.out") << ReadAll(home_.path() + "/.morvelin/agent/agent_last_error.log");
  EXPECT_TRUE(waitFor([&] { return ReadAll(dir + "/d.out") == "password=p1;user=u1;"; }))
      << ReadAll(dir + "/d.out") << ReadAll(home_.path() + "/.morvelin/agent/agent_last_error.log");
  EXPECT_EQ(Mode(dir + "/r.out"), 0600);
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
}


// The direct store's SSH and X.509 certificates, signed by the classic-key
// issuers' gateway that the account service names.
class AgentDirectCertificatesE2E : public AgentDirectE2E {
 protected:
  void SetUp() override {
    AgentDirectE2E::SetUp();
    ca_ = work_.path() + "/ca";
    std::filesystem::create_directories(ca_);
    ASSERT_TRUE(MakeTestCa(ca_));
    ssh_ = std::make_unique<SshCertSigner>(ca_);
    ASSERT_TRUE(ssh_->ok());
    pki_ = std::make_unique<PkiCertSigner>(ca_);
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    InstallClassicKeyIssuers(*platform_, *gw_, *ssh_, *pki_);
  }
  std::string ca_;
  std::unique_ptr<SshCertSigner> ssh_;
  std::unique_ptr<PkiCertSigner> pki_;
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(AgentDirectCertificatesE2E, RendersSshAndPkiCertificatesFromTheIssuers) {
  const std::string dir = work_.path();
  ASSERT_EQ(Tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", dir + "/id_rsa"}).exitCode, 0);
  ASSERT_EQ(Tool({"openssl", "genrsa", "-out", dir + "/tls.key", "2048"}).exitCode, 0);
  // The PKI issuer signs the client's public key, read from its file.
  ASSERT_EQ(Tool({"openssl", "rsa", "-in", dir + "/tls.key", "-pubout", "-out", dir + "/tls.pub"}).exitCode, 0);
  std::ofstream(dir + "/s.tmpl") << R"({{ (sshCertificate "/issuer" "alice" "-pub-key-file-path=)" << dir
                                 << R"(/id_rsa.pub").Data }})";
  std::ofstream(dir + "/p.tmpl") << R"({{ (pkiCertificate "/issuer" "-key-file-path=)" << dir << R"(/tls.pub").Data }})";
  std::ofstream(dir + "/agent.toml") << "render_interval = \"1s\"\naccess_type = \"access_key\"\naccess_id = \""
                                     << platform_->Access().accessId << "\"\naccess_key = \""
                                     << platform_->Access().accessKey << "\"\n[[template]]\nsource = \"" << dir
                                     << "/s.tmpl\"\ndestination = \"" << dir << "/s-cert.pub\"\n[[template]]\nsource = \""
                                     << dir << "/p.tmpl\"\ndestination = \"" << dir << "/p.crt\"\n";
  auto start = Run({"agent", "start", "-f", dir + "/agent.toml"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  const std::string lastError = home_.path() + "/.morvelin/agent/agent_last_error.log";
  ASSERT_TRUE(waitFor([&] { return !ReadAll(dir + "/s-cert.pub").empty() && !ReadAll(dir + "/p.crt").empty(); }))
      << ReadAll(lastError);
  EXPECT_EQ(Run({"agent", "stop"}).exitCode, 0);
  auto ssh = Tool({"ssh-keygen", "-L", "-f", dir + "/s-cert.pub"});
  ASSERT_EQ(ssh.exitCode, 0) << ssh.err << ReadAll(dir + "/s-cert.pub");
  EXPECT_NE(ssh.out.find("alice"), std::string::npos) << ssh.out;
  auto x509 = Tool({"openssl", "verify", "-CAfile", ca_ + "/ca.crt", dir + "/p.crt"});
  EXPECT_EQ(x509.exitCode, 0) << x509.out << x509.err << ReadAll(dir + "/p.crt");
  EXPECT_EQ(Mode(dir + "/p.crt"), 0600);
}

}  // namespace
}  // namespace morvelin::e2e
