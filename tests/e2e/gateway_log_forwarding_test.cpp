// The log forwarding commands through the real binary against the fake
// gateway: every destination merged into the gateway's part and into the
// remote-access session logs, the checks before the run and of the merged
// record, the secrets asked for or warned about, and the get with its
// secrets masked.
#include <fstream>

#include "core/urlx.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kDone = "Gateway log forwarding configuration successfully updated.\n";
constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

// What a gateway stores: forwarding off, JSON output, a 30-second interval,
// syslog active, and a record for most destinations.
constexpr const char* kStored = R"({
  "ridir_enable": false, "json_output": true, "ridir_url": "https://ridir", "target_log_type": "syslog",
  "pull_interval_sec": "30",
  "splunk_config": {"splunk_token": "stored-token", "splunk_enable_tls": true, "splunk_enable_batch": "false",
                    "splunk_source": "src", "splunk_tls_certificate": "STORED PEM"},
  "syslog_config": {"syslog_network": "tcp", "syslog_host": "old-host", "syslog_target_tag": "tag",
                    "syslog_formatter": "cef", "syslog_enable_tls": true, "syslog_tls_certificate": "SYSLOG PEM"},
  "logstash_config": {},
  "elasticsearch_config": {"elasticsearch_index": "ix", "elasticsearch_nodes": "n1",
                           "elasticsearch_server_type": "elastic-server-nodes",
                           "elasticsearch_auth_type": "elastic-auth-usrPwd",
                           "elasticsearch_user_name": "elastic", "elasticsearch_password": "es-pass"},
  "logz_io_config": {},
  "aws_s3_config": {"log_folder": "logs", "aws_use_gateway_cloud_identity": true, "aws_access_key": "AKSECRET"},
  "azure_analytics_config": {"azure_workspace_key": "wkey", "azure_enable_batch": "false"},
  "datadog_config": {"datadog_host": "dd", "datadog_api_key": "dd-key", "datadog_log_tags": "a:b",
                     "datadog_log_source": "s"},
  "sumo_logic_config": {},
  "google_chronicle_config": {"service_account_key": "c3RvcmVk"}
})";

const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

std::string Record(const AnyMap& part, const std::string& key) {
  auto it = part.find(key);
  return it == part.end() ? "<absent>" : json::Marshal(it->second).value_or("?");
}

class LogForwarding : public GatewayConfig {
 protected:
  // The part kept by the gateway at either place.
  AnyMap Kept(bool session) {
    if (!session) return Obj(gw_->Part("/config/logand"));
    AnyMap tvx = Obj(gw_->Part("/config/tvx"));
    auto ssh = tvx.find("ssh_bastion");
    const AnyMap* s = ssh == tvx.end() ? nullptr : ssh->second.As<AnyMap>();
    auto lf = s == nullptr ? AnyMap::const_iterator{} : s->find("log_forwarding");
    if (s == nullptr || lf == s->end() || lf->second.As<AnyMap>() == nullptr) return {};
    return *lf->second.As<AnyMap>();
  }
  void Store(bool session, const std::string& part) {
    if (session) {
      gw_->SetPart("/config/tvx", R"({"global":{"allowed_ssh_url":"ssh"},"ssh_bastion":{"log_forwarding":)" + part +
                                      "}}");
    } else {
      gw_->SetPart("/config/logand", part);
    }
  }
  ProcessResult Update(bool session, const std::string& word, std::vector<std::string> flags) {
    std::vector<std::string> args{"gateway", "update",
                                  session ? "remote-access-session-forwarding" : "log-forwarding", word};
    args.insert(args.end(), flags.begin(), flags.end());
    return Gw(args);
  }
};

