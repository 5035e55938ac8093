// The certificate commands over a stand-in platform: certificate values
// written as files that openssl and keytool open, renewal with provisioning,
// provisioning to several targets and the challenge requests.
#include "client/commands/certificates/certificate_commands_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using testing::ReadAll;
using testing::Mode;
using testing::JsonTexts;
using testing::Sh;
using testing::M;
using testing::Reply;
using testing::CertPlatform;
using testing::CertCommand;

// ---- certificate values ----

class CertValue : public CertCommand {
 protected:
  void SetUp() override {
    CertCommand::SetUp();
    platform->value.CertificatePem = ReadAll(M().path("a.pem"));
    platform->value.PrivateKeyPem = ReadAll(M().path("a.key"));
    platform->value.Format = "pem";
  }
};

// On a gateway with the proactive cache a PEM read by name is kept under
// the name and answers the next read while the platform is unreachable; a
// caller denied the path is never answered from it.
TEST_F(CertValue, GatewayProactiveCacheKeepsPemValuesByNameForCallersItAllows) {
  // The pattern names the paths callers are denied: /hidden/c further down matches it, while /c
  // does not and may be cached.
  testing::ProactiveGatewayCache gateway("/hidden/*");
  auto first = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_TRUE(gateway.Holds("/c"));
  // valueIn records the last value request the platform received. Emptying it before the second
  // read lets the check after that read tell a cached answer from a fresh one.
  platform->valueIn.reset();
  gateway.online->store(false);
  auto second = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, first.out);
  EXPECT_FALSE(platform->valueIn) << "served from the gateway's cache";

  // Two passes are needed because a wrongly stored value would only show on the second read. The
  // first always has to ask the platform, so a single pass would succeed even if the denied value
  // were cached.
  for (int i = 0; i < 2; ++i) {
    platform->valueIn.reset();
    ASSERT_FALSE(Run({"get-certificate-value", "-n", "/hidden/c"}).err);
    EXPECT_TRUE(platform->valueIn) << "a denied path is read from the platform";
  }
}

// Both files are opened by the tools themselves rather than compared with fixed bytes, so the test
// holds whatever salts or timestamps the containers carry.
TEST_F(CertValue, PfxAndJksWrittenAsBinaryFilesTheToolsOpen) {
  const std::string pfx = Tmp("out.pfx");
  auto r = Run({"get-certificate-value", "-n", "c", "--format", "pfx", "--password", "pw123456",
                "--include-private-key", "--certificate-file-output", pfx});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "certificates written to " + pfx + "\n");
  // The file carries a private key, so only its owner may read or write it.
  EXPECT_EQ(Mode(pfx), 0600);
  // The name was given as "c" and reaches the platform as "/c": the prefixed form is what must be
  // sent.
  EXPECT_EQ(platform->valueIn->ItemName, "/c");
  // An exit status of 0 means the password opened the container. With -nodes openssl does not ask
  // for a passphrase to encrypt the key it prints, which would leave the test waiting for input.
  EXPECT_EQ(Sh("openssl pkcs12 -info -in " + pfx + " -passin pass:pw123456 -nodes"), 0);

  const std::string jks = Tmp("out.jks");
  // No private key is asked for this time, yet the file mode expected below is the same 0600.
  auto j = Run({"get-certificate-value", "-n", "/c", "--format", "jks", "--password", "pw123456",
                "--certificate-file-output", jks});
  ASSERT_FALSE(j.err) << j.err->Message();
  EXPECT_EQ(Mode(jks), 0600);
  // Turning UsePerfData off keeps the Java runtime from leaving its performance data file in the
  // temporary directory.
  EXPECT_EQ(Sh("keytool -J-XX:-UsePerfData -list -keystore " + jks + " -storepass pw123456"), 0);
}

