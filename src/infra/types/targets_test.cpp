// Targets, target types and target details: predicates, lifetime rules,
// accessors, checks and JSON forms.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/targets.h"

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

TEST(TargetType, TableHoldsFiftyFourKinds) {
  EXPECT_EQ(AllTargetTypes().size(), 54u);
  EXPECT_EQ(AllTargetTypesInOrder().front(), "mysql");
  EXPECT_EQ(AllTargetTypesInOrder().back(), "f5-big-ip");
  EXPECT_TRUE(AllTargetTypes().contains("globalsign_atlas"));
  EXPECT_FALSE(AllTargetTypes().contains("MySQL"));
}

TEST(TargetType, Predicates) {
  struct Case {
    const char* type;
    bool webDefault, linkable, parent, publicCA, multiKMS, grace, ms, rdp;
  };
  const Case cases[] = {
      {"ssh", 1, 1, 1, 0, 0, 0, 0, 0},       {"windows", 1, 1, 1, 0, 0, 0, 1, 1},
      {"azure", 1, 0, 0, 0, 1, 1, 0, 0},     {"mssql", 0, 1, 1, 0, 0, 0, 1, 0},
      {"linked", 0, 0, 1, 0, 0, 0, 0, 0},    {"venafi", 0, 0, 0, 0, 0, 0, 0, 0},
      {"digicert", 0, 0, 0, 1, 0, 0, 0, 0},  {"salesforce", 0, 0, 0, 0, 1, 0, 0, 0},
      {"f5-big-ip", 0, 1, 0, 0, 0, 0, 0, 0}, {"ldap", 0, 1, 0, 0, 0, 0, 0, 1},
      {"SSH", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TargetType t(c.type);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(t.IsDefaultAccessWebCategoryTrue(), c.webDefault);
    EXPECT_EQ(t.IsLinkedAbleTargetType(), c.linkable);
    EXPECT_EQ(t.CanHaveParentTarget(), c.parent);
    EXPECT_EQ(t.IsPublicCA(), c.publicCA);
    EXPECT_EQ(t.IsMultiCloudKMS(), c.multiKMS);
    EXPECT_EQ(t.SupportsRotatorGraceCatchUp(), c.grace);
    EXPECT_EQ(t.IsMsTarget(), c.ms);
    EXPECT_EQ(t.IsRdpRelated(), c.rdp);
  }
  EXPECT_TRUE(TargetType("ldap").IsTvxRdpCapableParentType());
  EXPECT_TRUE(TargetType("linked").IsLinkedTargetType());
  EXPECT_TRUE(TargetType("ssh").IsWindowsTargetOrSshTarget());
}

TEST(TargetType, CertificateLifetimes) {
  constexpr int64_t day = 86400;
  struct Case {
    const char* kind;
    int64_t ttl;
    bool ok;
  };
  const Case cases[] = {
      {"godaddy", 0, false},           {"godaddy", 365 * day - 1, false}, {"godaddy", 365 * day, true},
      {"godaddy", 730 * day, true},    {"godaddy", 365 * day + 1, false}, {"sectigo", 30 * day, true},
      {"sectigo", 199 * day, true},    {"sectigo", 30 * day - 1, false},  {"sectigo", 199 * day + 1, false},
      {"zerossl", 90 * day, true},     {"zerossl", 200 * day, true},      {"zerossl", 120 * day, false},
      {"globalsign", 397 * day, true}, {"globalsign", 398 * day, false},  {"lets-encrypt", 90 * day, true},
      {"digicert", 91 * day, false},   {"globalsign_atlas", 0, true},     {"globalsign_atlas", -5, true},
      {"venafi", 90 * day, false},     {"DigiCert", 60 * day, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetType(c.kind).CheckIsValidTTL(c.ttl), c.ok) << c.kind << " " << c.ttl;
  }
  EXPECT_EQ(TargetType("godaddy").SupportedTTLsSprint(), "multiples of 31536000");
  EXPECT_EQ(TargetType("sectigo").SupportedTTLsSprint(), "2592000 <= TTL <= 17193600");
  EXPECT_EQ(TargetType("zerossl").SupportedTTLsSprint(), "7776000 or 17280000");
  EXPECT_EQ(TargetType("google-trust").SupportedTTLsSprint(),
            "2592000 <= TTL <= 7776000 (certificate issued for 90 days)");
  EXPECT_EQ(TargetType("globalsign_atlas").SupportedTTLsSprint(), "");
  EXPECT_EQ(TargetType("DigiCert").SupportedTTLsSprint(), "");
}

TEST(TargetAuthAndFormat, Conversions) {
  struct Case {
    const char* in;
    const char* want;  // "" = error
  };
  for (const Case& c : {Case{"", "credentials"}, Case{"credentials", "credentials"}, Case{"wallet", "wallet"},
                        Case{"parent-target", "parent_target"}, Case{"cloud-identity", "cloud_identity"},
                        Case{"parent_target", ""}, Case{"cloud_identity", ""}}) {
    auto r = ConvertConnectionStringToType(c.in);
    if (*c.want) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), std::string("invalid connection type: ") + c.in);
    }
  }
  EXPECT_TRUE(TargetAuthType("").IsCredentials());
  EXPECT_TRUE(TargetAuthType("parent_target").IsParentTarget());
  EXPECT_EQ(*ValidateTargetFormatType(""), "linked");
  EXPECT_EQ(*ValidateTargetFormatType("regular"), "regular");
  EXPECT_EQ(ValidateTargetFormatType("x").error().Message(),
            "invalid target format type - could be linked or regular");
  EXPECT_EQ(ErrorText(TargetFormatType("").IsValid()), "invalid TargetFormatType");
  EXPECT_EQ(ErrorText(TargetFormatType("linked").IsValid()), "");
}

