#include "gateway/runtime/external_log.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "gateway/runtime/node/install.h"
#include "gateway/relay/paths.h"
#include "gateway/relay/testing.h"
#include "gateway/runtime/gateway_config.h"
#include "log_forwarding/logand/logand.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::gateway {
namespace {

// A forwarding target writing to standard error, captured into a file.
class Forwarding {
 public:
  explicit Forwarding(const std::string& enable) {
    InstallGatewayNode();
    auto m = infra_config::NewFileManager();
    auto f = std::make_unique<infra_config::ConfigFile>();
    f->Filename = "log_forwarding.toml";
    m->AddConfigFile(std::move(f));
    (void)m->Set("enable", Any::Of(enable), "log_forwarding.toml");
    (void)m->Set("target_log_type", Any::Of(std::string("std_out")), "log_forwarding.toml");
    Components().SetRidirConfig(m);
    ResetExternalLogForTesting();
    char path[] = "/tmp/mv_gw_fwd_XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  std::string Captured() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::string out(8192, '\0');
    out.resize(static_cast<size_t>(pread(fd_, out.data(), out.size(), 0)));
    return out;
  }
  ~Forwarding() {
    Captured();
    close(fd_);
    unlink(path_.c_str());
    Components().SetRidirConfig(nullptr);
    ResetExternalLogForTesting();
    SetConfigJsonLogging(false);
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

TEST(SendExternalErrorLog, WithoutForwardingOnlyTheProcessLog) {
  testing::GatewayRoot root;
  for (const char* enable : {"false", "TRUE"}) {
    SCOPED_TRACE(enable);
    root.logs().Clear();
    Forwarding fwd(enable);
    SendExternalErrorLog("Failed to get DUZ url");
    const std::string line = "Failed to get DUZ url (Gateway: " + RunId() + ")";
    std::vector<std::string> expected{"ERROR: " + line, "INFO: " + line};
    EXPECT_EQ(root.logs().Lines(), expected);
    EXPECT_EQ(fwd.Captured(), "");
  }
}

TEST(SendExternalErrorLog, ForwardsTheSameTextOrJson) {
  testing::GatewayRoot root;
  const std::string id = RunId();
  ASSERT_FALSE(id.empty());
  {
    Forwarding fwd("true");
    SendExternalErrorLog("disk {} full", 3);
    EXPECT_NE(fwd.Captured().find("ERROR: disk 3 full (Gateway: " + id + ")"), std::string::npos);
  }
  {
    Forwarding fwd("true");
    SetConfigJsonLogging(true);
    SendExternalWarnLog("slow");
    const std::string out = fwd.Captured();
    EXPECT_NE(out.find(R"(WARN: {\"warning\":\"slow\",\"gateway_id\":\")" + id + R"(\"})"), std::string::npos)
        << out;
    EXPECT_TRUE(root.logs().Has("WARN: slow (Gateway: " + id + ")"));
  }
}

// A forwarding target whose sink fails by throwing.
class ThrowingLogger : public log::testing::RecordingLogger {
 public:
  void Errorf(std::string_view) override { throw std::runtime_error("sink down"); }
};

TEST(SendExternalErrorLog, AFailingTargetDoesNotReachTheCaller) {
  testing::GatewayRoot root;
  Forwarding fwd("true");
  ResetExternalLogForTesting(std::make_shared<ThrowingLogger>());
  SendExternalErrorLog("boom");
  EXPECT_EQ(root.logs().Lines().back(), "ERROR: SendExternalErrorLog failed in gateway " + RunId() + ": sink down");
}

// A target that holds entries for its batch (Chronicle: five seconds) gets
// them out when the gateway shuts down.
TEST(ShutdownGatewayNode, SendsTheEntriesTheTargetHolds) {
  testing::GatewayRoot root;
  sinks_testing::Chronicle chronicle;
  logand::ServiceAddresses where;
  where.chronicleBaseURL = chronicle.srv->BaseUrl();
  logand::SetServiceAddresses(where);
  InstallGatewayNode();
  auto m = infra_config::NewFileManager();
  auto f = std::make_unique<infra_config::ConfigFile>();
  f->Filename = "log_forwarding.toml";
  m->AddConfigFile(std::move(f));
  const std::map<std::string, std::string> keys = {
      {"enable", "true"},
      {"target_log_type", "google_chronicle"},
      {"target_google_chronicle_service_account_key",
       urlx::Base64StdEncode(chronicle.sa.Json(chronicle.srv->BaseUrl() + "/token"))},
      {"target_google_chronicle_customer_id", "c-1"},
      {"target_google_chronicle_region", "london"},
      {"target_google_chronicle_log_type", "GATEWAY"},
  };
  for (const auto& [k, v] : keys) (void)m->Set(k, Any::Of(v), "log_forwarding.toml");
  Components().SetRidirConfig(m);
  ResetExternalLogForTesting();

  SendExternalErrorLog("disk {} full", 3);
  EXPECT_TRUE(chronicle.Bodies().empty());
  ASSERT_TRUE(ShutdownGatewayNode());
  auto bodies = chronicle.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find(R"("log_text":"[error] ERROR: disk 3 full (Gateway: )" + RunId() + ")\""),
            std::string::npos)
      << bodies[0];
  EXPECT_TRUE(ShutdownGatewayNode());  // the closer runs once
  EXPECT_EQ(chronicle.Bodies().size(), 1u);

  Components().SetRidirConfig(nullptr);
  ResetExternalLogForTesting();
  logand::SetServiceAddresses(std::nullopt);
}

TEST(GatewayInfoLog, ListFillsThePlaceholder) {
  testing::GatewayRoot root;
  gatewayInfoLog("parts %v", ClusterIdentity{"acc", "p-1", "cl"}, {"a", "b"});
  EXPECT_EQ(root.logs().Lines().back(), "INFO: ClusterId: acc/p-1/cl, Gateway pod " + RunId() + ": parts [a b]");
  gatewayExternalErrorLog("failed to retrieve gateway configuration part ", Error("boom"), ClusterIdentity{});
  EXPECT_TRUE(root.logs().Has("ERROR: ClusterId: . Msg: failed to retrieve gateway configuration part . Error: boom"));
}

}  // namespace
}  // namespace morvelin::gateway
