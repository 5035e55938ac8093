// The checks of the PKI issuer flags, in their order, and the settings they
// turn into. The commands themselves run in tests/e2e/cert_issuers_test.cpp.
#include "client/commands/certificates/pki_cert_issuer.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvelin::commands {
namespace {

struct Case {
  std::string name;
  std::function<void(PKICertIssuerParams&)> set;
  std::string err;  // "" passes
  bool create = true;
  bool caTarget = false;
};

PKICertIssuerParams base() {
  PKICertIssuerParams p;
  p.MaxTTL = "30d";
  return p;
}

// SCEP with what it needs besides the password.
void scep(PKICertIssuerParams& p, std::string password = "") {
  p.EnableScep = true;
  p.DestinationPath = "/certs";
  p.GWClusterURL = "http://gw";
  p.ScepPassword = std::move(password);
}

TEST(PKICertIssuerParams, ChecksInOrder) {
  const std::string pw16(16, 'p');
  const std::vector<Case> cases = {
      {"is-ca and basic constraints",
       [](auto& p) {
         p.IsCA = true;
         p.BasicConstraints = "CA:true";
       },
       "--is-ca and --basic-constraints are mutually exclusive"},
      {"a path length on a non-CA issuer", [](auto& p) { p.MaxPathLen = 3; },
       "max-path-len is only allowed for CA issuers"},
      // Only the first failure is reported: the CA step runs before the file.
      {"basic constraints before extra extensions",
       [](auto& p) {
         p.BasicConstraints = "CA:true,CA:false";
         p.Extensions.AllowedExtraExtensions = "nope";
       },
       "basic-constraints CA value can only be set once"},
      {"extra extensions with a CA target",
       [](auto& p) { p.Extensions.AllowedExtraExtensions = R"({"1.2.3":["*"]})"; },
       "extra extensions not allowed with public CA", true, true},
      {"extra extensions on update with no CA check",
       [](auto& p) { p.Extensions.AllowedExtraExtensions = R"({"1.2.3":["*"]})"; }, "", false, false},
      {"extra extensions not JSON", [](auto& p) { p.Extensions.AllowedExtraExtensions = "{"; },
       "failed to parse extra extensions definitions: "},
      {"extensions file in relay context",
       [](auto& p) { p.Extensions.AllowedExtraExtensionsFilePath = "/etc/hostname"; },
       "files not allowed in curl context"},
      {"CIDR list with a blank after a comma", [](auto& p) { p.AllowedIPSANs = "10.0.0.0/8, 192.168.0.0/16"; },
       "error parsing CIDR: invalid CIDR address:  192.168.0.0/16"},
      {"CIDR list of v4 and v6", [](auto& p) { p.AllowedIPSANs = "10.0.0.0/8,fd00::/8"; }, ""},
      {"an address without a prefix", [](auto& p) { p.AllowedIPSANs = "10.0.0.1"; },
       "error parsing CIDR: invalid CIDR address: 10.0.0.1"},
      {"ACME without a destination", [](auto& p) { p.EnableAcme = true; },
       "must enable destination path to enable acme"},
      {"ACME without a gateway",
       [](auto& p) {
         p.EnableAcme = true;
         p.DestinationPath = "/certs";
       },
       "must set gw cluser url to enable acme"},
      {"SCEP with ACME",
       [](auto& p) {
         p.EnableAcme = p.EnableScep = true;
         p.DestinationPath = "/certs";
         p.GWClusterURL = "http://gw";
       },
       "scep and acme cannot both be enabled"},
      {"SCEP challenge type",
       [](auto& p) {
         p.EnableScep = true;
         p.ScepChallengeType = "dynamic";
       },
       "scep challenge type must be static"},
      {"SCEP without a destination", [](auto& p) { p.EnableScep = true; },
       "must enable destination path to enable scep"},
      {"SCEP without a gateway",
       [](auto& p) {
         p.EnableScep = true;
         p.DestinationPath = "/certs";
       },
       "must set gw cluster url to enable scep"},
      {"SCEP without a password in relay context",
       [](auto& p) { scep(p); },
       "scep challenge password is required"},
      {"SCEP on update needs no password",
       [](auto& p) { scep(p); },
       "", false},
      {"SCEP password of 15 characters",
       [](auto& p) { scep(p, std::string(15, 'p')); },
       "scep challenge must be at least 16 characters"},
      {"SCEP password of 16 characters",
       [&](auto& p) { scep(p, pw16); },
       ""},
      {"SCEP password of 129 bytes",
       [](auto& p) { scep(p, std::string(129, 'p')); },
       "scep challenge must be at most 128 UTF-8 bytes"},
      // SCEP switches on the private CRL, which a public CA refuses.
      {"SCEP with a CA target",
       [&](auto& p) { scep(p, pw16); },
       "CRLs are not allowed with public CA", true, true},
      {"CRL without a destination", [](auto& p) { p.CreatePublicCrl = true; },
       "must enable destination path to allow CRLs"},
      {"CRL without a gateway",
       [](auto& p) {
         p.CreatePrivateCrl = true;
         p.DestinationPath = "/certs";
       },
       "a gateway must be attached to a PKI Certificate Issuer to allow CRLs"},
      {"CRL on update without a signer key", [](auto& p) { p.CreatePrivateCrl = true; }, "", false},
      {"CRL on update with a signer key",
       [](auto& p) {
         p.CreatePrivateCrl = true;
         p.SignerKeyName = "/k";
       },
       "must enable destination path to allow CRLs", false},
      {"renewal without a destination", [](auto& p) { p.AutoRenew.AutoRenew = true; },
       "must set destination path to allow certificate auth-renewal"},
      {"renewal without a gateway",
       [](auto& p) {
         p.AutoRenew.AutoRenew = true;
         p.DestinationPath = "/certs";
       },
       "a gateway must be attached to a PKI Certificate Issuer to allow certificate auth-renewal"},
      {"unreadable TTL", [](auto& p) { p.MaxTTL = "30 days"; }, "failed to parse max ttl param"},
      {"OCSP window below 10 minutes",
       [](auto& p) {
         p.CreatePrivateOcsp = true;
         p.OcspNextUpdate = "9m";
       },
       "ocsp-ttl must be at least 10m"},
      {"OCSP window unreadable", [](auto& p) { p.OcspNextUpdate = "soon"; }, "failed to parse ocsp-ttl"},
      {"renewal 30 days before a 30-day TTL", [](auto& p) { p.ScheduledRenew.ScheduledRenew = 30; },
       "certificate max ttl must be greater than renew before expiration in days by at least 1 day"},
      {"renewal 30 days before a 31-day TTL",
       [](auto& p) {
         p.ScheduledRenew.ScheduledRenew = 30;
         p.MaxTTL = "31d";
       },
       ""},
      {"renewal with no TTL",
       [](auto& p) {
         p.ScheduledRenew.ScheduledRenew = 1;
         p.MaxTTL = "";
       },
       "certificate max ttl must be set to allow certificate auto-renewal"},
      {"negative renewal", [](auto& p) { p.ScheduledRenew.ScheduledRenew = -1; },
       "renew before expiration in days can't be negative"},
      {"expiry days", [](auto& p) { p.ExpirationEvents.ExpirationEventsInDays = {"0"}; },
       "failed to parse expiration events. error: cert_expiration-event-in must be greater than 0: got 0"},
      {"OCSP without a gateway",
       [](auto& p) {
         p.CreatePublicOcsp = true;
         p.OcspNextUpdate = "1h";
       },
       "a gateway must be attached to a PKI Certificate Issuer if OCSP is enabled"},
      // The critical-key-usage text is read in Run, not here.
      {"critical key usage not a boolean", [](auto& p) { p.CriticalKeyUsage = "maybe"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PKICertIssuerParams p = base();
    c.set(p);
    auto r = p.preRun(c.create, c.caTarget, true);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
    }
  }
}

TEST(PKICertIssuerParams, CompletionsOfPreRun) {
  // ACME with a signer key and no CRL flag turns the private CRL on.
  PKICertIssuerParams acme = base();
  acme.EnableAcme = true;
  acme.SignerKeyName = "/k";
  acme.DestinationPath = "/certs";
  acme.GWClusterURL = "http://gw";
  ASSERT_TRUE(acme.preRun(true, false, true));
  EXPECT_TRUE(acme.CreatePrivateCrl);
  // Without a signer key (a public CA) no CRL is made.
  PKICertIssuerParams pub = base();
  pub.EnableAcme = true;
  pub.DestinationPath = "/certs";
  pub.GWClusterURL = "http://gw";
  ASSERT_TRUE(pub.preRun(true, true, true));
  EXPECT_FALSE(pub.CreatePrivateCrl);

  // OCSP gets a 12-hour window on create only.
  for (bool create : {true, false}) {
    PKICertIssuerParams o = base();
    o.CreatePrivateOcsp = true;
    o.GWClusterURL = "http://gw";
    ASSERT_TRUE(o.preRun(create, false, true));
    EXPECT_EQ(o.OcspNextUpdate, create ? "12h" : "");
  }

  // Emptied defaults come back; a zero path length on a non-CA is none.
  PKICertIssuerParams d = base();
  d.KeyUsage = d.CriticalKeyUsage = "";
  d.MaxPathLen = 0;
  ASSERT_TRUE(d.preRun(true, false, true));
  EXPECT_EQ(d.KeyUsage, "DigitalSignature,KeyAgreement,KeyEncipherment");
  EXPECT_EQ(d.CriticalKeyUsage, "true");
  EXPECT_EQ(d.MaxPathLen, -1);
}

TEST(PKICertIssuerParams, BasicConstraints) {
  struct BC {
    std::string text;
    std::string err;
    bool isCA = false, validForNonCA = false;
    int64_t maxPathLen = -1;
  };
  const std::vector<BC> cases = {
      {"critical,CA:true,pathlen:2", "", true, false, 2},
      {"critical CA:TRUE pathlen:2", "", true, false, 2},
      // The path length is not read when CA is false.
      {"CA:false,pathlen:-1", "", false, true, -1},
      {"CA:true", "", true, false, -1},
      {"  ", "", false, false, -1},
      {"critical,critical,CA:true", "basic-constraints critical flag can only be set once"},
      {"CA:true,CA:false", "basic-constraints CA value can only be set once"},
      {"CA:true,pathlen:1,pathlen:2", "basic-constraints pathlen can only be set once"},
      {"CA:true,depth:2", "invalid basic-constraints value: depth:2"},
      {"critical,pathlen:2", "basic-constraints must include CA:true or CA:false"},
      {"CA:maybe", "invalid basic-constraints CA value"},
      {"CA:true,pathlen:x", "invalid basic-constraints pathlen value"},
      {"CA:true,pathlen:-1", "basic-constraints pathlen must be greater than or equal to 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PKICertIssuerParams p = base();
    p.BasicConstraints = c.text;
    auto r = p.preRun(true, false, true);
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(p.IsCA, c.isCA);
    EXPECT_EQ(p.BasicConstraintsValidForNonCA, c.validForNonCA);
    EXPECT_EQ(p.MaxPathLen, c.maxPathLen);
  }
}

}  // namespace
}  // namespace morvelin::commands