TEST(Target, FindTargetItemAssoc) {
  Target t;
  t.TargetItemsAssoc = {TargetItemAssociation{"a1", 0, "a/b", "STATIC_SECRET", 0, {}, ""},
                        TargetItemAssociation{"a2", 0, "/c/d", "STATIC_SECRET", 0, {}, ""}};
  ASSERT_NE(t.FindTargetItemAssoc("/a/b"), nullptr);
  EXPECT_EQ(t.FindTargetItemAssoc("/a/b")->AssociationID, "a1");
  EXPECT_EQ(t.FindTargetItemAssoc("c/d")->AssociationID, "a2");
  EXPECT_EQ(t.FindTargetItemAssoc("x"), nullptr);
  t.FindTargetItemAssoc("a/b")->ItemRelationship = "child";
  EXPECT_EQ(t.TargetItemsAssoc[0].ItemRelationship, "child");
}

TEST(TargetGeneralAttribute, LockSettings) {
  EXPECT_EQ(GetLockOnReadTTLMins(static_cast<const TargetGeneralAttribute*>(nullptr), 60), 60);
  TargetGeneralAttribute a;
  a.LockTTL = 0;
  EXPECT_EQ(GetLockOnReadTTLMins(&a, 60), 60);
  a.LockTTL = -1;
  EXPECT_EQ(GetLockOnReadTTLMins(&a, 60), 60);
  a.LockTTL = 5;
  EXPECT_EQ(GetLockOnReadTTLMins(&a, 60), 5);
  EXPECT_FALSE(IsLockOnRead(&a));
  a.RotateOnUnlock = true;
  EXPECT_TRUE(IsRotateOnUnlock(&a));
}

TEST(TargetDetails, HostAndPortFollowMemberOrder) {
  TargetTypeDetailsInput in;
  in.SSHTargetDetails = SSHTargetDetails{};
  in.SSHTargetDetails->HostName = "ssh-host";
  in.DbTargetDetails = DbTargetDetails{};
  in.DbTargetDetails->DbHostName = "db-host";
  in.DbTargetDetails->DbPort = "5432";
  EXPECT_EQ(in.GetHostAndPort(), std::make_tuple(std::string("db-host"), std::string("5432"), true));
  EXPECT_TRUE(in.SetHostAndPort("h2", "1"));
  EXPECT_EQ(in.DbTargetDetails->DbHostName, "h2");
  EXPECT_EQ(in.SSHTargetDetails->HostName, "ssh-host");

  TargetTypeDetailsInput aws;
  aws.AWSTargetDetails = AWSTargetDetails{};
  EXPECT_EQ(aws.GetHostAndPort(), std::make_tuple(std::string(), std::string(), false));
  EXPECT_FALSE(aws.SetHostAndPort("h", "p"));
}

