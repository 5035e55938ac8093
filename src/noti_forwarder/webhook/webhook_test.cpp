/*
 * Checks the webhook forwarder at three depths: the messages of ValidateConfig, the JSON that
 * EventsBody builds, and whole deliveries over TLS to a fake endpoint. A delivery test builds a
 * forwarder with NewWebhookForwarder, sends through it, then compares the requests the endpoint
 * recorded with the error lines and pauses the fixture collected. Certificates come from one
 * shared test PKI, so a forwarder given its CA accepts the endpoint. Recorded pauses add up over a
 * test, so an expected list covers the earlier sends too.
 */
#include "noti_forwarder/webhook/webhook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/noti_endpoints.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder::webhook {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Event;
using testing::Single;

using Pub = types::WebHookNotiForwarderPublicDetails;
using Det = types::WebhookNotiForwarderDetails;

// The default address serves tests that stop before sending; the delivery tests pass the
// endpoint's own URL. The kind is taken as given, so refused spellings can be tested too.
Pub PubOf(std::string kind, std::string url = "https://127.0.0.1:1/hook", std::string user = "") {
  Pub p;
  p.AuthType = types::WebHookNotiForwarderAuthType(std::move(kind));
  p.EndpointURL = std::move(url);
  p.Username = std::move(user);
  return p;
}

// Built on first use and then shared, so the CA, server and client certificates used across the
// tests belong together.
const fake::TestPki& Pki() {
  static const fake::TestPki pki = fake::TestPki::Create().value();
  return pki;
}

TEST(WebhookValidate, Messages) {
  const auto& pki = Pki();
  struct Case {
    Pub pub;
    Det det;
    std::string want;  // "" when accepted; a prefix ending in "*" matches the start
  };
  // The rows also pin the order of the checks. The first row lacks a user name and password as
  // well, yet the URL error wins, and a junk server certificate is reported although the token is
  // present. The last row pairs a certificate with a key that is not its own and still passes:
  // validation does not compare the two.
  const std::vector<Case> cases = {
      {PubOf("user-pass", ""), {}, "endpoint URL is required"},
      {PubOf("user-pass", "https://a b/%zz"), {},
       R"(invalid endpoint URL provided: parse "https://a b/%zz": invalid character " " in host name)"},
      {PubOf("barer-token"), {.ServerCertificate = "junk", .Token = "t"},
       "invalid server certificate PEM format: certificate is not a valid PEM certificate"},
      {PubOf("barer-token"), {.ServerCertificate = pki.serverKeyPem, .Token = "t"},
       "invalid server certificate PEM format: certificate is not a valid PEM certificate, Error: *"},
      {PubOf("user-pass", "https://h/x", "u"), {}, R"(username and password are required for "user-pass" authentication type)"},
      {PubOf("user-pass", "https://h/x", ""), {.Password = "p"},
       R"(username and password are required for "user-pass" authentication type)"},
      {PubOf("user-pass", "https://h/x", "u"), {.Password = "p"}, ""},
      {PubOf("barer-token"), {}, R"(token is required for "barer-token" authentication type)"},
      {PubOf("barer-token"), {.Token = "t"}, ""},
      {PubOf("bearer-token"), {.Token = "t"}, R"(unsupported authentication type provided: "bearer-token")"},
      {PubOf(""), {.Token = "t"}, R"(unsupported authentication type provided: "")"},
      {PubOf("Certificate"), {.Certificate = pki.clientCertPem, .PrivateKey = pki.clientKeyPem},
       R"(unsupported authentication type provided: "Certificate")"},
      {PubOf("certificate"), {.Certificate = pki.clientCertPem},
       R"(certificate and private key are required for "certificate" authentication type)"},
      {PubOf("certificate"), {.Certificate = "junk", .PrivateKey = pki.clientKeyPem},
       "invalid certificate PEM format: certificate is not a valid PEM certificate"},
      {PubOf("certificate"), {.Certificate = pki.clientCertPem, .PrivateKey = pki.serverKeyPem}, ""},
  };
  for (const auto& c : cases) {
    auto r = ValidateConfig(c.pub, c.det);
    if (c.want.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // for an accepted configuration.
      EXPECT_TRUE(r) << c.pub.AuthType.str() << ": " << r.error().Message();
    } else if (c.want.ends_with('*')) {
      // ASSERT leaves the test if the row was accepted, because the next line needs an error to
      // read.
      ASSERT_FALSE(r);
      // Cuts off the star and compares the rest as a prefix; what follows "Error: " is the
      // parser's own wording, which the table leaves open.
      EXPECT_THAT(r.error().Message(), StartsWith(c.want.substr(0, c.want.size() - 1)));
    } else {
      ASSERT_FALSE(r) << c.want;
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
  // Either half missing gives the same message, so the two cases cannot be told apart by it.
  EXPECT_EQ(ValidateConfig(std::nullopt, Det{}).error().Message(), "webhook Forwarder details missing");
  EXPECT_EQ(ValidateConfig(PubOf("user-pass"), std::nullopt).error().Message(), "webhook Forwarder details missing");
}

TEST(WebhookCreate, KeyThatDoesNotMatchTheCertificate) {
  const auto& pki = Pki();
  // Each PEM is readable by itself; only loading them as a pair fails, so the mismatch surfaces at
  // creation, before a connection is tried.
  auto f = NewWebhookForwarder(PubOf("certificate"), Det{.Certificate = pki.clientCertPem, .PrivateKey = pki.serverKeyPem});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "error parsing client certificate and key, error: private key does not match public key");
  EXPECT_THAT(f.error().Message(), ::testing::Not(HasSubstr("PRIVATE KEY")));
  // A key that cannot be read has its own message, distinct from one that reads but belongs to
  // another certificate.
  auto garbage = NewWebhookForwarder(PubOf("certificate"), Det{.Certificate = pki.clientCertPem, .PrivateKey = "junk"});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().Message(), "error parsing client certificate and key, error: failed to parse private key");
}

TEST(WebhookBody, ArrayOfEvents) {
  EXPECT_EQ(EventsBody({}).value(), "[]");
  auto e = Event("certificate-expired", "warning", R"({"certificate_details":{"common_name":"a<b"}})");
  EXPECT_EQ(EventsBody({e}).value(),
            R"([{"item_id":42,"item_name":"/team/db-pass","item_type":"static-secret","item_display_id":"disp-1",)"
            R"("event_type":"certificate-expired","event_id":7,"event_level":"warning",)"
            R"("payload":{"certificate_details":{"common_name":"a\u003cb"}}}])");
}

// Plain "testing" is a project namespace here, which is why GoogleTest's names are written with a
// leading "::".
class WebhookForwarderTest : public testing::ForwarderTest {};

TEST_F(WebhookForwarderTest, BasicLoginWithTheServerCertificate) {
  const auto& pki = Pki();
  // The colon in the password is an edge case: Basic credentials are joined with a colon and split
  // at the first one, so "ops:pa:ss" must still give the password "pa:ss".
  auto ep = fake::WebhookEndpoint::Start(pki, {.basicUser = "ops", .basicPassword = "pa:ss"});
  ASSERT_TRUE(ep);
  // ServerCertificate holds the CA here, not the endpoint's own certificate, so trust comes from
  // the chain.
  auto f = NewWebhookForwarder(PubOf("user-pass", ep->Url(), "ops"), Det{.ServerCertificate = pki.caCertPem, .Password = "pa:ss"});
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->GetType(), "webhook");
  auto r = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(testing::ReplyText(r), R"({"received":true})");
  auto reqs = ep->server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  // Compares with a second event built separately, so Event must return equal fields on both
  // calls.
  EXPECT_EQ(reqs[0].body, EventsBody({Event("static-secret-updated")}).value());
  // A success on the first attempt returns before the pause.
  EXPECT_TRUE(Pauses().empty());
}

