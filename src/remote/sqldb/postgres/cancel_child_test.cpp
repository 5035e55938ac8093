#include "remote/sqldb/postgres/cancel_child.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/eventually.h"
#include "core/testing/local_server.h"
#include "core/testing/refused_syscalls.h"
#include "remote/sqldb/postgres/cancel_host_testing.h"

namespace morvelin::sqldb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::CancelHost;

using test_env::Eventually;

CancelRequest RequestTo(const CancelHost& host, int32_t pid = 4242, int32_t key = 0x5eed) {
  socklen_t len = 0;
  const auto addr = host.Address(&len);
  return MakeCancelRequest(addr, len, pid, key);
}

CancelRequest RequestToPort(int port) {
  sockaddr_storage s{};
  auto* in = reinterpret_cast<sockaddr_in*>(&s);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(port));
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return MakeCancelRequest(s, sizeof(sockaddr_in), 1, 2);
}

// The request is the protocol's: length 16, the cancel code 80877102, the
// backend's pid and the secret key, each four bytes in network order, on a
// connection of its own to the session's address; the server's close ends
// it. The child closes its own copies of the process's descriptors, which
// stay open here, and the caller's errno is as it was.
TEST(SendCancelInChild, SendsTheProtocolsRequestAndEndsOnTheServersClose) {
  CancelHost host(CancelHost::Answers);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  errno = EDOM;
  const auto o = SendCancelInChild(RequestTo(host, 4242, -2), milliseconds(2000));
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(o.end, CancelEnd::Answered);
  EXPECT_FALSE(o.killed);
  EXPECT_TRUE(CancelWasSent(o));
  ASSERT_TRUE(Eventually([&] { return host.Requests().size() == 1; }));
  EXPECT_EQ(host.Requests()[0],
            std::string("\x00\x00\x00\x10\x04\xd2\x16\x2e\x00\x00\x10\x92\xff\xff\xff\xfe", 16));
  ASSERT_EQ(::write(pipe[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(pipe[0], &c, 1), 1);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// A host that takes the request and never answers, or answers with bytes
// without pause, holds the child until its bound, which it ends at by
// itself: its own exit code says so, and nobody had to kill it.
TEST(SendCancelInChild, EndsByItselfAtItsBoundWhenTheHostNeverAnswers) {
  for (const auto mode : {CancelHost::Holds, CancelHost::Streams}) {
    SCOPED_TRACE(mode == CancelHost::Holds ? "holds" : "streams");
    CancelHost host(mode);
    const auto started = Clock::now();
    const auto o = SendCancelInChild(RequestTo(host), milliseconds(600));
    EXPECT_GE(Clock::now() - started, milliseconds(600));
    EXPECT_EQ(o.code, detail::kChildUnanswered);
    EXPECT_EQ(o.end, CancelEnd::Unanswered);
    EXPECT_FALSE(o.killed);
    EXPECT_TRUE(CancelWasSent(o));
    EXPECT_TRUE(Eventually([&] { return host.Held() == 0; })) << "the host still holds the request";
    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0].size(), 16u);
  }
}

// The children of this process now, of each of its threads.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

// A port on 127.0.0.1 whose connections are never made: its listener's
// queue is full and never taken from, so the kernel drops each new
// connection's first packet.
class FullBacklog {
 public:
  FullBacklog() {
    fd_ = local_server::BindLoopback(&port_);
    ::listen(fd_, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port_));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&in), sizeof in);  // it fills the queue
  }
  ~FullBacklog() {
    ::close(filler_);
    ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0, filler_ = -1;
};