TEST(TargetDetails, F5Url) {
  F5BigIpTargetDetails f{"bigip.local:8443/mgmt", "", ""};
  EXPECT_EQ(GetTargetHostName(&f), "bigip.local");
  EXPECT_EQ(GetTargetPort(&f), "8443");
  SetHostAndPort(&f, "10.0.0.5", "");
  EXPECT_EQ(f.Url, "https://10.0.0.5/mgmt");

  F5BigIpTargetDetails v6{"https://[2001:db8::1]:443", "", ""};
  EXPECT_EQ(GetTargetHostName(&v6), "2001:db8::1");
  EXPECT_EQ(GetTargetPort(&v6), "443");

  F5BigIpTargetDetails bad{"https://host:abc", "", ""};
  EXPECT_EQ(GetTargetHostName(&bad), "");
  SetHostAndPort(&bad, "x", "1");
  EXPECT_EQ(bad.Url, "https://host:abc");
  EXPECT_EQ(GetTargetHostName(nullptr), "");

  TargetTypeDetailsInput in;
  in.F5BigIpTargetDetails = F5BigIpTargetDetails{"https://a:1", "", ""};
  EXPECT_EQ(in.GetHostAndPort(), std::make_tuple(std::string("a"), std::string("1"), true));
  EXPECT_TRUE(in.SetHostAndPort("b", "2"));
  EXPECT_EQ(in.F5BigIpTargetDetails->Url, "https://b:2");
}

TEST(TargetDetails, WindowsValidation) {
  struct Case {
    std::string host, user, pass, port, conn;
    const char* err;
    const char* portAfter;
  };
  const Case cases[] = {
      {"", "u", "p", "", "", "empty hostname in Windows target details", ""},
      {"h", "u", "p", "", "", "", "5986"},
      {"h", "", "", "abc", "", "invalid port, must be integer", "abc"},
      {"h", "", "", "-5", "parent_target", "", "-5"},
      {"h", "", "p", "5985", "", "missing required parameter - username", "5985"},
      {"h", "u", "", "5985", "credentials", "missing required parameter - password", "5985"},
      {"h", "u", "", "99999999999999999999", "", "invalid port, must be integer", "99999999999999999999"},
  };
  for (const Case& c : cases) {
    WindowsTargetDetails w;
    w.Hostname = c.host;
    w.Username = c.user;
    w.Password = c.pass;
    w.Port = c.port;
    w.ConnectionType = c.conn;
    EXPECT_EQ(ErrorText(WindowsTargetValidateParams(&w)), c.err) << c.port;
    EXPECT_EQ(w.Port, c.portAfter);
  }
  EXPECT_EQ(ErrorText(WindowsTargetValidateParams(nullptr)), "empty Windows Target Details");
  WindowsTargetDetails w;
  w.Username = "u";
  EXPECT_EQ(w.GetUsernameWithDomain(), "u");
  w.DomainName = "corp";
  EXPECT_EQ(w.GetUsernameWithDomain(), "u@corp");
}

TEST(TargetDetails, LinkedValidation) {
  EXPECT_EQ(ErrorText(LinkedTargetValidateParams(nullptr)), "empty Linked Target Details");
  LinkedTargetDetails d;
  EXPECT_EQ(ErrorText(LinkedTargetValidateParams(&d)), "empty hosts in Linked target details");
  d.Hosts.emplace();
  EXPECT_EQ(ErrorText(LinkedTargetValidateParams(&d)), "empty hosts in Linked target details");
  for (int i = 0; i < 1000; ++i) (*d.Hosts)["h" + std::to_string(i)] = "";
  EXPECT_EQ(ErrorText(LinkedTargetValidateParams(&d)), "");
  (*d.Hosts)["one-more"] = "";
  EXPECT_EQ(ErrorText(LinkedTargetValidateParams(&d)), "linked target could contain up to 1000 hosts");
}