TEST_F(LogForwarding, ASplunkUpdateKeepsTheSwitchesItWasNotGiven) {
  Store(false, kStored);
  const AnyMap before = Obj(kStored);
  auto r = Gw({"gateway", "update", "log-forwarding", "splunk", "--splunk-url", "https://s:8088", "--index", "main"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kDone);
  AnyMap kept = Kept(false);
  EXPECT_EQ(Str(kept, "ridir_enable"), "false");
  EXPECT_EQ(Str(kept, "json_output"), "true");
  EXPECT_EQ(Str(kept, "pull_interval_sec"), "30");
  EXPECT_EQ(Str(kept, "target_log_type"), "splunk");
  EXPECT_EQ(Str(kept, "ridir_url"), "https://ridir");
  EXPECT_EQ(Canon(Record(kept, "splunk_config")),
            Canon(R"({"splunk_url":"https://s:8088","splunk_index":"main","splunk_token":"stored-token",
                      "splunk_enable_tls":true,"splunk_enable_batch":"false","splunk_source":"src",
                      "splunk_tls_certificate":"STORED PEM"})"));
  for (const char* other : {"syslog_config", "logstash_config", "elasticsearch_config", "logz_io_config",
                            "aws_s3_config", "azure_analytics_config", "datadog_config", "sumo_logic_config",
                            "google_chronicle_config"}) {
    EXPECT_EQ(Canon(Record(kept, other)), Canon(Record(before, other))) << other;
  }
  // The read and the write carry the update's description; the write wraps the part.
  auto puts = gw_->Requests("PUT", "/config/logand");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(Obj(puts[0].body).contains("log_forwarding_configuration"));
}

TEST_F(LogForwarding, CommonFlagsApplyWhenGivenAndAnEmptyValueKeepsTheStoredOne) {
  Store(false, kStored);
  auto r = Gw({"gateway", "update", "log-forwarding", "stdout", "--enable", "true", "--output-format", "text",
               "--pull-interval=-5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  AnyMap kept = Kept(false);
  EXPECT_EQ(Str(kept, "ridir_enable"), "true");
  EXPECT_EQ(Str(kept, "json_output"), "<absent>");  // false is left out of a written body
  EXPECT_EQ(Str(kept, "pull_interval_sec"), "-5");
  EXPECT_EQ(Str(kept, "target_log_type"), "std_out");
  auto again = Gw({"gateway", "update", "log-forwarding", "stdout", "--pull-interval", "", "--enable", "false"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  kept = Kept(false);
  EXPECT_EQ(Str(kept, "pull_interval_sec"), "-5");
  EXPECT_EQ(Str(kept, "ridir_enable"), "false");
}

// Each destination from the same stored part, at both places: flags merged
// by their rule, mapped values, stored values satisfying the requirements.
TEST_F(LogForwarding, EveryDestinationMergesItsFlagsAtBothPlaces) {
  const std::string cert64 = urlx::Base64StdEncode(kPem);
  const std::string key64 = urlx::Base64StdEncode(R"({"type":"service_account"})");
  struct Case {
    std::string word;
    std::vector<std::string> flags;
    std::string record, type, expected;
    bool warns;
  };
  const std::vector<Case> cases{
      {"syslog",
       {"--network", "udp", "--target-tag", ""},
       "syslog_config",
       "syslog",
       // the formatter's default is given; TLS and its certificate stay as stored
       R"({"syslog_network":"udp","syslog_host":"old-host","syslog_formatter":"text","syslog_enable_tls":true,
           "syslog_tls_certificate":"SYSLOG PEM"})",
       false},
      {"splunk",
       {"--splunk-token", "new-token", "--source-type", "st", "--enable-batch", "1", "--splunk-url", "u", "--index",
        "i", "--enable-tls=false"},
       "splunk_config",
       "splunk",
       R"({"splunk_url":"u","splunk_token":"new-token","splunk_source":"src","splunk_sourcetype":"st",
           "splunk_index":"i","splunk_enable_batch":"1","splunk_tls_certificate":"STORED PEM"})",
       true},
      {"logstash",
       {"--dns", "ls:5000", "--protocol", "tcp", "--enable-tls", "--tls-certificate", cert64},
       "logstash_config",
       "logstash",
       R"({"logstash_dns":"ls:5000","logstash_protocol":"tcp","logstash_enable_tls":true,
           "logstash_tls_certificate":)" + json::QuoteString(kPem) + "}",
       true},
      {"elasticsearch",
       {"--server-type", "cloud", "--cloud-id", "cid"},
       "elasticsearch_config",
       "elasticSearch",
       R"({"elasticsearch_index":"ix","elasticsearch_nodes":"n1","elasticsearch_cloud_id":"cid",
           "elasticsearch_server_type":"elastic-server-cloudId","elasticsearch_auth_type":"elastic-auth-usrPwd",
           "elasticsearch_user_name":"elastic","elasticsearch_password":"es-pass"})",
       false},
      {"logz-io",
       {"--logz-io-token", "lz", "--protocol", "https"},
       "logz_io_config",
       "logz_io",
       R"({"target_logz_io_token":"lz","target_logz_io_protocol":"https"})",
       true},
      {"aws-s3",
       {"--bucket-name", "b", "--auth-type", "assume_role", "--role-arn", "arn:r"},
       "aws_s3_config",
       "aws_s3",
       R"({"log_folder":"logs","bucket_name":"b","aws_access_key":"AKSECRET","aws_use_gateway_cloud_identity":true,
           "aws_auth_type":"aws_auth_type_assume_role","aws_role_arn":"arn:r"})",
       false},
      {"azure-analytics",
       {"--workspace-id", "ws"},
       "azure_analytics_config",
       "azure_log_analytics",
       R"({"azure_workspace_id":"ws","azure_workspace_key":"wkey","azure_enable_batch":"false"})",
       false},
      {"datadog",
       {"--log-tags", "", "--log-service", "svc"},
       "datadog_config",
       "datadog",
       R"({"datadog_host":"dd","datadog_api_key":"dd-key","datadog_log_source":"s","datadog_log_service":"svc"})",
       false},
      {"sumologic",
       {"--endpoint", "https://sumo/e", "--host", "h"},
       "sumo_logic_config",
       "sumo_logic",
       R"({"sumo_logic_endpoint":"https://sumo/e","sumo_logic_host":"h"})",
       true},
      {"google-chronicle",
       {"--gcp-key", key64, "--customer-id", "c", "--region", "tokyo", "--log-type", "t"},
       "google_chronicle_config",
       "google_chronicle",
       R"({"service_account_key":)" + json::QuoteString(key64) +
           R"(,"customer_id":"c","region":"tokyo","log_type":"t"})",
       false},
      {"stdout", {}, "splunk_config", "std_out", Record(Obj(kStored), "splunk_config"), false},
  };
  for (bool session : {false, true}) {
    for (const Case& c : cases) {
      Store(session, kStored);
      auto r = Update(session, c.word, c.flags);
      ASSERT_EQ(r.exitCode, 0) << c.word << (session ? " (session)" : "") << ": " << r.err;
      EXPECT_EQ(r.out, std::string(c.warns ? kWarning : "") + kDone) << c.word;
      AnyMap kept = Kept(session);
      EXPECT_EQ(Str(kept, "target_log_type"), c.type) << c.word;
      EXPECT_EQ(Str(kept, "pull_interval_sec"), "30") << c.word;
      EXPECT_EQ(Canon(Record(kept, c.record)), Canon(c.expected)) << c.word << (session ? " (session)" : "");
    }
  }
  // The session logs travel unwrapped, and the gateway's own part is not touched by them.
  auto sessionPuts = gw_->Requests("PUT", "/config/tvx/session_logs");
  ASSERT_EQ(sessionPuts.size(), cases.size());
  EXPECT_TRUE(Obj(sessionPuts[0].body).contains("target_log_type"));
  EXPECT_EQ(gw_->Requests("PUT", "/config/logand").size(), cases.size());
  EXPECT_EQ(gw_->Requests("PUT", "/config/tvx").size(), 0u);
}

