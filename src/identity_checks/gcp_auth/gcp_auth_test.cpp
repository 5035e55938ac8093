#include "identity_checks/gcp_auth/gcp_auth.h"

#include <gtest/gtest.h>

#include "infra/log/log.h"
#include "infra/log/testing.h"

namespace morvelin::authentication::gcp_auth {
namespace {

TEST(GcpServiceAccount, MissingFieldsWarnOnly) {
  auto previous = log::GetLogger();
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  log::SetLogger(logger);
  const std::string full = R"({"type":"service_account","auth_uri":"https://accounts.google.com/o/oauth2/auth",)"
                           R"("token_uri":"https://oauth2.googleapis.com/token",)"
                           R"("auth_provider_x509_cert_url":"https://www.googleapis.com/oauth2/v1/certs",)"
                           R"("client_x509_cert_url":"https://www.googleapis.com/robot/v1/metadata/x509/a"})";
  auto without = [&](const std::string& member) {
    std::string s = full;
    auto b = s.find("\"" + member + "\"");
    auto e = s.find(',', b);
    s.erase(b, e == std::string::npos ? s.size() - 1 - b : e + 1 - b);
    if (s[s.size() - 2] == ',') s.erase(s.size() - 2, 1);
    return s;
  };
  struct Case {
    std::string key, warning;  // "" no warning
  } cases[] = {
      {full, ""},
      {without("auth_uri"), "auth_uri"},
      {without("token_uri"), "token_uri"},
      {without("auth_provider_x509_cert_url"), "auth_provider_x509_cert_url"},
      {without("client_x509_cert_url"), "client_x509_cert_url"},
      {R"({"auth_uri":"  ","token_uri":5,"auth_provider_x509_cert_url":"a","client_x509_cert_url":"b"})",
       "auth_uri, token_uri"},
      {"null", "auth_uri, token_uri, auth_provider_x509_cert_url, client_x509_cert_url"},
  };
  for (const auto& c : cases) {
    logger->Clear();
    ASSERT_TRUE(ValidateServiceAccountJSON(c.key)) << c.key;
    std::vector<std::string> want;
    if (!c.warning.empty()) want = {"WARN: [GCP_IAM_AUTH] service account is missing required fields: " + c.warning};
    EXPECT_EQ(logger->Lines(), want) << c.key;
  }
  log::SetLogger(previous);
}

TEST(GcpServiceAccount, NotAnObject) {
  struct Case {
    std::string key, err;
  } cases[] = {
      {"[]", "failed to parse service account JSON: json: cannot unmarshal array into Go value of type "
             "map[string]interface {}"},
      {"not json", "failed to parse service account JSON: invalid character 'o' in literal null (expecting 'u')"},
      {"", "failed to parse service account JSON: unexpected end of JSON input"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateServiceAccountJSON(c.key).error().Message(), c.err) << c.key;
}

}  // namespace
}  // namespace morvelin::authentication::gcp_auth
