/*
 * Checks the rotation of a token file end to end: lock, settling of what an earlier run left,
 * request, retries, acknowledgement, and the file and log lines that remain. Most tests run
 * RotateWithRetry over a real scratch folder, with a scripted peer in place of the platform and
 * process-wide hooks that replace the retry pause and capture log lines. Those hooks, like the
 * environment variables and limits set further down, are shared by the whole process and have to
 * be put back before the next test. The later tests drive the two real clients, one over a stubbed
 * SDK client and one over a fake gateway that records its requests.
 */
#include "client/uid_auto_rotate/rotation.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "client/uid_auto_rotate/clients.h"
#include "client/uid_auto_rotate/executable.h"
#include "client/uid_auto_rotate/rotation_log.h"
#include "client/uid_auto_rotate/token_file.h"
#include "core/json.h"
#include "core/testing/account_home.h"
#include "core/testing/scratch_dir.h"
#include "fake/gateway/fake_gateway.h"
#include "fake/platform/uid_tokens.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::uid_auto_rotate {
namespace {

namespace fs = std::filesystem;

// A rotation peer that answers from scripts and counts what it was asked.
struct ScriptedClient : Client {
  // Each request takes one result from the front, so a test queues at least as many as the
  // requests it expects: front() on an empty deque is undefined. A test that queues a single
  // result thereby also relies on there being no second attempt.
  std::deque<Result<std::string>> rotations;
  // A default Result<void> is a success, so a test that sets neither this nor `ack` has a peer
  // that accepts tokens and acknowledgements.
  Result<void> validation;
  Result<void> ack;
  int validations = 0, acks = 0, rotates = 0;
  std::vector<std::pair<std::string, std::string>> acked;

  Result<void> AckRotation(const CancelContext&, const std::string& o, const std::string& n) override {
    // Counted and recorded before the scripted answer is returned, so a refused acknowledgement
    // shows up in `acks` and `acked` too.
    ++acks;
    acked.emplace_back(o, n);
    return ack;
  }
  // Set: called at each rotation request.
  std::function<void()> onRotate;
  Result<std::string> RotateToken(const CancelContext&, const std::string&) override {
    ++rotates;
    // The hook runs before the reply is handed over, so it sees the folder exactly as it stands
    // while the request is under way. It may also change `ack`, which then applies to the
    // acknowledgement that follows.
    if (onRotate) onRotate();
    auto r = rotations.front();
    rotations.pop_front();
    return r;
  }
  // Set: the validation of each token (else `validation`).
  std::function<Result<void>(const std::string&)> validate;
  Result<void> ValidateToken(const CancelContext&, const std::string& token) override {
    ++validations;
    return validate ? validate(token) : validation;
  }
};

// A JSON text with its keys in order.
std::string canon(const std::string& text) { return json::Marshal(json::ParseAny(text).value()).value(); }

// The program's own name for the token kept beside a token file.
std::string keptBeside(const std::string& file) {
  const auto p = std::filesystem::path(file);
  // For "/x/uid-token" this gives "/x/.uid-token.morvelin-kept-token": same folder, a leading dot,
  // and the suffix after the full file name.
  return (p.parent_path() / ("." + p.filename().string() + ".morvelin-kept-token")).string();
}

// Returns the bytes as they are, with no trimming; a file that cannot be opened reads as an empty
// text. The kept newline matters to the tests: "old-token\n" is the file as SetUp wrote it, while
// "old-token" is one the program wrote again.
std::string readAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UidRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(test_env::MakeScratchFolder("rotation-test"));
    // Emptied and made anew, so that a lock, temporary or kept token from an earlier run cannot
    // change what a test sees.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "uid-token").string();
    std::ofstream(file_) << "old-token\n";
    // The pause is recorded and returns at once, so the 20 second waits cost no time. Its return
    // value tells the rotation whether to go on; false stands for a wait cut short by
    // cancellation.
    SetRetryPause([this](const CancelContext&, Duration d) {
      pauses_.push_back(d);
      return pauseResult_;
    });
    SetLogObserver([this](std::string_view line) { log_.emplace_back(line); });
    // A rotation records the token it keeps in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  }
  // Both hooks capture `this`, so they are cleared here, before the fixture is destroyed; a later
  // call would otherwise reach a dead object.
  void TearDown() override {
    SetRetryPause(nullptr);
    SetLogObserver(nullptr);
    fs::remove_all(dir_);
  }
  // Matches a piece of a line, so a test can pin the level, message and fields without knowing the
  // time stamp in front of them.
  bool Logged(const std::string& piece) const {
    for (const auto& l : log_)
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }
  Result<void> Rotate(ScriptedClient& c) { return RotateWithRetry(CancelContext::Background(), c, file_); }