TEST_F(LogForwarding, SessionLogsWithoutStoredSettingsStartFromAnEmptyPart) {
  gw_->SetPart("/config/tvx", R"({"global":{"allowed_ssh_url":"ssh"}})");
  auto r = Gw({"gateway", "update", "remote-access-session-forwarding", "stdout", "--enable", "true"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto puts = gw_->Requests("PUT", "/config/tvx/session_logs");
  ASSERT_EQ(puts.size(), 1u);
  AnyMap body = Obj(puts[0].body);
  EXPECT_EQ(Str(body, "ridir_enable"), "true");
  EXPECT_EQ(Str(body, "target_log_type"), "std_out");
  EXPECT_EQ(Sent("PUT"), 1u);
  // A failed read of the remote-access settings writes nothing.
  gw_->Server().Route("GET", "/config/tvx", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(500, R"({"error":"down"})");
  });
  auto failed = Gw({"gateway", "update", "remote-access-session-forwarding", "stdout"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.rfind("failed to get gateway remote access config: ", 0), 0u) << failed.err;
  EXPECT_EQ(Sent("PUT"), 1u);
}

TEST_F(LogForwarding, ChecksBeforeTheRunSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"stdout", "--enable", "yes"}, "failed to parse boolean param enable: yes"},
      {{"stdout", "--output-format", "JSON"}, "invalid output format JSON"},
      {{"stdout", "--pull-interval", "1.5"}, "failed to parse numeric param pull-interval: 1.5"},
      {{"syslog", "--network", "udp", "--enable-tls"}, "enable-tls should not be used with udp network"},
      {{"syslog", "--network", "udp", "--tls-certificate", "Zm9v"},
       "tls-certificate should not be used with udp network"},
      {{"syslog", "--formatter", "json"}, "invalid formatter json"},
      {{"logstash", "--protocol", "ssl"}, "invalid network ssl"},
      {{"splunk", "--tls-certificate", "Zm9v"}, "tls-certificate should be used only when tls enabled"},
      {{"splunk", "--enable-batch", "maybe"}, "invalid enable_batch value 'maybe': "},
      {{"elasticsearch", "--server-type", "x"}, "invalid server type x"},
      {{"elasticsearch", "--auth-type", "token"}, "invalid auth type token"},
      {{"logz-io", "--protocol", "udp"}, "invalid protocol udp"},
      {{"aws-s3", "--auth-type", "cloud_id", "--access-id", "x"},
       "access-id should be used only with auth-type access_key"},
      {{"aws-s3", "--auth-type", "access_key", "--role-arn", "x"},
       "role-arn should be used only with auth-type assume_role"},
      {{"aws-s3", "--auth-type", "iam"}, "invalid auth type iam"},
      {{"azure-analytics", "--enable-batch", "no"}, "invalid enable_batch value 'no': "},
      {{"google-chronicle", "--customer-id", "c"}, "Missing service account key"},
      {{"google-chronicle", "--gcp-key-file-path", "/nonexistent/key.json"},
       "error reading GCP service account key value file /nonexistent/key.json, "},
      {{"splunk", "--enable-tls", "--certificate-file", "/nonexistent/c.pem"},
       "error reading certificate value file /nonexistent/c.pem, "},
      {{"google-chronicle", "--gcp-key", "a2V5", "--region", "mars"}, "invalid region mars"},
      {{"google-chronicle", "--gcp-key", "not base64!", "--region", "tokyo"}, "gcp-key should be in base64 format"},
  };
  for (const Case& c : cases) {
    auto r = Update(false, c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()));
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.err << " / " << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(LogForwarding, MergedRecordChecksStopBeforeTheWrite) {
  struct Case {
    std::string word;
    std::vector<std::string> flags;
    std::string err;
  };
  const std::vector<Case> cases{
      // the stored nodes do not stand in for a cloud id
      {"elasticsearch", {"--server-type", "cloud"}, "missing cloud-id for server-type cloud"},
      {"elasticsearch", {"--auth-type", "api_key", "--api-key", "k", "--user-name", "u"}, ""},
      {"syslog", {"--host", ""}, ""},
      {"logstash", {"--dns", "d"}, "missing protocol"},
      {"aws-s3", {"--bucket-name", "b"}, "missing auth-type"},
      {"aws-s3", {"--bucket-name", "b", "--auth-type", "access_key", "--access-key", "k"},
       "missing access-id for auth-type access_key"},
      {"azure-analytics", {}, "missing workspace-id"},
      {"datadog", {"--host", ""}, ""},
      {"google-chronicle", {"--gcp-key", "a2V5", "--region", "tokyo"}, "missing customer-id"},
      {"logz-io", {"--logz-io-token", "t"}, "missing protocol"},
      {"splunk", {"--enable-tls", "--tls-certificate", "%%%"}, "failed to decode certificate: "},
  };
  for (const Case& c : cases) {
    gw_->SetPart("/config/logand", kStored);
    const size_t puts = Sent("PUT");
    auto r = Update(false, c.word, c.flags);
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.word << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.err << " / " << r.err;
    EXPECT_EQ(Sent("PUT"), puts) << c.err;
    EXPECT_EQ(Canon(gw_->Part("/config/logand")), Canon(kStored)) << c.err;
  }
}

