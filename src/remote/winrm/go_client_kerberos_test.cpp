// The native client's Kerberos transport against a real KDC (a throwaway
// realm) and the fake WinRM host holding the service key.
#include <gtest/gtest.h>

#include "fake/kdc/test_realm.h"
#include "remote/winrm/go_client.h"
#include "remote/winrm/winrm_testing.h"
#include "core/testing/skip.h"

namespace morvelin::winrm {
namespace {

class KerberosTest : public testing::HostsTest {
 protected:
  void SetUp() override {
    if (realm.Missing()) MORVELIN_SKIP_UNLESS_CI(realm.Error());
    ASSERT_TRUE(realm.Error().empty()) << realm.Error();
    keytab = realm.Keytab();
    HostsTest::SetUp();
    client.Transport = "kerberos";
    client.KrbConfigPath = realm.Krb5Conf();
    client.CABundlePath = pki.dir + "/no-bundle.pem";
  }

  Expected<Result> Run(const Endpoint& ep, const std::string& command,
                       const std::string& user = "alice@corp.test", const std::string& password = fake::kAlicePassword) {
    return client.RunContext(CancelContext::Background(), ep, user, password, kShellCmd, command);
  }

  fake::TestRealm& realm = fake::TestRealm::Shared();
  GoClient client;
};

TEST_F(KerberosTest, RunsOverHttpsAndOverSealedPlainHttp) {
  for (auto* host : {https.get(), http.get()}) {
    const bool tls = host == https.get();
    auto r = Run(tls ? Https() : Http(), "dir");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->Stdout, "a\r\nb\r\n");
    EXPECT_EQ(r->Stderr, "note\r\n");
    EXPECT_EQ(r->ExitCode, 3);
    // One login per connection, as the user's principal in its realm.
    EXPECT_EQ(host->Principals(), (std::vector<std::string>{"alice@CORP.TEST"}));
    EXPECT_EQ(host->AuthSchemes(), (std::vector<std::string>{"Negotiate"}));
    if (tls) {
      EXPECT_EQ(host->SealedBodies(), 0);
    } else {
      EXPECT_EQ(host->PlainBodies(), 0);
      EXPECT_GE(host->SealedBodies(), 4);  // create, command, receive..., signal, delete
    }
  }

  // The plain calls of the target connector, over sealed HTTP.
  auto out = client.RunCMDCommand("http://127.0.0.1:" + std::to_string(http->Port()), "alice@corp.test",
                                  fake::kAlicePassword, "dir", false, "");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, "ab");
}

TEST_F(KerberosTest, LoginFailuresAreClassified) {
  const std::string rejected =
      "winrm: login rejected (wrong credentials, or the account has no WinRM access on the host): ";
  struct Case {
    std::string user, password, conf;
    bool loginRejected;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"alice@corp.test", "not-her-pw-Xd3Qm7Hv5K", realm.Krb5Conf(), true,
            rejected +
                "kerberos: login as \"alice@CORP.TEST\" failed: KDC_ERR_PREAUTH_FAILED: Preauthentication "
                "failed"},
           {"bob@corp.test", "s3cret-Lp4Wk9Tz2M", realm.Krb5Conf(), true,
            rejected + "kerberos: login as \"bob@CORP.TEST\" failed: KDC_ERR_C_PRINCIPAL_UNKNOWN: Client "
                       "'bob@CORP.TEST' not found in Kerberos database"},
           {"alice@corp.test", "s3cret-Lp4Wk9Tz2M", realm.UnreachableKrb5Conf(), false,
            "kerberos: login as \"alice@CORP.TEST\" failed: Cannot contact any KDC for realm 'CORP.TEST'"},
       }) {
    client.KrbConfigPath = c.conf;
    auto r = Run(Http(), "dir", c.user, c.password);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(Is(r.error(), ErrLoginRejected()), c.loginRejected);
    EXPECT_EQ(r.error().Message().find(c.password), std::string::npos);
  }
  // The KDC refused before any request reached the host.
  EXPECT_EQ(http->RequestCount(), 0u);
}

TEST_F(KerberosTest, AHostThatRefusesTheTicketRejectsTheLogin) {
  auto other = fake::FakeWinrm::Start({.tls = false});  // holds no service key
  ASSERT_TRUE(other);
  auto r = Run(Endpoint{"127.0.0.1", other->Port(), false, ""}, "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrLoginRejected()));
  EXPECT_EQ(r.error().Message(),
            "winrm: login rejected (wrong credentials, or the account has no WinRM access on the host): http "
            "response error: 401 - unauthorized");
  EXPECT_TRUE(other->Calls().empty());
}

TEST_F(KerberosTest, OnPlainHttpTheHostMustProveItHoldsTheServiceKey) {
  // Takes any login and sends no reply token back.
  auto impostor = fake::FakeServer::Start({});
  ASSERT_TRUE(impostor);
  impostor->Route("POST", "/wsman", fake::Reply{.status = 200});
  auto r = Run(Endpoint{"127.0.0.1", impostor->Port(), false, ""}, "dir");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "winrm: kerberos: the host did not prove its identity");
  EXPECT_EQ(impostor->RequestCount(), 1u);  // the login alone; no body was sent
}

TEST_F(KerberosTest, ClearRepliesToSealedRequestsAreRefused) {
  auto forger = fake::FakeWinrm::Start(
      {.tls = false, .password = fake::kAlicePassword, .keytab = realm.Keytab(), .clearReplies = true});
  ASSERT_TRUE(forger);
  forger->OnCommand(testing::ScriptedReply);
  for (std::string transport : {"kerberos", "ntlm"}) {
    client.Transport = transport;
    auto r = Run(Endpoint{"127.0.0.1", forger->Port(), false, ""}, "dir");
    ASSERT_FALSE(r.has_value()) << transport;
    EXPECT_EQ(r.error().Message(), "winrm: the host answered an encrypted request in the clear") << transport;
  }
  EXPECT_TRUE(forger->Calls().empty());  // refused at the shell's creation
}

TEST_F(KerberosTest, AccessDeniedThroughSealedBodies) {
  auto r = Run(Http(), "denied");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrAccessDenied())) << r.error().Message();
  ASSERT_NE(r.error().As<CommandExecutionError>(), nullptr);
  EXPECT_NE(r.error().As<CommandExecutionError>()->Body.find("w:AccessDenied"), std::string::npos);
}

TEST_F(KerberosTest, TheUserMustBeAPrincipalWithARealm) {
  auto r = Run(Http(), "dir", "CORP\\alice");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrKerberosNotConfigured()));
  EXPECT_EQ(r.error().Message(),
            "winrm: kerberos is not configured on the gateway: user must be a UPN (user@domain)");
  EXPECT_EQ(http->RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::winrm
