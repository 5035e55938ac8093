#include "infra/cache/health_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "infra/log/testing.h"

namespace morvelin::cache {
namespace {

struct Case {
  const char* value;  // nullptr: unset
  Duration want;
  std::string warning;  // empty: none
};

void check(const char* name, const std::function<Duration()>& read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + "=" + (c.value ? c.value : "(unset)"));
    morvelin::testing::ScopedEnv env(name, c.value);
    log::testing::ScopedRecordingLogger rec;
    EXPECT_EQ(read().ns, c.want.ns);
    std::vector<std::string> want;
    if (!c.warning.empty()) want.push_back("WARN: " + c.warning);
    EXPECT_EQ(rec.logger->Lines(), want);
  }
}

TEST(HealthSettings, HealthCheckIntervalFromTheEnvironment) {
  check("HEALTH_CHECK_INTERVAL_SEC", getHealthCheckConnectionInterval,
        {{nullptr, Seconds(5), ""},
         {"", Seconds(5), ""},
         {"30", Seconds(30), ""},
         {"5", Seconds(5), ""},
         {"120", Seconds(120), ""},
         {"121", Seconds(120), ""},
         {"4", Seconds(5), ""},
         {"-3", Seconds(5), ""},
         {"ten", Seconds(5),
          "failed to set health check interval from env param, Error: strconv.Atoi: parsing \"ten\": invalid syntax"},
         {"1.5", Seconds(5),
          "failed to set health check interval from env param, Error: strconv.Atoi: parsing \"1.5\": invalid syntax"}});
}

TEST(HealthSettings, ConnectivityCheckTimeoutFromTheEnvironment) {
  check("CACHE_CONNECTIVITY_TIMEOUT_SEC", getConnectivityCheckTimeout,
        {{nullptr, Seconds(5), ""},
         {"1", Seconds(1), ""},
         {"60", Seconds(60), ""},
         {"500", Seconds(120), ""},
         {"0", Seconds(5), ""},
         {"-1", Seconds(5), ""},
         {" 7", Seconds(5),
          "failed to set connectivity check timeout from env param, Error: strconv.Atoi: parsing \" 7\": invalid "
          "syntax"},
         {"99999999999999999999", Seconds(5),
          "failed to set connectivity check timeout from env param, Error: strconv.Atoi: parsing "
          "\"99999999999999999999\": value out of range"}});
}

TEST(HealthSettings, ReadOnceAndKept) {
  {
    morvelin::testing::ScopedEnv env("HEALTH_CHECK_INTERVAL_SEC", "42");
    morvelin::testing::ScopedEnv timeout("CACHE_CONNECTIVITY_TIMEOUT_SEC", "9");
    EXPECT_EQ(HealthCheckInterval().ns, Seconds(42).ns);
    EXPECT_EQ(ConnectivityCheckTimeout().ns, Seconds(9).ns);
  }
  morvelin::testing::ScopedEnv env("HEALTH_CHECK_INTERVAL_SEC", "77");
  EXPECT_EQ(HealthCheckInterval().ns, Seconds(42).ns);
  EXPECT_EQ(ConnectivityCheckTimeout().ns, Seconds(9).ns);
}

}  // namespace
}  // namespace morvelin::cache
