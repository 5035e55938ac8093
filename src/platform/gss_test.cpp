#include "platform/gss.h"

#include <gtest/gtest.h>

#include "fake/kdc/test_realm.h"
#include "core/testing/skip.h"

namespace morvelin::platform::gss {
namespace {

class GssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (realm.Missing()) MORVELIN_SKIP_UNLESS_CI(realm.Error());
    ASSERT_TRUE(realm.Error().empty()) << realm.Error();
  }
  PasswordLogin Login(std::string principal = "alice@CORP.TEST", std::string password = fake::kAlicePassword) const {
    return {.krb5ConfPath = realm.Krb5Conf(),
            .principal = principal,
            .password = password,
            .spn = "HTTP/127.0.0.1"};
  }
  fake::TestRealm& realm = fake::TestRealm::Shared();
};

TEST_F(GssTest, BothSidesAgreeOnTheirPeersAndOnSealedMessages) {
  auto client = NewInitiator(Login());
  ASSERT_TRUE(client) << client.error().Message();
  auto host = NewAcceptor(realm.Keytab());
  ASSERT_TRUE(host) << host.error().Message();

  auto first = (*client)->Step("");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_FALSE((*client)->Complete());
  auto reply = (*host)->Step(*first);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_TRUE((*host)->Complete());
  EXPECT_EQ((*host)->Peer(), "alice@CORP.TEST");
  auto last = (*client)->Step(*reply);
  ASSERT_TRUE(last) << last.error().Message();
  EXPECT_TRUE((*client)->Complete());
  EXPECT_EQ((*client)->Peer(), "HTTP/127.0.0.1@CORP.TEST");

  for (std::string msg :
       {std::string("<s:Envelope>hello</s:Envelope>"), std::string(), std::string(70000, 'x')}) {
    auto up = (*client)->Wrap(msg);
    ASSERT_TRUE(up) << up.error().Message();
    if (!msg.empty()) {
      EXPECT_EQ(up->first.find(msg.substr(0, 16)), std::string::npos) << "sent in the clear";
    }
    auto got = (*host)->Unwrap(up->first, up->second);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, msg);
    auto down = (*host)->Wrap(msg + "!");
    ASSERT_TRUE(down);
    auto back = (*client)->Unwrap(down->first, down->second);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, msg + "!");
  }

  auto up = (*client)->Wrap("transfer 100");
  ASSERT_TRUE(up);
  std::string changed = up->first;
  changed[0] ^= 1;
  auto bad = (*host)->Unwrap(changed, up->second);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("kerberos: cannot decrypt a message: "))
      << bad.error().Message();
}

TEST_F(GssTest, LoginFailuresNameTheKdcError) {
  struct Case {
    PasswordLogin login;
    std::string want;
  };
  PasswordLogin unreachable = Login();
  unreachable.krb5ConfPath = realm.UnreachableKrb5Conf();
  PasswordLogin noService = Login();
  noService.spn = "HTTP/nowhere.corp.test";
  PasswordLogin noConf = Login();
  noConf.krb5ConfPath = "/nonexistent/krb5.conf";
  for (const auto& c : std::vector<Case>{
           {Login("alice@CORP.TEST", "wrong"),
            "kerberos: login as \"alice@CORP.TEST\" failed: KDC_ERR_PREAUTH_FAILED: Preauthentication "
            "failed"},
           {Login("bob@CORP.TEST"),
            "kerberos: login as \"bob@CORP.TEST\" failed: KDC_ERR_C_PRINCIPAL_UNKNOWN: "
            "Client 'bob@CORP.TEST' not found in Kerberos database"},
           {unreachable,
            "kerberos: login as \"alice@CORP.TEST\" failed: Cannot contact any KDC for realm 'CORP.TEST'"},
           {noService,
            "kerberos: no service ticket for HTTP/nowhere.corp.test: KDC_ERR_S_PRINCIPAL_UNKNOWN: "
            "Server HTTP/nowhere.corp.test@CORP.TEST not found in Kerberos database"},
       }) {
    auto r = NewInitiator(c.login);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(r.error().Message().find(fake::kAlicePassword), std::string::npos);
  }
  auto r = NewInitiator(noConf);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("kerberos: cannot load /nonexistent/krb5.conf: "))
      << r.error().Message();
}

TEST_F(GssTest, AHostWithoutTheServiceKeyRejectsTheToken) {
  auto client = NewInitiator(Login());
  ASSERT_TRUE(client);
  auto first = (*client)->Step("");
  ASSERT_TRUE(first);
  // Refused when the keytab is opened or when the token is read.
  auto host = NewAcceptor(realm.Krb5Conf() + ".missing-keytab");
  EXPECT_TRUE(!host || !(*host)->Step(*first));
}

}  // namespace
}  // namespace morvelin::platform::gss
