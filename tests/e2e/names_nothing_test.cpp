// A flag that names what a command acts on, given empty or blank, names
// nothing: through the real binary against the fake platform, the command
// fails with the one rule's words, exit 1, before any request (not even a
// login); the same command with a real name still sends that name.
#include <algorithm>
#include <memory>

#include "core/strconv.h"
#include "fake/gateway/fake_gateway.h"
#include "roles_road.h"

namespace morvelin::e2e {
namespace {

class NamesNothing : public RolesRoad {
 protected:
  void SetUp() override {
    Start({.kfmCount = 1, .seedFile = WriteFile("seed.json", R"([{"kind": "item", "name": "/pki-e2e",)"
                                                             R"( "item_type": "PKI_CERT_ISSUER"}])")});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }

  // Every request the platform and the gateway received, and the logins.
  size_t Sent() {
    return platform_->Account().Server().Requests().size() + gw_->Requests().size() +
           static_cast<size_t>(Logins());
  }

  // The requests received since `from` (in the count of Requests() of the
  // platform, then of the gateway).
  std::vector<fake::RecordedRequest> Since(size_t platformFrom, size_t gatewayFrom) {
    std::vector<fake::RecordedRequest> out;
    const auto platform = platform_->Account().Server().Requests();
    for (size_t i = platformFrom; i < platform.size(); ++i) out.push_back(platform[i]);
    const auto gateway = gw_->Requests();
    for (size_t i = gatewayFrom; i < gateway.size(); ++i) out.push_back(gateway[i]);
    return out;
  }

  // Whether a request carries `name` (its path, its query, as decoded, or
  // its body).
  static bool Carries(const std::vector<fake::RecordedRequest>& requests, const std::string& name) {
    for (const auto& r : requests) {
      if (r.body.find(name) != std::string::npos || r.path.find(name) != std::string::npos) return true;
      for (const auto& [key, values] : r.query) {
        for (const auto& v : values)
          if (v.find(name) != std::string::npos) return true;
      }
    }
    return false;
  }