TEST_F(CertValue, StoredCrtWrittenAsDerAndPemAsText) {
  const std::string der = Tmp("stored.der");
  Sh("openssl x509 -in " + M().path("a.pem") + " -outform DER -out " + der);
  // A certificate stored as crt is held as the base64 text of its DER bytes. The command has to
  // decode it before writing, otherwise the file would hold text and the comparison with
  // stored.der below would fail.
  platform->value.CertificatePem = urlx::Base64StdEncode(ReadAll(der));
  platform->value.PrivateKeyPem = "";
  platform->value.Format = "crt";
  const std::string out = Tmp("got.crt");
  auto r = Run({"get-certificate-value", "-n", "c", "--certificate-file-output", out});
  ASSERT_FALSE(r.err) << r.err->Message();
  // The comparison is byte for byte, so an added newline or a conversion to PEM on the way to the
  // file would be caught.
  EXPECT_EQ(ReadAll(out), ReadAll(der));
  EXPECT_EQ(Sh("openssl x509 -inform DER -noout -in " + out), 0);

  // Four base64 characters carry three bytes, far too few for a certificate, and "KEY" is no key.
  // The run succeeds only as long as PEM values are passed on as text without being parsed.
  platform->value.CertificatePem = "-----BEGIN CERTIFICATE-----\nUEVN\n-----END CERTIFICATE-----\n";
  platform->value.PrivateKeyPem = "KEY";
  platform->value.Format = "pem";
  auto j = Run({"get-certificate-value", "-n", "c"});
  ASSERT_FALSE(j.err) << j.err->Message();
  // The whole output is compared: the line breaks inside the PEM are escaped, the members keep
  // this order, and one newline ends the text.
  EXPECT_EQ(j.out,
            "{\n  \"certificate_pem\": \"-----BEGIN CERTIFICATE-----\\nUEVN\\n-----END CERTIFICATE-----\\n\",\n  "
            "\"private_key_pem\": \"KEY\"\n}\n");
}

TEST_F(CertValue, RefusedCombinations) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The rows about issuance tokens build on each other: the first lacks the parent issuer, and the
  // next supplies it with -c so that --leaf-only becomes the reason for the refusal.
  const std::vector<Case> cases = {
      {{"get-certificate-value", "-n", "c", "--password", "p"}, "password is only allowed when format is pfx or jks"},
      {{"get-certificate-value", "-n", "c", "--include-private-key"},
       "include-private-key is only allowed when format is pfx or jks"},
      {{"get-certificate-value", "-n", "c", "--format", "der"}, "format must be one of pem, pfx, jks"},
      {{"get-certificate-value"}, "either certificate name or display ID must be provided"},
      {{"get-certificate-value", "-d", "d-1", "--issuance-token", "t"},
       "parent cert issuer name is required when using display ID and issuance token"},
      {{"get-certificate-value", "-d", "d-1", "--issuance-token", "t", "-c", "/i", "--leaf-only"},
       "format and leaf-only are not supported when using issuance-token"},
      {{"get-certificate-value", "-n", "c", "--ignore-cache", "maybe"},
       "Invalid parameter value - ignore-cache should be true or false"},
  };
  // Besides the exact message, nothing may have been printed, which shows that the refusal comes
  // before any output.
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
  }
  // The relay context is switched on only after the loop, so that the cases above run outside it.
  // Here pfx without a password has to end in an error naming the missing parameter.
  Relayed();
  auto pw = Run({"get-certificate-value", "-n", "c", "--format", "pfx"});
  ASSERT_TRUE(pw.err);
  EXPECT_EQ(pw.err->Message(), "missing required parameter - password is required for pfx format");
}

// ---- renewal, revocation, provisioning ----

