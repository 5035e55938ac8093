#include "remote/sqldb/postgres/cancel_line.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/eventually.h"
#include "core/testing/refused_syscalls.h"

namespace morvelin::sqldb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test_env::Eventually;

// Cancels that hold their places until let go, one server's at a time or
// all at once, and what the line did with each.
class Cancels {
 public:
  // The work of a cancel to `server`, numbered in the order made; with
  // `gives`, it gives its place back as it starts.
  CancelLine::Work To(const std::string& server, bool gives = false) {
    std::lock_guard lock(mu_);
    const std::string name = server + std::to_string(made_[server]++);
    return [this, server, name, gives](CancelLine::Place* place) {
      const bool given = gives && place != nullptr && place->Release();
      std::unique_lock lock(mu_);
      if (place == nullptr) {
        refused_.push_back(name);
        return;
      }
      if (gives) given_.push_back(name + (given ? " gave its place back" : " kept its place"));
      started_.push_back(name);
      const size_t now = ++running_[server];
      if (now > most_[server]) most_[server] = now;
      cv_.wait(lock, [&] { return all_ || release_[server] > 0; });
      if (!all_) --release_[server];
      --running_[server];
      ended_.push_back(name);
      cv_.notify_all();
    };
  }
  // Lets one running cancel of `server` end, and waits until it has.
  void EndOne(const std::string& server) {
    std::unique_lock lock(mu_);
    const size_t ended = ended_.size();
    ++release_[server];
    cv_.notify_all();
    cv_.wait(lock, [&] { return ended_.size() > ended; });
  }
  void EndAll() {
    std::lock_guard lock(mu_);
    all_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> Started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  std::vector<std::string> Given() {
    std::lock_guard lock(mu_);
    return given_;
  }
  std::vector<std::string> Refused() {
    std::lock_guard lock(mu_);
    return refused_;
  }
  size_t Most(const std::string& server) {
    std::lock_guard lock(mu_);
    return most_[server];
  }
  size_t Ended() {
    std::lock_guard lock(mu_);
    return ended_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> made_;
  std::map<std::string, size_t> running_, most_, release_;
  std::vector<std::string> started_, refused_, ended_, given_;
  bool all_ = false;
};

// What the line says of the cancels it does not run.
struct NotSent {
  std::mutex mu;
  std::vector<std::string> why;
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& w) {
      std::lock_guard lock(mu);
      why.push_back(w);
    };
  }
  std::vector<std::string> Said() {
    std::lock_guard lock(mu);
    return why;
  }
};

const auto kLater = [] { return Clock::now() + std::chrono::seconds(30); };

// A server holds at most two of the places, however many of its
// cancels wait: another server's cancel runs at once beside them, and the
// first server's all run in the end, never more than two at a time.
TEST(CancelLine, AServerHoldsAtMostTwoPlaces) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {}, notSent.Sink());
    for (int i = 0; i < 6; ++i) line.Submit({"silent:5432"}, kLater(), cancels.To("silent"));
    line.Submit({"honest:5432"}, kLater(), cancels.To("honest"));
    EXPECT_TRUE(Eventually([&] { return cancels.Started().size() == 3; }));
    std::this_thread::sleep_for(milliseconds(50));  // nothing more starts
    auto started = cancels.Started();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"honest0", "silent0", "silent1"}));
    cancels.EndAll();
    EXPECT_TRUE(Eventually([&] { return cancels.Ended() == 7; }));
  }
  EXPECT_EQ(cancels.Most("silent"), 2u);
  EXPECT_TRUE(notSent.Said().empty());
}

