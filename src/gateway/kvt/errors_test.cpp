/*
 * Pins down the texts and wrapping behaviour of the error values, then the engine settings read
 * from environment variables, the retry backoff and the setup of the AI client. The settings tests
 * put a variable in place with ScopedEnv before they call readEngineSettings, so each row is read
 * afresh.
 */
#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/settings.h"

namespace morvelin::kvt {
namespace {

TEST(KvtErrors, CredentialErrors) {
  struct Case {
    std::optional<Error> err;
    bool want;
  };
  // Used two levels down in the "session closed" row: that message holds no refusal phrase, so the
  // row passes only if Is follows the chain of causes.
  const Error wrapped = Wrapf(ErrRemoteCredentialsRejected(), "ssh to db1:22 as ops: {}");
  // The ExpiredToken row matches through "security token"; "expired token" is not in it, because
  // the code is written without a space.
  const Case cases[] = {
      {Error("pq: password authentication failed for user \"app\""), true},
      {Error("HTTP 403 FORBIDDEN"), true},
      {Error("request ForBidden by policy"), true},
      {Error("AccessDenied: not allowed"), true},
      {Error("ExpiredToken: the security token included in the request is expired"), true},
      {Error("session closed", wrapped), true},
      {Error("dial tcp 10.0.0.1:5432: i/o timeout"), false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCredentialError(c.err), c.want) << (c.err ? c.err->Message() : "none");
  }
}

TEST(KvtErrors, ClientInputKeepsOnlyTheMark) {
  const Error cause("the payload is empty");
  const Error sentinelCause = ErrAIPolicyRejection();
  Error e = TargetQueryClientErr(cause);
  EXPECT_EQ(e.Message(), "target query client input: the payload is empty");
  EXPECT_TRUE(e.Is(ErrTargetQueryClientInput()));
  EXPECT_FALSE(e.Is(cause));
  Error e2 = TargetQueryClientErr(sentinelCause);
  EXPECT_EQ(e2.Message(), "target query client input: AI policy rejection");
  EXPECT_FALSE(e2.Is(ErrAIPolicyRejection()));
}

TEST(KvtErrors, Texts) {
  EXPECT_EQ(ErrAIPolicyRejection().Message(), "AI policy rejection");
  EXPECT_EQ(ErrAIQuorumFailed().Message(), "AI quorum evaluation failed");
  EXPECT_EQ(ErrAmbiguousRequest().Message(), "ambiguous request");
  EXPECT_EQ(ErrServiceActionFailed().Message(), "service action failed");
  EXPECT_EQ(ErrRemoteCredentialsRejected().Message(), "remote host rejected the credentials");
}

TEST(KvtSettings, Durations) {
  struct Case {
    const char* value;  // nullptr: unset
    int64_t wantSeconds;
  };
  // A number without a unit, such as "90", is no duration here, and zero, negative and unparsable
  // values likewise give the default of 70 seconds.
  const Case cases[] = {{"90s", 90}, {"1m30s", 90}, {"90", 70}, {"0s", 70}, {"-5s", 70}, {"soon", 70}, {nullptr, 70}, {"", 70}};
  for (const Case& c : cases) {
    morvelin::testing::ScopedEnv env("KVT_AI_ATTEMPT_TIMEOUT", c.value);
    EXPECT_EQ(readEngineSettings().aiAttemptTimeout.ns, Seconds(c.wantSeconds).ns) << (c.value ? c.value : "unset");
  }
  for (const char* v : {"soon", "0s", "-5s"}) {
    morvelin::testing::ScopedEnv env("KVT_QUORUM_MODEL_TIMEOUT", v);
    EXPECT_EQ(readEngineSettings().quorumModelTimeout.ns, Seconds(180).ns) << v;
  }
  morvelin::testing::ScopedEnv env("KVT_QUORUM_MODEL_TIMEOUT", "2m");
  EXPECT_EQ(readEngineSettings().quorumModelTimeout.ns, Seconds(120).ns);
}

TEST(KvtSettings, ConfirmSwitch) {
  struct Case {
    const char* value;
    bool want;
  };
  // The true rows are the spellings that Go's ParseBool takes as true; "yes" and "on" are not
  // among them and count as off.
  const Case cases[] = {{"1", true},  {"t", true},   {"T", true},    {"TRUE", true}, {"true", true}, {"True", true},
                        {"yes", false}, {"on", false}, {"0", false}, {"", false},    {nullptr, false}};
  for (const Case& c : cases) {
    morvelin::testing::ScopedEnv env("KVT_VALIDATOR_CONFIRM_ACCEPTS", c.value);
    EXPECT_EQ(readEngineSettings().validatorConfirmAccepts, c.want) << (c.value ? c.value : "unset");
  }
}

TEST(KvtSettings, BackoffDoublesUpToThirtySeconds) {
  // want[attempt + 1] starts at attempt -1, which waits as long as attempt 0. Attempt 4 gives 16
  // seconds; attempt 5 would double to 32 and is held at 30.
  const int64_t want[] = {1, 1, 2, 4, 8, 16, 30, 30, 30};
  for (int attempt = -1; attempt <= 7; ++attempt) {
    EXPECT_EQ(engineBackoff(attempt, std::nullopt, "").ns, Seconds(want[attempt + 1]).ns) << attempt;
  }
  // 2 to the power 63 does not fit in int64_t, so the cap must also hold where the doubled value
  // cannot be represented.
  EXPECT_EQ(engineBackoff(63, Error("x"), "").ns, Seconds(30).ns);
}

TEST(KvtSettings, EngineClient) {
  llm::Client c = engineClient("AI query validation");
  EXPECT_EQ(c.MaxAttempts, 4);
  EXPECT_EQ(c.LogPrefix, "AI query validation");
  EXPECT_EQ(c.AttemptTimeout.ns, engineSettings().aiAttemptTimeout.ns);
  int calls = 0;
  // Gate has to run the callable once and hand its result through unchanged.
  auto r = c.Gate([&]() -> Result<std::string> {
    ++calls;
    return std::string("through");
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "through");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace morvelin::kvt