class Provisioning : public CertCommand {
 protected:
  // The fake server plays the gateway cluster with id 3. An association whose provisioning_gw_id
  // is "3" is resolved through platform->gateways to this server's URL, and the requests sent
  // there can be counted. The item has a name and an id because some tests select it with -n and
  // others with -i 11.
  void SetUp() override {
    CertCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    // A fatal assertion leaves SetUp at once, before gw_ is dereferenced for its URL, and the test
    // body is then not run.
    ASSERT_TRUE(gw_);
    platform->gateways = {types::GwClusterIdentity{}};
    platform->gateways[0].Id = 3;
    platform->gateways[0].ClusterUrl = gw_->BaseUrl();
    platform->item.ItemName = "/cert";
    platform->item.ItemID = 11;
  }
  // Associations are appended, so the order of the calls is the order in which targets are tried
  // and listed. The id is derived from the target, "as-t2" for t2, which lets a route handler
  // recognize a target by the request body.
  void Associate(const std::string& target, std::map<std::string, std::string> attrs) {
    types::ItemTargetAssociation a;
    a.AssociationID = "as-" + target;
    a.TargetName = target;
    a.Attributes = std::move(attrs);
    platform->item.ItemTargetsAssoc.push_back(a);
  }
  // Each test gets a new server with its own fixture, so the recorded requests start empty.
  std::unique_ptr<fake::FakeServer> gw_;
};

// No schedule attribute is present, which makes a renewal provision such a target at once instead
// of scheduling it.
const std::map<std::string, std::string> kAtGw3 = {{"provisioning_gw_id", "3"}, {"certificate_path", "/etc/c.pem"}};
// A renewed certificate as the platform returns it: a PEM block.
const std::string kRenewedPem = "-----BEGIN CERTIFICATE-----\nTkVXLVJlbmV3ZWQ=\n-----END CERTIFICATE-----\n";
// The same PEM as bytes, the type of CertPEM, while kRenewedPem serves the comparisons with
// printed text.
const types::Bytes kRenewed(kRenewedPem.begin(), kRenewedPem.end());

// The failing target is the middle one: t3 can only be reached if the loop goes on after the error
// of t2.
TEST_F(Provisioning, AllTargetsTriedBeforeTheAggregateError) {
  // One route serves all three targets, so the handler picks its reply by the association id in
  // the body: 500 for as-t2, 200 for the others.
  gw_->Route("POST", "/api/item/certificate/provision", [](const fake::RecordedRequest& r) {
    if (r.body.find("as-t2") != std::string::npos) return fake::Reply::Json(500, R"({"error":"disk full"})");
    return fake::Reply::Json(200, R"({"provisioned_at":"2026-01-02T03:04:05Z"})");
  });
  Associate("t1", kAtGw3);
  Associate("t2", kAtGw3);
  Associate("t3", kAtGw3);
  auto r = Run({"provision-certificate", "-n", "cert"});
  ASSERT_TRUE(r.err);
  // Only the start is compared, since the rest is the wording of the gateway's own error.
  EXPECT_TRUE(r.err->Message().starts_with(
      "failed to provision certificate to 1 of 3 targets. provisioned: [t1, t3]; failed: t2: "))
      << r.err->Message();
  // Three requests for three targets also shows that the failed one is not sent again.
  EXPECT_EQ(gw_->Requests().size(), 3u);
  EXPECT_EQ(gw_->Requests()[0].body, R"({"item_name":"/cert","association_id":"as-t1"})");
}

TEST_F(Provisioning, TargetNameMatchesWithoutLeadingSlash) {
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(200, R"({"target_name":"web"})"));
  Associate("web", kAtGw3);
  // This association has no provisioning_gw_id. That does not matter while web is selected, and it
  // is what the last run of this test relies on.
  Associate("db", {{"certificate_path", "/x"}});
  auto r = Run({"provision-certificate", "-n", "/cert", "-t", "/web"});
  ASSERT_FALSE(r.err) << r.err->Message();
  auto none = Run({"provision-certificate", "-n", "/cert", "-t", "mail"});
  ASSERT_TRUE(none.err);
  // The names are listed in the order they were associated, without a leading slash.
  EXPECT_EQ(none.err->Message(), "certificate item is not associated to target 'mail'; its targets are: web, db");
  auto noId = Run({"provision-certificate", "-n", "/cert", "-t", "db"});
  ASSERT_TRUE(noId.err);
  // The value printed between the two colons is the missing gateway id, hence empty.
  EXPECT_TRUE(noId.err->Message().starts_with("invalid gw id: : ")) << noId.err->Message();
}

