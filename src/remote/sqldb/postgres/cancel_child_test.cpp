#include "remote/sqldb/postgres/cancel_child.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

// A host that takes the request and never answers holds the child until
// its bound, which it ends at by itself: nobody has to kill it.
TEST(SendCancelInChild, EndsByItselfAtItsBoundWhenTheHostNeverAnswers) {
  CancelHost host(CancelHost::Holds);
  const auto started = Clock::now();
  const auto o = SendCancelInChild(RequestTo(host), milliseconds(600));
  const auto took = Clock::now() - started;
  EXPECT_EQ(o.end, CancelEnd::Unanswered);
  EXPECT_FALSE(o.killed);
  EXPECT_TRUE(CancelWasSent(o));
  EXPECT_GE(took, milliseconds(550));
  EXPECT_LT(took, milliseconds(1600));
  EXPECT_TRUE(Eventually([&] { return host.Held() == 0; })) << "the host still holds the request";
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].size(), 16u);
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

}  // namespace
}  // namespace morvelin::sqldb
