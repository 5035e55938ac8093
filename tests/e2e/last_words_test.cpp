// What a command that hands over a secret prints when a terminating signal
// ends it: its record, written without ever waiting long on a standard
// output nobody reads, on a line of its own; a second signal ends the
// program at once. A reply nested as deep as the program reads is held
// for the signal and printed on a small stack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fake/handoff.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// A marker no fake makes by chance, of an API access key's form (the
// base64 of 32 bytes).
const std::string kKey = "c0VjcjN0LWxhc3RXb3Jkcy1acTdSazJWbjlUYjRRbTg=";

class LastWords : public GatewayConfig {
 protected:
  // The options of a run relayed to the gateway fake.
  ProcessOptions RelayedOptions() {
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return opts;
  }
};

// The program started with its standard output on a pipe, or a terminal,
// the test reads only when it chooses (`out`: the pipe's read end, or the
// terminal's master side), its standard error on a pipe (`err`).
struct Unread {
  pid_t pid = -1;
  int out = -1, err = -1;
};

Unread StartUnread(const std::vector<std::string>& args, const ProcessOptions& opts, bool terminal = false) {
  fake::ChildCommand cmd(MorvelinBinary(), args, opts, opts.home);
  int out[2], err[2];
  if (terminal) {
    if (::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) return {};
    // Bytes pass as they are written (no line ends made into two bytes).
    termios raw{};
    if (::tcgetattr(out[1], &raw) != 0) return {};
    ::cfmakeraw(&raw);
    if (::tcsetattr(out[1], TCSANOW, &raw) != 0) return {};
    (void)::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    (void)::fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(out, O_CLOEXEC) != 0) {
    return {};
  }
  if (::pipe2(err, O_CLOEXEC) != 0) return {};
  fake::TestPublishes();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execve(cmd.argv()[0], cmd.argv(), cmd.envp());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  return {pid, out[0], err[0]};
}

// Whether the main thread of `pid` waits in a write to its standard output
// (its system call, write, and its first argument, descriptor 1).
bool WaitsOnStandardOutput(pid_t pid) {
  const std::string call = ReadAll("/proc/" + std::to_string(pid) + "/syscall");
  return call.starts_with("1 0x1 ");
}

// Everything left on `fd`, to its end.
std::string ReadToEnd(int fd) {
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  return all;
}