TEST_F(WebhookForwarderTest, BearerTokenAndEmptyBulk) {
  const auto& pki = Pki();
  auto ep = fake::WebhookEndpoint::Start(pki, {.bearerToken = "tok-123"});
  ASSERT_TRUE(ep);
  auto f = NewWebhookForwarder(PubOf("barer-token", ep->Url()), Det{.ServerCertificate = pki.caCertPem, .Token = "tok-123"});
  ASSERT_TRUE(f) << f.error().Message();
  // An empty bulk is still delivered, as one POST with an empty array.
  auto r = (*f)->SendBulk(duz::BulkEventsData{});
  ASSERT_TRUE(r) << r.error().Message();
  auto reqs = ep->server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "[]");
  // Matching the full list of values also catches a header that was sent twice.
  EXPECT_THAT(reqs[0].HeaderValues("Authorization"), ElementsAre("Bearer tok-123"));
}

TEST_F(WebhookForwarderTest, WrongPasswordIsRefusedThreeTimesWithoutShowingIt) {
  const auto& pki = Pki();
  auto ep = fake::WebhookEndpoint::Start(pki, {.basicUser = "ops", .basicPassword = "right"});
  ASSERT_TRUE(ep);
  auto f = NewWebhookForwarder(PubOf("user-pass", ep->Url(), "ops"), Det{.ServerCertificate = pki.caCertPem, .Password = "wrong-secret"});
  ASSERT_TRUE(f);
  auto r = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to send webhook request: all retry attempts failed");
  // A 401 is retried like other refused statuses. The status and reply go to the log, while the
  // caller's error says only that the attempts ran out.
  EXPECT_THAT(ErrorLines(), ElementsAre("failed to send webhook request successfully. status_code: 401, response: denied",
                                        "failed to send webhook request successfully. status_code: 401, response: denied",
                                        "failed to send webhook request successfully. status_code: 401, response: denied"));
  // Searches the whole log, not just the error lines, since the password could turn up at another
  // level.
  for (const auto& l : logger_->Lines()) EXPECT_THAT(l, ::testing::Not(HasSubstr("wrong-secret")));
}

