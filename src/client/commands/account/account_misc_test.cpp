/*
 * Tests the checks that client-event and gen-customer-fragment make before they run, and one full
 * fragment generation against a software HSM token. The first two tests are tables that stop at
 * PreRun and compare exact error texts. The last goes on through Run with a null client, so no
 * server is needed. Commands are built directly or from JSON, not by parsing flags.
 */
#include "client/commands/account/account_misc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "fake/softhsm/softhsm_token.h"
#include "infra/log/testing.h"
#include "sdk/customer_fragment/pkcs11_hsm.h"

namespace morvelin::commands {
namespace {

// A relayed client-event: its record arrives in the command's JSON.
Result<void> relayed(const std::string& certificate) {
  // The certificate is spliced into the body as raw JSON, so it must be a complete JSON value. A
  // body that does not parse gives its own error here and does not reach PreRun.
  clientEvent cmd;
  const std::string body = R"({"event_type":"injector-cert","injector_certificate":)" + certificate + "}";
  if (auto r = json::Unmarshal(body, cmd); !r) return Fail(r.error());
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  return cmd.PreRun(client::RunContext{}, fctx, true);
}

// The first three arguments are put between quotes without escaping. notAfter is inserted as it
// is, so a caller has to include the quotes, as the default does.
std::string record(const std::string& id, const std::string& fingerprint, const std::string& threshold,
                   const std::string& notAfter = R"("2030-01-01T00:00:00Z")") {
  return R"({"installation-id":")" + id + R"(","injector-namespace":"ns","injector-name":"inj",)" +
         R"("fingerprint-sha256":")" + fingerprint + R"(","threshold":")" + threshold + R"(","not-after":)" +
         notAfter + "}";
}

TEST(ClientEvent, ARelayedRecordIsCheckedInOrder) {
  // Sixty-four upper-case digits, the full length of a SHA-256 value in hex; the first row mixes
  // both cases to show that either is accepted.
  const std::string hex(64, 'A');
  struct Case {
    std::string certificate;
    std::string error;  // "" passes
  };
  // The rows sit on the limits: an installation id of 255 characters passes and one of 256 fails,
  // and 63 digits fail on length while 64 letters G fail as non-hexadecimal.
  for (const Case& c : std::vector<Case>{
           {record("i", std::string(32, 'A') + std::string(32, 'f'), "30d"), ""},
           {record(std::string(255, 'x'), hex, "expired"), ""},
           {record(std::string(256, 'x'), hex, "7d"), "injector identity fields must not exceed 255 characters"},
           {record("", hex, "1d"), "installation-id, injector-namespace and injector-name are required"},
           // The length is checked before the digits, both before the threshold.
           {record("i", std::string(63, 'A'), "bad"), "fingerprint-sha256 must be a SHA-256 fingerprint"},
           {record("i", std::string(64, 'G'), "bad"), "fingerprint-sha256 must be hexadecimal"},
           {record("i", hex, "2d"), "threshold must be one of: 30d, 7d, 1d, expired"},
           {record("i", hex, "30d", R"("0001-01-01T00:00:00Z")"), "not-after is required"},
       }) {
    auto r = relayed(c.certificate);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      // Stops the test if the record was accepted, because the next line reads an error that would
      // not exist.
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

// Covers PreRun's rule from both sides: an empty algorithm becomes rsa-oaep-sha256 for
// hsm_wrap_encrypt but stays empty for hsm_wrapped, and a given one is refused there.
TEST(GenCustomerFragment, EncryptWrapTakesTheDefaultAlgorithmAndOnlyIt) {
  struct Case {
    std::string type, alg, want, error;
  };
  for (const Case& c : std::vector<Case>{
           {"hsm_wrap_encrypt", "", "rsa-oaep-sha256", ""},
           {"hsm_wrap_encrypt", "aes-cbc-pad", "aes-cbc-pad", ""},
           {"hsm_wrapped", "", "", ""},
           {"hsm_wrapped", "aes-gcm", "", "--hsm-wrap-alg is only supported for hsm_wrap_encrypt"},
       }) {
    genCustomerFragment cmd;
    cmd.FragmentType = c.type;
    // Set in all rows so that the missing-label check, which comes earlier in PreRun, cannot hide
    // the algorithm result.
    cmd.HsmKeyLabel = "label";
    cmd.HsmWrapAlg = c.alg;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    auto r = cmd.PreRun(client::RunContext{}, fctx, false);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(cmd.HsmWrapAlg, c.want) << c.type;
    // PreRun must leave the type as typed, even though it decides on the canonical form.
    EXPECT_EQ(cmd.FragmentType, c.type);
  }
}

// On a real token (softhsm2): an encrypt-wrapped fragment is made under each
// AES algorithm, and the CBC ones, which carry no integrity protection, are
// logged as such.
TEST(GenCustomerFragment, CbcWrapsAreLoggedAsConfidentialityOnlyOnSoftHsm) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  std::string why;
  auto token = fake::SoftHsmToken::Start(&why);
  if (!token) MORVELIN_SKIP_UNLESS_CI(why);
  {
    // The key is made in a session of its own, closed at the end of this block, before the command
    // opens the token for itself.
    auto hsm = customer_fragment::Pkcs11Hsm::Open({fake::SoftHsmToken::kModule, token->label, token->pin});
    ASSERT_TRUE(hsm) << hsm.error().Message();
    ASSERT_TRUE((*hsm)->CreateAesKey("kek", 32));
    ASSERT_TRUE((*hsm)->Close());
  }
  // The variables must stay set while Run reads its HSM settings from the environment. Holding the
  // guards in this vector keeps them alive until the test ends.
  std::vector<std::unique_ptr<testing::ScopedEnv>> env;
  for (const auto& [k, v] : token->Env()) env.push_back(std::make_unique<testing::ScopedEnv>(k.c_str(), v.c_str()));
  struct Case {
    std::string alg;
    std::vector<std::string> lines;  // the warnings logged
  } cases[] = {
      {"aes-cbc", {"WARN: hsm_wrap_encrypt with aes-cbc is confidentiality-only (no integrity protection); prefer aes-gcm"}},
      {"aes-cbc-pad",
       {"WARN: hsm_wrap_encrypt with aes-cbc-pad is confidentiality-only (no integrity protection); prefer aes-gcm"}},
      {"aes-gcm", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alg);
    genCustomerFragment cmd;
    cmd.FragmentType = "hsm_wrap_encrypt";
    cmd.HsmKeyLabel = "kek";
    cmd.HsmWrapAlg = c.alg;
    // A new recorder for each algorithm, so one case's warnings don't count in the next. It has to
    // exist before PreRun, which is where the warning is logged.
    log::testing::ScopedRecordingLogger rec;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    auto pre = cmd.PreRun(client::RunContext{}, fctx, false);
    ASSERT_TRUE(pre) << pre.error().Message();
    // The null client shows that generation does not depend on a server connection.
    auto run = cmd.Run(client::RunContext{}, nullptr, false);
    ASSERT_TRUE(run.ok()) << run.error->Message();
    std::vector<std::string> warnings;
    // All warnings are gathered, not just the expected one. A failed HSM close, which Run logs as
    // a warning when it returns, would therefore fail the comparison too.
    for (const auto& l : rec.logger->Lines())
      if (l.starts_with("WARN: ")) warnings.push_back(l);
    EXPECT_EQ(warnings, c.lines);
    ASSERT_TRUE(cmd.out);
    // Must stop the test on a wrong size, as the lines below index the first fragment.
    ASSERT_EQ(cmd.out->Fragments.size(), 1u);
    EXPECT_EQ(cmd.out->Fragments[0].WrapAlg, c.alg);
    EXPECT_EQ(cmd.out->Fragments[0].HsmKeyLabel, "kek");
  }
}

}  // namespace
}  // namespace morvelin::commands
