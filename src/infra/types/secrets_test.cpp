// Rotated, dynamic and Kovantis secrets, password policies and secret sync:
// enumerations, checks, selections and JSON forms.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/dynamic_secret_ops.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/items.h"
#include "infra/types/kovantis.h"
#include "infra/types/password_policy.h"
#include "infra/types/rotated_secret_ops.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_sync.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

template <class T>
T FromJSON(std::string_view text) {
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

// ---- rotated secrets ----

TEST(RotatedSecrets, GraceTimingNormalize) {
  struct Case {
    const char* in;
    const char* out;
    const char* err;
  };
  for (const Case& c :
       {Case{"", "after", ""}, Case{"after", "after", ""}, Case{"BEFORE", "before", ""},
        Case{"After", "after", ""}, Case{"Later", "Later", "invalid grace rotation timing: Later"}}) {
    auto [timing, r] = GraceRotationTiming(c.in).Normalize();
    EXPECT_EQ(timing, c.out) << c.in;
    EXPECT_EQ(ErrorText(r), c.err) << c.in;
  }
}

TEST(RotatedSecrets, EnumerationPredicates) {
  EXPECT_TRUE(RotationStatus("RotationSucceeded").ShouldModifyLastRotation());
  EXPECT_TRUE(RotationStatus("RotationPartialSucceeded").ShouldModifyLastRotation());
  EXPECT_FALSE(RotationStatus("RotationFailed").ShouldModifyLastRotation());
  EXPECT_FALSE(RotationStatus("rotationsucceeded").ShouldModifyLastRotation());
  EXPECT_TRUE(AutoRotateType("").IsRegularAutoRotate());
  EXPECT_TRUE(AutoRotateType("RegularAutoRotate").IsRegularAutoRotate());
  EXPECT_FALSE(AutoRotateType("GracefulAutoRotate").IsRegularAutoRotate());
  EXPECT_TRUE(AutoRotateType("GracefulAutoRotate").IsGracefulAutoRotate());
  EXPECT_TRUE(RotatorType("custom-rotator").IsCustomRotatorType());
  EXPECT_FALSE(RotatorType("target-rotator").IsCustomRotatorType());
}

TEST(RotatedSecrets, ServicesOnlyWithUserPassOnSshOrWindows) {
  struct Case {
    bool services, iis;
    const char* rotator;
    const char* target;
    bool valid;
  };
  const Case cases[] = {
      {false, false, "target-rotator", "mysql", true},   {false, true, "user-pass-rotator", "windows", true},
      {true, false, "user-pass-rotator", "ssh", true},   {false, true, "user-pass-rotator", "mysql", false},
      {false, true, "target-rotator", "windows", false}, {true, true, "user-pass-rotator", "Windows", false},
  };
  for (const Case& c : cases) {
    SetRotatedSecretDetailsInfo s;
    if (c.services) s.WindowsServices = {WindowsService{"svc", "h", std::nullopt}};
    if (c.iis) s.IISApps = {WindowsService{"pool", "h", std::nullopt}};
    s.RotatorType = c.rotator;
    s.RotatorTargetType = c.target;
    EXPECT_EQ(s.IsValidRotatedSecretWithServices(), c.valid) << c.rotator << " " << c.target;
  }
}

TEST(RotatedSecrets, WindowsServicesNames) {
  RotatedSecretDetailsInfo d;
  EXPECT_EQ(d.GetWindowsServicesNames(), "");
  d.ServicesDetails = {WindowsService{"a", "h", std::nullopt}, WindowsService{"b", "h", std::nullopt}};
  d.IisAppsDetails = {WindowsService{"pool", "h", std::nullopt}};
  EXPECT_EQ(d.GetWindowsServicesNames(), "a, b");
}

// A value with linked hosts, nested payloads and Windows-service settings.
constexpr std::string_view kRotatedValueFixture =
    R"({"username":"u","password":"p","key_algorithm":"RSA","ldap_payload":{"ldap_user_dn":"ou=x"},)"
    R"("azure_storage_account_payload":{"provide_account_details":true},"splunk_payload":{"token_id":"t1",)"
    R"("validity_period_days":30},"linked_hosts":{"h1":{"password":"p1"},"h2":{"username":"u2",)"
    R"("linked_hosts":{"inner":{"api_key":"k"}}}},"usernames_and_passwords":{"a":"b"},"api_key_id":"id"})";

TEST(RotatedSecrets, ValueGoldenRoundTrip) {
  auto v = FromJSON<RotatedSecretValue>(kRotatedValueFixture);
  EXPECT_EQ(v.LinkedHosts.at("h2").LinkedHosts.at("inner").ApiKey, "k");
  ASSERT_TRUE(v.SplunkPayload.has_value());
  EXPECT_EQ(v.SplunkPayload->ValidityPeriodDays, 30);
  EXPECT_EQ(ToJSON(v), kRotatedValueFixture);
  EXPECT_EQ(ToJSON(RotatedSecretValue{}), "{}");
}

TEST(RotatedSecrets, CreateAlwaysWritesDeleteProtection) {
  CreateRotatedSecretInput in;
  in.Name = "/r";
  in.OnBehalfIdentity.OnBehalfAccessID = "p-1";
  EXPECT_EQ(ToJSON(in),
            R"({"name":"/r","rotated_secret_details":{"rotation_hour":0},"delete_protection":null,)"
            R"("OnBehalfAccessID":"p-1","OnBehalfUniqueID":""})");
  UpdateRotatedSecretValueInput up;
  up.ItemID = 4;
  up.AccessId = "a";
  EXPECT_EQ(ToJSON(up), R"({"item_id":4,"AccessId":"a","UniqueId":""})");
  up.Body.emplace();
  up.Body->WindowsServices = {
      WindowsService{"svc", "h", WindowsServiceAttributes{"winrm", "5986", true, false, false}}};
  EXPECT_NE(ToJSON(up).find(
                R"("windows_services":[{"name":"svc","host":"h","attributes":{"connection_type":"winrm",)"
                R"("port":"5986","use_tls":true}}])"),
            std::string::npos);
}

TEST(RotatedSecrets, StatusAndProvisioningForms) {
  UpdateRotatedSecretsStatusInputParams st;
  st.ItemAccessibility = 1;
  EXPECT_EQ(ToJSON(st), R"({"item_name":"","item_type":"","item_id":0,"status":"","error_message":"",)"
                        R"("item_accessibility":1,"is_manual_rotate":false})");
  EXPECT_EQ(ToJSON(ProvisionSSHRotatedSecretOutput{}), R"({"provisioned_at":"0001-01-01T00:00:00Z"})");
  GetRotatedSecretValueOutput out;
  out.LockOnRead = true;
  out.Version = 3;
  EXPECT_EQ(ToJSON(out), R"({"value":{}})");
  EXPECT_EQ(ToJSON(GwRotatorsInfo{}), "{}");
  EXPECT_EQ(ToJSON(UpdateRotatedSecretValueOutput{}), "{}");
}

// ---- dynamic secrets ----

TEST(DynamicSecrets, ProducerInfoEmptiness) {
  DynamicSecretProducerInfo p;
  p.ProducerStatus = "running";
  p.GWClusterID = 7;
  EXPECT_TRUE(p.IsEmpty());
  EXPECT_EQ(ToJSON(p), R"({"producer_status":"running","gw_cluster_id":7,"user_ttl":""})");
  DynamicSecretProducerInfo meta;
  meta.ProducerMetadata = "m";
  EXPECT_FALSE(meta.IsEmpty());
}

TEST(DynamicSecrets, ClientInfoWritesEveryKey) {
  EXPECT_EQ(ToJSON(DynamicSecretClientInfo{}),
            R"({"sub_claims":null,"access_id":"","host":"","dbname":"","target_name":"","metadata":"",)"
            R"("unique_identifier":"","tvx_client_ip":""})");
  EXPECT_EQ(ToJSON(DynamicSecretReportReqParams{}), "{}");
  DynamicSecretReportReqParams r;
  r.DsUniqueIdentifier = "u";
  r.StatusCode = 200;
  EXPECT_EQ(ToJSON(r), R"({"unique_identifier":"u","status_code":200})");
}

TEST(DynamicSecrets, InProcessRecordsUseFieldNames) {
  GetDynamicSecretValueInput in;
  in.Name = "/ds";
  in.Timeout = Seconds(3);
  in.Arguments["n"] = *json::ParseAny("1");
  EXPECT_EQ(ToJSON(in), R"({"Name":"/ds","TargetName":"","Host":"","DBName":"","Arguments":{"n":1},)"
                        R"("Timeout":3000000000,"IsDirect":false,"WithProtectionKey":false})");
  UpdateDynamicSecretDetailsInput up;
  up.UserTtl = "60m";
  EXPECT_NE(ToJSON(up).find(R"("UserTtl":"60m")"), std::string::npos);
}

// ---- password policy ----

TEST(PasswordPolicy, LengthLimits) {
  struct Case {
    std::optional<int64_t> length;
    const char* err;
  };
  for (const Case& c :
       {Case{4, "password_length was set to=4, but must be between 5 and 50"}, Case{5, ""}, Case{50, ""},
        Case{51, "password_length was set to=51, but must be between 5 and 50"}, Case{std::nullopt, ""}}) {
    PasswordPolicyInfo p;
    p.PasswordLength = c.length;
    EXPECT_EQ(ErrorText(p.Validate()), c.err);
  }
}

TEST(PasswordPolicy, PasswordRules) {
  const char* kNotMet = "password does not meet policy requirements";
  struct Case {
    const char* name;
    PasswordPolicyInfo policy;
    std::string password;
    bool ok;
  };
  auto policy = [](std::optional<int64_t> len, std::optional<bool> upper, std::optional<bool> lower,
                   std::optional<bool> digits, std::optional<bool> special) {
    return PasswordPolicyInfo{len, upper, lower, digits, special};
  };
  const std::string sevenTwoByte = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";  // 7 characters, 14 bytes
  const Case cases[] = {
      {"seven two-byte letters", policy(8, {}, {}, {}, {}), sevenTwoByte, false},
      {"eight two-byte letters", policy(8, {}, {}, {}, {}), sevenTwoByte + "\u00e9", true},
      {"invalid bytes count one each", policy(3, {}, {}, {}, {}), "\xff\xfe\xfd", true},
      {"space is special", policy({}, {}, {}, {}, true), "abc def", true},
      {"letters and digits only", policy({}, {}, {}, {}, true), "abc123", false},
      {"numbers false demands nothing", policy({}, {}, {}, false, {}), "abc", true},
      {"non-ASCII capital", policy({}, true, {}, {}, {}), "\u00c9t\u00e9", true},
      {"no capital", policy({}, true, {}, {}, {}), "abc1!", false},
      {"no lower", policy({}, {}, true, {}, {}), "ABC1!", false},
      {"Arabic-Indic digit", policy({}, {}, {}, true, {}), "abc\u0663", true},
      {"superscript is not a digit", policy({}, {}, {}, true, {}), "abc\u00b2", false},
      {"all classes", policy(6, true, true, true, true), "Ab1!xy", true},
      {"CJK letter is not special", policy({}, {}, {}, {}, true), "\u4e2d\u6587", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.policy.ValidatePassword(c.password)), c.ok ? "" : kNotMet) << c.name;
  }
  EXPECT_TRUE(ValidatePassword(nullptr, "").has_value());
}

