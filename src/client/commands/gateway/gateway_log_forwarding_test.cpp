// A relayed log forwarding update asks nothing at the console: a secret that
// the merged record lacks fails with "missing " and its flag.
#include <gtest/gtest.h>

#include "client/commands/gateway/gateway_log_forwarding.h"

namespace morvelin::commands {
namespace {

TEST(LogForwardingRelayed, AMissingSecretFailsWithItsFlagName) {
  struct Case {
    const LogDestination* dest;
    std::string stored;  // the part as read
    std::string err;
  };
  const std::vector<Case> cases{
      {&kLogDestinationSplunk, R"({"splunk_config":{"splunk_url":"u","splunk_index":"i"}})", "missing splunk-token"},
      {&kLogDestinationElasticsearch,
       R"({"elasticsearch_config":{"elasticsearch_auth_type":"elastic-auth-usrPwd"}})", "missing password"},
      {&kLogDestinationElasticsearch,
       R"({"elasticsearch_config":{"elasticsearch_auth_type":"elastic-auth-apiKey"}})", "missing api-key"},
      // another auth type asks for no key: the record's own checks speak
      {&kLogDestinationElasticsearch, R"({"elasticsearch_config":{}})", "missing index"},
      {&kLogDestinationLogzIo, "{}", "missing logz-io-token"},
      {&kLogDestinationAwsS3, R"({"aws_s3_config":{"aws_auth_type":"aws_auth_type_access_key"}})",
       "missing access-key"},
      {&kLogDestinationAwsS3, R"({"aws_s3_config":{"aws_auth_type":"aws_auth_type_cloud_id"}})",
       "missing bucket-name"},
      {&kLogDestinationAzureAnalytics, "{}", "missing workspace-key"},
      {&kLogDestinationDatadog, "{}", "missing api-key"},
      {&kLogDestinationSumologic, "{}", "missing endpoint"},
      {&kLogDestinationSyslog, "{}", "missing network"},
  };
  for (const Case& c : cases) {
    LogPart part;
    ASSERT_TRUE(json::Unmarshal(c.stored, part)) << c.stored;
    LogDestinationArgs args(*c.dest);
    bool warn = false;
    auto r = args.LogForwardingArgsToInput(part, &warn, /*curl=*/true);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Message(), c.err);
    EXPECT_FALSE(warn);
  }
}

}  // namespace
}  // namespace morvelin::commands