TEST_F(WebhookForwarderTest, ClientCertificateIsPresented) {
  const auto& pki = Pki();
  auto ep = fake::WebhookEndpoint::Start(pki, {.requireClientCert = true});
  ASSERT_TRUE(ep);
  auto f = NewWebhookForwarder(PubOf("certificate", ep->Url()),
                               Det{.ServerCertificate = pki.caCertPem, .Certificate = pki.clientCertPem, .PrivateKey = pki.clientKeyPem});
  ASSERT_TRUE(f) << f.error().Message();
  auto r = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(r) << r.error().Message();
  auto reqs = ep->server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // With this kind the TLS handshake carries the identity, so no credential header may be added.
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));

  // The same server refuses a forwarder without a client certificate.
  auto noCert = NewWebhookForwarder(PubOf("barer-token", ep->Url()), Det{.ServerCertificate = pki.caCertPem, .Token = "t"});
  // Creation succeeds because nothing is contacted yet; the missing client certificate matters
  // only once Send connects.
  ASSERT_TRUE(noCert);
  auto refused = (*noCert)->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "failed to send webhook request: all retry attempts failed");
  // Still the one request from the first forwarder: the refused connections never became requests.
  EXPECT_EQ(ep->server->RequestCount(), 1u);
}

TEST_F(WebhookForwarderTest, ServerTrust) {
  const auto& pki = Pki();
  // A second Create gives a separate authority, whose CA did not sign the endpoint's certificate.
  auto other = fake::TestPki::Create().value();
  auto ep = fake::WebhookEndpoint::Start(pki, {.bearerToken = "t"});
  ASSERT_TRUE(ep);
  // A server certificate of another authority: the endpoint's is refused.
  auto pinned = NewWebhookForwarder(PubOf("barer-token", ep->Url()), Det{.ServerCertificate = other.caCertPem, .Token = "t"});
  ASSERT_TRUE(pinned);
  ASSERT_FALSE((*pinned)->Send(Single(Event("static-secret-updated"))));
  // Without one, the system's roots decide, and they do not hold the test CA.
  auto system = NewWebhookForwarder(PubOf("barer-token", ep->Url()), Det{.Token = "t"});
  ASSERT_TRUE(system);
  ASSERT_FALSE((*system)->Send(Single(Event("static-secret-updated"))));
  // Neither forwarder got as far as a request, so the bearer token was not sent to an endpoint it
  // did not trust.
  EXPECT_EQ(ep->server->RequestCount(), 0u);
  auto lines = ErrorLines();
  // Two forwarders with three attempts each make six lines: index 0 is the first one's attempt 1,
  // index 5 the second one's attempt 3. Only prefixes are compared, as the rest is TLS error text.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[0], StartsWith("failed to send webhook request, Attempt: 1. Error: "));
  EXPECT_THAT(lines[5], StartsWith("failed to send webhook request, Attempt: 3. Error: "));
}

TEST_F(WebhookForwarderTest, RepliesAndRetries) {
  const auto& pki = Pki();
  auto ep = fake::WebhookEndpoint::Start(pki, {.bearerToken = "t"});
  ASSERT_TRUE(ep);
  auto f = NewWebhookForwarder(PubOf("barer-token", ep->Url()), Det{.ServerCertificate = pki.caCertPem, .Token = "t"});
  ASSERT_TRUE(f);

  // A 204 without a body counts as delivered, so the forwarder must accept the 2xx range and not
  // just 200.
  ep->server->Enqueue(fake::Reply::Json(204, ""));
  auto empty = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(testing::ReplyText(empty), "");
  EXPECT_TRUE(Pauses().empty());

  ep->server->ClearRequests();
  // Only one reply is queued: the first attempt gets the 503, the second the endpoint's ordinary
  // answer.
  ep->server->Enqueue(fake::Reply::Json(503, "busy"));
  auto second = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(second) << second.error().Message();
  auto reqs = ep->server->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The retry must carry the full body again, not what was left after the first attempt.
  EXPECT_EQ(reqs[0].body, reqs[1].body);
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2)));

  // The 503 above also logged an error line, which would otherwise be counted below.
  logger_->Clear();
  // Three queued refusals use up the attempts exactly; a fourth attempt would get the ordinary
  // answer and succeed, so this pins the limit as well.
  for (int i = 0; i < 3; ++i) ep->server->Enqueue(fake::Reply::Json(500, "oops"));
  auto failed = (*f)->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to send webhook request: all retry attempts failed");
  EXPECT_THAT(ErrorLines(), ElementsAre("failed to send webhook request successfully. status_code: 500, response: oops",
                                        "failed to send webhook request successfully. status_code: 500, response: oops",
                                        "failed to send webhook request successfully. status_code: 500, response: oops"));
  // One pause from the 503 and three from the failed send, whose last attempt is followed by a
  // pause too: 1 + 3 = 4.
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2), Seconds(2), Seconds(2), Seconds(2)));
}

}  // namespace
}  // namespace morvelin::noti_forwarder::webhook
