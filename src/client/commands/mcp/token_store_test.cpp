/*
 * These tests exercise the stored token, the login hook and the choice of a token for a call. The
 * store and the hook belong to no object a test holds, so the fixture resets both around each
 * test. A typical test stores a token with an expiry, asks for one through a context, then checks
 * which token came back and how many logins the hook counted. The last test does this from several
 * threads at once.
 */
#include "client/commands/mcp/token_store.h"

#include <atomic>
#include <ctime>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace morvelin::commands::mcptools {
namespace {

// Gives each test an empty store and the initial hook, plus a context and a login counter of its
// own.
class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStoredToken();
    ResetMorvelinTokenFunc();
  }
  // The hooks set by tests capture the fixture or locals of the test, so they must be replaced
  // before those objects go away.
  void TearDown() override {
    ClearStoredToken();
    ResetMorvelinTokenFunc();
  }
  // A hook that counts its logins and saves "t-fresh" for an hour.
  void CountingHook() {
    // The hook saves the token itself as well as returning it; that is why a later call finds
    // "t-fresh" without a second login.
    SetMorvelinTokenFunc([this]() -> Result<std::string> {
      logins_.fetch_add(1);
      MORVELIN_TRY_VOID(StoreToken(ctx_, "t-fresh", std::time(nullptr) + 3600));
      return std::string("t-fresh");
    });
  }
  // Returns a new context that carries the session token; ctx_ itself stays without one.
  mcp::Context Session(std::string token) const {
    return ctx_.WithValue(std::string(kSessionTokenKey), Any::Of(std::move(token)));
  }

  mcp::Context ctx_;
  // Atomic because the concurrency test may run the hook on different threads.
  std::atomic<int> logins_{0};
};

// The initial hook succeeds with an empty token, yet the store still reports that it holds none:
// an empty login result is not an error, and it does not fill the store.
TEST_F(TokenStoreTest, AnEmptyStoreWithTheInitialHookGivesTheEmptyToken) {
  auto t = getTokenfromStoreOrAuth(ctx_);
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(*t, "");
  EXPECT_EQ(ReadStoredToken(ctx_).error().Message(), "no token available");
}

TEST_F(TokenStoreTest, StoredTokensByExpiry) {
  CountingHook();
  ASSERT_TRUE(StoreToken(ctx_, "t-old", 0).has_value());  // zero: never expires
  EXPECT_EQ(getTokenfromStoreOrAuth(ctx_).value(), "t-old");
  ASSERT_TRUE(StoreToken(ctx_, "t-later", std::time(nullptr) + 60).has_value());
  EXPECT_EQ(getTokenfromStoreOrAuth(ctx_).value(), "t-later");
  EXPECT_EQ(logins_.load(), 0);
  // One second in the past is enough to count as expired, so this is the first call here that
  // reaches the hook.
  ASSERT_TRUE(StoreToken(ctx_, "t-gone", std::time(nullptr) - 1).has_value());
  EXPECT_EQ(getTokenfromStoreOrAuth(ctx_).value(), "t-fresh");
  EXPECT_EQ(logins_.load(), 1);
}

TEST_F(TokenStoreTest, HookFailuresAndAMissingHook) {
  SetMorvelinTokenFunc([]() -> Result<std::string> { return Fail("login failed: 401"); });
  EXPECT_EQ(getTokenfromStoreOrAuth(ctx_).error().Message(), "login failed: 401");
  EXPECT_EQ(TokenFromContext(ctx_).error().Message(), "login failed: 401");
  // A null hook differs from a reset one: it gives an error, where the initial hook gives the
  // empty token.
  SetMorvelinTokenFunc(nullptr);
  EXPECT_EQ(getTokenfromStoreOrAuth(ctx_).error().Message(), "MorvelinTokenFunc is not set");
}

TEST_F(TokenStoreTest, ADoneContextCannotReadOrSave) {
  std::stop_source stop;
  mcp::Context done;
  done.cancel = done.cancel.WithStop(stop.get_token());
  stop.request_stop();
  EXPECT_EQ(StoreToken(done, "t-x", 0).error().Message(), "context canceled");
  // Saved through a live context, so the failing read below can only come from the cancellation
  // and not from an empty store.
  ASSERT_TRUE(StoreToken(ctx_, "t-x", 0).has_value());
  EXPECT_EQ(ReadStoredToken(done).error().Message(), "context canceled");
}