// How a cancel whose child was stopped ended: the child is killed at its
// bound and told by how far it got, the request sent to a host that holds
// it, or no connection made to a port that never makes one. The child is
// signalled and reaped through its pidfd alone: none of the calls that
// take a pid by number runs.
std::string StoppedCancels() {
  std::string report;
  const auto stoppedAt = [&](const CancelRequest& r, const std::function<bool(bool sent)>& ready) {
    std::atomic<bool> sent{false};
    CancelOutcome o;
    std::thread cancel([&] { o = SendCancelInChild(r, milliseconds(600), [&] { sent = true; }); });
    std::vector<pid_t> kids;
    if (!Eventually([&] { return ready(sent) && (kids = Children()).size() == 1; })) report += "no child; ";
    const int held = kids.empty() ? -1 : local_server::HoldProcess(kids[0]);
    if (!local_server::Signal(held, SIGSTOP)) report += "not stopped; ";
    cancel.join();
    if (held >= 0) ::close(held);
    if (!Children().empty()) report += "a child left unreaped; ";
    return o;
  };
  CancelHost holds(CancelHost::Holds);
  const auto r = RequestTo(holds);
  const auto o = stoppedAt(r, [](bool sent) { return sent; });
  if (o.end != CancelEnd::Unanswered || !o.killed || o.code != -1)
    report += "the held request was not told as sent; ";
  FullBacklog never;
  const auto unmade = RequestToPort(never.Port());
  const auto u = stoppedAt(unmade, [](bool) { return true; });
  if (CancelWasSent(u) || !u.killed || u.code != -1) report += "the unmade connection was told as sent; ";
  report += CancelNotSentWhy(unmade, u, milliseconds(600));
  return report;
}

TEST(SendCancelInChild, AChildKilledAtItsBoundIsToldByHowFarItGot) {
  const std::string got = test_env::InChild(
      StoppedCancels, {{__NR_kill, EPERM}, {__NR_tkill, EPERM}, {__NR_tgkill, EPERM}, {__NR_wait4, EPERM}});
  EXPECT_THAT(got, ::testing::MatchesRegex("no connection to 127\\.0\\.0\\.1:[0-9]+ within 600 ms"));
}

// Where the system reaps the child itself (SIGCHLD ignored, as a program
// that reaps its children its own way may set it), its end is read from
// what it wrote into its plan: a refused connection is not counted as sent.
TEST(SendCancelInChild, AChildReapedByAnotherIsToldAsItEnded) {
  const std::string got = test_env::InChild([] {
    ::signal(SIGCHLD, SIG_IGN);
    std::string report;
    CancelHost answers(CancelHost::Answers), holds(CancelHost::Holds);
    if (SendCancelInChild(RequestTo(answers), milliseconds(2000)).end != CancelEnd::Answered)
      report += "the answered one was not; ";
    const auto o = SendCancelInChild(RequestTo(holds), milliseconds(300));
    if (o.end != CancelEnd::Unanswered || o.killed || o.code != detail::kChildUnanswered)
      report += "the held one was not unanswered; ";
    local_server::ClosedPort closed;
    const auto refused = RequestToPort(closed.Port());
    const auto r = SendCancelInChild(refused, milliseconds(2000));
    const std::string why = CancelNotSentWhy(refused, r, milliseconds(2000));
    if (CancelWasSent(r) ||
        why != "no connection to 127.0.0.1:" + std::to_string(closed.Port()) + ": Connection refused")
      report += "the refused one was told as " + why + "; ";
    return report.empty() ? std::string("each told as it ended") : report;
  });
  EXPECT_EQ(got, "each told as it ended");
}

