/*
 * Runs cloud detection against local fake servers and a scratch hardware-description folder, so
 * that no test asks a real metadata service. The fixture clears the environment variables that
 * could settle the answer, points the options at its fakes and puts the variables back afterwards.
 * A test then plants files, routes or variables, runs the detection and checks the provider name,
 * the requests received or the logged lines. With the folder empty and the variables unset,
 * detection falls through to the five probes.
 */
#include "client/config/cloud_detect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "client/config/login_test_support.h"
#include "core/testing/no_file_plants.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::config {
namespace {

using testing::RecordingLogger;
namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

class CloudDetect : public ::testing::Test {
 protected:
  // Variables are removed before detection can read them: credentials set on the test machine
  // itself would make the answer "amazon" and no fake would be asked.
  void SetUp() override {
    for (const char* v : kVars) {
      if (const char* old = std::getenv(v)) saved_[v] = old;
      unsetenv(v);
    }
    const std::string made = test_env::NewScratchFolder("mv-dmi");
    ASSERT_NE(made, "");
    // File names are appended straight to this folder, so the slash has to be part of it.
    dmi_ = made + "/";
    imds_ = fake::FakeServer::Start();
    alibaba_ = fake::FakeServer::Start();
    google_ = fake::FakeServer::Start();
    ASSERT_TRUE(imds_ && alibaba_ && google_);
    opts_.dmiDir = dmi_;
    opts_.instanceMetadataURL = imds_->BaseUrl();
    opts_.alibabaMetadataURL = alibaba_->BaseUrl();
    opts_.googleMetadataURL = google_->BaseUrl();
  }
  void TearDown() override {
    fs::remove_all(dmi_);
    for (const char* v : kVars) {
      // A variable missing from saved_ was unset before the test, so it is unset again rather than
      // set to an empty string.
      if (auto it = saved_.find(v); it != saved_.end()) {
        setenv(v, it->second.c_str(), 1);
      } else {
        unsetenv(v);
      }
    }
  }
  void Dmi(const std::string& file, const std::string& text) { std::ofstream(dmi_ + file) << text; }
  size_t Probed() const { return imds_->RequestCount() + alibaba_->RequestCount() + google_->RequestCount(); }