TEST_F(TokenStoreTest, TokenFromContextOrder) {
  CountingHook();
  int64_t hour = std::time(nullptr) + 3600;
  // Each row sets the request, session and stored tokens and expects one result. A usable request
  // token wins outright; a session token counts only while the store holds the same one unexpired;
  // otherwise the stored token or a login decides.
  struct Case {
    const char* name;
    const char* fromRequest;  // nullptr: absent
    const char* session;
    const char* stored;       // nullptr: empty store
    // 0 means no expiry, while 1 is a second after the epoch and so long past.
    int64_t expiry;
    const char* want;
    int logins;
  } cases[] = {
      {"request token first", "t-req", "t-sess", "t-sess", hour, "t-req", 0},
      {"session token while stored", nullptr, "t-sess", "t-sess", hour, "t-sess", 0},
      {"session token stored without expiry", nullptr, "t-sess", "t-sess", 0, "t-sess", 0},
      {"session token expired in the store logs in", nullptr, "t-sess", "t-sess", 1, "t-fresh", 1},
      {"session token replaced in the store", nullptr, "t-sess", "t-new", hour, "t-new", 0},
      {"session token gone from the store", nullptr, "t-sess", nullptr, 0, "t-fresh", 1},
      {"not a platform token", "x-req", "tok", "t-stored", hour, "t-stored", 0},
      {"too short", "t", "", "t-stored", hour, "t-stored", 0},
  };
  for (const Case& c : cases) {
    // A login in one row saves "t-fresh", which would answer the next row if the store were not
    // emptied.
    ClearStoredToken();
    logins_ = 0;
    if (c.stored != nullptr) { ASSERT_TRUE(StoreToken(ctx_, c.stored, c.expiry).has_value()); }
    mcp::Context ctx = Session(c.session);
    if (c.fromRequest != nullptr) ctx = ctx.WithValue(std::string(kTokenFromRequestKey), Any::Of(std::string(c.fromRequest)));
    auto t = TokenFromContext(ctx);
    ASSERT_TRUE(t.has_value()) << c.name << ": " << t.error().Message();
    EXPECT_EQ(*t, c.want) << c.name;
    EXPECT_EQ(logins_.load(), c.logins) << c.name;
  }
}

TEST_F(TokenStoreTest, ASessionWhoseTokenExpiredLogsInAgainThroughTheHook) {
  CountingHook();
  ASSERT_TRUE(StoreToken(ctx_, "t-first", std::time(nullptr) + 3600).has_value());
  mcp::Context session = AuthFromStore(ctx_);
  EXPECT_EQ(TokenFromContext(session).value(), "t-first");
  // The same token is stored again with a past expiry, while the session context still carries it.
  ASSERT_TRUE(StoreToken(ctx_, "t-first", std::time(nullptr) - 1).has_value());  // it expires
  EXPECT_EQ(TokenFromContext(session).value(), "t-fresh");
  // The session still holds "t-first", but the store now has an unexpired "t-fresh", so no second
  // login happens.
  EXPECT_EQ(TokenFromContext(session).value(), "t-fresh");
  EXPECT_EQ(logins_.load(), 1);
}

TEST_F(TokenStoreTest, AuthFromStoreCountsAFailureAsTheEmptyToken) {
  SetMorvelinTokenFunc([]() -> Result<std::string> { return Fail("no login"); });
  mcp::Context c = AuthFromStore(ctx_);
  // The key must be present even after a failure: an empty session token, not a missing one.
  ASSERT_NE(c.Value(kSessionTokenKey), nullptr);
  EXPECT_EQ(*c.Value(kSessionTokenKey)->As<std::string>(), "");
}

TEST_F(TokenStoreTest, ConcurrentCallersOfAnExpiredTokenLogInOneAtATime) {
  std::atomic<int> inside{0}, most{0};
  SetMorvelinTokenFunc([&]() -> Result<std::string> {
    int now = inside.fetch_add(1) + 1;
    most = std::max(most.load(), now);
    logins_.fetch_add(1);
    // Holding the login open for 20 ms gives the other callers time to overlap if nothing kept
    // them apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MORVELIN_TRY_VOID(StoreToken(ctx_, "t-fresh", std::time(nullptr) + 3600));
    inside.fetch_sub(1);
    return std::string("t-fresh");
  });
  // Session and store hold the same expired token, so no caller can be served without a login
  // having happened.
  ASSERT_TRUE(StoreToken(ctx_, "t-old", std::time(nullptr) - 1).has_value());
  mcp::Context session = Session("t-old");
  std::vector<std::thread> callers;
  std::atomic<int> fresh{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      auto t = TokenFromContext(session);
      if (t && *t == "t-fresh") fresh.fetch_add(1);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(fresh.load(), 8);
  EXPECT_EQ(most.load(), 1);
  // Callers that waited must look at the store again and find "t-fresh"; if each went on to log
  // in, this would be 8.
  EXPECT_EQ(logins_.load(), 1);
}

}  // namespace
}  // namespace morvelin::commands::mcptools
