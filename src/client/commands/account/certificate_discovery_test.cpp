/*
 * Tests the certificate-discovery command with a double in place of the scan engine and stubs in
 * place of the clients. The fixture wires these together and collects the printed text in a string
 * stream. The tests then drive PreRun, Run and Output in the order a real call uses, and check the
 * errors, the input that reached the engine and the exact text printed.
 */
#include "client/commands/account/certificate_discovery.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::commands {
namespace {

// The scan engine's double: port ranges "a-b" with a > b are refused, the
// scan answers the results it is given and keeps the input it got.
class engineDouble : public CertificateScanEngine {
 public:
  Result<void> ParsePortRanges(const std::string& ranges) override {
    parsed.push_back(ranges);
    auto dash = ranges.find('-');
    // std::stoi stops at the first character that is no digit, so "80,8080-8085" compares 80 with
    // 8085 and passes, while "90-80" is refused. This suffices for the texts used here but is no
    // full range parser.
    if (dash != std::string::npos && std::stoi(ranges.substr(0, dash)) > std::stoi(ranges.substr(dash + 1)))
      return Fail(Error("start port is above end port"));
    return {};
  }
  certificate::discovery::ScanResults RunScanAndSaveResults(const http_ex::CancelContext&, sdk::AdminClient* admin,
                                                            sdk::AdminClient*,
                                                            const types::CertificateScanInput& in) override {
    input = in;
    // Kept so that a test can check which client the command passed on.
    usedAdmin = admin;
    return results;
  }
  std::string FormatCoverageSummary(const std::vector<certificate::discovery::DomainCoverage>& coverage) override {
    return coverage.empty() ? "" : "coverage";
  }

  std::vector<std::string> parsed;
  types::CertificateScanInput input;
  sdk::AdminClient* usedAdmin = nullptr;
  certificate::discovery::ScanResults results;
};

// Member order matters: cmd is built from engine and fctx takes the address of text, so both must
// be declared after what they use.
struct Discovery {
  std::shared_ptr<engineDouble> engine = std::make_shared<engineDouble>();
  certificateDiscovery cmd{engine};
  std::shared_ptr<sdk::testing::ClientStub> admin = std::make_shared<sdk::testing::ClientStub>();
  sdk::testing::ClientStub client;
  std::ostringstream text;
  cli::Context fctx{"", {}, {}, {}, nullptr, &text};
  Discovery() {
    // Replaces the default maker, which would build a real client from the configuration. The
    // lambda captures this, so the fixture has to stay where it was built while cmd is in use.
    cmd.adminClient = [this](sdk::Client*) -> Result<std::shared_ptr<sdk::AdminClient>> { return admin; };
  }
  Result<void> PreRun() { return cmd.PreRun(client::RunContext{}, fctx, false); }
};

TEST(CertificateDiscovery, PreRunChecksHostsPortsAndTheLocation) {
  struct Case {
    std::string hosts, ports, error;
  };
  // An empty error text marks a case that must pass. The cases cover hosts that are blank, hosts
  // that are just commas, a reversed range, the default port with a blank, and a list with a blank
  // inside.
  for (const Case& c : std::vector<Case>{
           {"  ", "443", "hosts cannot be empty"},
           {" , ,", "443", "hosts must contain at least one valid host"},
           {"a.example", "90-80", "invalid port ranges: start port is above end port"},
           {"a.example", " 443", ""},
           {"a.example", "80, 8080-8085", ""},
       }) {
    // A fresh fixture for each case, because PreRun rewrites the command's fields.
    Discovery d;
    d.cmd.Hosts = c.hosts;
    d.cmd.PortRanges = c.ports;
    d.cmd.TargetLocation = "found";
    auto r = d.PreRun();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(d.cmd.TargetLocation, "/found");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  // "443" with a blank is taken as it is, without the parser.
  Discovery d;
  d.cmd.Hosts = "h";
  d.cmd.PortRanges = " 443";
  ASSERT_TRUE(d.PreRun());
  EXPECT_TRUE(d.engine->parsed.empty());
}

TEST(CertificateDiscovery, RunSendsTheScanInputAndReportsTheCounts) {
  Discovery d;
  // The blank and the trailing commas are deliberate: they must vanish and leave exactly two
  // targets.
  d.cmd.Hosts = "a.example, 10.0.0.0/30,,";
  d.cmd.ExcludeHosts = "10.0.0.1";
  d.cmd.TargetLocation = "certs";
  d.cmd.ExpirationEventsInDays = {"7"};
  ASSERT_TRUE(d.PreRun());
  d.engine->results.CountNew = 2;
  d.engine->results.CountHosts = 3;
  d.engine->results.CountFailed = 1;
  // A single failed target without a scan-wide error, so Run must still succeed and the printed
  // line must still say "successfully".
  d.engine->results.FailedTargets = {{"10.0.0.2", 0, "refused"}};
  auto r = d.cmd.Run(client::RunContext{}, &d.client, false);
  ASSERT_TRUE(r.ok()) << r.error->Message();
  const auto& in = d.engine->input;
  ASSERT_EQ(in.Targets.size(), 2u);
  EXPECT_EQ(in.Targets[0].Host, "a.example");
  EXPECT_EQ(in.Targets[1].Host, "10.0.0.0/30");
  EXPECT_EQ(in.ExcludeHosts, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(in.Folder, "/certs");
  EXPECT_EQ(in.DefaultPortRanges, "443");
  ASSERT_EQ(in.ExpirationEvents.size(), 1u);
  // Days become seconds: 7 * 86400 = 604800.
  EXPECT_EQ(in.ExpirationEvents[0].SecondsBefore, 7 * 86400);
  EXPECT_EQ(d.engine->usedAdmin, d.admin.get());
  ASSERT_TRUE(d.cmd.Output(client::RunContext{}, d.fctx));
  EXPECT_EQ(d.text.str(),
            "Certificate discovery successfully finished. 2 new certificates, 0 updated certificates, 3 hosts, 1 "
            "failed\n");
}

TEST(CertificateDiscovery, AScanThatFailedAsAWholeFailsTheCommand) {
  Discovery d;
  d.cmd.Hosts = "h";
  ASSERT_TRUE(d.PreRun());
  d.engine->results.CountHosts = 1;
  d.engine->results.Error = certificate::discovery::RunError(Error("scan deadline exceeded"));
  auto r = d.cmd.Run(client::RunContext{}, &d.client, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->Message(), "scan deadline exceeded");
  // The error comes together with the value, so a caller still receives the counts.
  EXPECT_FALSE(r.value.IsNil());
  // Output works after a failed scan because Run stores the result before it returns the error;
  // the wording then lacks "successfully".
  ASSERT_TRUE(d.cmd.Output(client::RunContext{}, d.fctx));
  EXPECT_EQ(d.text.str(), "Certificate discovery finished. 0 new certificates, 0 updated certificates, 1 hosts, 0 failed\n");
}

}  // namespace
}  // namespace morvelin::commands
