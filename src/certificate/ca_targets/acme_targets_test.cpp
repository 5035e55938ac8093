// The checks of the ACME certificate-authority targets: defaults, order of
// checks, wording, and the difference from the platform client's own checks.
#include "certificate/ca_targets/acme_targets.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvelin::certificate::ca_targets {
namespace {

// Success becomes the empty string, which lets the tables below write "" for a record that must
// pass and a full message for one that must fail.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// A record that passes: dns challenge through an AWS DNS target.
template <class D>
D valid() {
  // Timeout, DirectoryType and the account fields stay unset, so the plain "valid" case also runs
  // through the defaults that the checks fill in.
  D d;
  d.Email = "ops@example.com";
  d.ChallengeType = "dns";
  d.DNSTargetName = "route53";
  d.DNSTargetType = "aws";
  d.HostedZone = "Z1";
  // The member tests run at compile time, so one builder serves records with different fields. An
  // environment has to be given because the Let's Encrypt checks refuse an empty one.
  if constexpr (requires { d.Environment; }) d.Environment = "production";
  // A record with a key id must also have the HMAC member, since only the id is probed here.
  if constexpr (requires { d.EABKeyID; }) {
    d.EABKeyID = "kid";
    d.EABHMACKey = "hmac";
  }
  return d;
}

// One row of a table: edit changes a record fresh from valid(), and want is the exact message,
// with "" for a pass.
template <class D>
struct Case {
  std::string name;
  std::function<void(D&)> edit;
  std::string want;
};

// The cases every kind shares, with the kind's wording.
template <class D>
std::vector<Case<D>> commonCases(bool lowerCase) {
  // Only two messages differ in wording between the kinds; the other rows must match letter for
  // letter for all of them. DigiCert takes the lower-case form, Google Trust and Let's Encrypt the
  // other.
  const std::string challenge = lowerCase ? "invalid acme challenge type: tls. valid options: [dns, http]"
                                          : "invalid ACME challenge type: tls. Valid options: [dns, http]";
  const std::string dnsType = lowerCase ? "dns target type not found (internal error)"
                                        : "DNS target type not found (internal error)";
  // Rows start from an aws target with zone Z1, so switching the type alone leaves the new type's
  // own field empty: azure then fails for its resource group, while gcp passes. The time-outs 60
  // and 3600 lie on the inclusive limits, and 59 and 3601 are one second outside them.
  return {
      {"valid", [](D&) {}, ""},
      {"no email", [](D& d) { d.Email.clear(); }, "email is required"},
      {"bad challenge", [](D& d) { d.ChallengeType = "tls"; }, challenge},
      {"one minute", [](D& d) { d.Timeout = Seconds(60); }, ""},
      {"one hour", [](D& d) { d.Timeout = Seconds(3600); }, ""},
      {"59 s", [](D& d) { d.Timeout = Seconds(59); }, "timeout must be at least 1m0s"},
      {"1h0m1s", [](D& d) { d.Timeout = Seconds(3601); }, "timeout must be at most 1h0m0s"},
      {"no dns target", [](D& d) { d.DNSTargetName.clear(); }, "dns-target-creds is required when acme-challenge=dns"},
      {"no dns type", [](D& d) { d.DNSTargetType = ""; }, dnsType},
      {"aws without zone", [](D& d) { d.HostedZone.clear(); },
       "hosted-zone is required when dns-target-creds points to an AWS target"},
      {"azure without group", [](D& d) { d.DNSTargetType = "azure"; },
       "resource-group is required when dns-target-creds points to an Azure target"},
      {"cloudflare without zone", [](D& d) { d.DNSTargetType = "cloudflare"; },
       "dns-zone is required when dns-target-creds points to a Cloudflare target"},
      {"gcp without project", [](D& d) { d.DNSTargetType = "gcp"; }, ""},
      {"custom-dns", [](D& d) { d.DNSTargetType = "custom-dns"; }, ""},
      {"other dns type", [](D& d) { d.DNSTargetType = "linode"; },
       "unsupported DNS target type: linode. Supported types: [aws, azure, gcp, cloudflare, custom-dns]"},
      {"http needs no dns target", [](D& d) { d.ChallengeType = "http"; d.DNSTargetName.clear(); }, ""},
      {"http with skip-precheck",
       [](D& d) {
         d.ChallengeType = "http";
         // The DNS target fields are still filled in at this point, so the refusal comes from the
         // propagation setting alone.
         d.ACMEDNSPropagationSettings.DNSSkipPrecheck = true;
       },
       "DNS propagation settings are only allowed when acme-challenge is dns"},
  };
}

template <class D>
std::vector<Case<D>> accountCases() {
  // The "only url" and "only key" rows still carry the binding from valid(), yet they expect the
  // message about the pair. That fixes the order: an incomplete account is reported before an
  // account that clashes with a binding.
  return {
      {"no key id", [](D& d) { d.EABKeyID.clear(); }, "eab-key-id is required"},
      {"no hmac", [](D& d) { d.EABHMACKey.clear(); }, "eab-hmac-key is required"},
      {"only url", [](D& d) { d.AccountURL = "https://ca/acct/1"; }, "account_key_pem and account_url must be provided together"},
      {"only key", [](D& d) { d.AccountKeyPEM = "pem"; }, "account_key_pem and account_url must be provided together"},
      {"account and binding",
       [](D& d) {
         // A complete account together with the binding that valid() set is refused as an
         // attempted rotation.
         d.AccountKeyPEM = "pem";
         d.AccountURL = "https://ca/acct/1";
       },
       "eab-key-id/eab-hmac-key cannot be updated. ACME account rotation is not supported in target update"},
      {"account without binding",
       [](D& d) {
         d.AccountKeyPEM = "pem";
         d.AccountURL = "https://ca/acct/1";
         // With the binding cleared the same account passes, so the two eab fields are required
         // only when no account is given.
         d.EABKeyID.clear();
         d.EABHMACKey.clear();
       },
       ""},
  };
}

// Runs each row through one kind's checks and compares the whole message; the row name is printed
// on a mismatch.
template <class D, class V>
void runCases(const std::vector<Case<D>>& cases, V validate) {
  for (const auto& c : cases) {
    // The record is rebuilt for each row because validation writes defaults into it, and these
    // would otherwise leak into the next row.
    D d = valid<D>();
    c.edit(d);
    EXPECT_EQ(errorOf(validate(&d)), c.want) << c.name;
  }
}

TEST(AcmeTargetChecks, DigiCert) {
  using D = types::DigiCertTargetDetails;
  // The shared rows come first, then the account rows, then those that only this kind has; the
  // rows are independent, so their order does not affect the outcome.
  auto cases = commonCases<D>(true);
  for (auto& c : accountCases<D>()) cases.push_back(c);
  // The name is compared with its case: US-PRODUCTION is refused although us-production is an
  // option.
  cases.push_back({"bad endpoint", [](D& d) { d.DirectoryType = "US-PRODUCTION"; },
                   "invalid DigiCert ACME endpoint: US-PRODUCTION. Valid options: [us-production, eu-production, "
                   "us-demo, eu-demo]"});
  cases.push_back({"endpoint before email",
                   [](D& d) {
                     // Two faults in one record show which check runs first; here the endpoint is
                     // reported and the empty e-mail is not.
                     d.DirectoryType = "mars";
                     d.Email.clear();
                   },
                   "invalid DigiCert ACME endpoint: mars. Valid options: [us-production, eu-production, us-demo, "
                   "eu-demo]"});
  cases.push_back({"cert central on demo",
                   [](D& d) {
                     d.DirectoryType = "us-demo";
                     d.CertCentralAPIKey = "k";
                   },
                   "cert-central-api-key is not supported for the us-demo DigiCert endpoint"});
  cases.push_back({"cert central with http",
                   [](D& d) {
                     // A production endpoint is chosen so that the endpoint rule for this key is
                     // met and the challenge rule is the one that fails.
                     d.DirectoryType = "eu-production";
                     d.CertCentralAPIKey = "k";
                     d.ChallengeType = "http";
                   },
                   "cert-central-api-key is only supported with the dns challenge"});
  // No endpoint is set here; it defaults to us-production, where the key is accepted.
  cases.push_back({"cert central on production", [](D& d) { d.CertCentralAPIKey = "k"; }, ""});
  runCases(cases, digicert::ValidateParams);
  // The null case stands apart because runCases hands over the address of a real record.
  EXPECT_EQ(errorOf(digicert::ValidateParams(nullptr)), "digicert target details are required");
}

TEST(AcmeTargetChecks, GoogleTrust) {
  using D = types::GoogleTrustTargetDetails;
  auto cases = commonCases<D>(false);
  for (auto& c : accountCases<D>()) cases.push_back(c);
  cases.push_back({"bad environment", [](D& d) { d.Environment = "test"; },
                   "invalid ACME environment: test. Valid options: [production, staging]"});
  // This row and the next pin the order e-mail, account binding, environment. DigiCert differs, as
  // its endpoint is checked before the e-mail.
  cases.push_back({"email before environment",
                   [](D& d) {
                     d.Environment = "test";
                     d.Email.clear();
                   },
                   "email is required"});
  cases.push_back({"account before environment",
                   [](D& d) {
                     d.Environment = "test";
                     d.EABKeyID.clear();
                   },
                   "eab-key-id is required"});
  runCases(cases, googletrust::ValidateParams);
  EXPECT_EQ(errorOf(googletrust::ValidateParams(nullptr)), "google trust target details are required");
}

TEST(AcmeTargetChecks, LetsEncrypt) {
  using D = types::LetsEncryptTargetDetails;
  auto cases = commonCases<D>(false);
  // Unlike the other two kinds, empty values get no default here, so the message shows a blank
  // where the value would stand.
  cases.push_back({"empty environment", [](D& d) { d.Environment = ""; },
                   "invalid ACME environment: . Valid options: [production, staging]"});
  cases.push_back({"empty challenge", [](D& d) { d.ChallengeType = ""; },
                   "invalid ACME challenge type: . Valid options: [dns, http]"});
  // A lone account URL passes, which is why accountCases is not added for this kind.
  cases.push_back({"account fields not read", [](D& d) { d.AccountURL = "https://ca/acct/1"; }, ""});
  runCases(cases, letsencrypt::ValidateParams);
  EXPECT_EQ(errorOf(letsencrypt::ValidateParams(nullptr)), "Let's Encrypt target details are required");
}

TEST(AcmeTargetChecks, DefaultsAreWrittenAndStayAfterALaterFailure) {
  types::DigiCertTargetDetails dc;
  // The record starts empty and fails at the e-mail, but the defaults for endpoint, challenge and
  // wait have been written by then and are not rolled back.
  EXPECT_EQ(errorOf(digicert::ValidateParams(&dc)), "email is required");
  EXPECT_EQ(dc.DirectoryType, "us-production");
  EXPECT_EQ(dc.ChallengeType, "dns");
  EXPECT_EQ(Duration(dc.Timeout), Minutes(5));

  types::GoogleTrustTargetDetails gt;
  EXPECT_EQ(errorOf(googletrust::ValidateParams(&gt)), "email is required");
  EXPECT_EQ(gt.Environment, "production");
  EXPECT_EQ(gt.ChallengeType, "dns");
  EXPECT_EQ(gt.Timeout.ns, 0);  // its default comes after the e-mail
  // Assigning a whole valid record drops what the failed run wrote. Its wait is unset again, so
  // the five minutes below must come from the second run.
  gt = valid<types::GoogleTrustTargetDetails>();
  ASSERT_EQ(errorOf(googletrust::ValidateParams(&gt)), "");
  EXPECT_EQ(Duration(gt.Timeout), Minutes(5));

  types::LetsEncryptTargetDetails le;
  // The e-mail is given so that the checks get as far as the environment; the untouched challenge
  // and wait then show that nothing was filled in before that failure.
  le.Email = "ops@example.com";
  EXPECT_EQ(errorOf(letsencrypt::ValidateParams(&le)), "invalid ACME environment: . Valid options: [production, staging]");
  EXPECT_EQ(le.ChallengeType, "");
  EXPECT_EQ(le.Timeout.ns, 0);
}

TEST(AcmeTargetChecks, TheClientsOwnChecksStayApart) {
  // Without a time-out: filled here, refused by the platform client's check.
  auto le = valid<types::LetsEncryptTargetDetails>();
  // The copy must be taken before ValidateParams runs, since that call fills in the wait that the
  // client's check is meant to find missing.
  auto sdkCopy = le;
  EXPECT_EQ(errorOf(letsencrypt::ValidateParams(&le)), "");
  EXPECT_EQ(le.Timeout, Minutes(5));
  EXPECT_EQ(errorOf(types::validateLetsEncryptTargetDetails(&sdkCopy)), "timeout must be at least 1m0s");

  auto dc = valid<types::DigiCertTargetDetails>();
  dc.DirectoryType = "x";
  auto dcCopy = dc;
  EXPECT_EQ(errorOf(digicert::ValidateParams(&dc)),
            "invalid DigiCert ACME endpoint: x. Valid options: [us-production, eu-production, us-demo, eu-demo]");
  // The same bad endpoint gives lower-case wording from the client's check, so the two messages
  // cannot be swapped for one another.
  EXPECT_EQ(errorOf(types::validateDigiCertTargetDetails(&dcCopy)),
            "invalid digicert acme endpoint: x. valid options: [us-production, eu-production, us-demo, eu-demo]");
  auto gt = valid<types::GoogleTrustTargetDetails>();
  // Here the difference is the order of the options: the client lists http before dns, the
  // target's own check dns before http.
  gt.ChallengeType = "tls";
  EXPECT_EQ(errorOf(types::validateGoogleTrustTargetDetails(&gt)),
            "invalid ACME challenge type: tls. Valid options: [http, dns]");
}

TEST(AcmeTargetChecks, DirectoryTypesNameTheirProviders) {
  EXPECT_EQ(digicert::directoryTypeToProvider("us-production").value(), "digicert-us");
  EXPECT_EQ(digicert::directoryTypeToProvider("eu-production").value(), "digicert-eu");
  EXPECT_EQ(digicert::directoryTypeToProvider("us-demo").value(), "digicert-us-demo");
  EXPECT_EQ(digicert::directoryTypeToProvider("eu-demo").value(), "digicert-eu-demo");
  // The lookup has no default of its own: an empty type fails, although ValidateParams turns it
  // into us-production. Callers need the record after validation.
  EXPECT_EQ(errorOf(digicert::directoryTypeToProvider("")),
            "invalid DigiCert ACME endpoint: . Valid options: [us-production, eu-production, us-demo, eu-demo]");
}

}  // namespace
}  // namespace morvelin::certificate::ca_targets