// The servers whose cancels wait are served in turn, one cancel each, in
// the order they began to wait: a server with many waiting does not have
// a freed place again before the others have had theirs.
TEST(CancelLine, TheServersWaitingAreServedInTurn) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {.places = 1, .perServer = 1, .waiting = 16}, notSent.Sink());
    line.Submit({"a"}, kLater(), cancels.To("a"));
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 1; }));
    for (int i = 0; i < 3; ++i) line.Submit({"a"}, kLater(), cancels.To("a"));
    line.Submit({"b"}, kLater(), cancels.To("b"));
    line.Submit({"c"}, kLater(), cancels.To("c"));
    for (const std::string server : {"a", "a", "b", "c", "a", "a"}) {
      const size_t started = cancels.Started().size();
      cancels.EndOne(server);
      if (started < 6) {
        ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == started + 1; }));
      }
    }
  }
  EXPECT_EQ(cancels.Started(), (std::vector<std::string>{"a0", "a1", "b0", "c0", "a2", "a3"}));
  EXPECT_TRUE(notSent.Said().empty());
}

// Two places freed one after the other go to two servers waiting, not
// twice to the one that began to wait first.
TEST(CancelLine, TwoFreedPlacesGoToTwoServersWaiting) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {.places = 8}, notSent.Sink());
    for (const std::string server : {"a", "a", "b", "b", "c", "c", "e", "f"})
      line.Submit({server}, kLater(), cancels.To(server));
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 8; }));
    for (int i = 0; i < 3; ++i) line.Submit({"d"}, kLater(), cancels.To("d"));
    line.Submit({"e"}, kLater(), cancels.To("e"));
    cancels.EndOne("a");
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 9; }));
    cancels.EndOne("b");
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 10; }));
    const auto started = cancels.Started();
    EXPECT_EQ(std::vector<std::string>(started.begin() + 8, started.end()),
              (std::vector<std::string>{"d0", "e1"}));
    cancels.EndAll();
    EXPECT_TRUE(Eventually([&] { return cancels.Ended() == 12; }));
  }
  EXPECT_TRUE(notSent.Said().empty());
}

// With the eight places taken and 256 cancels waiting, the 257th is not
// run and says why; those waiting all run once places are free.
TEST(CancelLine, TheCancelThatFindsTheWaitingFullIsNotRun) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {.places = 8}, notSent.Sink());
    for (const std::string server : {"a", "a", "b", "b", "c", "c", "d", "d"})
      line.Submit({server}, kLater(), cancels.To(server));
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 8; }));
    for (int i = 0; i < 256; ++i) line.Submit({"e"}, kLater(), cancels.To("e"));
    EXPECT_TRUE(cancels.Refused().empty());
    line.Submit({"f"}, kLater(), cancels.To("f"));
    EXPECT_EQ(cancels.Refused(), std::vector<std::string>{"f0"});
    EXPECT_EQ(notSent.Said(), std::vector<std::string>{"256 cancels wait for a place already"});
    cancels.EndAll();
    EXPECT_TRUE(Eventually([&] { return cancels.Ended() == 264; }, milliseconds(10000)));
  }
  EXPECT_EQ(cancels.Refused(), std::vector<std::string>{"f0"});
}

// A cancel that finds no place before its time to start has passed is not
// run, and says so at that time, while the place is still taken; it leaves
// the waiting then, where another finds room; the one waiting behind it
// with time left runs.
TEST(CancelLine, ACancelThatFindsNoPlaceInTimeIsGivenUp) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {.places = 1, .perServer = 1, .waiting = 2}, notSent.Sink());
    line.Submit({"a"}, kLater(), cancels.To("a"));
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 1; }));
    line.Submit({"b"}, Clock::now() + milliseconds(100), cancels.To("b"));
    line.Submit({"c"}, kLater(), cancels.To("c"));
    // Told while the place is still taken.
    EXPECT_TRUE(Eventually([&] { return cancels.Refused().size() == 1; }));
    line.Submit({"d"}, kLater(), cancels.To("d"));
    cancels.EndOne("a");
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 2; }));
    cancels.EndOne("c");
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 3; }));
    cancels.EndAll();
  }
  EXPECT_EQ(cancels.Started(), (std::vector<std::string>{"a0", "c0", "d0"}));
  EXPECT_EQ(cancels.Refused(), std::vector<std::string>{"b0"});
  const auto said = notSent.Said();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0] == "no place was free for it within 100 ms" ||
              said[0] == "no place was free for it within 99 ms")
      << said[0];
}