  fs::path dir_;
  std::string file_;
  std::vector<Duration> pauses_;
  bool pauseResult_ = true;
  // Grows over the whole test. In tests that loop over cases, a check that something was not
  // logged therefore covers the lines of the earlier cases as well.
  std::vector<std::string> log_;
};

// An error that carries a status code, unlike a plain Error, which has only its text. The rotation
// treats the two differently in several tests below, even where the peer's refusal reads much the
// same.
Error apiError(uint32_t code, const char* text) { return common::NewError(code, text); }

TEST_F(UidRotation, AuthenticationErrorsEndAtTheFirstAttempt) {
  // The first two are recognised by their code. The third has no code and even speaks of status
  // 500, so it is the word "forbidden" in the text, in whatever case, that makes it an
  // authentication error.
  const std::vector<Error> refusals = {
      apiError(common::ErrCodeUnauthorized, "Status 401 Unauthorized"),
      apiError(common::ErrCodeForbidden, "Status 403"),
      Error("Status 500 Internal Server Error, Error: FoRbIdDeN by policy"),
  };
  for (const auto& refusal : refusals) {
    ScriptedClient c;
    c.rotations = {Fail(refusal)};
    auto r = Rotate(c);
    ASSERT_FALSE(r) << refusal.Message();
    EXPECT_EQ(r.error().Message(), "authentication error (not retrying): " + refusal.Message());
    EXPECT_EQ(c.rotates, 1);
    EXPECT_EQ(c.validations, 0);
    EXPECT_EQ(c.acks, 0);
    // No pause at all shows that the run ended inside the first attempt rather than after a wait.
    // The file still has its newline, so it was not rewritten, and the next refusal can start from
    // the same state.
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(readAll(file_), "old-token\n");
  }
}

// Traced: attempt 1 fails, pause, the old token is validated, attempt 2 fails, pause, validation,
// attempt 3 succeeds. That makes 3 requests, 2 pauses and 2 validations, with one acknowledgement
// at the end.
TEST_F(UidRotation, TwoFailuresThenSuccess) {
  ScriptedClient c;
  c.rotations = {Fail(Error("gateway timeout")), Fail(Error("connection reset")), std::string("new-token-Fz3Lc7Pq5W")};
  ASSERT_TRUE(Rotate(c));
  ASSERT_EQ(pauses_.size(), 2u);
  EXPECT_EQ(pauses_[0].ns, Seconds(20).ns);
  EXPECT_EQ(c.validations, 2);
  EXPECT_EQ(c.rotates, 3);
  EXPECT_EQ(readAll(file_), "new-token-Fz3Lc7Pq5W");
  ASSERT_EQ(c.acks, 1);
  // The file held "old-token\n", yet the peer is given "old-token": the token is trimmed on
  // reading, and the new one is written without a newline.
  EXPECT_EQ(c.acked[0], (std::pair<std::string, std::string>{"old-token", "new-token-Fz3Lc7Pq5W"}));
  EXPECT_TRUE(Logged("level=WARN msg=\"rotation attempt failed\" attempt=1 error=\"gateway timeout\""));
  EXPECT_TRUE(Logged("level=INFO msg=\"waiting before retry\" sleep_seconds=20"));
  EXPECT_TRUE(Logged("level=INFO msg=\"rotation successful\""));
}

// The message counts retries, not attempts: three requests are one attempt and 2 retries. Of the
// three errors only the last, e3, reaches the caller; the others are left to the log.
TEST_F(UidRotation, ThreeFailuresGiveTheLastError) {
  ScriptedClient c;
  c.rotations = {Fail(Error("e1")), Fail(Error("e2")), Fail(Error("e3"))};
  auto r = Rotate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rotation failed after 2 retries: e3");
  EXPECT_EQ(c.acks, 0);
  EXPECT_EQ(readAll(file_), "old-token\n");
  EXPECT_TRUE(Logged("level=ERROR msg=\"rotation failed after all retries\" retries=2 last_error=e3"));
}

// A failed request may still have changed the token on the peer's side, so the old one is
// validated before it is used again. If that fails, a further attempt has nothing valid to send,
// and the validation's error is returned in place of e1.
TEST_F(UidRotation, AnInvalidTokenAfterAFailureStopsTheRetries) {
  ScriptedClient c;
  c.rotations = {Fail(Error("e1"))};
  c.validation = Fail(Error("token validation failed: expired"));
  auto r = Rotate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "token invalid after rotation attempt: token validation failed: expired");
  EXPECT_EQ(c.rotates, 1);
}