  std::unique_ptr<fake::FakeGateway> gw_;
};

// A command line with one flag's value left open: `flag` is the long name
// the refusal names; `sentTo`, for a value the request carries in another
// form (a password), the path of the request a real one is sent in;
// `words`, where the command words its own refusal, those words (else the
// rule's, which name the flag).
struct NamingCase {
  std::vector<std::string> args;
  std::string flag;
  std::string sentTo;
  std::string words;
};

const char kHole[] = "<NAME>";
const char kGateway[] = "<GATEWAY>";

const NamingCase kCases[] = {
    {{"rotate-key", "-n", kHole}, "--name"},
    {{"refresh-key", "-n", kHole}, "--name"},
    {{"request-access", "-n", kHole, "--type", "StaticSecret", "-c", "read"}, "--name"},
    {{"update-rotation-settings", "-n", kHole, "-r", "true", "--rotation-interval", "30"}, "--name"},
    {{"add-gw-access-id", "-c", "cluster-e2e", "-a", kHole}, "--access-id"},
    {{"add-gw-access-id", "-c", kHole, "-a", "p-e2e1234"}, "--cluster-name"},
    {{"delete-gw-access-id", "-c", "cluster-e2e", "-a", kHole}, "--access-id"},
    {{"delete-gw-access-id", "-c", kHole, "-a", "p-e2e1234"}, "--cluster-name"},
    {{"change-admin-account-password", "--current-password", "Old-e2e-Pw1", "--new-password", kHole},
     "--new-password",
     "/change-admin-account-password"},
    {{"deactivate-acme-account", "-c", "/pki-e2e", "-a", kHole}, "--acme-account-id"},
    {{"deactivate-acme-account", "-c", kHole, "-a", "acme-e2e-1"}, "--cert-issuer-name"},
    {{"static-secret-sync", "-n", kHole, "-u", kGateway}, "--name"},
    {{"lock-target", "--name", kHole}, "--name", "", "target name must not be empty"},
    {{"unlock-target", "--name", kHole}, "--name", "", "target name must not be empty"},
    {{"set-role-rule", "-r", "/c", "-p", kHole, "-c", "read"}, "--path", "", "missing required parameters - path"},
    {{"revoke-certificate", "-n", kHole, "--version", "1"}, "--name"},
    {{"delete-items", "-p", "/team", "--item", kHole}, "--item"},
    {{"create-esm", "-n", "/e", "-a", kHole, "-u", kGateway}, "--target-to-associate"},
    {{"create-qjn", "-n", "/q", "-a", kHole, "-u", kGateway}, "--target-to-associate"},
    {{"uid-revoke-token", "-r", "revokeSelf", "-n", "/uid-e2e", "-t", kHole}, "--revoke-token"},
    {{"lock-item", "--name", kHole}, "--name", "", "item name must not be empty"},
    {{"unlock-item", "--name", kHole}, "--name", "", "item name must not be empty"},
    {{"share-item", "--item-name", kHole, "-a", "start", "-e", "a@example.com", "-t", "2h"},
     "--item-name",
     "",
     "item_name should be specified"},
    {{"policy", "get", "-i", kHole}, "--id", "", "policy ID is required"},
    {{"policy", "delete", "-i", kHole}, "--id", "", "policy ID is required"},
    {{"gateway-create-allowed-access", "--name", kHole, "--access-id", "p-abcdefghijkl", "-u", kGateway},
     "--name",
     "",
     "name is required"},
    {{"kovantis", "--name", kHole, "--payload", "SELECT 1", "--agent-id", "a-1", "--gateway-url", kGateway},
     "--name",
     "",
     "name is required"},
    {{"kmip-sunset-ca", "--ca-id", kHole, "--gateway-url", kGateway}, "--ca-id", "", "ca id is required"},
    {{"kmip-delete-client", "-i", kHole, "--gateway-url", kGateway}, "--client-id"},
    {{"gateway", "delete", "ai-model", "-t", "ai-e2e", "-m", kHole, "--gateway-url", kGateway}, "--model-name"},
    {{"gateway", "update", "ai-model", "-t", "ai-e2e", "-m", kHole, "-r", "quorum", "--gateway-url", kGateway},
     "--model-name"},
    {{"kmip-renew-client-certificate", "-i", kHole, "--gateway-url", kGateway}, "--client-id"},
};

// Each kind of value that shows nothing: empty, the space, the no-break
// space, the zero-width space, the blank pattern, a lone control character
// (C0 and C1) and a mix of them all.
const char* const kBlanks[] = {"",         " ",  "\xC2\xA0", "\xE2\x80\x8B", "\xE2\xA0\x80", "\x1B", "\x01",
                               "\xC2\x9B", " \t\xC2\xA0\xE2\x80\x8B\xE2\xA0\x80\x1B\xC2\x9B\xEF\xBB\xBF"};

std::vector<std::string> Filled(const std::vector<std::string>& args, const std::string& value,
                                const std::string& gateway) {
  std::vector<std::string> out = args;
  for (auto& w : out) {
    if (w == kHole) w = value;
    if (w == kGateway) w = gateway;
  }
  return out;
}

TEST_F(NamesNothing, ANameGivenEmptyOrBlankIsRefusedBeforeAnyRequest) {
  for (const NamingCase& c : kCases) {
    for (const char* value : kBlanks) {
      const auto args = Filled(c.args, value, gw_->BaseUrl());
      SCOPED_TRACE(args[0] + " " + c.flag + " " + strconv::Quote(value));
      const size_t before = Sent();
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, "");
      if (c.words.empty()) {
        EXPECT_NE(r.err.find(c.flag + " is empty or blank: it names nothing; nothing was done"), std::string::npos)
            << r.err;
      } else {
        EXPECT_EQ(r.err, c.words + "\n");
      }
      EXPECT_EQ(r.err.find("successfully"), std::string::npos) << r.err;
      EXPECT_EQ(Sent(), before) << "a request went out";
    }
  }
}

TEST_F(NamesNothing, ARealNameIsStillSent) {
  ASSERT_EQ(Run({"create-role", "-n", "/c"}).exitCode, 0);
  int n = 0;
  for (const NamingCase& c : kCases) {
    const std::string name = "e2e-Named-" + std::to_string(++n) + "-q7Zx";
    const auto args = Filled(c.args, name, gw_->BaseUrl());
    SCOPED_TRACE(args[0] + " " + c.flag);
    const size_t platform = platform_->Account().Server().Requests().size();
    const size_t gateway = gw_->Requests().size();
    auto r = Run(args);
    EXPECT_EQ(r.err.find("it names nothing"), std::string::npos) << r.err;
    const auto sent = Since(platform, gateway);
    if (c.sentTo.empty()) {
      EXPECT_TRUE(Carries(sent, name)) << "no request carries " << name << "; stderr: " << r.err;
    } else {
      EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto& q) { return q.path == c.sentTo; }))
          << "nothing was sent to " << c.sentTo << "; stderr: " << r.err;
    }
  }
}