// A server's share counts each of a cancel's names: a host as configured
// (reached at several addresses) and an address (reached by several
// names) each hold at most two places.
TEST(CancelLine, AServersShareCountsEachOfItsNames) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {}, notSent.Sink());
    line.Submit({"db:5432", "10.0.0.1:5432"}, kLater(), cancels.To("db-a"));
    line.Submit({"db:5432", "10.0.0.2:5432"}, kLater(), cancels.To("db-b"));
    line.Submit({"db:5432", "10.0.0.3:5432"}, kLater(), cancels.To("db-c"));
    line.Submit({"alias:5432", "10.0.0.1:5432"}, kLater(), cancels.To("alias-a"));
    line.Submit({"alias:5432", "10.0.0.1:5432"}, kLater(), cancels.To("alias-a"));
    EXPECT_TRUE(Eventually([&] { return cancels.Started().size() == 3; }));
    std::this_thread::sleep_for(milliseconds(50));  // nothing more starts
    auto started = cancels.Started();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"alias-a0", "db-a0", "db-b0"}));
    // db's share and 10.0.0.1's each have a place again.
    cancels.EndOne("db-a");
    EXPECT_TRUE(Eventually([&] { return cancels.Started().size() == 5; }));
    started = cancels.Started();
    std::sort(started.begin() + 3, started.end());
    EXPECT_EQ(std::vector<std::string>(started.begin() + 3, started.end()),
              (std::vector<std::string>{"alias-a1", "db-c0"}));
    cancels.EndAll();
    EXPECT_TRUE(Eventually([&] { return cancels.Ended() == 5; }));
  }
  EXPECT_TRUE(notSent.Said().empty());
}

// A cancel that gives its place back goes on to its end without it while
// the next one of its server runs; past the bound of those that go on so,
// a cancel keeps its place until its end.
TEST(CancelLine, APlaceGivenBackLetsTheNextRunWhileTheFirstGoesOn) {
  Cancels cancels;
  NotSent notSent;
  {
    CancelLine line("cancels", {.places = 1, .perServer = 1, .waiting = 16, .lingering = 1}, notSent.Sink());
    for (const std::string name : {"first", "second", "third"})
      line.Submit({"a"}, kLater(), cancels.To(name, true));
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 2; }));
    std::this_thread::sleep_for(milliseconds(50));  // the third waits for the second's place
    cancels.EndOne("first");
    std::this_thread::sleep_for(milliseconds(50));  // and still does
    EXPECT_EQ(cancels.Started().size(), 2u);
    cancels.EndOne("second");
    ASSERT_TRUE(Eventually([&] { return cancels.Started().size() == 3; }));
    cancels.EndAll();
  }
  EXPECT_EQ(cancels.Given(), (std::vector<std::string>{"first0 gave its place back", "second0 kept its place",
                                                       "third0 gave its place back"}));
  EXPECT_TRUE(notSent.Said().empty());
}

// Where the system grants no thread, nothing is left waiting: the cancel
// is not run, and says why.
TEST(CancelLine, WithoutAThreadTheCancelIsNotRun) {
  const std::string got = test_env::InChild(
      [] {
        std::vector<std::string> said;
        bool refused = false;
        {
          CancelLine line("cancels", {}, [&](const std::string& why) { said.push_back(why); });
          line.Submit({"a"}, kLater(), [&](CancelLine::Place* place) { refused = place == nullptr; });
        }
        return (refused ? std::string("refused: ") : std::string("ran: ")) + (said.empty() ? "" : said[0]);
      },
      {{__NR_clone3, EAGAIN}, {__NR_clone, EAGAIN}});
  EXPECT_EQ(got, "refused: no thread could be had for it");
}

}  // namespace
}  // namespace morvelin::sqldb