TEST(PasswordPolicy, FlagsAndEquality) {
  PasswordPolicyInfo p;
  EXPECT_FALSE(p.HasEnabledCharacterClass());
  p.UseNumbers = false;
  EXPECT_FALSE(p.HasEnabledCharacterClass());
  EXPECT_FALSE(p.IsUseNumbers());
  p.UseSpecialCharacters = true;
  EXPECT_TRUE(p.HasEnabledCharacterClass());
  EXPECT_FALSE(HasEnabledCharacterClass(nullptr));

  PasswordPolicyInfo a, b;
  EXPECT_TRUE(Equal(nullptr, nullptr));
  EXPECT_FALSE(Equal(&a, nullptr));
  EXPECT_TRUE(Equal(&a, &b));
  a.UseNumbers = false;
  EXPECT_FALSE(Equal(&a, &b));  // present and false differs from absent
  b.UseNumbers = false;
  EXPECT_TRUE(Equal(&a, &b));
}

TEST(PasswordExpiration, Validate) {
  struct Case {
    std::optional<int64_t> expire, notify;
    const char* err;
  };
  const Case cases[] = {
      {30, 30, "days_before_notification must be less than days_before_expire"},
      {std::nullopt, 0, "days_before_notification was set to=0, but must be between 1 and 30"},
      {366, 400, "days_before_expire was set to=366, but must be between 30 and 365"},
      {29, std::nullopt, "days_before_expire was set to=29, but must be between 30 and 365"},
      {365, 31, "days_before_notification was set to=31, but must be between 1 and 30"},
      {30, 29, ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    PasswordExpirationInfo e;
    e.DaysBeforeExpire = c.expire;
    e.DaysBeforeNotification = c.notify;
    EXPECT_EQ(ErrorText(e.Validate()), c.err);
  }
}

TEST(PasswordSecurity, JSONForms) {
  EXPECT_EQ(ToJSON(PasswordSecurityInfo{}), R"({"score_info":null,"breach_info":null})");
  EXPECT_EQ(ToJSON(PasswordSecurityInfoCalcOutput{}),
            R"({"password_security_info":{"score_info":null,"breach_info":null}})");
  UpdatePasswordSecurityInfoInput up;
  up.ItemName = "/p";
  up.PasswordHash = "h";
  EXPECT_EQ(ToJSON(up), R"({"item_name":"/p","password_hash":"h","item_accessibility":0})");
  EXPECT_EQ(ToJSON(PasswordScoreSetting{}), R"({"enabled":false})");
  EXPECT_TRUE(HashAlgorithm("bcrypt").IsBcrypt());
  EXPECT_FALSE(HashAlgorithm("BCRYPT").IsBcrypt());
}

// ---- Kovantis ----

Item MakeItem(const char* name, const char* type, std::vector<std::string> permissions) {
  Item it;
  it.ItemName = name;
  it.ItemType = type;
  it.ItemMetadata = std::string("about ") + name;
  it.ClientPermissions = std::move(permissions);
  return it;
}

TEST(Kovantis, ListSecretsAgentsMayUse) {
  const std::vector<std::string> allow{"read", "kvt_allow_access"};
  std::vector<Item> items;
  items.push_back(MakeItem("/ds-db", "DYNAMIC_SECRET", allow));
  items.back().ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType = "mysql";
  items.push_back(MakeItem("/ds-web", "DYNAMIC_SECRET", allow));
  items.back().ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType = "web";
  items.push_back(MakeItem("/rs-none", "ROTATED_SECRET", allow));
  items.push_back(MakeItem("/rs-ssh", "ROTATED_SECRET", allow));
  items.back().ItemTargetsAssoc.push_back(ItemTargetAssociation{"a", "/t", 1, "ssh", {}});
  items.push_back(MakeItem("/issuer", "SSH_CERT_ISSUER", allow));
  items.push_back(MakeItem("/static", "STATIC_SECRET", allow));
  items.push_back(MakeItem("/case", "STATIC_SECRET", {"KVT_ALLOW_ACCESS"}));
  items.push_back(MakeItem("/key", "AES256GCM", allow));

  auto rows = ListKVTSecrets(items, [](std::string_view t) { return IsKVTSupportedProducerType(t); });
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r.Name + "|" + r.SecretType + "|" + r.TargetType + "|" + r.Description);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "/ds-db|dynamic-secret|mysql|about /ds-db",
                     "/rs-none|rotated-secret||about /rs-none",
                     "/rs-ssh|rotated-secret|ssh|about /rs-ssh",
                     "/issuer|ssh-cert-issuer|ssh|about /issuer",
                     "/static|static-secret|custom-mcp|about /static",
                 }));

  // A rotated secret without associations is listed even when no kind is.
  auto none = ListKVTSecrets(items, [](std::string_view) { return false; });
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].Name, "/rs-none");
  EXPECT_EQ(none[1].Name, "/static");
  EXPECT_EQ(ToJSON(none[0]),
            R"({"name":"/rs-none","secret_type":"rotated-secret","description":"about /rs-none"})");
}