TEST_F(UidRotation, ACancelledPauseLeavesTheFile) {
  // The pause comes before the validation, so cancelling it means no validation and no second
  // request; the second scripted result stays in the queue.
  pauseResult_ = false;
  ScriptedClient c;
  c.rotations = {Fail(Error("e1")), std::string("new-token-Fz3Lc7Pq5W")};
  auto r = RotateWithRetry(CancelContext::Background(), c, file_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  EXPECT_EQ(c.validations, 0);
  EXPECT_EQ(readAll(file_), "old-token\n");
}

// The temporary the new token goes through is made before the rotation is
// asked for, and is gone once the run ends, whatever the rotation did.
TEST_F(UidRotation, TheTemporaryIsMadeBeforeTheRequestAndNeverOutlivesTheRun) {
  // Lists by the name's prefix, so the token file itself, its lock and the kept token are not
  // counted.
  auto temporaries = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("uid-token.morvelin-tmp-")) out.push_back(name);
    }
    return out;
  };
  struct Case {
    std::string label;
    std::deque<Result<std::string>> rotations;
    bool succeeds;
  } cases[] = {
      {"refused", {Fail(apiError(common::ErrCodeUnauthorized, "Status 401 Unauthorized"))}, false},
      {"empty", {std::string()}, false},
      {"rotated", {std::string("new-token-Bq6Ys3Np8D")}, true},
  };
  // The order matters: the first two cases leave the old token in place, and the successful one
  // comes last so that the file can be compared with its token after the loop.
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedClient client;
    client.rotations = c.rotations;
    size_t duringRequest = 0;
    client.onRotate = [&] { duringRequest = temporaries().size(); };
    EXPECT_EQ(static_cast<bool>(Rotate(client)), c.succeeds);
    // Exactly one temporary exists while the peer is being asked. A folder that cannot be written
    // to is thus found out before the peer has replaced the token, not after.
    EXPECT_EQ(duringRequest, 1u);
    EXPECT_TRUE(temporaries().empty());
  }
  EXPECT_EQ(readAll(file_), "new-token-Bq6Ys3Np8D");
}

TEST_F(UidRotation, AFailedAcknowledgementStillSucceeds) {
  ScriptedClient c;
  c.rotations = {std::string("new-token-Fz3Lc7Pq5W")};
  // The default validation succeeds, so the peer still takes the new token although the
  // acknowledgement failed; that is what turns this failure into a warning and a successful run.
  c.ack = Fail(Error("failed to ack rotation: 500"));
  ASSERT_TRUE(Rotate(c));
  EXPECT_EQ(readAll(file_), "new-token-Fz3Lc7Pq5W");
  EXPECT_TRUE(Logged("level=WARN msg=\"rotation succeeded but ack failed; the new token is valid and kept\""));
  EXPECT_FALSE(Logged("old token remains valid"));
  EXPECT_TRUE(Logged("msg=\"rotation successful\""));
  // The token must not appear in the clear in any log line, not even on the path that warns about
  // it.
  for (const auto& l : log_) EXPECT_EQ(l.find("new-token-Fz3Lc7Pq5W"), std::string::npos) << l;
}

// An acknowledgement that failed, where the peer does not take the new
// token and still takes the old one: the old one is written back and the
// run fails, so that the next run rotates it again.
TEST_F(UidRotation, ANewTokenTheFailedAcknowledgementLeftInvalidIsReplacedByTheOldOne) {
  ScriptedClient c;
  c.rotations = {std::string("new-token-Hc8Wv2Lm6R")};
  c.ack = Fail(Error("failed to ack rotation: 500"));
  // Only the new token is refused, so the two validations counted below are one for each token:
  // the new one fails, the old one passes.
  c.validate = [](const std::string& t) -> Result<void> {
    if (t == "new-token-Hc8Wv2Lm6R") return Fail(Error("token validation failed: 401"));
    return {};
  };
  auto r = Rotate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rotation not acknowledged, the old token is kept: failed to ack rotation: 500");
  // The missing newline shows that the old token was written back after the change, and not that
  // the file was left untouched.
  EXPECT_EQ(readAll(file_), "old-token");
  EXPECT_EQ(c.validations, 2);
  EXPECT_TRUE(Logged("level=WARN msg=\"rotation succeeded but ack failed; the new token is not valid, the old one is "
                     "written back\""));
  EXPECT_FALSE(Logged("msg=\"rotation successful\""));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();

}

