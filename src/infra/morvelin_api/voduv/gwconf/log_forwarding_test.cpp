/*
 * Checks which log forwarding fields are treated as secrets, the order they are visited in, and
 * what a failure leaves behind. A recording function captures each value it is given, while an
 * AES-GCM pair proves that a token is hidden in the stored JSON and comes back intact. The last
 * test pins the exact JSON of an empty part.
 */
#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::FailOnCall;
using testing::Recorder;
using Calls = std::vector<std::string>;

// Gives each of the thirteen secret fields its own value, so the recorded calls show exactly which
// field was visited when. A secret added to the walk belongs here too.
LogForwardingConfigPart EverySecretSet() {
  LogForwardingConfigPart p;
  p.SplunkConfig.SplunkToken = "splunk-token";
  p.SplunkConfig.SplunkTlsCertificate = "splunk-cert";
  p.AwsS3.AwsAccessKey = "s3-key";
  p.AzureAnalytics.AzureWorkspaceKey = "azure-key";
  p.Datadog.DatadogApiKey = "dd-key";
  p.Sumologic.SumologicEndPointURL = "sumo-url";
  p.Elasticsearch.ElasticsearchApiKey = "es-key";
  p.Elasticsearch.ElasticsearchPassword = "es-pw";
  p.Elasticsearch.ElasticsearchTlsCertificate = "es-cert";
  p.SyslogConfig.SyslogTlsCertificate = "syslog-cert";
  p.LogstashConfig.LogstashTlsCertificate = "logstash-cert";
  p.GoogleChronicle.ServiceAccountKey = "gc-key";
  p.LogzIo.TargetLogzIoToken = "logz-token";
  return p;
}

TEST(LogForwardingConfigPart, WalkVisitsEverySetSecretInOrder) {
  Recorder rec;
  auto p = EverySecretSet();
  // A neighbour of the secret key, set to show that the walk leaves ordinary fields alone.
  p.AwsS3.AwsAccessId = "not-secret";
  ASSERT_TRUE(p.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls,
            (Calls{"splunk-token", "splunk-cert", "s3-key", "azure-key", "dd-key", "sumo-url", "es-key",
                   "es-pw", "es-cert", "syslog-cert", "logstash-cert", "gc-key", "logz-token"}));
  EXPECT_EQ(p.LogzIo.TargetLogzIoToken, "enc:logz-token");
  EXPECT_EQ(p.AwsS3.AwsAccessId, "not-secret");

  rec.calls->clear();
  LogForwardingConfigPart empty;
  ASSERT_TRUE(empty.Encrypt(rec.Func()));
  EXPECT_TRUE(rec.calls->empty());

  rec.calls->clear();
  LogForwardingConfigPart dd;
  // Choosing Datadog does not narrow the walk: the Splunk token is still processed, and comes
  // first.
  dd.TargetLogType = "datadog";
  dd.SplunkConfig.SplunkToken = "t";
  dd.Datadog.DatadogApiKey = "k";
  ASSERT_TRUE(dd.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"t", "k"}));
}

TEST(LogForwardingConfigPart, LogzIoTokenIsNotStoredInTheClear) {
  LogForwardingConfigPart p;
  p.TargetLogType = "logz_io";
  p.LogzIo.TargetLogzIoToken = "ship-123-Jm5Xt8Qc2V";
  ASSERT_TRUE(p.Encrypt(testing::AesGcmEncrypt()));
  auto stored = json::Marshal(p);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("ship-123-Jm5Xt8Qc2V"), std::string::npos) << *stored;
  ASSERT_TRUE(p.Decrypt(testing::AesGcmDecrypt()));
  EXPECT_EQ(p.LogzIo.TargetLogzIoToken, "ship-123-Jm5Xt8Qc2V");
}

TEST(LogForwardingConfigPart, FailureStopsTheWalk) {
  LogForwardingConfigPart p;
  p.SplunkConfig.SplunkToken = "t";
  p.AwsS3.AwsAccessKey = "s3";
  p.Datadog.DatadogApiKey = "dd";
  p.Elasticsearch.ElasticsearchPassword = "pw";
  // Unset fields make no call, so the Splunk token is call 1, the S3 key call 2 and the Datadog
  // key call 3, which fails.
  auto r = p.Encrypt(FailOnCall(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "boom");
  EXPECT_EQ(p.SplunkConfig.SplunkToken, "enc:t");
  EXPECT_EQ(p.AwsS3.AwsAccessKey, "enc:s3");
  // The failing helper overwrites the value it was given, and the walk does not put the old one
  // back.
  EXPECT_EQ(p.Datadog.DatadogApiKey, "failed");
  // This field comes after the failure, so it is never reached.
  EXPECT_EQ(p.Elasticsearch.ElasticsearchPassword, "pw");
}

TEST(LogForwardingConfigPart, TargetRecordsAreAlwaysWritten) {
  LogForwardingConfigPart p;
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  // Apart from ridir_enable, the part's own empty fields are absent, while all ten target records
  // appear as empty objects.
  EXPECT_EQ(*out,
            R"({"ridir_enable":false,"splunk_config":{},"syslog_config":{},"logstash_config":{},)"
            R"("elasticsearch_config":{},"logz_io_config":{},"aws_s3_config":{},"azure_analytics_config":{},)"
            R"("datadog_config":{},"sumo_logic_config":{},"google_chronicle_config":{}})");
}

}  // namespace
}  // namespace morvelin::voduv