TEST_F(LogForwarding, BadRepliesFailWithTheirMessages) {
  gw_->Server().Route("GET", "/config/logand",
                      [](const fake::RecordedRequest&) { return fake::Reply::Json(200, "not json"); });
  auto bad = Gw({"gateway", "update", "log-forwarding", "stdout"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err.rfind("failed to unmarshal log forwarding config response: ", 0), 0u) << bad.err;
  auto get = Gw({"gateway", "get", "log-forwarding"});
  EXPECT_EQ(get.exitCode, 1);
  EXPECT_EQ(get.err.rfind("failed to unmarshal log forwarding config response: ", 0), 0u) << get.err;
  EXPECT_EQ(Sent("PUT"), 0u);
  gw_->Server().Route("GET", "/config/logand",
                      [](const fake::RecordedRequest&) { return fake::Reply::Json(200, "{}"); });
  gw_->Server().Route("PUT", "/config/logand", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(400, R"({"error":"refused","message":"no"})");
  });
  auto refused = Gw({"gateway", "update", "log-forwarding", "stdout"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.rfind("failed to update log forwarding config: ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("Failed to update log forwarding config. Status 400"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

// (A relayed run, which asks nothing, is in gateway_log_forwarding_test.cpp of the command layer.)
TEST_F(LogForwarding, AMissingSecretIsAskedForWithoutEcho) {
  gw_->SetPart("/config/logand", "{}");
  auto [screen, code] = RunOnTerminal({"gateway", "update", "log-forwarding", "splunk", "--splunk-url", "u",
                                       "--index", "i", "--gateway-url", gw_->BaseUrl()},
                                      Options(), {{"Splunk Token:", "typed-token-Dm4Zs8Wy2C\n"}});
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(screen.find("typed-token-Dm4Zs8Wy2C"), std::string::npos) << screen;  // not echoed
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("configuration successfully updated."), std::string::npos) << screen;
  EXPECT_EQ(Str(Obj(Record(Kept(false), "splunk_config")), "splunk_token"), "typed-token-Dm4Zs8Wy2C");
}

TEST_F(LogForwarding, ACertificateFromAFileDoesNotWarnAndIsReadOnlyHere) {
  const std::string file = home_.path() + "/es.pem";
  std::ofstream(file) << kPem;
  gw_->SetPart("/config/logand", kStored);
  auto r = Gw({"gateway", "update", "log-forwarding", "elasticsearch", "--enable-tls", "--certificate-file", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kDone);
  AnyMap es = Obj(Record(Kept(false), "elasticsearch_config"));
  EXPECT_EQ(Str(es, "elasticsearch_tls_certificate"), kPem);
  EXPECT_EQ(Str(es, "elasticsearch_enable_tls"), "true");

  auto missing = Gw({"gateway", "update", "log-forwarding", "elasticsearch", "--certificate-file",
                     home_.path() + "/none.pem"});
  EXPECT_EQ(missing.exitCode, 1);
  auto relayed = Run({"gateway", "update", "log-forwarding", "syslog", "--enable-tls", "--certificate-file", file,
                      "--no-creds-cleanup", "-u", gw_->BaseUrl()});
  EXPECT_EQ(relayed.exitCode, 1);
  EXPECT_EQ(relayed.err, "files are not availiable in curl context\n");
  // A typed certificate wins over the file, which is then not read.
  auto typed = Gw({"gateway", "update", "log-forwarding", "syslog", "--enable-tls", "--tls-certificate",
                   urlx::Base64StdEncode(kPem), "--certificate-file", home_.path() + "/none.pem"});
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_EQ(typed.out, std::string(kWarning) + kDone);
}

TEST_F(LogForwarding, AChronicleKeyFileIsSentAsBase64) {
  const std::string key = R"({"type":"service_account","private_key":"k"})";
  const std::string file = home_.path() + "/sa.json";
  std::ofstream(file) << key;
  gw_->SetPart("/config/logand", "{}");
  auto r = Gw({"gateway", "update", "log-forwarding", "google-chronicle", "--gcp-key-file-path", file,
               "--customer-id", "c", "--region", "eu_multi_region", "--log-type", "t"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kDone);
  AnyMap chronicle = Obj(Record(Kept(false), "google_chronicle_config"));
  EXPECT_EQ(Str(chronicle, "service_account_key"), urlx::Base64StdEncode(key));
  EXPECT_EQ(Str(chronicle, "region"), "eu_multi_region");
}

// Relayed to a gateway, the command carries the flags that were given and
// none of the defaults that would switch forwarding or batching back on.
TEST_F(LogForwarding, ARelayedUpdateCarriesOnlyTheGivenSwitches) {
  auto body = std::make_shared<AnyMap>();
  gw_->SetRelay([body](const AnyMap& b) {
    *body = b;
    return fake::FakeGateway::Success({"Gateway log forwarding configuration successfully updated."});
  });
  auto opts = Options();
  std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  auto r = RunMorvelin({"gateway", "update", "log-forwarding", "splunk", "--splunk-url", "u", "--pull-interval", "",
                        "--enable-batch", "false"},
                       opts);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(*body, "cmd"), "gateway update log-forwarding splunk");
  EXPECT_EQ(Str(*body, "splunk-url"), "u");
  EXPECT_EQ(Str(*body, "pull-interval"), "");  // given empty: the stored interval stays
  EXPECT_EQ(Str(*body, "enable-batch"), "false");
  for (const char* absent : {"enable", "output-format", "enable-tls", "tls-certificate-file", "certificate-file"}) {
    EXPECT_EQ(Str(*body, absent), "<absent>") << absent;
  }
  EXPECT_EQ(gw_->Requests("PUT", "/config/logand").size(), 0u);
}

TEST_F(LogForwarding, GetMasksEverySecretInEveryOutput) {
  gw_->SetPart("/config/logand", R"({"ridir_enable":true,"target_log_type":"splunk",
    "splunk_config":{"splunk_token":"T1-Xr7Kd2Wq9V","splunk_tls_certificate":"PEM-1"},
    "elasticsearch_config":{"elasticsearch_api_key":"K-Hm3Zt8Nc5P","elasticsearch_password":"P-Wd6Lq2Jv8S","elasticsearch_user_name":"u"},
    "logz_io_config":{"target_logz_io_token":"L-Fz9Tb4Rk3M"},"aws_s3_config":{"aws_access_key":"A-Qc5Nw7Hx2G","aws_access_id":"id"},
    "azure_analytics_config":{"azure_workspace_key":"W-Vp3Ks8Dm6Z"},"datadog_config":{"datadog_api_key":"D-Jn2Yr9Tc4B"},
    "sumo_logic_config":{"sumo_logic_endpoint":"https://sumo/secret"},
    "google_chronicle_config":{"service_account_key":"G-Rb8Mx3Wq5L"}})");
  auto r = Gw({"gateway", "get", "log-forwarding"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n\t\"ridir_enable\": true,\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n\t\t\"splunk_token\": \"*** MASKED ***\""), std::string::npos) << r.out;
  auto j = Gw({"gateway", "get", "log-forwarding", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(j.out.rfind("{\n  \"ridir_enable\": true,\n", 0), 0u) << j.out;
  for (const std::string& out : {r.out, j.out}) {
    for (const char* secret : {"T1-Xr7Kd2Wq9V", "K-Hm3Zt8Nc5P", "P-Wd6Lq2Jv8S", "L-Fz9Tb4Rk3M", "A-Qc5Nw7Hx2G", "W-Vp3Ks8Dm6Z", "D-Jn2Yr9Tc4B", "sumo/secret", "G-Rb8Mx3Wq5L"}) {
      EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
    }
    EXPECT_NE(out.find("PEM-1"), std::string::npos);
    EXPECT_NE(out.find("\"id\""), std::string::npos);
  }
  EXPECT_EQ(Canon(j.out), Canon(r.out));
  EXPECT_EQ(gw_->Requests("GET", "/config/logand").size(), 2u);
}

}  // namespace
}  // namespace morvelin::e2e