// An acknowledgement that failed where the peer takes neither token, or
// cannot be asked: never a success. Both tokens are kept, the new one in
// the file and the old one beside it, and the error names both files; where
// the peer answered that it takes neither, it says so.
TEST_F(UidRotation, AFailedAcknowledgementWithNeitherTokenValidFailsAndKeepsBoth) {
  const std::string kept = keptBeside(file_);
  struct Case {
    std::string label;
    Error validation;
    std::string error;
  };
  // The difference lies in the kind of error. A plain error says nothing about the tokens, so the
  // pair is left for the next run; the unauthorized code is a real answer that both are refused,
  // and gets the message that no token is left.
  const std::vector<Case> cases = {
      {"cannot be asked", Error("token validation failed: connection refused"),
       "rotation not acknowledged: the new token is in \"" + file_ + "\", the old one in \"" + kept +
           "\"; the next run settles them: failed to ack rotation: 500"},
      {"takes neither", apiError(common::ErrCodeUnauthorized, "unknown universal identity token"),
       "the rotation left no token the platform takes: neither the new token in \"" + file_ +
           "\" nor the old one in \"" + kept + "\" is valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts over: the one before it leaves the new token in the file and the old one
    // beside it, and a run that finds such a pair settles it before rotating.
    std::ofstream(file_, std::ios::trunc) << "old-token-Pw4Nc8Rt2K\n";
    fs::remove(kept);
    ScriptedClient neither;
    neither.rotations = {std::string("new-token-Hc8Wv2Lm6R")};
    neither.ack = Fail(Error("failed to ack rotation: 500"));
    neither.validation = Fail(c.validation);
    auto r = Rotate(neither);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
    EXPECT_EQ(readAll(file_), "new-token-Hc8Wv2Lm6R");
    EXPECT_EQ(readAll(kept), "old-token-Pw4Nc8Rt2K");
    // The kept file holds a token that may still be valid, so it is readable and writable by its
    // owner alone, like the token file.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(Logged("msg=\"rotation successful\""));
    for (const auto& l : log_) {
      EXPECT_EQ(l.find("new-token-Hc8Wv2Lm6R"), std::string::npos) << l;
      EXPECT_EQ(l.find("old-token-Pw4Nc8Rt2K"), std::string::npos) << l;
    }
  }
}

// The next run settles the pair before it rotates: the token the peer takes
// (the new one valid, or made valid by its acknowledgement; else the old
// one, written back) is the one rotated, and the pair is gone. Where the
// peer takes neither, or cannot be asked, nothing is rotated.
TEST_F(UidRotation, TheNextRunSettlesTheKeptPairFirst) {
  const std::string kept = keptBeside(file_);
  struct Case {
    std::string label;
    std::function<Result<void>(const std::string&)> validate;
    Result<void> ack;
    std::string rotated;  // the token rotated; "" for none
    std::string error;
  };
  const Result<void> ok;
  const Result<void> refusedAck = Fail(apiError(common::ErrCodeNotFound, "no rotation to acknowledge"));
  // Builds a validator that takes one token and refuses any other with the unauthorized code. The
  // token is captured by value because the returned function outlives this call.
  auto onlyValid = [](std::string valid) {
    return [valid](const std::string& t) -> Result<void> {
      if (t == valid) return {};
      return Fail(apiError(common::ErrCodeUnauthorized, "unknown universal identity token"));
    };
  };
  const std::vector<Case> cases = {
      {"the new one valid", onlyValid("new-token-Kq2Zm7Vd4S"), refusedAck, "new-token-Kq2Zm7Vd4S", ""},
      {"the new one acknowledged now", onlyValid(""), ok, "new-token-Kq2Zm7Vd4S", ""},
      {"the old one valid", onlyValid("old-token-Tb9Lx3Wn6F"), refusedAck, "old-token-Tb9Lx3Wn6F", ""},
      {"neither valid", onlyValid(""), refusedAck, "",
       "the rotation left no token the platform takes: neither the token in \"" + file_ + "\" nor the one in \"" +
           kept + "\" is valid"},
      {"the peer cannot be asked",
       [](const std::string&) -> Result<void> { return Fail(Error("token validation failed: connection refused")); },
       Fail(Error("failed to ack rotation: connection refused")), "",
       "an earlier rotation is not settled: the new token is in \"" + file_ + "\", the one it replaced in \"" + kept +
           "\"; the platform could not be asked which is valid: token validation failed: connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(file_, std::ios::trunc) << "new-token-Kq2Zm7Vd4S";
    std::ofstream(kept, std::ios::trunc) << "old-token-Tb9Lx3Wn6F";
    ScriptedClient next;
    next.rotations = {std::string("next-token-Gh5Rp8Cy1M")};
    next.validate = c.validate;
    std::vector<std::string> rotatedFrom;
    // The same field answers both the acknowledgement made while settling the pair and the one for
    // the rotation itself. The case's result serves the first; the hook below switches to success
    // once the request is made. In the second case validation refuses the new token, but
    // acknowledging it now succeeds, so it is the one rotated.
    next.ack = c.ack;
    // The rotation's own acknowledgement goes through.
    next.onRotate = [&] {
      // The file is read at the moment of the request, since it holds the next token afterwards.
      // Where the old token was the valid one, this shows that it was written back before being
      // rotated.
      rotatedFrom.push_back(readAll(file_));
      next.ack = Result<void>();
    };
    auto r = Rotate(next);
    if (c.rotated.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(next.rotates, 0);
      // With the pair unsettled both files stay as they were, so that a later run can try again
      // with the same two tokens.
      EXPECT_EQ(readAll(file_), "new-token-Kq2Zm7Vd4S");
      EXPECT_EQ(readAll(kept), "old-token-Tb9Lx3Wn6F");
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(rotatedFrom, std::vector<std::string>{c.rotated});
    // The last entry is the one to look at, because settling the pair may have sent an
    // acknowledgement of its own before it.
    EXPECT_EQ(next.acked.back(), (std::pair<std::string, std::string>{c.rotated, "next-token-Gh5Rp8Cy1M"}));
    EXPECT_EQ(readAll(file_), "next-token-Gh5Rp8Cy1M");
    EXPECT_FALSE(fs::exists(kept));
  }
}

// The lock beside the token file is a file of the run's own: a FIFO or a
// link put at its name is refused, and nothing is asked of the peer.
TEST_F(UidRotation, WhatStandsAtTheLockNameIsNeverTakenForTheLock) {
  const std::string lock = file_ + ".lock";
  struct Case {
    std::string label;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "not a regular file"},
      {"a link", [&] { fs::create_symlink(dir_ / "elsewhere", lock); }, "a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the FIFO or link itself, not what a link points to. The name has to be free before
    // the next case can put something there.
    fs::remove(lock);
    c.make();
    ScriptedClient peer;
    peer.rotations = {std::string("new-token-Wd6Hs1Kp9B")};
    auto r = Rotate(peer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "cannot lock the token file " + file_ + ": open " + lock + ": " + c.reason);
    EXPECT_EQ(peer.rotates, 0);
    EXPECT_EQ(readAll(file_), "old-token\n");
    // The link points to a name that does not exist, so a file appearing there would mean that the
    // lock was created through the link.
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  }
  fs::remove(lock);
}

// A run that finds the file's lock held waits for it, then fails saying a
// rotation of the file is under way, with nothing asked of the peer.
TEST_F(UidRotation, ARotationUnderWayHoldsTheNextRunOff) {
  // The lock stays held by this object for the whole test, so the run below cannot get it however
  // long it waits.
  auto held = universal_identity::TokenFileLock::Take(file_);
  ASSERT_TRUE(held) << held.error().Message();
  SetLockWaitForTests(Milliseconds(200));
  ScriptedClient c;
  c.rotations = {std::string("new-token-Jm3Xs8Qd5L")};
  auto r = Rotate(c);
  // Reset before the assertions: a failing ASSERT leaves the function at once, and the shortened
  // wait would then apply to later tests.
  SetLockWaitForTests(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "a rotation of the token file " + file_ + " is under way: its lock " + file_ +
                                     ".lock is still held after 200ms");
  EXPECT_EQ(c.rotates, 0);
  EXPECT_EQ(c.validations, 0);
  EXPECT_EQ(readAll(file_), "old-token\n");
  EXPECT_EQ(fs::status(file_ + ".lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UidRotation, AReplyWithoutATokenKeepsTheFile) {
  ScriptedClient c;
  // One result is queued, so this also relies on an empty token ending the run without a retry.
  // Acknowledging it would confirm a token nobody has, hence no acknowledgement and an unchanged
  // file.
  c.rotations = {std::string()};
  auto r = Rotate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rotation returned an empty token");
  EXPECT_EQ(c.acks, 0);
  EXPECT_EQ(readAll(file_), "old-token\n");
}

TEST_F(UidRotation, ABlankTokenFileSendsNothing) {
  // Spaces, tabs and newlines alone count as empty, because the content is trimmed before it is
  // checked.
  std::ofstream(file_, std::ios::trunc) << " \n\t";
  ScriptedClient c;
  auto r = Rotate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "token file \"" + file_ + "\" is empty");
  EXPECT_EQ(c.rotates, 0);
}

// The pairs a run ended at some step leaves, settled before the rotation:
// the same token in both files (ended before the file changed) drops the
// copy; an empty file beside a valid kept token (a write in place cut
// short) gets it back; an empty kept token beside a file whose token is
// not taken stops the run, nothing rotated.
TEST_F(UidRotation, WhatAnEndedRunLeftIsSettledBeforeTheRotation) {
  const std::string kept = keptBeside(file_);
  const Error refusedToken = apiError(common::ErrCodeUnauthorized, "unknown universal identity token");
  struct Case {
    std::string label, inFile, inKept;
    // What the peer answers for the token in each place. In the third case both are false, so the
    // file's own token is refused and there is nothing usable to fall back on.
    bool keptValid, fileValid;
    std::string rotated;  // the token rotated; "" for none
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the same token in both", "tok-same-Rq4Zp8Lw", "tok-same-Rq4Zp8Lw", true, true, "tok-same-Rq4Zp8Lw", ""},
      {"an empty file", "  \n", "tok-kept-Hn5Yc2Vb", true, false, "tok-kept-Hn5Yc2Vb", ""},
      {"an empty kept token beside a refused one", "tok-file-Mx7Ka3Td", "", false, false, "",
       "an earlier rotation is not settled: the token kept beside \"" + file_ + "\" cannot be used (token file \"" +
           kept + "\" is empty), and the one in the file is not taken: " + refusedToken.Message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(file_, std::ios::trunc) << c.inFile;
    std::ofstream(kept, std::ios::trunc) << c.inKept;
    ScriptedClient client;
    client.rotations = {std::string("tok-new-Gd6Wf9Qs")};
    std::vector<std::string> rotatedFrom;
    client.validate = [&](const std::string& t) -> Result<void> {
      if ((t == c.inKept && c.keptValid) || (t == c.inFile && c.fileValid)) return {};
      return Fail(refusedToken);
    };
    // Read during the request because a successful run removes the kept file at its end. The run
    // puts the token there before asking, so that ending at this point does not lose it.
    client.onRotate = [&] { rotatedFrom.push_back(readAll(kept)); };
    auto r = Rotate(client);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      ASSERT_EQ(rotatedFrom.size(), 1u);
      // What is kept while the rotation is asked for is the token rotated.
      EXPECT_EQ(rotatedFrom[0], c.rotated);
      EXPECT_EQ(readAll(file_), "tok-new-Gd6Wf9Qs");
      EXPECT_FALSE(fs::exists(kept));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(client.rotates, 0);
      // The file is compared with the very text written above, so a run that stops has not even
      // trimmed or rewritten it.
      EXPECT_EQ(readAll(file_), c.inFile);
    }
  }
}

TEST_F(UidRotation, TheTokenFileIsWrittenOwnerOnly) {
  // Neither "a" nor "b" exists yet: the write creates the missing folders, and the one holding the
  // token is open to its owner only.
  const std::string nested = (dir_ / "a" / "b" / "uid-token").string();
  ASSERT_TRUE(WriteTokenFile(nested, "tok-1"));
  EXPECT_EQ(readAll(nested), "tok-1");
  EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UidRotation, AFailedTemporaryWriteLeavesNoTemporary) {
  // A file-size limit below the token makes the write of the temporary fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with an error instead, which is what the test needs.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the old value can be set again without
  // privileges. Both writes below, of 64 and 8192 bytes, go past 16.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // A file not made yet is written through the temporary; one that is
  // there, in place, its room taken first.
  const std::string fresh = (dir_ / "not-made-yet").string();
  // Both results are only stored here and looked at once the limit and the signal handler are
  // back, since the limit applies to every file the process writes.
  auto r = WriteTokenFile(fresh, std::string(64, 't'));
  auto over = WriteTokenFile(file_, std::string(8192, 't'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to write temp token file: ")) << r.error().Message();
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_FALSE(over);
  // The old ten bytes survive because the room is taken before anything is overwritten. Writing
  // straight away could have put the first 16 bytes of the new token over them before failing.
  EXPECT_EQ(readAll(file_), "old-token\n");
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();
}

TEST(TokenFingerprint, ShowsTwelveDigitsOfTheDigest) {
  // The fingerprint is the first 6 bytes of the SHA-256 digest as 12 lowercase hex digits, enough
  // to tell tokens apart in a log without showing them.
  EXPECT_EQ(TokenFingerprint("abc"), "sha256:ba7816bf8f01");
  EXPECT_TRUE(std::regex_match(TokenFingerprint("u-anything"), std::regex("sha256:[0-9a-f]{12}")));
}

TEST(DefaultTokenFilePath, LiesUnderTheHomeFolder) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(DefaultTokenFilePath().value(), std::string(home) + "/.morvelin/uid_rotator/uid-token");
}

class UidRotExecutable : public ::testing::Test {
 protected:
  // The variable belongs to the process, so it is removed here even when an ASSERT ends the test
  // halfway.
  void TearDown() override { ::unsetenv("MORVELIN_BIN_PATH"); }
};

TEST_F(UidRotExecutable, TheSettingWinsAndMustExist) {
  ::setenv("MORVELIN_BIN_PATH", "/nonexistent/morvelin", 1);
  // A setting that points nowhere is an error; there is no silent fall back to the path given as
  // argument, although /bin/sh would do.
  auto r = resolveMorvelinBin("/bin/sh");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("MORVELIN_BIN_PATH=\"/nonexistent/morvelin\" not found: "))
      << r.error().Message();
  ::setenv("MORVELIN_BIN_PATH", "/bin/true", 1);
  EXPECT_EQ(resolveMorvelinBin("/bin/sh").value(), "/bin/true");
  ::unsetenv("MORVELIN_BIN_PATH");
  // With the setting gone the argument is used, and its links are resolved: /proc/self/exe becomes
  // the real path of the running program, which stays meaningful to other processes.
  EXPECT_EQ(resolveMorvelinBin("/proc/self/exe").value(), fs::canonical("/proc/self/exe").string());
}

TEST_F(UidRotation, TheLogFileTakesKeyValueLines) {
  SetLogObserver(nullptr);
  const std::string logPath = (dir_ / "logs" / "uid-token.log").string();
  {
    auto file = SetupLogger(logPath);
    ASSERT_TRUE(file) << file.error().Message();
    LogRecord(LogLevel::Info, "starting rotation", {{"token_file", "/a b/c"}});
  }
  // The logger's file went out of scope with the block, so this record must not reach it. The
  // match below covers the whole text, so a second line would fail it.
  LogRecord(LogLevel::Info, "after close");
  EXPECT_EQ(fs::status(logPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = readAll(logPath);
  // A value with a space in it is quoted, as here; one without, such as last_error=e3 in a test
  // above, is written bare. The time ends in Z or in an offset, depending on the local zone.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) level=INFO msg="starting rotation" token_file="/a b/c"\n)")))
      << text;
}

// ---- the direct client -------------------------------------------------------------------

struct PlatformStub : sdk::testing::ClientStub {
  // Pointers to the test's own variables, because the client builds several stubs over one test:
  // they share one counter, and the answer can be changed after a stub was built. Both must be set
  // before the first call.
  Result<void>* listResult;
  int* lists;
  Result<types::UniversalIdentityListChildrenOutput> UniversalIdentityListChildren(
      const types::UniversalIdentityListChildrenInput& in) override {
    ++*lists;
    lastAccessId = in.AuthMethodAccessID;
    if (!*listResult) return Fail(listResult->error());
    return types::UniversalIdentityListChildrenOutput{};
  }
  std::string lastAccessId;
};

TEST(UidRotDirectClient, OneClientPerTokenAndAFreshOneAfterAFailure) {
  int built = 0, lists = 0;
  Result<void> listResult;
  directClient c([&](const config::ClientProfile&) -> Result<std::shared_ptr<sdk::AdminClient>> {
    ++built;
    auto stub = std::make_shared<PlatformStub>();
    stub->listResult = &listResult;
    stub->lists = &lists;
    return stub;
  });
  const std::string token = fake::FakeUidTokens::ForgedToken("p-abc");
  auto ctx = CancelContext::Background();
  ASSERT_TRUE(c.ValidateToken(ctx, token));
  ASSERT_TRUE(c.ValidateToken(ctx, token));
  // Two validations of the same token share one client. The failure that follows drops it, so the
  // next call builds a second, and another token builds a third, while each of the four calls so
  // far has listed once.
  EXPECT_EQ(built, 1);
  listResult = Fail(Error("denied"));
  auto r = c.ValidateToken(ctx, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "token validation failed: denied");
  listResult = {};
  ASSERT_TRUE(c.ValidateToken(ctx, token));
  EXPECT_EQ(built, 2);
  EXPECT_EQ(lists, 4);
  ASSERT_TRUE(c.ValidateToken(ctx, fake::FakeUidTokens::ForgedToken("p-other")));
  EXPECT_EQ(built, 3);
  // A text that is not a token is refused with its own message, apart from the "token validation
  // failed" that a refusal by the platform gives.
  auto bad = c.ValidateToken(ctx, "not-a-token");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("invalid UID token: ")) << bad.error().Message();
}

// ---- the gateway client ------------------------------------------------------------------

class UidRotGatewayClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A gateway for each test, so the request counts checked below start from none.
    gw_ = fake::FakeGateway::Start();
    ASSERT_TRUE(gw_);
  }
  std::unique_ptr<fake::FakeGateway> gw_;
  CancelContext ctx_ = CancelContext::Background();
};

TEST_F(UidRotGatewayClient, SendsTheBodiesTheGatewayReads) {
  // The extra slashes at the end are there on purpose: the requests must still arrive under
  // "/v2/...", without doubled slashes.
  auto c = NewRotationClient(gw_->BaseUrl() + "//");
  gw_->SetUidNextToken([](const std::string& old) { return "new-of-" + old; });
  ASSERT_TRUE(c->ValidateToken(ctx_, "t0"));
  EXPECT_EQ(c->RotateToken(ctx_, "t0").value(), "new-of-t0");
  ASSERT_TRUE(c->AckRotation(ctx_, "t0", "new-of-t0"));
  auto validate = gw_->Requests("POST", "/v2/validate-token");
  ASSERT_EQ(validate.size(), 1u);
  EXPECT_EQ(validate[0].body, R"({"token":"t0"})");
  EXPECT_EQ(validate[0].Header("morvelinclienttype"), "morvelin-uid-rotator");
  auto rotate = gw_->Requests("POST", "/v2/uid-rotate-token");
  // The rotation and its acknowledgement go to the same address and differ only in the body: the
  // first asks for a manual acknowledgement, the second sends the new token back. Bodies with two
  // keys are compared in canonical form, so key order does not matter.
  ASSERT_EQ(rotate.size(), 2u);
  EXPECT_EQ(canon(rotate[0].body), canon(R"({"uid-token":"t0","with-manual-ack":true})"));
  EXPECT_EQ(canon(rotate[1].body), canon(R"({"uid-token":"t0","send-manual-ack-token":"new-of-t0"})"));
}

TEST_F(UidRotGatewayClient, FailingRepliesAndTheRetryRule) {
  struct Case {
    fake::Reply reply;
    std::string wantPrefix;
    bool auth;
  } cases[] = {
      {fake::Reply::Json(401, R"({"error":"no"})"), "failed to rotate token: request to /v2/uid-rotate-token failed: ", true},
      {fake::Reply::Json(403, R"({"error":"no"})"), "failed to rotate token: request to /v2/uid-rotate-token failed: ", true},
      {fake::Reply::Json(500, "request Forbidden by policy"), "failed to rotate token: request to /v2/uid-rotate-token failed: ", true},
      {fake::Reply::Json(500, R"({"error":"internal"})"), "failed to rotate token: request to /v2/uid-rotate-token failed: ", false},
      {fake::Reply::Json(200, "<html>"), "failed to parse rotation response: ", false},
  };
  auto c = NewRotationClient(gw_->BaseUrl());
  for (auto& tc : cases) {
    // The queued reply answers the next request to this address, so each case queues one and makes
    // one call.
    gw_->QueueUidReply("/v2/uid-rotate-token", tc.reply);
    auto r = c->RotateToken(ctx_, "t0");
    ASSERT_FALSE(r) << tc.reply.body;
    EXPECT_TRUE(r.error().Message().starts_with(tc.wantPrefix)) << r.error().Message();
    // This decides whether a failure is retried. Codes 401 and 403 count as authentication errors,
    // and so does a 500 whose text says "Forbidden"; a plain 500 or a 200 that is not JSON does
    // not, and may be tried again.
    EXPECT_EQ(isAuthError(r.error()), tc.auth) << r.error().Message();
  }
  // Well-formed JSON without the token is no error at this level: the client hands back an empty
  // text, and it is RotateWithRetry that refuses it with "rotation returned an empty token".
  gw_->QueueUidReply("/v2/uid-rotate-token", fake::Reply::Json(200, R"({"other":"x"})"));
  EXPECT_EQ(c->RotateToken(ctx_, "t0").value(), "");
}

}  // namespace
}  // namespace morvelin::uid_auto_rotate
