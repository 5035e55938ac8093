// The account access commands through the real binary.
#include <regex>
#include <sstream>

#include "roles_road.h"

namespace morvelin::e2e {
namespace {

// Runs account commands against a fake platform started before each test, and checks the exit code
// and output together with what the platform received or now stores. Refusals are paired with a
// count of zero requests, which shows that the command itself turned the input down. Run gives the
// output, AccountRequests gives the recorded requests, and Text reads one field as JSON text, so
// strings keep their quotes and a missing field reads "<absent>".
class AccountAccess : public RolesRoad {
 protected:
  void SetUp() override { Start({.kfmCount = 1}); }
};

TEST_F(AccountAccess, PasswordChangeRefusesEqualPasswordsWithoutARequest) {
  // Drops whatever start-up sent, so the counts below belong to this test alone.
  platform_->ClearRequests();
  auto same = Run({"change-admin-account-password", "-n", "S3cret-Hk7Rb3Yp9M!x", "-p", "S3cret-Hk7Rb3Yp9M!x"});
  EXPECT_EQ(same.exitCode, 1);
  EXPECT_EQ(same.err, "new password can't be the same as current password\n");
  EXPECT_EQ(AccountRequests("PUT", "/change-admin-account-password").size(), 0u);

  // The long flags are used here and the short ones above, so both spellings are covered.
  auto ok = Run({"change-admin-account-password", "--new-password", "N3w!pass-Gv4Tz8Kd3P", "--current-password", "0ld!pass"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "\"Your password was successfully changed\"\n");
  // Nothing was cleared in between, so a count of one also confirms that the refused run sent
  // nothing.
  EXPECT_EQ(AccountRequests("PUT", "/change-admin-account-password").size(), 1u);
  EXPECT_EQ(ok.err.find("N3w!pass-Gv4Tz8Kd3P"), std::string::npos);

  auto help = Run({"-h"});
  // The command works but is kept out of the general help.
  EXPECT_EQ(help.out.find("change-admin-account-password"), std::string::npos);
}

TEST_F(AccountAccess, ResetAccessKeyPrintsTheNewKeyOnce) {
  ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/am"}).exitCode, 0);
  auto r = Run({"reset-access-key", "-n", "/am"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  // regex_match has to cover the whole output, so a second copy of the key or an extra line would
  // fail.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("The access key has successfully been reset!\n- Access Key: (\\S+)\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
  auto j = Run({"reset-access-key", "-n", "/am", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_NE(Text(Object(j.out), "access_key"), "<absent>") << j.out;
}

// The auth method's stored public key is the one of the new access key.
TEST_F(AccountAccess, ResetAccessKeyReplacesTheStoredPublicKey) {
  ASSERT_EQ(Run({"auth-method", "create", "api-key", "-n", "/am"}).exitCode, 0);
  // Asks the platform anew on each call, so it can be used before and after the reset.
  auto storedKey = [&] {
    auto g = Run({"auth-method", "get", "-n", "/am"});
    return Text(Member(Member(Object(g.out), "access_info"), "api_key_access_rules"), "key");
  };
  const std::string before = storedKey();
  auto r = Run({"reset-access-key", "-n", "/am", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string after = storedKey();
  EXPECT_NE(after, before);
  // Text keeps the opening quote, hence the start at 1. The next 44 Base64 characters stand for 32
  // bytes, the size of a P-256 private key.
  auto seed = crypto_ex::Base64Decode(Text(Object(r.out), "access_key").substr(1, 44));
  ASSERT_TRUE(seed);
  auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
  ASSERT_TRUE(key);
  auto pem = crypto_ex::SharedCryptoAdapter().Ecdsa()->ConvertPublicKeyToPEM(key->Public());
  ASSERT_TRUE(pem);
  std::string body;
  // Skips the PEM marker lines and leaves the first line of Base64 in body, which is declared
  // outside the loop to outlive it.
  for (std::istringstream in(*pem); std::getline(in, body);) {
    if (!body.starts_with("-----")) break;
  }
  // Just the first line is compared, so how the stored key goes on after it is not pinned down
  // here.
  EXPECT_TRUE(after.starts_with("\"" + body)) << after << " " << *pem;
}

TEST_F(AccountAccess, UserEventsAreCheckedThenSent) {
  // The cases follow the order of the checks: name, type, event type, event source, then
  // capabilities. From the third on, each mends what the one before it was refused for and so
  // reaches the next check; a reordering of the checks would change the messages.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--item-type", "static_secret"}, "item-name is required"},
      {{"--item-name", "/s"}, "item-type is required"},
      {{"--item-name", "/s", "--item-type", "target", "--event-type", "grant"},
       R"(event type "grant" is invalid, valid values: [request-access apply-justification])"},
      {{"--item-name", "/s", "--item-type", "target", "--event-type", "request-access"},
       R"(event source "" is invalid, valid values: [tvx])"},
      {{"--item-name", "/s", "--item-type", "target", "--event-type", "request-access", "--event-source", "tvx"},
       "no capabilities provided"},
      {{"--item-name", "/s", "--item-type", "target", "--event-type", "request-access", "--event-source", "tvx",
        "--capabilities", "read", "--capabilities", "write"},
       R"(capability "write" is invalid)"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    std::vector<std::string> args{"create-user-event"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_EQ(AccountRequests("POST", "/user-event").size(), 0u);

  // Both --comment and --description are given, with different texts, to show which one is sent:
  // the description, as "why" below. This event type passes without capabilities, unlike
  // request-access above.
  auto ok = Run({"create-user-event", "--item-name", "/s", "--item-type", "static_secret", "--event-type",
                 "apply-justification", "--event-source", "tvx", "--comment", "old", "--description", "why",
                 "--request-access-ttl", "30"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\n  \"response\": \"Request has been sent\"\n}\n");
  auto sent = AccountRequests("POST", "/user-event");
  // Needed before sent[0] is read.
  ASSERT_EQ(sent.size(), 1u);
  const AnyMap body = Object(sent[0].body);
  // The single item name travels as a list of one.
  EXPECT_EQ(Text(body, "event_item_names"), R"(["/s"])");
  EXPECT_EQ(Text(body, "item_type"), R"("static_secret")");
  EXPECT_EQ(Text(body, "event_type"), R"("apply-justification")");
  EXPECT_EQ(Text(body, "comment"), R"("why")");
  EXPECT_EQ(Text(body, "source"), R"("tvx")");
  // No quotes, so the value is sent as a number.
  EXPECT_EQ(Text(body, "request_access_ttl_min"), "30");

  // The platform now reports the event's status for the item.
  auto status = Account()->GetLastUserEventStatus(
      Login().DUZAccessCredentials, {.EventItemName = "/s",
                                     .EventItemType = "STATIC_SECRET",
                                     .EventType = types::EventType("apply-justification"),
                                     .EventSource = types::EventSource("tvx")});
  ASSERT_TRUE(status) << status.error().Message();
  // The event was sent with the type static_secret and is looked up as STATIC_SECRET, so the two
  // spellings must lead to the same item.
  EXPECT_EQ(status->Status, "pending");
}

}  // namespace
}  // namespace morvelin::e2e
