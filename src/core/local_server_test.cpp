#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/testing/local_server.h"

namespace morvelin::local_server {
namespace {

// Ports for servers a test starts later stay out of the range the system
// hands out itself, are never given twice, and are held from other test
// processes by a lock another open of the same file cannot take.
TEST(FreePort, BelowTheSystemsRangeDistinctAndLocked) {
  const int low = detail::EphemeralLow();
  if (low < 12000) GTEST_SKIP() << "the system's own range starts at " << low;
  std::set<int> seen;
  for (int i = 0; i < 40; i++) {
    const int type = i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM;
    const int port = FreePort(type);
    ASSERT_GE(port, 10000);
    ASSERT_LT(port, low);
    ASSERT_TRUE(seen.insert(port).second) << port << " given twice";
    const std::string path = "/tmp/morvelin-test-ports/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock on " << port << " is held";
    close(fd);
    // Bindable for its own kind of socket: a TCP port a finished test left
    // in TIME_WAIT is still free for UDP.
    EXPECT_TRUE(detail::Bindable(type, port));
  }
}

}  // namespace
}  // namespace morvelin::local_server