// Of a flag given twice the last value counts, and it alone is judged.
TEST_F(NamesNothing, TheLastOfAFlagGivenTwiceIsTheOneJudged) {
  const std::string name = "e2e-Last-q7Zx";
  const size_t platform = platform_->Account().Server().Requests().size();
  const size_t gateway = gw_->Requests().size();
  auto r = Run({"rotate-key", "-n", " ", "-n", name});
  EXPECT_EQ(r.err.find("it names nothing"), std::string::npos) << r.err;
  EXPECT_TRUE(Carries(Since(platform, gateway), name)) << r.err;

  const size_t before = Sent();
  auto refused = Run({"rotate-key", "-n", name, "-n", "\xE2\x80\x8B"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--name is empty or blank: it names nothing; nothing was done"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Sent(), before) << "a request went out";
}

// Each element of a list names something of its own: one that names
// nothing refuses the whole command, and nothing at all is sent.
TEST_F(NamesNothing, AListWithOneElementThatNamesNothingSendsNothing) {
  for (const char* blank : kBlanks) {
    SCOPED_TRACE(strconv::Quote(blank));
    const size_t before = Sent();
    auto r = Run({"delete-items", "-p", "/team", "--item", "/team/a", "--item", blank, "--item", "/team/b"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--item is empty or blank: it names nothing; nothing was done"), std::string::npos) << r.err;
    EXPECT_EQ(Sent(), before) << "a request went out";
  }
}

// A default location prefix of blanks, whichever blank, is no prefix: the
// name is sent as given, never under an invisible folder; a prefix that
// names a folder still goes before it.
TEST_F(NamesNothing, ADefaultPrefixOfBlanksIsNoPrefix) {
  struct Case {
    std::string prefix;
    std::string sent;  // what goes before the name in the request
  };
  int n = 0;
  for (const Case& c : std::vector<Case>{{" ", ""},
                                         {"\xE3\x80\x80", ""},
                                         {"\xE2\x80\x8B", ""},
                                         {"\xE2\xA0\x80", ""},
                                         {"\x1B", ""},
                                         {"/\xC2\xA0/", ""},
                                         {"team", "/team/"}}) {
    SCOPED_TRACE(strconv::Quote(c.prefix));
    const std::string name = "e2e-Prefix-" + std::to_string(++n);
    auto opts = Options();
    opts.env["MORVELIN_DEFAULT_LOCATION_PREFIX"] = c.prefix;
    auto r = RunMorvelin({"lock-target", "--name", name}, opts);
    // The platform knows no such target and answers with the name it was sent.
    EXPECT_NE(r.err.find("Message: target " + c.sent + name + " not found"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
