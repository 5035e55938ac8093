// Switches relayed whole to a gateway: a switch whose update keeps the
// stored setting unless it is given travels as "true" or "false" when given
// and not at all when not, so that `--enable-tls=false` switches TLS off at
// the gateway; a plain switch given as false still sends nothing.
#include <memory>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class RelaySwitches : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    gw_->SetRelay([this](const AnyMap& b) {
      *body_ = b;
      return fake::FakeGateway::Success({"done"});
    });
  }
  // The body the gateway received for one relayed run.
  AnyMap RelayedBody(const std::vector<std::string>& args) {
    *body_ = {};
    auto r = Relayed(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return *body_;
  }
  std::shared_ptr<AnyMap> body_ = std::make_shared<AnyMap>();
};

TEST_F(RelaySwitches, KeptSwitchesTravelAsTrueOrFalseWhenGivenAndNotOtherwise) {
  struct Case {
    std::vector<std::string> args;
    const char* flag;
    const char* sent;  // the text sent, "<absent>" when the body leaves it out
  } cases[] = {
      {{"gateway", "update", "log-forwarding", "syslog", "--enable-tls=false"}, "enable-tls", "false"},
      {{"gateway", "update", "log-forwarding", "syslog", "--enable-tls"}, "enable-tls", "true"},
      {{"gateway", "update", "log-forwarding", "syslog", "--host", "h"}, "enable-tls", "<absent>"},
      {{"gateway", "update", "log-forwarding", "splunk", "--splunk-url", "u", "--enable-tls=false"}, "enable-tls",
       "false"},
      {{"gateway", "update", "remote-access-session-forwarding", "syslog", "--enable-tls=false"}, "enable-tls",
       "false"},
      {{"gateway-update-ldap-auth-config", "--anonymous-search=false"}, "anonymous-search", "false"},
      {{"gateway-update-ldap-auth-config", "--bind-dn", "cn=x"}, "anonymous-search", "<absent>"},
      {{"auth-method", "update", "universal-identity", "--name", "/uid", "--deny-rotate=false"}, "deny-rotate",
       "false"},
      {{"auth-method", "update", "universal-identity", "--name", "/uid"}, "deny-rotate", "<absent>"},
      {{"auth-method", "update", "universal-identity", "--name", "/uid", "--force-sub-claims=false"},
       "force-sub-claims", "false"},
      // A plain switch: false is off, and off is not sent.
      {{"create-secret", "--name", "/s", "--value", "v", "--multiline=false"}, "multiline", "<absent>"},
      {{"create-secret", "--name", "/s", "--value", "v", "--multiline"}, "multiline", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    AnyMap body = RelayedBody(c.args);
    EXPECT_EQ(Str(body, "proxy"), "1");
    EXPECT_EQ(Str(body, c.flag), c.sent);
  }
}

}  // namespace
}  // namespace morvelin::e2e