TEST(Kovantis, EnumerationsAndKinds) {
  EXPECT_TRUE(IsKVTSupportedProducerType("windows"));
  EXPECT_TRUE(IsKVTSupportedProducerType("cassandra"));
  EXPECT_TRUE(IsKVTSupportedProducerType("github"));
  EXPECT_FALSE(IsKVTSupportedProducerType("web"));
  EXPECT_TRUE(KVTModelVoteValue("allow").IsValid());
  EXPECT_FALSE(KVTModelVoteValue("Allow").IsValid());
  EXPECT_TRUE(KVTSessionStatus("overruled").IsValid());
  EXPECT_FALSE(KVTSessionStatus("").IsValid());
}

constexpr std::string_view kKVTSessionFixture =
    R"({"session_id":"s1","account_id":"acc","access_id":"p-1","access_type":"api_key","gw_cluster_id":3,)"
    R"("secret_name":"/db","secret_type":"dynamic-secret","target_type":"mysql","payload":"select 1",)"
    R"("status":"blocked","created_at":"2024-05-01T14:00:00Z","quorum_votes":[{"model":"m1","vote":"deny",)"
    R"("reason":"r"}],"rules_enabled":false})";

TEST(Kovantis, SessionGoldenRoundTrip) {
  auto s = FromJSON<KVTSession>(kKVTSessionFixture);
  EXPECT_EQ(s.QuorumVotes.at(0).Vote, "deny");
  ASSERT_TRUE(s.RulesEnabled.has_value());
  EXPECT_EQ(ToJSON(s), kKVTSessionFixture);
  EXPECT_EQ(ToJSON(KVTOAuthToken{}), R"({"access_token":"","expires_at":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(ToJSON(ListKVTSessionsInput{}), "{}");
}

// ---- secret sync ----

TEST(SecretSync, ParseProjectList) {
  EXPECT_EQ(ParseProjectList(" p1 , ,p2,, p3 "), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_TRUE(ParseProjectList("").empty());
  EXPECT_TRUE(ParseProjectList(" , ").empty());
}

TEST(SecretSync, GcpScopeParams) {
  struct Case {
    const char *scope, *folder, *org, *project, *err;
  };
  const Case cases[] = {
      {"project", "", "", "p1,p2",
       "gcp_project_id accepts a single project for project scope; use folder or organization scope to "
       "manage "
       "multiple projects"},
      {"project", "", "", "p1,", ""},
      {"", "", "", "p1", ""},
      {"Folder", "f", "o", "", "gcp_scope: must be one of [project, folder, organization]"},
      {"folder", "f", "o", "p", "gcp_project_id must not be set when gcp_scope is folder"},
      {"folder", "f", "", "p", "gcp_organization_id is required when gcp_scope is folder"},
      {"folder", "", "o", "", "gcp_folder_id is required when gcp_scope is folder"},
      {"folder", "f", "o", "", ""},
      {"organization", "", "", "", "gcp_organization_id is required when gcp_scope is organization"},
      {"organization", "f", "o", "", "gcp_folder_id must not be set when gcp_scope is organization"},
      {"organization", "", "o", "p", "gcp_project_id must not be set when gcp_scope is organization"},
      {"organization", "", "o", "", ""},
      {"", "f", "", "",
       "gcp_folder_id and gcp_organization_id are only valid when gcp_scope is folder or organization"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(ValidateGcpScopeParams(c.scope, c.folder, c.org, c.project)), c.err) << c.scope;
  }
  EXPECT_TRUE(GcpScope("").IsValid());
  EXPECT_FALSE(GithubScope("").IsValid());
  EXPECT_TRUE(GithubScope("repository-environment").IsValid());
}

TEST(SecretSync, AssociationIgnoresSurroundingSlashes) {
  ItemQJNSyncInput in;
  in.QJNItemName = "//esm/aws/";
  in.QjnSyncInfo.RemoteSecretInfo.SecretName = "/db/pass";
  in.QjnSyncInfo.RemoteSecretInfo.Namespace = "ns";
  ItemQJNSyncAssociation a;
  a.ItemName = "esm/aws";
  a.Attributes.RemoteSecretInfo.SecretName = "db/pass/";
  a.Attributes.RemoteSecretInfo.Namespace = "/ns/";
  EXPECT_TRUE(in.IsAssociation(a));
  a.Attributes.RemoteSecretInfo.Namespace = "other";
  EXPECT_FALSE(in.IsAssociation(a));
}

constexpr std::string_view kSummaryFixture =
    R"({"qjn_summary":{"pellowins":{"total":3,"connectors":{"aws":2,"gcp":1}},)"
    R"("synced_rotated_secrets":{"total":0,"connectors":null},"synced_static_secrets":{"total":1,)"
    R"("connectors":{"k8s":1}}},"qjn_items":[{"item_id":9,"item_name":"/esm","item_type":"ESM","target_type":"aws",)"
    R"("total_synced_secrets":4,"gateway_id":"gw"}]})";

TEST(SecretSync, SummaryAndSyncForms) {
  auto s = FromJSON<GetPellowinsSummaryOutput>(kSummaryFixture);
  EXPECT_EQ(s.QjnSummary.Pellowins.Connectors.at(TargetType("gcp")), 1);
  EXPECT_EQ(ToJSON(s), kSummaryFixture);

  ItemQJNSyncInput in;
  in.QJNItemName = "/esm";
  EXPECT_EQ(ToJSON(in), R"({"qjn_item_name":"/esm","secret_name":"","secret_id":"","namespace":"",)"
                        R"("jq_secret_filter":""})");
  CreateExternalSecretItemInput create;
  EXPECT_EQ(ToJSON(create),
            R"({"delete_protection":null,"gcp_params":{},"aws_params":{},"github_params":{}})");
  EXPECT_EQ(ToJSON(QjnGcpProjectUsageInput{}), R"({"qjn_item_name":"","project_ids":null})");
}

}  // namespace
}  // namespace morvelin::types