TEST(TargetDetails, SSHAccessors) {
  SSHTargetDetails s;
  EXPECT_EQ(ResolveAuthType(nullptr), "");
  EXPECT_EQ(ResolveAuthType(&s), "");
  s.AdminPwd = "p";
  EXPECT_EQ(ResolveAuthType(&s), "password");
  s.SshPrivateKey = "k";
  EXPECT_EQ(ResolveAuthType(&s), "private_key");
  s.HostName = "h";
  s.HostPort = "22";
  auto e = s.Endpoint();
  EXPECT_EQ(ToJSON(e), R"({"host":"h","port":"22"})");
  LdapTargetDetails l;
  l.BindDn = "cn=admin";
  EXPECT_EQ(l.GetRotatedSecretUsername(), "cn=admin");
  DbTargetDetails db;
  EXPECT_EQ(db.GetDbMaxOpenConnections(), "150");
  EXPECT_EQ(db.GetDbIsolationLevel(), "4");
}

TEST(TargetDetails, UnionJSON) {
  TargetTypeDetailsInput in;
  in.WindowsTargetDetails = WindowsTargetDetails{};
  in.LinkedTargetDetails = LinkedTargetDetails{};
  in.AWSTargetDetails = AWSTargetDetails{};
  const std::string text = ToJSON(in);
  // A nested record is never empty, so the AWS external-id option is written.
  EXPECT_EQ(text, R"({"aws_target_details":{"gw_cloud_identity_external_id_opt":{"is_enabled":false}},)"
                  R"("linked_target_details":{"hosts":null},)"
                  R"("windows_target_details":{"hostname":""}})");
  auto back = FromJSON<TargetTypeDetailsInput>(
      R"({"linked_target_details":{"hosts":{}},"db_target_details":{"db_port":"1"}})");
  ASSERT_TRUE(back.LinkedTargetDetails && back.LinkedTargetDetails->Hosts);
  EXPECT_TRUE(back.LinkedTargetDetails->Hosts->empty());
  EXPECT_EQ(back.DbTargetDetails->DbPort, "1");
  EXPECT_EQ(ToJSON(TargetTypeDetailsInput{}), "{}");
}

TEST(GetTargetDetailsOutput, Queries) {
  EXPECT_TRUE(IsLinkedTargetDetailsEmpty(nullptr));
  GetTargetDetailsOutput o;
  EXPECT_TRUE(IsLinkedTargetDetailsEmpty(&o));
  o.Value.emplace();
  o.Value->LinkedTargetDetails.emplace();
  EXPECT_TRUE(IsLinkedTargetDetailsEmpty(&o));
  o.Value->LinkedTargetDetails->Hosts.emplace();
  EXPECT_FALSE(IsLinkedTargetDetailsEmpty(&o));

  EXPECT_FALSE(ConnectionIsParentTargetType(o));
  o.Value->WindowsTargetDetails.emplace();
  o.Value->WindowsTargetDetails->ConnectionType = "parent_target";
  EXPECT_TRUE(ConnectionIsParentTargetType(o));
  o.Value->DbTargetDetails.emplace();
  EXPECT_FALSE(ConnectionIsParentTargetType(o));  // the database member is asked first
}

TEST(Target, GoldenRoundTrip) {
  constexpr std::string_view fixture =
      R"({"target_name":"/t","target_type":"ssh","target_id":3,"with_customer_fragment":false,)"
      R"("protection_key_name":"pk","client_permissions":["read"],"last_version":1,"target_details":"",)"
      R"("attributes":{"n":1.5,"s":"x"},"target_items_assoc":[{"assoc_id":"a","item_name":"/i",)"
      R"("item_type":"STATIC_SECRET","cluster_id":4,"relationship":"child"}],)"
      R"("creation_date":"2024-01-02T03:04:05Z","modification_date":"0001-01-01T00:00:00Z",)"
      R"("is_access_request_enabled":false,"access_request_status":"","delete_protection":false})";
  auto t = FromJSON<Target>(fixture);
  EXPECT_EQ(t.TargetType, "ssh");
  ASSERT_EQ(t.TargetItemsAssoc.size(), 1u);
  EXPECT_EQ(t.TargetItemsAssoc[0].GWClusterID, 4);
  EXPECT_EQ(ToJSON(t), fixture);

  CreateTargetInput c;
  c.Name = "/t";
  EXPECT_EQ(ToJSON(c),
            R"({"Name":"/t","Comment":"","TargetType":"","TargetSubType":"","ProtectionKey":"",)"
            R"("TargetDetails":null,"ParentTargetName":"","General":null,"DeleteProtection":null})");
  EXPECT_EQ(ToJSON(UpdateTargetOutput{}), "{}");
}

}  // namespace
}  // namespace morvelin::types