// A 2 MB record whose output step waits on a full pipe or terminal nobody
// reads: each ending signal ends the program (the first by the bound on its
// last words, a second at once). Read once the signal came, standard output
// shows the record begun by the output step, cut short, then the record
// whole on a line of its own.
TEST_F(LastWords, ASignalEndsTheProgramWhoseOutputNobodyReads) {
  const std::string large(2 << 20, 'L');
  gw_->SetRelay([&](const AnyMap&) {
    return ObjectReply(R"({"access_id":"p-large0Zq7Rk2","access_key":")" + kKey + R"(","note":")" + large + R"("})");
  });
  const std::string record = "{\n  \"access_id\": \"p-large0Zq7Rk2\",\n  \"access_key\": \"" + kKey +
                             "\",\n  \"note\": \"" + large + "\"\n}\n";
  struct Case {
    std::string label;
    std::vector<int> signals;
    bool readAfter;  // the test reads standard output once the signals were sent
    bool terminal;   // standard output is a terminal, not a pipe
  };
  const std::vector<Case> cases = {
      {"SIGTERM twice", {SIGTERM, SIGTERM}, false, false},
      {"SIGTERM", {SIGTERM}, false, false},
      {"SIGINT", {SIGINT}, false, false},
      {"SIGTERM, read after it", {SIGTERM}, true, false},
      {"SIGTERM twice, a terminal", {SIGTERM, SIGTERM}, false, true},
      {"SIGHUP, a terminal", {SIGHUP}, false, true},
      {"SIGTERM, a terminal read after it", {SIGTERM}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Unread p = StartUnread({"create-auth-method", "-n", "/large"}, RelayedOptions(), c.terminal);
    ASSERT_GT(p.pid, 0);
    // The output step has filled the pipe or terminal and waits on it.
    const auto begun = std::chrono::steady_clock::now();
    while (!WaitsOnStandardOutput(p.pid) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitsOnStandardOutput(p.pid));
    const auto signalled = std::chrono::steady_clock::now();
    for (int sig : c.signals) {
      ::kill(p.pid, sig);
      ASSERT_TRUE(SignalTaken(p.pid, sig));
    }
    std::string out;
    if (c.readAfter) out = ReadToEnd(p.out);
    // Its end, waited for with a generous cap; the time it took only told.
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(p.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped == 0) {
      ::kill(p.pid, SIGKILL);
      reaped = ::waitpid(p.pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    fake::Handoff::TestTakesIn();
    std::printf("%s: ended %lld ms after the signal\n", c.label.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - signalled)
                                           .count()));
    ASSERT_EQ(reaped, p.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signals.front()) << status;
    const std::string err = ReadToEnd(p.err);
    ::close(p.out);
    ::close(p.err);
    EXPECT_EQ(err.find(kKey), std::string::npos) << err;
    if (!c.readAfter) continue;
    ASSERT_GT(out.size(), record.size());
    const std::string cut = out.substr(0, out.size() - record.size() - 1);
    EXPECT_TRUE(record.starts_with(cut)) << out.substr(0, 200);
    EXPECT_LT(cut.size(), record.size());
    EXPECT_EQ(out.substr(cut.size(), 1), "\n");
    EXPECT_TRUE(out.ends_with(record)) << out.substr(cut.size(), 200);
  }
}

// Whether the process `pid` has ended: it waits to be reaped, or was.
bool Ended(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// A signal while the reply that hands over the secret is awaited waits for
// it, and says so on standard error: the record then prints and the program
// ends by the signal. A second signal, once that was said, ends the program
// at once, and the record is lost, as the first said.
TEST_F(LastWords, TheFirstSignalDuringTheRequestTellsTheUserWhatTheSecondDoes) {
  const std::string notice =
      "warning: the reply awaited holds a secret that is shown only once: waiting for it; a second signal ends the "
      "program now, and the secret is lost\n";
  const std::string reply = R"({"access_id":"p-waited0Zq7Rk","access_key":")" + kKey + R"("})";
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    // Shared with the fake's thread, which the program's run may outlive.
    struct State {
      std::atomic<pid_t> pid{0};
      std::atomic<int> err{-1};
      std::atomic<bool> sent{false};
      std::string said;  // what the fake's thread read of standard error
    };
    auto state = std::make_shared<State>();
    gw_->SetRelay([state, signals, reply, notice](const AnyMap& body) {
      const auto* cmd = body.count("cmd") != 0 ? body.at("cmd").As<std::string>() : nullptr;
      if (cmd == nullptr || *cmd != "create-auth-method") return ObjectReply(reply);
      const auto begun = std::chrono::steady_clock::now();
      const auto waited = [&] { return std::chrono::steady_clock::now() - begun < std::chrono::seconds(60); };
      while (state->pid.load() <= 0 && waited()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const pid_t pid = state->pid.load();
      if (pid > 0) ::kill(pid, SIGTERM);
      if (signals == 1 && pid > 0) (void)SignalTaken(pid, SIGTERM);
      if (signals == 2 && pid > 0) {
        // The second once the first was told; the reply once the program
        // ended.
        char buf[4096];
        struct pollfd in = {state->err.load(), POLLIN, 0};
        while (state->said.find(notice) == std::string::npos && waited() && ::poll(&in, 1, 1000) >= 0) {
          if ((in.revents & POLLIN) == 0) continue;
          const ssize_t n = ::read(in.fd, buf, sizeof buf);
          if (n <= 0) break;
          state->said.append(buf, static_cast<size_t>(n));
        }
        ::kill(pid, SIGTERM);
        while (!Ended(pid) && waited()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      state->sent = true;
      return ObjectReply(reply);
    });
    Unread p = StartUnread({"create-auth-method", "-n", "/waited"}, RelayedOptions());
    ASSERT_GT(p.pid, 0);
    state->err = p.err;
    state->pid = p.pid;
    const auto begun = std::chrono::steady_clock::now();
    while (!state->sent.load() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(state->sent.load());
    const std::string out = ReadToEnd(p.out);
    const std::string err = state->said + ReadToEnd(p.err);
    int status = 0;
    ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
    fake::Handoff::TestTakesIn();
    ::close(p.out);
    ::close(p.err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(err, notice);
    if (signals == 1) {
      EXPECT_NE(out.find(kKey), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({}); });
}

// A 2 MB record handed over while a signal waits for it, on a standard
// output nobody reads (a pipe, a terminal): the bound ends the last words,
// and one line on standard error says where they were cut, with both
// numbers, and names the file of the per-user folder that keeps the record
// whole, owner-only. The program still ends by the signal.
TEST_F(LastWords, ALastWordCutShortSaysSoAndKeepsTheRecord) {
  const std::string notice =
      "warning: the reply awaited holds a secret that is shown only once: waiting for it; a second signal ends the "
      "program now, and the secret is lost\n";
  const std::string large(2 << 20, 'K');
  const std::string reply = R"({"access_id":"p-cut0Zq7Rk2Vn","access_key":")" + kKey + R"(","note":")" + large + R"("})";
  const std::string record = "{\n  \"access_id\": \"p-cut0Zq7Rk2Vn\",\n  \"access_key\": \"" + kKey +
                             "\",\n  \"note\": \"" + large + "\"\n}\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto sent = std::make_shared<std::atomic<bool>>(false);
    gw_->SetRelay([pid, sent, reply](const AnyMap& body) {
      const auto* cmd = body.count("cmd") != 0 ? body.at("cmd").As<std::string>() : nullptr;
      if (cmd == nullptr || *cmd != "create-auth-method") return ObjectReply(reply);
      const auto begun = std::chrono::steady_clock::now();
      while (pid->load() <= 0 && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (pid->load() > 0) {
        ::kill(pid->load(), SIGTERM);
        (void)SignalTaken(pid->load(), SIGTERM);
      }
      sent->store(true);
      return ObjectReply(reply);
    });
    Unread p = StartUnread({"create-auth-method", "-n", "/cut"}, RelayedOptions(), terminal);
    ASSERT_GT(p.pid, 0);
    pid->store(p.pid);
    int status = 0;
    pid_t reaped = 0;
    const auto begun = std::chrono::steady_clock::now();
    while ((reaped = ::waitpid(p.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - begun < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped == 0) {
      ::kill(p.pid, SIGKILL);
      reaped = ::waitpid(p.pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    fake::Handoff::TestTakesIn();
    ASSERT_EQ(reaped, p.pid);
    EXPECT_TRUE(sent->load());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // What the pipe or terminal took, read now that the program has ended.
    if (terminal) (void)::fcntl(p.out, F_SETFL, ::fcntl(p.out, F_GETFL) | O_NONBLOCK);
    const std::string out = ReadToEnd(p.out);
    const std::string err = ReadToEnd(p.err);
    ::close(p.out);
    ::close(p.err);
    ASSERT_GT(out.size(), 0u);
    ASSERT_LT(out.size(), record.size());
    EXPECT_TRUE(record.starts_with(out)) << out.substr(0, 200);
    const std::string dir = home_.path() + "/.morvelin/";
    const std::string head = notice + "warning: the record was cut after " + std::to_string(out.size()) + " of " +
                             std::to_string(record.size()) + " bytes; it is kept in " + dir + "kept-record-";
    ASSERT_TRUE(err.starts_with(head)) << err;
    ASSERT_TRUE(err.ends_with(".json\n")) << err;
    // The one line names the file: the per-user folder's kept-record-*.json.
    const std::string path = err.substr(head.size() - dir.size() - 12, err.size() - head.size() + dir.size() + 11);
    EXPECT_EQ(path.find('\n'), std::string::npos) << err;
    EXPECT_EQ(ReadAll(path), record);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(err.find(kKey), std::string::npos) << "the line names the record, never quotes it";
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({}); });
}

// A reply nested 9,999 levels (the deepest the program reads, the reply's
// own object included) on a main stack of 1 MiB: held for a signal and
// printed whole, and no signal ends the program. One level more is refused
// with a message.
TEST_F(LastWords, AReplyNestedAsDeepAsTheProgramReadsIsHeldAndPrintedOnASmallStack) {
  struct Case {
    int levels;
    int exitCode;
  };
  for (const Case& c : {Case{9999, 0}, Case{10001, 1}}) {
    SCOPED_TRACE(c.levels);
    // {"status":..,"response":{"access_key":..,"deep":[[...]]}}: the reply,
    // its response and `levels` - 2 lists.
    const std::string deep = std::string(c.levels - 2, '[') + std::string(c.levels - 2, ']');
    gw_->SetRelay([&](const AnyMap&) {
      return ObjectReply(R"({"access_id":"p-deep0Zq7Rk2V","access_key":")" + kKey + R"(","deep":)" + deep + "}");
    });
    std::vector<std::string> args = {"-c", "ulimit -s 1024 && exec \"$0\" \"$@\"", MorvelinBinary(),
                                     "create-auth-method", "-n", "/deep"};
    auto r = RunProcess("/bin/sh", args, RelayedOptions());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 2000);
    if (c.exitCode == 0) {
      EXPECT_TRUE(r.out.starts_with("{\n  \"access_id\": \"p-deep0Zq7Rk2V\",\n  \"access_key\": \"" + kKey + "\",\n"))
          << r.out.substr(0, 300);
      const std::string printed = r.out.substr(0, r.out.find_last_not_of('\n') + 1);
      EXPECT_TRUE(printed.ends_with("\n  ]\n}")) << testing::PrintToString(r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 40)));
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), c.levels - 2);
    } else {
      EXPECT_NE(r.err.find("exceeded max depth"), std::string::npos) << r.err.substr(0, 2000);
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