// The renewal has succeeded either way: provisioning not scheduled is a
// warning, never the run's failure.
TEST_F(Provisioning, ImmediateProvisioningFailuresAreWarnedAfterRenewalThatSucceeds) {
  // The gateway refuses each request, while the platform still returns a renewed certificate: the
  // run must report the second as success and the first as a warning.
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"unreachable"})"));
  platform->renewed.CertPEM = kRenewed;
  Associate("web", kAtGw3);
  auto r = Run({"renew-certificate", "-n", "cert"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // The certificate has to come first, so that a failed deployment does not keep the caller from
  // receiving it.
  EXPECT_TRUE(r.out.starts_with("PKI certificate successfully created: " + kRenewedPem +
                                "Warning: the renewed certificate was not provisioned to web: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(". Run provision-certificate to provision it now\n")) << r.out;
}

// Each association's failure is told in its own words: a schedule not
// made, a target not reached. The text output prints them; the JSON form
// holds them under their keys, and standard error tells them on one line.
TEST_F(Provisioning, EachProvisioningFailureIsToldInItsOwnWordsOnEveryForm) {
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"unreachable Tq5w"})"));
  platform->scheduleRefusal = Error("calendar Hm3z full");
  platform->renewed.CertPEM = kRenewed;
  Associate("web", kAtGw3);
  // The schedule attribute sends this association to the platform's scheduler, which refuses,
  // while web goes to the gateway, which answers 500. One renewal therefore yields one failure of
  // each kind.
  Associate("nightly", {{"provisioning_gw_id", "3"}, {"certificate_path", "/c"}, {"provisioning_schedule_days", "1"}});
  auto r = Run({"renew-certificate", "-n", "cert"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_NE(r.out.find("Warning: provisioning was not scheduled for nightly: calendar Hm3z full. Run "
                       "provision-certificate to provision it now\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Warning: the renewed certificate was not provisioned to web: "), std::string::npos) << r.out;
  // A target that was not reached must not be reported as a schedule that was not made.
  EXPECT_EQ(r.out.find("not scheduled for web"), std::string::npos) << r.out;

  ::testing::internal::CaptureStderr();
  // The associations and refusals are still in place, so the same two failures are produced again,
  // now in the JSON form. The capture has to begin before the run and be read after it.
  r = Run({"renew-certificate", "-n", "cert", "--json"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.err) << r.err->Message();
  auto doc = json::ParseAny(r.out);
  ASSERT_TRUE(doc) << r.out;
  const AnyMap* m = doc->As<AnyMap>();
  // The assertion stops the test here, because the lines below dereference the pointer.
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->contains("provisioning_schedule_errors")) << r.out;
  ASSERT_TRUE(m->contains("provisioning_errors")) << r.out;
  // The gateway's error text is not pinned in the other list, but the scheduler's is known, so
  // this array is compared whole: one entry, "target: error".
  EXPECT_EQ(json::Marshal(m->at("provisioning_schedule_errors")).value_or(""), R"(["nightly: calendar Hm3z full"])");
  EXPECT_NE(json::Marshal(m->at("provisioning_errors")).value_or("").find("web: "), std::string::npos) << r.out;
  // Standard error quotes each "target: error" entry and joins both kinds with a semicolon, in
  // contrast to the separate lines of the text output.
  EXPECT_TRUE(err.starts_with("warning: provisioning was not scheduled for \"nightly: calendar Hm3z full\"; the "
                              "renewed certificate was not provisioned to \"web: "))
      << err;
  EXPECT_TRUE(err.ends_with(". Run provision-certificate to provision it now\n")) << err;
}

// A public gateway running a caller's renewal leaves the renewal of a
// certificate issued through a gateway cluster to the platform; other
// certificates, and a gateway that is not public, renew here.
TEST_F(Provisioning, PublicGatewayHandsClusterIssuedRenewalsToThePlatform) {
  platform->renewed.CertPEM = kRenewed;
  types::CertificateChainInfo chain;
  chain.CertificateIssuerName = "/issuers/web";
  platform->item.ItemGeneralInfo->CertificateChainInfo = chain;
  types::PKICertificateIssueDetails details;
  // A cluster id other than 0 is what marks the certificate as issued through a gateway cluster.
  // The test changes only this field on the item between its runs.
  details.GwClusterID = 3;
  platform->item.CertificateIssueInfo.PKICertIssueDetails = details;
  Relayed();
  {
    // The variable is set for this block only, so the last renewal of the test runs on a gateway
    // that is not public.
    morvelin::testing::ScopedEnv env("MORVELIN_PUBLIC", "");
    auto r = Run({"renew-certificate", "-n", "/cert", "--generate-key", "--token", "t-caller"});
    ASSERT_FALSE(r.err) << r.err->Message();
    // "true" is the --generate-key flag. The issuer comes from the item's chain information, since
    // the command line names none.
    EXPECT_EQ(platform->renewalTriggers, std::vector<std::string>{"0 /cert true /issuers/web"});
    EXPECT_EQ(platform->renewCalls, 0);

    // With cluster id 0 the certificate no longer counts as issued through a cluster, and the
    // public gateway renews it itself: renewCalls goes from 0 to 1.
    platform->item.CertificateIssueInfo.PKICertIssueDetails->GwClusterID = 0;
    auto local = Run({"renew-certificate", "-n", "/cert", "--token", "t-caller"});
    ASSERT_FALSE(local.err) << local.err->Message();
    EXPECT_EQ(platform->renewCalls, 1);
  }
  // The cluster id is put back, so that the missing public marker, not the issuer, is what keeps
  // this renewal here.
  platform->item.CertificateIssueInfo.PKICertIssueDetails->GwClusterID = 3;
  auto notPublic = Run({"renew-certificate", "-n", "/cert", "--token", "t-caller"});
  ASSERT_FALSE(notPublic.err) << notPublic.err->Message();
  // The counters run through the whole test: the single trigger is the one from the first run, and
  // the second renewal call is the one just made.
  EXPECT_EQ(platform->renewalTriggers.size(), 1u);
  EXPECT_EQ(platform->renewCalls, 2);
}

// The only association has a schedule, so the renewal makes one schedule entry and leaves its
// association id empty.
TEST_F(Provisioning, SingleScheduledAssociationCarriesNoId) {
  platform->renewed.CertPEM = kRenewed;
  Associate("web", {{"provisioning_schedule_days", "mon"}, {"certificate_path", "/x"}});
  auto r = Run({"renew-certificate", "-i", "11"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->scheduled.size(), 1u);
  EXPECT_EQ(platform->scheduled[0].second, "");
  // A scheduled association is not sent to the gateway during the renewal.
  EXPECT_TRUE(gw_->Requests().empty());
}

// What a renewal prints, on the platform's road: the certificate issued,
// a pending request's display id and token, or the public CA renewal's
// status where the platform returns none of them; a certificate or a token
// not of its form fails before anything is printed.
TEST_F(Provisioning, ARenewalPrintsWhatThePlatformReturnedEachOfItsForm) {
  // A row fills either out or error, and an empty error is what the loop takes as "this run
  // succeeds".
  struct Case {
    std::string cert, token, displayId;
    std::string out;    // the run succeeds: all it prints
    std::string error;  // else its failure
  };
  // Refused values are short words in place of real ones: "ok" and "NEW" are no PEM blocks,
  // "Success" is no token and "n/a" is no display id. In the last two rows the other half of the
  // pair is well formed, so the message names the member at fault.
  const std::vector<Case> cases = {
      {kRenewedPem, "", "", "PKI certificate successfully created: " + kRenewedPem, ""},
      {"", "rt-Lq5Vn3", "dsp-Tc8Hz1",
       "Successfully requested PKI certificate creation\nCertificate with display ID dsp-Tc8Hz1 is pending "
       "validation\nUse with issuance token rt-Lq5Vn3 to monitor certificate status\n",
       ""},
      {"", "", "", "Successfully requested PKI public CA certificate renewal \n", ""},
      {"ok", "", "", "", "the reply holds no certificate"},
      {"NEW", "", "", "", "the reply holds no certificate"},
      {"", "Success", "dsp-Tc8Hz1", "", "the reply holds no issuance token"},
      {"", "rt-Lq5Vn3", "n/a", "", "the reply holds no display id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cert \"" + c.cert + "\" token \"" + c.token + "\" display id \"" + c.displayId + "\"");
    // Beginning each row with a fresh reply also clears the fields that the three assignments
    // below do not set.
    platform->renewed = types::SignPKICertOutput{};
    platform->renewed.CertPEM.assign(c.cert.begin(), c.cert.end());
    platform->renewed.ReadingToken = c.token;
    platform->renewed.CertDisplayID = c.displayId;
    auto r = Run({"renew-certificate", "-n", "/cert"});
    if (c.error.empty()) {
      EXPECT_FALSE(r.err) << r.err->Message();
      EXPECT_EQ(r.out, c.out);
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err->Message(), c.error);
      // A refused reply must not leave the success line behind, even though the run went as far as
      // the platform.
      EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
    }
  }
}

TEST_F(Provisioning, NewAssociationIsProvisionedOrRemoved) {
  // The gateway is named by URL here, unlike the stored associations above that carry its id. The
  // function looks up the id and adds it to the attributes it stores, "3" in this setup.
  std::map<std::string, std::string> attrs = {{"provisioning_gw_url", gw_->BaseUrl()},
                                              {"certificate_name", "site"}};
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(200, R"({"SuccessMessage":"deployed"})"));
  // The function is called directly instead of through a command, so that the association id and
  // message it returns can be checked one by one.
  auto ok = associateCetificateProvisioning(platform.get(), "/cert", "web", attrs);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->associationId, "as-new");
  EXPECT_EQ(ok->message, "deployed");
  EXPECT_EQ(platform->associated->Attributes.at("provisioning_gw_id"), "3");

  // Setting the route again replaces the earlier reply, so the same call now fails after the
  // association was already made.
  gw_->Route("POST", "/api/item/certificate/provision", fake::Reply::Json(500, R"({"error":"no route"})"));
  auto failed = associateCetificateProvisioning(platform.get(), "/cert", "web", attrs);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to provision certificate to target: "));
  // The failed association is deleted again. The list holds a single entry, so the successful call
  // before it deleted nothing.
  EXPECT_EQ(platform->deletedAssocs, std::vector<std::string>{"as-new"});

  // A schedule: associated, nothing sent now.
  attrs["provisioning_schedule_time"] = "03:00";
  // The two calls above already reached the server, so the scheduled call is judged by an
  // unchanged count and not by an empty list.
  const size_t sent = gw_->Requests().size();
  EXPECT_EQ(associateCetificateProvisioning(platform.get(), "/cert", "web", attrs)->message, "");
  EXPECT_EQ(gw_->Requests().size(), sent);
  EXPECT_EQ(associateCetificateProvisioning(platform.get(), "/cert", "web", {{"certificate_path", "/x"}})
                .error()
                .Message(),
            "missing provisioning gw url");
}

// The third argument asks for a running gateway, and the fourth is a URL that stands in for
// clusters that have none of their own.
TEST_F(Provisioning, GatewayIdFromUrl) {
  platform->gateways[0].ClusterUrl = "https://gw.example:8000";
  platform->gateways[0].Status = "Running";
  // Surrounding spaces and one trailing slash are dropped before the comparison.
  EXPECT_EQ(gwIdFromUrl(platform.get(), "  https://gw.example:8000/ ", false).value(), 3);
  // Only one slash is removed, so the second one remains and the URL matches no cluster.
  EXPECT_EQ(gwIdFromUrl(platform.get(), "https://gw.example:8000//", false).error().Message(),
            "failed to locate a gateway with the given url");
  // Once the spaces and the slash are gone nothing is left, which is reported as an empty URL and
  // not as an unknown gateway.
  EXPECT_EQ(gwIdFromUrl(platform.get(), " / ", false).error().Message(), "gateway url is empty");
  platform->gateways[0].Status = "Stopped";
  EXPECT_EQ(gwIdFromUrl(platform.get(), "https://gw.example:8000", true).error().Message(),
            "no running gateway found with url https://gw.example:8000");
  // The cluster now has no URL, so the match comes from the fourth argument being equal to the
  // given URL. Its status is still "Stopped", which is ignored because the third argument is
  // false.
  platform->gateways[0].ClusterUrl = "";
  EXPECT_EQ(gwIdFromUrl(platform.get(), "http://localhost:8080", false, "http://localhost:8080").value(), 3);
}


class Challenge : public CertCommand {
 protected:
  // The variable is set only once the server is up, because its value is the server's base URL.
  void SetUp() override {
    CertCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    ::setenv("MORVELIN_GATEWAY_URL", gw_->BaseUrl().c_str(), 1);
  }
  // An environment variable belongs to the whole process. Left in place, it would direct later
  // tests to a server that no longer exists.
  void TearDown() override {
    ::unsetenv("MORVELIN_GATEWAY_URL");
    CertCommand::TearDown();
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(Challenge, ThroughTheGatewayAsAProxyRequest) {
  gw_->Route("POST", "/", fake::Reply::Json(200, R"({"status":"success","response":{"challenge":"Q0g="}})"));
  auto r = Run({"get-cert-challenge", "--access-id", "p-1", "--cert-data", "Y2VydA=="});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Challenge: Q0g=\n");
  ASSERT_EQ(gw_->Requests().size(), 1u);
  auto sent = JsonTexts(gw_->Requests()[0].body);
  EXPECT_EQ(sent["proxy"], "1");
  EXPECT_EQ(sent["cmd"], "get-cert-challenge");
  EXPECT_EQ(sent["access-id"], "p-1");
  EXPECT_EQ(sent["cert-data"], "Y2VydA==");
  // The gateway answers the request alone: no platform client is built for it.
  EXPECT_EQ(clientsBuilt, 0);

  // A reply with status "success" but an empty challenge still has to fail, since the caller would
  // have nothing to sign.
  gw_->Route("POST", "/", fake::Reply::Json(200, R"({"status":"success","response":{"challenge":""}})"));
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p-1", "--cert-data", "Y2VydA=="}).err->Message(),
            "gateway returned empty challenge");
}

TEST_F(Challenge, FlagsAndFilesCheckedFirst) {
  const std::string empty = Tmp("empty.pem");
  // Opening and closing the stream leaves an existing file of zero length, so the failure below is
  // about its content and not about a missing path.
  std::ofstream(empty).close();
  EXPECT_EQ(Run({"get-cert-challenge", "--cert-data", "x"}).err->Message(), "access-id is required");
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p"}).err->Message(),
            "either cert-data or cert-file-name must be provided");
  EXPECT_EQ(Run({"get-cert-challenge", "--access-id", "p", "--cert-file-name", empty}).err->Message(),
            "failed to read certificate");
  // All three refusals come before any request leaves for the gateway.
  EXPECT_TRUE(gw_->Requests().empty());
}

}  // namespace
}  // namespace morvelin::commands
