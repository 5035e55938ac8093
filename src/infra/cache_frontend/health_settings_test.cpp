/*
 * Checks the settings readers against chosen environment values, comparing the resulting durations
 * and the exact log lines. The table tests call the get... readers, because the others would keep
 * one value for the whole process. The last test relies on that and shows that the kept values
 * ignore later changes.
 */
#include "infra/cache_frontend/health_settings.h"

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

// Runs one reader over a table; the trace names the variable and value, so a failure points to its
// row.
void check(const char* name, const std::function<Duration()>& read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + "=" + (c.value ? c.value : "(unset)"));
    // The variable and the recorder must both be in place before read() runs, so that it sees this
    // row's value and its warnings land in this row's list.
    morvelin::testing::ScopedEnv env(name, c.value);
    log::testing::ScopedRecordingLogger rec;
    EXPECT_EQ(read().ns, c.want.ns);
    // The whole list is compared, so an empty warning asserts that nothing was logged, and a
    // surplus line fails too.
    std::vector<std::string> want;
    if (!c.warning.empty()) want.push_back("WARN: " + c.warning);
    EXPECT_EQ(rec.logger->Lines(), want);
  }
}

TEST(HealthSettings, HealthCheckIntervalFromTheEnvironment) {
  // The rows sit on both sides of each limit: 120 is kept and 121 cut to 120, 5 is kept and 4
  // raised to 5.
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
  // The space in " 7" is not trimmed, so parsing fails. The twenty-digit number overflows and
  // takes the default of 5 s, not the 120 s cap that 500 gets.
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

TEST(HealthSettings, ExtendedHealthCheckIsTrueInAnyCase) {
  // The match covers the whole text: " true" with its space is off, as are "1" and "yes".
  struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"true", true}, {"TRUE", true}, {"tRuE", true},
               {"1", false},     {"yes", false}, {" true", false}, {"false", false}};
  for (const auto& c : cases) {
    morvelin::testing::ScopedEnv env("EXTENDED_HEALTH_CHECK", c.value);
    EXPECT_EQ(getExtendedHealthCheck(), c.on) << (c.value ? c.value : "(unset)");
  }
}

// The settings were read as this process started: later changes to the
// environment do not reach them.
TEST(HealthSettings, ReadAtStartAndKept) {
  const Duration interval = HealthCheckInterval(), timeout = ConnectivityCheckTimeout();
  const bool extended = ExtendedHealthCheck();
  // Each replacement must differ from the kept value, or a fresh reading would go unnoticed: a
  // kept 42 s is tested with 43. The numbers also lie within the limits, so clamping cannot hide a
  // change.
  morvelin::testing::ScopedEnv env("HEALTH_CHECK_INTERVAL_SEC", interval.ns == Seconds(42).ns ? "43" : "42");
  morvelin::testing::ScopedEnv t("CACHE_CONNECTIVITY_TIMEOUT_SEC", timeout.ns == Seconds(9).ns ? "8" : "9");
  morvelin::testing::ScopedEnv e("EXTENDED_HEALTH_CHECK", extended ? "false" : "true");
  log::testing::ScopedRecordingLogger rec;
  EXPECT_EQ(HealthCheckInterval().ns, interval.ns);
  EXPECT_EQ(ConnectivityCheckTimeout().ns, timeout.ns);
  EXPECT_EQ(ExtendedHealthCheck(), extended);
  EXPECT_TRUE(rec.logger->Lines().empty());
}

}  // namespace
}  // namespace morvelin::cache
