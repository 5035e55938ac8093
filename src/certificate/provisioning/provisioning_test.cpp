// The checks of a certificate's provisioning settings.
#include "certificate/provisioning/provisioning.h"

#include <gtest/gtest.h>

namespace morvelin::certificate::provisioning {
namespace {

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(ProvisioningChecks, ScheduleReadsDaysInOrderWithoutRepeats) {
  auto s = ParseProvisioningSchedule({{"provisioning_schedule_days", " Sat, mon ,sat"},
                                      {"provisioning_schedule_time", "23:59"}});
  ASSERT_TRUE(s && *s);
  EXPECT_EQ((*s)->Days, (std::vector<int>{6, 1}));
  EXPECT_EQ(describeProvisioningSchedule(**s), "Sat, Mon at 23:59 UTC");
  auto none = ParseProvisioningSchedule({{"provisioning_schedule_days", "  "}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const char* time : {"3:30", "03:60", "0330", "03:3a"}) {
    auto bad = ParseProvisioningSchedule({{"provisioning_schedule_days", "mon"}, {"provisioning_schedule_time", time}});
    ASSERT_FALSE(bad) << time;
    EXPECT_EQ(bad.error().Message(),
              "invalid provisioning_schedule_time value \"" + std::string(time) + "\": use HH:MM (24-hour, UTC)");
  }
}

TEST(ProvisioningChecks, NamesOfTheCloudPlaces) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:eu-west-1:123456789012:certificate/abc")), ""},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:mars-1:123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:acm:mars-1:123456789012:certificate/abc\": invalid AWS region \"mars-1\""},
      {errorOf(ValidateAcmCertificateArn("arn:aws:kms:eu-west-1:123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:kms:eu-west-1:123456789012:certificate/abc\": expected "
       "arn:<partition>:acm:<region>:<account-id>:certificate/<id>"},
      {errorOf(ValidateAcmCertificateName("my cert_1.a:b/c=d+e-f@g")), ""},
      {errorOf(ValidateAcmCertificateName("bad#name")),
       "invalid ACM certificate name \"bad#name\": must be 1-256 characters of letters, digits, spaces, and _ . : / = + "
       "- @"},
      {errorOf(ValidateGcpLocationScope("global")), ""},
      {errorOf(ValidateGcpLocationScope("us-central1")), ""},
      {errorOf(ValidateGcpLocationScope("us-central")),
       "invalid GCP location scope \"us-central\": must be \"global\" or a region such as us-central1"},
      {errorOf(ValidateGcpLocationScope("US-east1")),
       "invalid GCP location scope \"US-east1\": must be \"global\" or a region such as us-central1"},
      {errorOf(ValidateGcpCertificateID("site-1")), ""},
      {errorOf(ValidateGcpCertificateID("site-")),
       "invalid GCP certificate name \"site-\": must be 1-63 characters of lowercase letters, digits, and hyphens, "
       "start with a letter, and not end with a hyphen"},
      {errorOf(ValidateKeyAlias(std::string(129, 'a'))), "invalid key-alias: must be at most 128 characters"},
      {errorOf(ValidateKeyAlias("a\tb")), "invalid key-alias: must not contain control characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ProvisioningChecks, F5ProfilesParseDedupeAndFollowTheCertificatePartition) {
  auto p = ParseF5SSLProfileSpecs({"Client-SSL:Common:web, client-ssl:Common:web", " server-ssl::back "});
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0], (F5SSLProfileBinding{"client-ssl", "Common", "web"}));
  EXPECT_EQ(MarshalF5SSLProfiles(*p).value(),
            R"([{"type":"client-ssl","partition":"Common","name":"web"},{"type":"server-ssl","name":"back"}])");
  EXPECT_EQ(MarshalF5SSLProfiles({}).value(), "");
  EXPECT_EQ(errorOf(ValidateF5SSLProfiles(*p, "")), "");
  EXPECT_EQ(errorOf(ValidateF5SSLProfiles(*p, "/Common/site")), "");
  EXPECT_EQ(errorOf(ValidateF5SSLProfiles(*p, "/Tenant/site")),
            "invalid partition \"Common\" for ssl profile \"web\": must be empty or the certificate's partition \"Tenant\"");
  EXPECT_EQ(errorOf(ValidateF5SSLProfiles(*p, "/a/b/c")),
            "cannot bind ssl profiles without a valid certificate path: invalid f5 object path \"/a/b/c\": only "
            "/Partition/Name paths are supported");
  EXPECT_EQ(errorOf(ValidateF5SSLProfiles(*p, "/Common/")),
            "cannot bind ssl profiles without a valid certificate path: f5 object path \"/Common/\" has no object name");
  struct Case {
    std::string spec;
    std::string want;
  } cases[] = {
      {"other:Common:x", "invalid ssl profile type \"other\": must be client-ssl or server-ssl"},
      {"client-ssl:Common:a b",
       "invalid ssl profile name \"a b\": only letters, digits, and the characters . _ - are allowed"},
      {"client-ssl:Common/..:x", "invalid ssl profile partition \"Common/..\": \"..\" is not a valid path component"},
      {"client-ssl:Common:", "missing ssl profile name"},
  };
  for (const auto& c : cases) {
    auto r = ParseF5SSLProfileSpecs({c.spec});
    ASSERT_FALSE(r) << c.spec;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  std::vector<std::string> many;
  for (int i = 0; i < 17; ++i) many.push_back("client-ssl::p" + std::to_string(i));
  EXPECT_EQ(ParseF5SSLProfileSpecs(many).error().Message(), "too many ssl profiles: 17, the maximum is 16");
}

TEST(ProvisioningChecks, IisBindings) {
  IISBindingConfig c{.SiteName = "Default Web Site", .IPAddress = " 10.0.0.1 , ::1", .Port = 443, .Hostname = "*.example.com"};
  EXPECT_EQ(errorOf(ValidateIISProvisioning(c, "pfx", "Cert:\\LocalMachine\\My\\", "")), "");
  EXPECT_EQ(IISAttributes(c).at("iis_binding_ip_address"), "10.0.0.1,::1");
  EXPECT_EQ(IISAttributes(c).at("iis_create_binding"), "false");
  struct Case {
    void (*edit)(IISBindingConfig&);
    std::string path = "cert:\\localmachine\\root";
    std::string want;
  } cases[] = {
      {[](IISBindingConfig& b) { b.SiteName.clear(); }, "cert:\\localmachine\\root",
       "iis-website-name is required when any other iis option is set"},
      {[](IISBindingConfig&) {}, "Cert:\\LocalMachine\\Other",
       "iis requires a certificate store path of the form Cert:\\LocalMachine\\<store>, where <store> is one of Root, "
       "My, CA, AuthRoot, Disallowed, TrustedPeople, TrustedPublisher (for example Cert:\\LocalMachine\\My)"},
      {[](IISBindingConfig& b) { b.IPAddress = "*,10.0.0.1"; }, "cert:\\localmachine\\root",
       "iis-binding-ip-address must be * or a list of IP addresses, not both"},
      {[](IISBindingConfig& b) { b.IPAddress = "::ffff:10.0.0.1"; }, "cert:\\localmachine\\root",
       "invalid iis-binding-ip-address entry \"::ffff:10.0.0.1\": use the IPv4 form of an IPv4-mapped address"},
      {[](IISBindingConfig& b) { b.IPAddress = "10.0.0.1,10.0.0.1"; }, "cert:\\localmachine\\root",
       "duplicate IP address \"10.0.0.1\" in iis-binding-ip-address"},
      {[](IISBindingConfig& b) { b.Port = 70000; }, "cert:\\localmachine\\root",
       "invalid iis-binding-port 70000: must be between 1 and 65535"},
      {[](IISBindingConfig& b) { b.Hostname = "a..b"; }, "cert:\\localmachine\\root",
       "invalid iis-binding-hostname \"a..b\""},
  };
  for (const auto& k : cases) {
    auto b = c;
    k.edit(b);
    EXPECT_EQ(errorOf(ValidateIISProvisioning(b, "pfx", k.path, "")), k.want);
  }
  EXPECT_EQ(errorOf(ValidateIISProvisioning(c, "pfx", "Cert:\\LocalMachine\\My", "restart.ps1")),
            "iis-website-name cannot be used together with post-provision-command");
  EXPECT_EQ(errorOf(ValidateIISProvisioning(std::nullopt, "pem", "", "")), "");
}

}  // namespace
}  // namespace morvelin::certificate::provisioning
