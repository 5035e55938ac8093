// The kinds' checks in relay context, where nothing is asked: a missing
// value is an error, certificate files are not read, key files are.
#include "client/commands/event_forwarders/forwarder_kinds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "client/commands/event_forwarders/forwarder_common.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

TEST(ForwarderKindsInRelay, MissingValuesAreErrors) {
  WebhookEventForwarderArgs noUrl;
  EXPECT_EQ(noUrl.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "Missing required parameter - EndpointURL");
  WebhookEventForwarderArgs noUser;
  noUser.EndpointURL = "https://h/x";
  EXPECT_EQ(noUser.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "missing required parameter - username");
  noUser.Username = "u";
  EXPECT_EQ(noUser.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "missing required parameter - password");
  WebhookEventForwarderArgs noToken;
  noToken.EndpointURL = "https://h/x";
  noToken.AuthType = "bearer-token";
  EXPECT_EQ(noToken.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "Missing required parameter - auth-token");
  SlackEventForwarderArgs slack;
  EXPECT_EQ(slack.ValidateEventForwarderArgs(nullptr, true).error().Message(), "Missing required parameter - URL");
  TeamsEventForwarderArgs teams;
  EXPECT_EQ(teams.ValidateEventForwarderArgs(nullptr, true).error().Message(), "Missing required parameter - URL");
  // Outside relay context an empty Teams URL parses and nothing is asked.
  EXPECT_TRUE(teams.ValidateEventForwarderArgs(nullptr, false));
  EmailEventForwarderArgs email;
  EXPECT_EQ(email.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "Missing required parameter - EmailTo");
  ServiceNowEventForwarderArgs sn;
  EXPECT_EQ(sn.ValidateEventForwarderArgs(nullptr, true).error().Message(), "Missing required parameter - Host");
  sn.Host = "sn.test";
  EXPECT_EQ(sn.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "missing required parameter - AdminName");
  sn.AdminName = "admin";
  EXPECT_EQ(sn.ValidateEventForwarderArgs(nullptr, true).error().Message(),
            "missing required parameter - AdminPwd");
  EventForwarderRunnerArgs runner{"periodic", ""};
  EXPECT_EQ(validateEventRunnerType(runner, true).error().Message(), "Missing required parameter - every");
}

TEST(ForwarderKindsInRelay, CertificateFilesAreNotReadKeyFilesAre) {
  WebhookEventForwarderArgs w;
  w.EndpointURL = "https://h/x";
  w.ServerCertificatesFileName = "/nonexistent/server.pem";
  w.Username = "u";
  w.Password = "p";
  ASSERT_TRUE(w.ValidateEventForwarderArgs(nullptr, true));
  EXPECT_EQ(w.ServerCertificatesFileName, "/nonexistent/server.pem");
  EXPECT_EQ(w.secretMember()->WebhookDetails->ServerCertificate, "");

  const std::string keyPem = pki_testing::NewRsaKey(2048).PrivatePem();
  char tmpl[] = "/tmp/mv_fwd_key_XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(tmpl) << keyPem;
  ServiceNowEventForwarderArgs sn;
  sn.Host = "sn.test";
  sn.AuthType = "jwt";
  sn.ClientID = "cid";
  sn.UserEmail = "u@sn.test";
  sn.ClientSecret = "cs";
  sn.AppPrivateKeyPath = tmpl;
  bool warn = false;
  ASSERT_TRUE(sn.ValidateEventForwarderArgs(&warn, true));
  EXPECT_EQ(sn.AppPrivateKeyBase64, urlx::Base64StdEncode(keyPem));
  EXPECT_FALSE(warn);
  std::remove(tmpl);
}

}  // namespace
}  // namespace morvelin::commands