  static constexpr const char* kVars[] = {"AWS_ROLE_ARN", "AWS_WEB_IDENTITY_TOKEN_FILE",
                                          "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "ADMIN_ACCESS_ID_TYPE"};
  std::map<std::string, std::string> saved_;
  std::string dmi_;
  std::unique_ptr<fake::FakeServer> imds_, alibaba_, google_;
  CloudDetectOptions opts_;
  RecordingLogger logger_;
};

// Answers 200 only when the header has exactly this value and 400 otherwise, so a probe that drops
// or changes its header fails the case.
fake::Handler RequireHeader(std::string name, std::string value) {
  return [name, value](const fake::RecordedRequest& r) {
    return fake::Reply::Json(r.Header(name) == value ? 200 : 400, "{}");
  };
}

TEST_F(CloudDetect, MetadataProbesDecide) {
  const std::string kDoc = "/latest/dynamic/instance-identity/document";
  struct Case {
    std::string name;
    std::function<void(fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google)> serve;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"outside any cloud", [](auto&, auto&, auto&) {}, "unknown"},
      {"amazon",
       [&](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         imds.Route("GET", kDoc, fake::Reply::Json(200, R"({"imageId":"ami-1","instanceId":"i-2"})"));
         imds.Route("PUT", "/latest/api/token", RequireHeader("X-aws-ec2-metadata-token-ttl-seconds", "60"));
       },
       "amazon"},
      {"amazon token probe alone",
       [](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         // With no route for the identity document that probe gets 404, so "amazon" has to come
         // from the token probe.
         imds.Route("PUT", "/latest/api/token", RequireHeader("X-aws-ec2-metadata-token-ttl-seconds", "60"));
       },
       "amazon"},
      {"alibaba wins over amazon",
       [&](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         // Both Amazon probes and the Alibaba one succeed here. Arrival order is not fixed, and
         // "alibaba" has to win even when an Amazon answer comes first.
         imds.Route("GET", kDoc, fake::Reply::Json(200, R"({"imageId":"ami-1","instanceId":"i-2"})"));
         imds.Route("PUT", "/latest/api/token", fake::Reply::Json(200, "tok"));
         ali.Route("GET", "/latest/meta-data/instance/instance-type", fake::Reply::Json(200, "ecs.g6.large"));
       },
       "alibaba"},
      {"azure",
       [](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         imds.Route("GET", "/metadata/instance", RequireHeader("Metadata", "true"));
       },
       "azure"},
      {"google",
       [](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         google.Route("GET", "/computeMetadata/v1/instance/tags", RequireHeader("Metadata-Flavor", "Google"));
       },
       "google"},
      {"amazon document of another kind",
       [&](fake::FakeServer& imds, fake::FakeServer& ali, fake::FakeServer& google) {
         // A 200 reply is not enough: the document differs from the accepted one just in "img-1"
         // for "ami-1", and the token route is left out so that it cannot supply "amazon".
         imds.Route("GET", kDoc, fake::Reply::Json(200, R"({"imageId":"img-1","instanceId":"i-2"})"));
       },
       "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes and request counts would carry over between cases: on the same servers the second
    // case would count ten requests, not five. New servers have new addresses, so the options are
    // filled again.
    imds_ = fake::FakeServer::Start();
    alibaba_ = fake::FakeServer::Start();
    google_ = fake::FakeServer::Start();
    opts_.instanceMetadataURL = imds_->BaseUrl();
    opts_.alibabaMetadataURL = alibaba_->BaseUrl();
    opts_.googleMetadataURL = google_->BaseUrl();
    c.serve(*imds_, *alibaba_, *google_);
    EXPECT_EQ(DetermineProvider(logger_, opts_), c.want);
    // Five even where one answer would do: the probes are sent together, none held back until
    // another has failed.
    EXPECT_EQ(Probed(), 5u);
  }
  EXPECT_TRUE(Contains(logger_.Lines(), "Something happened during the request with status 404 Not Found"));
  EXPECT_TRUE(
      Contains(logger_.Lines(), "Something happened during reading a file: open " + dmi_ + "sys_vendor"));
}

TEST_F(CloudDetect, ProbeRequestsCarryTheirPathsAndHeaders) {
  DetermineProvider(logger_, opts_);
  // Keyed by method and full target, query included. The size is checked first because operator[]
  // below would add a blank record for a missing key.
  std::map<std::string, fake::RecordedRequest> byTarget;
  for (auto* s : {imds_.get(), alibaba_.get(), google_.get()}) {
    for (auto& r : s->Requests()) byTarget[r.method + " " + r.target] = r;
  }
  ASSERT_EQ(byTarget.size(), 5u);
  EXPECT_EQ(byTarget.count("GET /latest/meta-data/instance/instance-type"), 1u);
  EXPECT_EQ(byTarget.count("GET /latest/dynamic/instance-identity/document"), 1u);
  EXPECT_EQ(byTarget["PUT /latest/api/token"].Header("X-aws-ec2-metadata-token-ttl-seconds"), "60");
  EXPECT_EQ(byTarget["GET /metadata/instance?api-version=2017-12-01"].Header("Metadata"), "true");
  EXPECT_EQ(byTarget["GET /computeMetadata/v1/instance/tags"].Header("Metadata-Flavor"), "Google");
}

TEST_F(CloudDetect, AProbeThatGivesNoAnswerCountsAsUnknownAfterItsLimit) {
  // Both replies have status 200 but a body that names no cloud: one is not an instance type like
  // "ecs.g6.large", the other is cut-off JSON.
  alibaba_->Route("GET", "/latest/meta-data/instance/instance-type",
                  fake::Reply::Json(200, "not-an-ecs-type"));
  imds_->Route("GET", "/latest/dynamic/instance-identity/document", fake::Reply::Json(200, "{broken"));
  opts_.wrappedProbeLimit = std::chrono::milliseconds(200);
  EXPECT_EQ(DetermineProvider(logger_, opts_), "unknown");
  EXPECT_TRUE(Contains(logger_.Lines(), "Something happened during unmarshalling the response body "));
}

TEST_F(CloudDetect, UnreachableMetadataServicesAnswerUnknown) {
  std::string url = imds_->BaseUrl();
  imds_->Stop();
  alibaba_->Stop();
  google_->Stop();
  EXPECT_EQ(DetermineProvider(logger_, opts_), "unknown");
  EXPECT_TRUE(Contains(logger_.Lines(),
                       "Something happened during the request Put \"" + url + "/latest/api/token\""));
}

TEST_F(CloudDetect, TheProbesLeaveTheSharedHttpClientsAlone) {
  auto before = common::DefaultHTTPClient()->Options().timeout;
  DetermineProvider(logger_, opts_);
  EXPECT_EQ(common::DefaultHTTPClient()->Options().timeout, before);
  // Fixes the starting value too: had an earlier test in this process already changed the shared
  // client's timeout, before and after would still agree.
  EXPECT_EQ(before, Seconds(55));
}

TEST_F(CloudDetect, HardwareDescriptionDecidesBeforeAnyProbe) {
  struct Case {
    std::string file, text, want;
  } cases[] = {
      {"sys_vendor", "Microsoft Corporation\n", "azure"},
      {"product_name", "Alibaba Cloud ECS\n", "alibaba"},
      {"product_version", "4.11.amazon\n", "amazon"},
      {"product_name", "Google Compute Engine\n", "google"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Wiped so that the file of the case before cannot decide this one.
    fs::remove_all(dmi_);
    fs::create_directories(dmi_);
    Dmi(c.file, c.text);
    EXPECT_EQ(DetermineProvider(logger_, opts_), c.want);
  }
  EXPECT_EQ(Probed(), 0u);
  EXPECT_EQ(IdentifyFromDMI("azure", logger_, opts_), "unknown");  // sys_vendor is gone
}

// A FIFO or a link to /dev/zero where the hardware description is read
// counts as no description, at once: never waited on nor read without end.
TEST_F(CloudDetect, AHardwareDescriptionThatIsNoFileIsUnknownAtOnce) {
  for (const auto& plant : test_env::kNoFilePlants) {
    fs::remove_all(dmi_);
    fs::create_directories(dmi_);
    plant.make(dmi_ + "sys_vendor");
    // A blocking read would hang the test here; the wide five-second bound leaves room for a busy
    // machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IdentifyFromDMI("azure", logger_, opts_), "unknown") << plant.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << plant.what;
  }
}

TEST_F(CloudDetect, WebIdentityOrContainerCredentialsMeanAmazonAtOnce) {
  // A role without a token file is half a pair and does not count, nor does a token file name made
  // of blanks.
  setenv("AWS_ROLE_ARN", "arn:aws:iam::1:role/r", 1);
  EXPECT_FALSE(isLikelyAwsWithoutEc2Metadata());
  setenv("AWS_WEB_IDENTITY_TOKEN_FILE", "  ", 1);
  EXPECT_FALSE(isLikelyAwsWithoutEc2Metadata());
  setenv("AWS_WEB_IDENTITY_TOKEN_FILE", "/var/run/token", 1);
  EXPECT_TRUE(isLikelyAwsWithoutEc2Metadata());
  // Breaks the pair again, so the container variable alone has to give "amazon".
  unsetenv("AWS_ROLE_ARN");
  setenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/credentials/x", 1);
  EXPECT_EQ(DetermineProvider(logger_, opts_), "amazon");
  EXPECT_EQ(Probed(), 0u);
  // An empty log shows that the hardware files were not tried either: the folder is empty, and a
  // missing file is logged.
  EXPECT_TRUE(logger_.Lines().empty());
}

}  // namespace
}  // namespace morvelin::config
