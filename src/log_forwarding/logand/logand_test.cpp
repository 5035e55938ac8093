/*
 * Checks the path from settings keys to a built log target and on to delivery. Keys go into a
 * settings manager, InitTarget builds a target from them, and the tests compare the exact error
 * text or what arrives at a fake collector; closing a target comes before its deliveries are
 * examined. Several tests change process-wide state, namely the environment, descriptor 2, the
 * service addresses or the installed logger, and undo this so that later tests are not affected.
 * The TLS settings and the two key lookups are also tested on their own.
 */
#include "log_forwarding/logand/logand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <map>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/sinks_testing.h"
#include "infra/log/testing.h"

namespace morvelin::logand {
namespace {

using namespace std::chrono_literals;

// A manager over one settings file holding `keys` (values as written).
std::shared_ptr<infra_config::FileManager> ManagerWith(const std::map<std::string, std::string>& keys) {
  auto m = infra_config::NewFileManager();
  auto f = std::make_unique<infra_config::ConfigFile>();
  f->Filename = "log_forwarding.toml";
  // The file must be known to the manager before Set can store keys under its name.
  m->AddConfigFile(std::move(f));
  for (const auto& [k, v] : keys) EXPECT_TRUE(m->Set(k, Any::Of(v), "log_forwarding.toml"));
  return m;
}

std::string B64(std::string_view s) { return urlx::Base64StdEncode(s); }

// Carries the BEGIN marker, which is all getTlsConfiguration looks for; the body need not be a
// real certificate.
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

TEST(InitTarget, KindsAndKeyChecks) {
  using Keys = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Keys keys;
    std::string error;  // empty: a logger is built
  };
  // Gets past the Base64 step, and the cases that use it stop at a later check, so it needs no
  // real key fields.
  const std::string sa = B64(R"({"type":"service_account"})");
  // Positions in the messages show which text reached the decoder. "ab%20c" was decoded to "ab c",
  // so byte 2 is the space; the Azure key stays "abc%2Bdef", so byte 3 is the percent sign. "100%"
  // cannot be decoded, reads as empty and means default trust. Where a case has two wrong keys,
  // its message shows which check comes first: with no customer id and the region "Mars", the
  // customer id is reported.
  const std::vector<Case> cases = {
      {"no kind", {}, "log type is invalid "},
      {"wrong case", {{"target_log_type", "ElasticSearch"}}, "log type is invalid ElasticSearch"},
      {"lower case", {{"target_log_type", "elasticsearch"}}, "log type is invalid elasticsearch"},
      {"std_out", {{"target_log_type", "std_out"}}, ""},
      {"syslog formatter in capitals",
       {{"target_log_type", "syslog"}, {"target_syslog_formatter", "TEXT"}},
       "format type is invalid TEXT"},
      {"syslog certificate not base64",
       {{"target_log_type", "syslog"}, {"target_syslog_enable_tls", "1"}, {"target_syslog_tls_certificate", "@@"}},
       "can't decode @@ value, Error: illegal base64 data at input byte 0"},
      {"syslog certificate without PEM",
       {{"target_log_type", "syslog"}, {"target_syslog_enable_tls", "TRUE"},
        {"target_syslog_tls_certificate", B64("plain text")}},
       "failed to parse PEM certificate"},
      {"splunk tls 'yes' is off, bad certificate unread",
       {{"target_log_type", "splunk"}, {"target_splunk_enable_tls", "yes"},
        {"target_splunk_tls_certificate", "@@"}},
       ""},
      {"splunk tls '1' checks the certificate",
       {{"target_log_type", "splunk"}, {"target_splunk_enable_tls", "1"},
        {"target_splunk_tls_certificate", B64("no block")}},
       "failed to parse PEM certificate"},
      {"logstash tls 'True' checks the certificate",
       {{"target_log_type", "logstash"}, {"target_logstash_enable_tls", "True"},
        {"target_logstash_tls_certificate", "ab%20c"}},
       "can't decode ab c value, Error: illegal base64 data at input byte 2"},
      {"logstash certificate with a lone percent reads empty: default trust; a server down still builds",
       {{"target_log_type", "logstash"}, {"target_logstash_enable_tls", "1"},
        {"target_logstash_tls_certificate", "100%"}, {"target_logstash_dns", "127.0.0.1:1"},
        {"target_logstash_protocol", "tcp"}},
       ""},
      {"s3 assume role",
       {{"target_log_type", "aws_s3"}, {"target_s3_aws_auth_type", "aws_auth_type_assume_role"},
        {"target_s3_aws_role_arn", "arn:aws:iam::1:role/logs"}},
       "failed to build aws credentials: failed to create AWS config: failed to retrieve credentials: no valid "
       "credential sources found"},
      {"azure workspace key read raw",
       {{"target_log_type", "azure_log_analytics"}, {"target_azure_workspace_key", "abc%2Bdef"}},
       "illegal base64 data at input byte 3"},
      {"elastic server type",
       {{"target_log_type", "elasticSearch"}, {"target_elasticsearch_server_type", "nodes"}},
       "invalid server type nodes"},
      {"elastic auth type",
       {{"target_log_type", "elasticSearch"}, {"target_elasticsearch_server_type", "elastic-server-cloudId"},
        {"target_elasticsearch_auth_type", "basic"}},
       "invalid auth type basic"},
      {"elastic cloud id and api key: only those are read",
       {{"target_log_type", "elasticSearch"}, {"target_elasticsearch_server_type", "elastic-server-cloudId"},
        {"target_elasticsearch_auth_type", "elastic-auth-apiKey"}, {"target_elasticsearch_nodes", "http://127.0.0.1:1"},
        {"target_elasticsearch_cloud_id", "dep:@@"}},
       "illegal base64 data at input byte 0"},
      {"elastic tls",
       {{"target_log_type", "elasticSearch"}, {"target_elasticsearch_server_type", "elastic-server-nodes"},
        {"target_elasticsearch_auth_type", "elastic-auth-usrPwd"}, {"target_elasticsearch_enable_tls", "t"},
        {"target_elasticsearch_tls_certificate", B64("x")}},
       "failed to parse PEM certificate"},
      {"chronicle key not base64",
       {{"target_log_type", "google_chronicle"}, {"target_google_chronicle_service_account_key", "{json}"}},
       "encoding_ex.Base64Decode failed: illegal base64 data at input byte 0"},
      {"chronicle customer checked before region",
       {{"target_log_type", "google_chronicle"}, {"target_google_chronicle_service_account_key", sa},
        {"target_google_chronicle_region", "Mars"}, {"target_google_chronicle_log_type", "GATEWAY"}},
       "empty customer_id supplied"},
      {"chronicle log type",
       {{"target_log_type", "google_chronicle"}, {"target_google_chronicle_service_account_key", sa},
        {"target_google_chronicle_customer_id", "c-1"}, {"target_google_chronicle_region", "Mars"}},
       "empty log_type supplied"},
      {"chronicle key that is not a service account key",
       {{"target_log_type", "google_chronicle"}, {"target_google_chronicle_service_account_key", B64("[]")},
        {"target_google_chronicle_customer_id", "c-1"}, {"target_google_chronicle_region", "london"},
        {"target_google_chronicle_log_type", "GATEWAY"}},
       "failed to parse config from JSON key: invalid credentials file: not a JSON object"},
      {"chronicle region with a capital",
       {{"target_log_type", "google_chronicle"}, {"target_google_chronicle_service_account_key", sa},
        {"target_google_chronicle_customer_id", "c-1"}, {"target_google_chronicle_region", "London"},
        {"target_google_chronicle_log_type", "GATEWAY"}},
       "unexpected region: \"London\""},
      {"logz.io protocol",
       {{"target_log_type", "logz_io"}, {"target_logz_io_protocol", "udp"}},
       "invalid logz.io protocol"},
      {"logz.io over https", {{"target_log_type", "logz_io"}, {"target_logz_io_protocol", "https"}}, ""},
  };
  // No credential source for the chain: no variables, no file, no metadata service.
  setenv("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials", 1);
  setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
  for (const auto& c : cases) {
    // A fresh manager for each case keeps the keys of one case out of the next.
    auto m = ManagerWith(c.keys);
    auto t = InitTarget(*m);
    if (c.error.empty()) {
      ASSERT_TRUE(t) << c.name << ": " << t.error().Message();
      EXPECT_NE(t->logger, nullptr) << c.name;
    } else {
      ASSERT_FALSE(t) << c.name;
      EXPECT_EQ(t.error().Message(), c.error) << c.name;
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit these
  // settings.
  unsetenv("AWS_SHARED_CREDENTIALS_FILE");
  unsetenv("AWS_EC2_METADATA_DISABLED");
}

TEST(InitTarget, StdOutWritesTextLinesToStandardErrorFromInfoUp) {
  auto m = ManagerWith({{"target_log_type", "std_out"}});
  auto t = InitTarget(*m);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->closer);
  char path[] = "/tmp/mv_stdout_target_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  // The logger writes to descriptor 2 by number, so redirecting it after the target is built still
  // catches the output.
  dup2(fd, 2);
  t->logger->Infof("gateway up");
  t->logger->Warn("slow");
  t->logger->Errorf("disk full");
  t->logger->Debugf("hidden-Bk4Wq9Zt3N");
  t->logger->Audit("2024-05-03T14:37:00Z user read secret");
  // Put back before the checks, so that nothing printed from here on lands in the temporary file.
  dup2(saved, 2);
  close(saved);
  std::string out(4096, '\0');
  // Reads from offset 0 explicitly: fd shares its file position with the redirected descriptor 2,
  // and the writes have left that at the end.
  out.resize(static_cast<size_t>(pread(fd, out.data(), out.size(), 0)));
  close(fd);
  unlink(path);
  EXPECT_NE(out.find(" level=info msg=\"INFO: gateway up\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" level=warning msg=\"WARN: slow\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" level=error msg=\"ERROR: disk full\"\n"), std::string::npos) << out;
  // Audit takes the leading timestamp of its text as the entry's time and leaves the rest as the
  // message.
  EXPECT_NE(out.find("time=\"2024-05-03T14:37:00Z\" level=info msg=\"user read secret\"\n"), std::string::npos)
      << out;
  // Debug lines fall below the info level; the odd text cannot turn up in the output by chance.
  EXPECT_EQ(out.find("hidden-Bk4Wq9Zt3N"), std::string::npos) << out;
}

TEST(InitTarget, SplunkAndSumoKeysReachTheirCollectors) {
  auto srv = fake::FakeServer::Start();
  srv->Route("POST", "/hec", fake::Reply::Json(200, "{}"));
  srv->Route("POST", "/sumo", fake::Reply::Json(200, ""));
  std::vector<std::map<std::string, std::string>> setups = {
      {{"target_log_type", "splunk"}, {"target_splunk_url", srv->BaseUrl() + "/hec"},
       {"target_splunk_token", "t%2B1"}, {"target_splunk_index", "idx"}, {"target_splunk_sourcetype", "st"}},
      {{"target_log_type", "sumo_logic"}, {"target_sumologic_endpoint_url", srv->BaseUrl() + "/sumo"},
       {"target_sumologic_tags", "x,y"}, {"target_sumologic_host", "gw"}},
  };
  for (const auto& keys : setups) {
    // The manager lasts only for this statement, so a target has to take what it needs while it is
    // built.
    auto t = InitTarget(*ManagerWith(keys));
    ASSERT_TRUE(t) << t.error().Message();
    ASSERT_TRUE(t->closer);
    t->logger->Audit("2024-05-03T14:37:00Z entry");
    // Closing the target sends what it still holds, so the requests can be counted right after the
    // loop without waiting.
    ASSERT_TRUE(t->closer());
  }
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The token went through read, which turned "t%2B1" into "t+1".
  EXPECT_EQ(reqs[0].Header("Authorization"), "Splunk t+1");
  // 2024-05-03T14:37:00Z is 1714747020 s after the epoch. Splunk gets seconds; Sumo Logic gets the
  // same instant in nanoseconds, with nine more zeros.
  EXPECT_NE(reqs[0].body.find(R"("time":1714747020,)"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find(R"("sourcetype":"st","index":"idx","event":"entry"})" "\r\n\r\n"), std::string::npos)
      << reqs[0].body;
  EXPECT_EQ(reqs[1].body,
            R"({"host":"gw","tags":["x","y"],"level":"INFO","fields":{"timestamp":1714747020000000000},)"
            R"("message":"entry"})");
}

// Targets whose service address is fixed by the service itself, sent to
// fakes through SetServiceAddresses; keys read raw keep "%2B".
TEST(InitTarget, TargetsAtServiceAddressesDeliverToTheirPeers) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  sinks_testing::S3Bucket bucket;
  // The bucket is given the secret with "%2B" as written, so the target's credentials match only
  // if the key was read raw.
  bucket.Accept({"AKIDTEST", "se%2Bcret", ""});
  sinks_testing::LineServer logzTcp(SOCK_STREAM, &*pki);
  auto logzHttps = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  logzHttps->Route("POST", "/", fake::Reply::Json(200, ""));
  sinks_testing::Chronicle chronicle;
  sinks_testing::AzureCollector azure;
  std::string folder = test_env::NewScratchFolder("mv-logand");
  // The clock set below captures this variable by reference, so assigning to it moves time for the
  // S3 target.
  Time now = *ParseRFC3339("2024-05-03T14:37:00Z");

  ServiceAddresses where;
  where.s3Endpoint = bucket.srv->BaseUrl();
  where.s3BaseFolder = folder;
  where.clock = [&] { return now; };
  where.logzTcpAddress = logzTcp.Address();
  where.logzHttpsURL = logzHttps->BaseUrl();
  where.logzRootsPem = pki->caCertPem;
  where.chronicleBaseURL = chronicle.srv->BaseUrl() + "/";
  where.azureBaseURL = azure.srv->BaseUrl();
  // Must come before InitTarget, as the builders copy the addresses when they run.
  SetServiceAddresses(where);

  using Keys = std::map<std::string, std::string>;
  // The Azure setup leaves the batch key out, so the default of "true" applies. The region
  // "london" must be valid even though chronicleBaseURL replaces its address.
  const std::vector<Keys> setups = {
      {{"target_log_type", "aws_s3"}, {"target_s3_folder_prefix", "gw-logs"}, {"target_s3_bucket_name", "audit-bucket"},
       {"target_s3_aws_access_id", "AKIDTEST"}, {"target_s3_aws_access_key", "se%2Bcret"},
       {"target_s3_aws_region", "us-east-1"}, {"target_s3_aws_auth_type", "aws_auth_type_access_key"}},
      {{"target_log_type", "logz_io"}, {"target_logz_io_token", "tok%2B1"}, {"target_logz_io_protocol", "tcp"}},
      {{"target_log_type", "logz_io"}, {"target_logz_io_token", "tok%2B2"}, {"target_logz_io_protocol", "https"}},
      {{"target_log_type", "google_chronicle"},
       {"target_google_chronicle_service_account_key", B64(chronicle.sa.Json(chronicle.srv->BaseUrl() + "/token"))},
       {"target_google_chronicle_customer_id", "c-1"}, {"target_google_chronicle_region", "london"},
       {"target_google_chronicle_log_type", "GATEWAY"}},
      {{"target_log_type", "azure_log_analytics"}, {"target_azure_workspace_id", "ws-1"},
       {"target_azure_workspace_key", sinks_testing::kAzureKey}},
  };
  for (const auto& keys : setups) {
    auto t = InitTarget(*ManagerWith(keys));
    ASSERT_TRUE(t) << keys.at("target_log_type") << ": " << t.error().Message();
    t->logger->Audit("2024-05-03T14:37:00Z entry for " + keys.at("target_log_type"));
    if (keys.at("target_log_type") == "aws_s3") {
      // The first entry, logged at 14:37, belongs to the file named 14:30. Moving the clock to
      // 14:46 before the next entry lets the pass it starts treat that file as finished and upload
      // it.
      now = *ParseRFC3339("2024-05-03T14:46:00Z");
      t->logger->Info("starts a pass");
      // The upload runs in the background. The loop waits up to 2000 times 10 ms, about 20 s, for
      // the third bucket request and leaves early once it is there; the size check below catches a
      // timeout.
      for (int i = 0; i < 2000 && bucket.Log().size() < 3; ++i) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(t->closer) << keys.at("target_log_type");
    ASSERT_TRUE(t->closer()) << keys.at("target_log_type");
  }
  // Drops the overrides, with the clock that refers to a local variable, before later tests build
  // targets.
  SetServiceAddresses(std::nullopt);

  auto s3 = bucket.Log();
  ASSERT_EQ(s3.size(), 3u);
  EXPECT_EQ(s3[2], "PUT gw-logs/2024/05/03/morvelin-audit_2024-05-03T14:30.log");
  {
    // The lock is needed because the fake bucket may write its objects from another thread.
    std::lock_guard lk(bucket.mu);
    EXPECT_NE(bucket.objects["gw-logs/2024/05/03/morvelin-audit_2024-05-03T14:30.log"].find("entry for aws_s3"),
              std::string::npos);
  }
  auto lines = logzTcp.WaitLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("message":"entry for logz_io","token":"tok+1","type":"morvelin_audit")"),
            std::string::npos)
      << lines[0];
  auto https = logzHttps->Requests();
  ASSERT_EQ(https.size(), 1u);
  // The decoded token is "tok+2"; as a query value its plus sign has to be escaped again, hence
  // "%2B". Over TCP the other token travels inside the JSON as plain "tok+1".
  EXPECT_EQ(https[0].target, "/?token=tok%2B2");
  EXPECT_NE(https[0].body.find(R"("message":"entry for logz_io")"), std::string::npos);
  auto chr = chronicle.Bodies();
  ASSERT_EQ(chr.size(), 1u);
  EXPECT_NE(chr[0].find("entry for google_chronicle"), std::string::npos) << chr[0];
  EXPECT_NE(chr[0].find(R"("customer_id":"c-1")"), std::string::npos) << chr[0];
  auto az = azure.Bodies();
  ASSERT_EQ(az.size(), 2u);  // the start record, then the batch
  EXPECT_NE(az[1].find(R"("msg":"entry for azure_log_analytics")"), std::string::npos) << az[1];
  std::filesystem::remove_all(folder);
}

TEST(GetTlsConfiguration, EnableTextsAndCertificates) {
  struct Case {
    std::string cert, enable;
    bool record;
    std::string pem;
  };
  // The six accepted texts are listed in full; "yes", "on", "0" and empty text mean off, which is
  // no error.
  const std::vector<Case> cases = {
      {"", "", false, ""},       {"", "yes", false, ""},      {"", "on", false, ""},
      {"", "0", false, ""},      {"", "1", true, ""},         {"", "t", true, ""},
      {"", "T", true, ""},       {"", "TRUE", true, ""},      {"", "true", true, ""},
      {"", "True", true, ""},    {B64(kPem), "true", true, kPem},
  };
  for (const auto& c : cases) {
    auto r = getTlsConfiguration(c.cert, c.enable);
    ASSERT_TRUE(r) << c.enable;
    // Two layers: the Result succeeds in every case here, and the optional inside tells whether
    // TLS is on.
    EXPECT_EQ(r->has_value(), c.record) << c.enable;
    if (*r) {
      EXPECT_TRUE((*r)->EnableTLS);
      EXPECT_EQ((*r)->TlsCertificate, c.pem);
    }
  }
}

TEST(Read, UnescapedAndRawValues) {
  // The value "50%" has no digits after its percent sign: decoding fails and read gives empty
  // text, while the raw lookup returns it. A plain "+" is not turned into a space.
  auto m = ManagerWith({{"key", "a%2Bb"}, {"lone", "50%"}, {"plus", "a+b"}});
  EXPECT_EQ(read(*m, "key"), "a+b");
  EXPECT_EQ(readRow(*m, "key"), "a%2Bb");
  EXPECT_EQ(read(*m, "lone"), "");
  EXPECT_EQ(readRow(*m, "lone"), "50%");
  EXPECT_EQ(read(*m, "plus"), "a+b");
}

TEST(Read, ManagerFailuresAreLoggedAndGiveEmptyText) {
  auto rec = std::make_shared<log::testing::RecordingLogger>();
  auto saved = log::GetLogger();
  log::SetLogger(rec);
  auto empty = infra_config::NewFileManager();
  EXPECT_EQ(read(*empty, "target_log_type"), "");
  EXPECT_EQ(readRow(*empty, "target_azure_workspace_key"), "");
  auto t = InitTarget(*empty);
  // Restored before the first ASSERT, which could leave the test early.
  log::SetLogger(saved);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "log type is invalid ");
  auto lines = rec->Lines();
  // InitTarget looks up the missing kind once more and can add lines, so a minimum is asked for
  // and the first two are compared.
  ASSERT_GE(lines.size(), 2u);
  // The manager's error and the message are joined without a separator, hence "filesfailed".
  EXPECT_EQ(lines[0],
            "ERROR: Key target_log_type not found in configuration filesfailed to read target_log_type from configs "
            "files. Error: Key target_log_type not found in configuration files");
  EXPECT_EQ(lines[1],
            "ERROR: Key target_azure_workspace_key not found in configuration filesfailed to read from configs files");
}

}  // namespace
}  // namespace morvelin::logand