// A request that could not be sent says why, naming where it was to go.
TEST(SendCancelInChild, ARequestNotSentSaysWhy) {
  local_server::ClosedPort closed;
  const auto refused = RequestToPort(closed.Port());
  auto o = SendCancelInChild(refused, milliseconds(2000));
  EXPECT_FALSE(CancelWasSent(o));
  EXPECT_EQ(CancelNotSentWhy(refused, o, milliseconds(2000)),
            "no connection to 127.0.0.1:" + std::to_string(closed.Port()) + ": Connection refused");

  sockaddr_storage s{};
  auto* un = reinterpret_cast<sockaddr_un*>(&s);
  un->sun_family = AF_UNIX;
  const std::string path = "/nonexistent-folder/.s.PGSQL.5432";
  std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
  const auto local =
      MakeCancelRequest(s, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1), 1, 2);
  EXPECT_EQ(CancelServer(local), path);
  o = SendCancelInChild(local, milliseconds(2000));
  EXPECT_FALSE(CancelWasSent(o));
  EXPECT_EQ(CancelNotSentWhy(local, o, milliseconds(2000)),
            "no connection to " + path + ": No such file or directory");

  sockaddr_storage s6{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&s6);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(5432);
  in6->sin6_addr = in6addr_loopback;
  EXPECT_EQ(CancelServer(MakeCancelRequest(s6, sizeof(sockaddr_in6), 1, 2)), "[::1]:5432");
}

// Where the system makes no process (a pids.max reached, an overcommit
// refused), the cancel is not sent and says so.
TEST(SendCancelInChild, NoProcessWhenTheSystemRefusesOne) {
  for (const int err : {EAGAIN, ENOMEM}) {
    const std::string got = test_env::InChild(
        [] {
          CancelHost host(CancelHost::Answers);
          const auto r = RequestTo(host);
          const auto o = SendCancelInChild(r, milliseconds(2000));
          return CancelNotSentWhy(r, o, milliseconds(2000)) +
                 (host.Requests().empty() ? "" : "; sent all the same");
        },
        {{__NR_clone, err}});
    EXPECT_EQ(got, std::string("no process could be made for it: ") + std::strerror(err));
  }
}

// On a kernel without close_range (before 5.9) the child closes its copies
// of the process's descriptors one by one: a peer of this process sees its
// end once the process closes its side, while the child still waits for a
// host that never answers.
TEST(SendCancelInChild, WithoutCloseRangeThePeersStillSeeTheirEnds) {
  const std::string got = test_env::InChild(
      [] {
        if (::syscall(SYS_close_range, 1000000, 1000000, 0) == 0 || errno != ENOSYS)
          return std::string("close_range was not refused");
        CancelHost host(CancelHost::Holds);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::string("socketpair");
        CancelOutcome o;
        std::thread cancel([&] { o = SendCancelInChild(RequestTo(host), milliseconds(3000)); });
        std::string report;
        if (!Eventually([&] { return host.Held() == 1; })) report += "the host never held the request; ";
        ::close(pair[1]);
        pollfd p{pair[0], POLLIN, 0};
        char c;
        if (::poll(&p, 1, 1000) != 1 || ::read(pair[0], &c, 1) != 0)
          report += "the peer did not see its end; ";
        if (host.Held() != 1) report += "the request was no longer held; ";
        cancel.join();
        ::close(pair[0]);
        if (o.end != CancelEnd::Unanswered || o.killed) report += "the cancel did not end at its bound";
        return report.empty() ? std::string("the peer saw its end while the cancel was held") : report;
      },
      {{__NR_close_range, ENOSYS}});
  EXPECT_EQ(got, "the peer saw its end while the cancel was held");
}

// There too the child looks at its clock while it closes them one by one:
// with as many descriptors as the account may have, a bound shorter than
// their closing ends the child within it, by itself, before it ever
// connects.
TEST(SendCancelInChild, WithoutCloseRangeTheBoundEndsTheClosing) {
  const std::string got = test_env::InChild(
      [] {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        CancelHost host(CancelHost::Answers);
        const auto o = SendCancelInChild(RequestTo(host), milliseconds(1));
        std::string report;
        if (o.code != detail::kChildNotConnectedInTime || o.killed) report += "the child did not end by its bound; ";
        std::this_thread::sleep_for(milliseconds(200));  // time for a connection it made to be seen
        if (!host.Requests().empty()) report += "it connected after its bound; ";
        return report.empty() ? std::string("ended by its bound") : report;
      },
      {{__NR_close_range, ENOSYS}});
  EXPECT_EQ(got, "ended by its bound");
}

}  // namespace
}  // namespace morvelin::sqldb
