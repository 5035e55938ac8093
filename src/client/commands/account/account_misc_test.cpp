#include "client/commands/account/account_misc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "core/json.h"

namespace morvelin::commands {
namespace {

// A relayed client-event: its record arrives in the command's JSON.
Result<void> relayed(const std::string& certificate) {
  clientEvent cmd;
  const std::string body = R"({"event_type":"injector-cert","injector_certificate":)" + certificate + "}";
  if (auto r = json::Unmarshal(body, cmd); !r) return Fail(r.error());
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  return cmd.PreRun(client::RunContext{}, fctx, true);
}

std::string record(const std::string& id, const std::string& fingerprint, const std::string& threshold,
                   const std::string& notAfter = R"("2030-01-01T00:00:00Z")") {
  return R"({"installation-id":")" + id + R"(","injector-namespace":"ns","injector-name":"inj",)" +
         R"("fingerprint-sha256":")" + fingerprint + R"(","threshold":")" + threshold + R"(","not-after":)" +
         notAfter + "}";
}

TEST(ClientEvent, ARelayedRecordIsCheckedInOrder) {
  const std::string hex(64, 'A');
  struct Case {
    std::string certificate;
    std::string error;  // "" passes
  };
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
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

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
    EXPECT_EQ(cmd.FragmentType, c.type);
  }
}

}  // namespace
}  // namespace morvelin::commands
