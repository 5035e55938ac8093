// Round trips of replies through the records, one small fixture per group
// of records: read a reply, write it again.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "api_client/models.h"

namespace morvelin::api_client {
namespace {

struct Trip {
  std::string error;  // "" when the reply was read without one
  std::string written;
};

template <class T>
Trip RoundTrip(std::string_view in) {
  T m;
  auto r = DecodeJSON(in, m);
  auto w = m.MarshalJSON();
  return {r ? "" : r.error().Message(), w ? *w : "write failed: " + w.error().Message()};
}

struct Case {
  const char* name;
  std::function<Trip(std::string_view)> trip;
  const char* in;
  const char* error;
  const char* written;  // nullptr: the same bytes as `in`
};

TEST(ApiRecordGroups, RoundTrips) {
  const Case cases[] = {
      {"remote-access usage status nested in an item", RoundTrip<Item>,
       R"({"item_general_info":{"trellant_details":{"host":["h"],"status_info":{"count_info":{"a":{"b":2}},"is_in_use":false}}},"item_name":"/x"})",
       "", nullptr},
      {"capitalised keys of the certificate records", RoundTrip<CertificateInfo>,
       R"({"ExtKeyUsage":[1,2],"KeyUsage":5,"extensions":[{"Critical":true,"Name":"n","Value":"v"}],"issuer":{"Country":["DE"],"Names":[{"Type":[2,5,4,6],"Value":"DE"}]},"not_after":"2030-01-01T00:00:00Z"})",
       "", nullptr},
      {"country as text", RoundTrip<CertificateTemplateInfo>, R"({"country":"DE"})", "", nullptr},
      {"country as a list", RoundTrip<PKICertificateIssueDetails>, R"({"country":["DE","FR"]})", "", nullptr},
      // A member that does not fit is reported; its field is left present
      // with the zero value, as the decoder's pointer fields are.
      {"country as text where a list is due", RoundTrip<PKICertificateIssueDetails>,
       R"({"country":"DE","destination_path":"/p"})",
       "json: cannot unmarshal string into Go struct field PKICertificateIssueDetails.country of type []string",
       R"({"country":[],"destination_path":"/p"})"},
      {"a rule's cb beyond 32 bits", RoundTrip<Role>,
       R"({"role_name":"r","rules":{"path_rules":[{"cb":4294967296,"path":"/a"}]}})",
       "json: cannot unmarshal number 4294967296 into Go struct field PathRule.rules.path_rules.cb of type int",
       R"({"role_name":"r","rules":{"path_rules":[{"cb":0,"path":"/a"}]}})"},
      {"an unknown rules kind is dropped", RoundTrip<AuthMethod>,
       R"({"access_info":{"alicloud_access_rules":{"x":1},"rules_type":"api_key"},"auth_method_name":"m"})", "",
       R"({"access_info":{"rules_type":"api_key"},"auth_method_name":"m"})"},
      {"bound claims of three record kinds", RoundTrip<AuthMethodAccessInfo>,
       R"({"oauth2_access_rules":{"bound_claims":[{"name":"a","values":["1"]}]},"saml_access_rules":{"bound_attributes":[{"name":"b","values":[]}]}})",
       "", nullptr},
      {"an empty list stays present", RoundTrip<GatewaysListResponse>, R"({"clusters":[]})", "", nullptr},
      {"a missing list stays absent", RoundTrip<GatewaysListResponse>, R"({})", "", nullptr},
      {"a null list is absent", RoundTrip<GatewaysListResponse>, R"({"clusters":null})", "", R"({})"},
      {"a usage summary's time is a number", RoundTrip<AllAnalyticsData>,
       R"({"usage_reports":{"sm":{"time":1700000000,"total_secrets":3}}})", "", nullptr},
      {"a usage summary's time as text", RoundTrip<AllAnalyticsData>,
       R"({"usage_reports":{"sm":{"product":"p","time":"2024-01-01T00:00:00Z"}}})",
       "json: cannot unmarshal string into Go struct field UsageReportSummary.usage_reports.time of type int64",
       R"({"usage_reports":{"sm":{"product":"p","time":0}}})"},
      {"a usage report's time is a date-time", RoundTrip<AllAnalyticsData>,
       R"({"clients_usage_reports":{"sm":{"time":"2024-05-01T14:00:00.5+02:00"}}})", "", nullptr},
      {"connector listing", RoundTrip<QjnListSecretsOutput>,
       R"({"secrets_list":[{"created":"2024-05-01T14:00:00Z","location":{"n":1.5,"r":"eu"},"tags":{"a":"b"},"version":9007199254740993}]})",
       "", nullptr},
      {"target with its associations and versions", RoundTrip<Target>,
       R"({"attributes":{"a":{"b":true}},"target_id":7,"target_items_assoc":[{"assoc_id":"x","cluster_id":3}],"target_versions":[{"version":2}]})",
       "", nullptr},
      {"gateway listing", RoundTrip<ListItemsInPathOutput>,
       R"({"items":[{"gateway_details":[{"cluster_id":1}],"item_id":5}],"next_page":"p"})", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trip t = c.trip(c.in);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.written, c.written ? c.written : c.in);
  }
}

TEST(ApiRecordGroups, RequestBodies) {
  UpdateItem u;
  u.SetName("n");
  u.SetAccessibility("regular");
  u.SetProviderType("explicit");
  u.SetSecureAccessAllowPortForwading(true);
  EXPECT_EQ(*u.MarshalJSON(),
            R"({"ProviderType":"explicit","accessibility":"regular","name":"n","secure-access-allow-port-forwading":true})");
  UpdateSecretVal v;
  EXPECT_EQ(*v.MarshalJSON(), R"({"name":"","value":""})");
  QjnList q;
  q.SetQjnName("c");
  EXPECT_EQ(*q.MarshalJSON(), R"({"qjn-name":"c"})");
  TargetGet t;
  t.SetShowVersions(false);
  EXPECT_EQ(*t.MarshalJSON(), R"({"name":"","show-versions":false})");
}

TEST(ApiRecordGroups, DateTimeOutOfRangeIsAWriteError) {
  DeleteItemOutput o;
  o.SetDeletionDate(Time::Unix(400000000000LL));  // beyond year 9999
  auto w = o.MarshalJSON();
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().Message().find("year outside of range"), std::string::npos) << w.error().Message();
}

// A bounded run of random and mutated replies through the largest record:
// every one gives a value or an error, none a crash.
TEST(ApiRecordGroups, ReaderFuzz) {
  const std::string seeds[] = {
      R"({"item_general_info":{"trellant_details":{"status_info":{"count_info":{"a":{"b":2}}}}},"item_name":"/x"})",
      R"({"certificates":[{"issuer":{"Names":[{"Type":[1]}]}}],"item_versions":[{"version":1}],"creation_date":"2024-01-01T00:00:00Z"})",
  };
  const char alphabet[] = "{}[]\":,0123456789.eE-+truefalsnl \\u\xff\xc3\x28" "abc_";
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::string s = seeds[i % 2];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t pos = rng() % s.size();
      switch (rng() % 3) {
        case 0:
          s[pos] = alphabet[rng() % (sizeof(alphabet) - 1)];
          break;
        case 1:
          s.erase(pos, 1 + rng() % 4);
          break;
        default:
          s.insert(pos, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
      }
    }
    Item m;
    (void)DecodeJSON(s, m);
    (void)m.MarshalJSON();
  }
}

}  // namespace
}  // namespace morvelin::api_client
