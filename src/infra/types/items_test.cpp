// Items, item details, item operations, secret values and item lookups:
// predicates, JSON forms and the operations on them.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/aes_keys.h"
#include "infra/types/item_lookup.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/secret_values.h"

namespace morvelin::types {
namespace {

// Pins down the JSON text and the helper rules of the item types by building small records,
// converting them and comparing exact results. ToJSON and FromJSON carry most of the wire checks:
// both record a test failure when the conversion fails but let the test run on, with an empty text
// or whatever was filled in so far. Expected texts are compared byte for byte, so key order,
// omitted keys and escaping are part of what is tested. The merge tests apply request bodies one
// after another to the same ItemGeneralInfo, so their steps depend on order. The remaining tests
// are tables or direct calls with edge values such as null, zero and wrong case.
template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

template <class T>
T FromJSON(std::string_view text) {
  // Starts from a value-initialized object, so a key missing from the text leaves its member at
  // the default. Several tests below rely on this.
  T v{};
  auto r = json::Unmarshal(text, v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return v;
}

// The names are matched exactly, case included. A type that is not in the tables answers false to
// everything asked here, as the last row shows.
TEST(ItemType, PredicatesAreExactTableLookups) {
  struct Case {
    const char* type;
    bool aes, rsa, key, classic, anyKey, staticSecret, certIssuer, tokenizer, qjn, tvxGateway, locking;
  };
  // Columns follow the order of the bools in Case. RSA2048, for instance, is rsa, key and anyKey.
  // CLASSIC_KEY is anyKey but not key, so code that wants both kinds has to ask IsAnyKey. The two
  // issuer rows differ in a single column, tvxGateway.
  const Case cases[] = {
      {"AES256SIV", 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
      {"RSA2048", 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
      {"CLASSIC_KEY", 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
      {"STATIC_SECRET", 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1},
      {"static_secret", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"ROTATED_SECRET", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
      {"SSH_CERT_ISSUER", 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},
      {"PKI_CERT_ISSUER", 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {"VAULT_TOK", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {"SOMETHING_NEW", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ItemType t(c.type);
    // Adds the type name to a failure message, as the loop would otherwise not show which row
    // failed.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(t.IsAES(), c.aes);
    EXPECT_EQ(t.IsRSA(), c.rsa);
    EXPECT_EQ(t.IsKey(), c.key);
    EXPECT_EQ(t.IsClassicKey(), c.classic);
    EXPECT_EQ(t.IsAnyKey(), c.anyKey);
    EXPECT_EQ(t.IsStaticSecret(), c.staticSecret);
    EXPECT_EQ(t.IsCertIssuer(), c.certIssuer);
    EXPECT_EQ(t.IsTokenizer(), c.tokenizer);
    EXPECT_EQ(t.SupportsQJNSync(), c.qjn);
    EXPECT_EQ(t.IsSupportSetGatewayOnTvxInfo(), c.tvxGateway);
    EXPECT_EQ(t.SupportsItemLocking(), c.locking);
  }
  EXPECT_TRUE(ItemSubType("ldap").IsLdapSubType());
  // The sub type is compared with case as well, here with the lower case form as the valid one.
  EXPECT_FALSE(ItemSubType("LDAP").IsLdapSubType());
}

TEST(ItemAccessibility, StringAndOmission) {
  EXPECT_EQ(ItemAccessibility(0).String(), "regular");
  EXPECT_EQ(ItemAccessibility(1).String(), "personal");
  EXPECT_EQ(ItemAccessibility(2).String(), "sharing");
  // A number outside the three known values gives an empty text, not an error.
  EXPECT_EQ(ItemAccessibility(3).String(), "");
  Item regular;
  // Looks for the bare key, not a key with a value, to prove that regular (0) is left out
  // altogether.
  EXPECT_EQ(ToJSON(regular).find("item_accessibility"), std::string::npos);
  Item personal;
  personal.ItemAccessibility = 1;
  EXPECT_NE(ToJSON(personal).find(R"("item_accessibility":1)"), std::string::npos);
}

// A small item with nested details, versions and associations.
constexpr std::string_view kItemFixture =
    R"({"item_name":"/prod/db","item_id":42,"display_id":"abc-1","item_type":"STATIC_SECRET","item_sub_type":"password",)"
    R"("item_metadata":"","item_tags":["t1"],"item_size":0,"last_version":2,"with_customer_fragment":false,)"
    R"("is_enabled":true,"public_value":"","certificates":"","protection_key_name":"pk",)"
    R"("client_permissions":["read","list"],"item_state":"Enabled","deletion_date":"2024-05-01T14:00:00.5+02:00",)"
    R"("item_versions":[{"version":2,"item_version_state":"Enabled","creation_date":"2024-05-01T14:00:00Z",)"
    R"("modification_date":"0001-01-01T00:00:00Z"},null],)"
    R"("item_general_info":{"static_secret_info":{"username":"u","max_versions":5},)"
    R"("agentic_rules":{"input_rules":[]},"lock_on_read":true},)"
    R"("item_accessibility":2,"is_access_request_enabled":false,"access_request_status":"",)"
    R"("item_targets_assoc":[{"assoc_id":"as1","target_name":"/t","target_id":7,"target_type":"ssh",)"
    R"("attributes":{"ssh_key_provisioning":"true"}}],"delete_protection":true,)"
    R"("shared_by":{"access_id":"p-1"},"locking_info":{"locked_by":"me","expire_at":100},)"
    R"("creation_date":"2024-01-02T03:04:05Z","modification_date":"0001-01-01T00:00:00Z",)"
    R"("access_date":"2024-05-01T14:35:10Z","gateway_details":[{"cluster_id":3,"desktop_app":{}}]})";

// Reads the fixture, checks some members and writes it back. The text must come out unchanged, so
// the fixture holds its keys in the order of Reflect and lacks those that an unset member leaves
// out.
TEST(Item, GoldenRoundTrip) {
  Item item = FromJSON<Item>(kItemFixture);
  EXPECT_EQ(item.ItemName, "/prod/db");
  EXPECT_EQ(item.ItemID, 42);
  EXPECT_EQ(item.ItemType, "STATIC_SECRET");
  EXPECT_EQ(item.ItemAccessibility, kAccessibilitySharing);
  ASSERT_EQ(item.ItemVersions.size(), 2u);
  // The null in the fixture's version list must survive as an empty element and not be dropped, or
  // the written text would be shorter.
  EXPECT_FALSE(item.ItemVersions[1].has_value());
  EXPECT_EQ(item.ItemGeneralInfo->StaticSecretInfo->GetMaxVersions(), 5);
  ASSERT_TRUE(item.ItemGeneralInfo->AgenticRules.has_value());
  ASSERT_TRUE(item.ItemGeneralInfo->AgenticRules->InputRules.has_value());
  // An empty rule list is not the same as no list: "input_rules":[] has to give a set optional
  // with nothing in it, so that [] is written again.
  EXPECT_TRUE(item.ItemGeneralInfo->AgenticRules->InputRules->empty());
  EXPECT_EQ(item.ObjStatInfo.CreationDate.FormatRFC3339(), "2024-01-02T03:04:05Z");
  // Also covers the deletion date, whose half second and +02:00 offset must come back as written
  // and not be turned into UTC.
  EXPECT_EQ(ToJSON(item), kItemFixture);
}

// A joined listing holds a record per item: an ordinary item's takes at most
// 1 KiB beside its texts, and per-kind details that are empty (a static
// secret's, as the service sends them) take no room at all.
TEST(Item, AnOrdinaryItemsRecordTakesAtMostOneKibibyte) {
  // The limit is on the record itself, without what its strings and boxes hold elsewhere. A new
  // inline member can break it.
  EXPECT_LE(sizeof(Item), 1024u);
  const Item item = FromJSON<Item>(
      R"({"item_name":"/s","item_type":"STATIC_SECRET","item_general_info":{},"certificate_issue_details":{}})");
  // Reading {} must not allocate. The fixture below has real details, so there Held() is not null
  // and leads to the username.
  EXPECT_EQ(item.ItemGeneralInfo.Held(), nullptr);
  EXPECT_EQ(FromJSON<Item>(kItemFixture).ItemGeneralInfo.Held()->StaticSecretInfo->Username, "u");
}

// Shows which keys do not depend on content. Lists without omitempty come out as null,
// item_general_info as {}, and the embedded dates as year 1. The issuer details, the accessibility
// and unset boxes are missing.
TEST(Item, EmptyItemKeepsAlwaysWrittenKeys) {
  EXPECT_EQ(
      ToJSON(Item{}),
      R"({"item_name":"","item_id":0,"display_id":"","item_type":"","item_sub_type":"","item_metadata":"",)"
      R"("item_tags":null,"item_size":0,"last_version":0,"with_customer_fragment":false,"is_enabled":false,)"
      R"("public_value":"","certificates":"","protection_key_name":"","item_general_info":{},)"
      R"("is_access_request_enabled":false,"access_request_status":"","delete_protection":null,)"
      R"("creation_date":"0001-01-01T00:00:00Z","modification_date":"0001-01-01T00:00:00Z",)"
      R"("gateway_details":null})");
}

TEST(ItemTargetAssociation, ListAttributesTravelAsArrays) {
  ItemTargetAssociation a;
  a.AssociationID = "id";
  a.Attributes["github_repositories_names"] = R"(["a","b"])";
  // This text cannot be parsed as a list, so it is written as null while the rest of the
  // association is still written.
  a.Attributes["github_environments_names"] = "not a list";
  a.Attributes["x"] = "<y>";
  const std::string text = ToJSON(a);
  EXPECT_EQ(text, R"({"assoc_id":"id","attributes":{"github_environments_names":null,)"
                  R"("github_repositories_names":["a","b"],"x":"\u003cy\u003e"}})");
  auto back = FromJSON<ItemTargetAssociation>(text);
  EXPECT_EQ(back.Attributes["github_repositories_names"], R"(["a","b"])");
  // The null written for the broken list is skipped on reading, so this attribute does not survive
  // the round trip.
  EXPECT_FALSE(back.Attributes.contains("github_environments_names"));
  EXPECT_EQ(back.Attributes["x"], "<y>");
}

// Each value kind is stored as text: 5 as "5", true as "true", and the object without its blanks.
// A JSON string is stored without its quotes.
TEST(ItemTargetAssociation, ReadingStoresCompactTextAndSkipsNull) {
  auto a = FromJSON<ItemTargetAssociation>(
      R"({"target_id":9,"attributes":{"x":5,"y":null,"b":true,"o":{"k": [1, 2]},"s":"text"}})");
  EXPECT_EQ(a.TargetID, 9);
  EXPECT_EQ(a.Attributes.at("x"), "5");
  EXPECT_FALSE(a.Attributes.contains("y"));
  EXPECT_EQ(a.Attributes.at("b"), "true");
  EXPECT_EQ(a.Attributes.at("o"), R"({"k":[1,2]})");
  EXPECT_EQ(a.Attributes.at("s"), "text");
  // With everything at its default no key is left, not even attributes.
  EXPECT_EQ(ToJSON(ItemTargetAssociation{}), "{}");
}

TEST(Item, FindTargetLookups) {
  Item item;
  // A null entry goes first so that a lookup must step over it before it can reach the match.
  item.ItemTargetsAssoc.push_back(std::nullopt);
  ItemTargetAssociation a;
  a.AssociationID = "a1";
  a.TargetName = "/t1";
  item.ItemTargetsAssoc.push_back(a);
  EXPECT_EQ(item.FindTargetName("a1"), "/t1");
  // Ids are compared with case, and a miss gives an empty text.
  EXPECT_EQ(item.FindTargetName("A1"), "");
  EXPECT_EQ(item.FindTargetAssocId("/t1"), "a1");
  // The leading slash counts here, in contrast to the SSH key lookup tested below, where "srv"
  // finds "/srv".
  EXPECT_EQ(item.FindTargetAssocId("t1"), "");
}

TEST(FindSSHKeyProvisioningAssociation, Cases) {
  auto assoc = [](std::string id, std::string target, std::string flag) {
    ItemTargetAssociation a;
    a.AssociationID = std::move(id);
    a.TargetName = std::move(target);
    // An empty flag leaves the attribute out altogether instead of storing an empty value.
    if (!flag.empty()) a.Attributes["ssh_key_provisioning"] = std::move(flag);
    return std::optional<ItemTargetAssociation>(a);
  };
  // The order matters: "cap" comes before "p1", but its flag is "True" and just "true" counts. An
  // empty name must therefore skip it and give p1, and asking for "other" finds nothing although
  // the target is there.
  std::vector<std::optional<ItemTargetAssociation>> list{std::nullopt, assoc("cap", "/other", "True"),
                                                         assoc("p1", "/first", "true"),
                                                         assoc("p2", "/srv", "true")};
  struct Case {
    const char* target;
    const char* want;  // "" for none
  };
  // "srv" and "/srv" both lead to p2, so a leading slash makes no difference in the name asked
  // for.
  for (const Case& c :
       {Case{"srv", "p2"}, Case{"/srv", "p2"}, Case{"", "p1"}, Case{"other", ""}, Case{"nope", ""}}) {
    auto got = FindSSHKeyProvisioningAssociation(list, c.target);
    SCOPED_TRACE(c.target);
    EXPECT_EQ(got ? got->AssociationID : "", c.want);
  }
  // The attribute being present is not enough; with "false" the only entry is passed over.
  EXPECT_FALSE(FindSSHKeyProvisioningAssociation({assoc("x", "/a", "false")}, "").has_value());
}

TEST(LinkedDetails, HostsList) {
  LinkedDetails d;
  EXPECT_TRUE(d.ConvertHostsMapToHostsList().empty());
  d.Hosts = {{"h1", "one"}, {"h2", "two"}};
  auto hosts = d.ConvertHostsMapToHostsList();
  // The list comes in no promised order, so it is sorted before comparing.
  std::sort(hosts.begin(), hosts.end());
  EXPECT_EQ(hosts, (std::vector<std::string>{"h1", "h2"}));
}

// The plain records cert_issue_details and github_params are written as {} although their tags say
// omitempty. The producer details add an always written user_ttl. The unset optional
// certificate_template_info is null because its tag omits nothing.
TEST(SetItemRequestBodyParams, AlwaysWrittenKeys) {
  EXPECT_EQ(
      ToJSON(SetItemRequestBodyParams{}),
      R"({"UpdateOnlyDetails":false,"cert_issue_details":{},"dynamic_secret_producer_details":{"user_ttl":""},)"
      R"("item_value":"","certificates":"","certificate_template_info":null,"github_params":{},)"
      R"("AccessIdForVersion":"","UniqueIdentifier":""})");
  // The first key is in lower case on purpose: reading must match it to UpdateOnlyDetails.
  auto body = FromJSON<SetItemRequestBodyParams>(
      R"({"updateonlydetails":true,"tokenizer_info":{"vaultless_tokenizer_info":{"key_name":"k"}}})");
  EXPECT_TRUE(body.UpdateOnlyInfo);
  // The tokenizer details are nested twice under the same member name, and each level can be
  // unset. The assertion stops the test before the next line would go through an empty one.
  ASSERT_TRUE(body.TokenizerInfo && body.TokenizerInfo->TokenizerInfo &&
              body.TokenizerInfo->TokenizerInfo->VaultlessTokenizerInfo);
  EXPECT_EQ(body.TokenizerInfo->TokenizerInfo->VaultlessTokenizerInfo->EncryptionKeyName, "k");
}

// Applies three bodies in turn to one record: rotation details, then issuer details, then none.
// Every later check builds on the state the earlier merges left behind.
TEST(ItemGeneralInfo, MergeOfRotatedSecretDetailsKeepsOnlyBodyFields) {
  ItemGeneralInfo g;
  // Members are set through the arrow without creating the details first. These values exist so
  // that the merge has something to discard.
  g.RotatedSecretDetailsInfo->ServicesDetails = {WindowsService{"svc", "h", std::nullopt}};
  g.RotatedSecretDetailsInfo->GraceRotation = true;
  g.RotatedSecretDetailsInfo->GraceRotationHour = 3;
  g.RotatedSecretDetailsInfo->MaxVersions = 9;
  g.RotatedSecretDetailsInfo->TimeoutSeconds = 30;
  g.CertificateIssueInfo.MaxTTL = 100;
  g.DynamicSecretProducerInfo->ProducerType = "mysql";
  g.DisplayMetadata = "keep";

  SetItemRequestBodyParams body;
  // Setting the optional is what makes the merge touch the rotation details. The two fields filled
  // next are all that the replacement carries.
  body.RotatedSecretDetailsInfo.emplace();
  body.RotatedSecretDetailsInfo->RotationHour = 5;
  body.RotatedSecretDetailsInfo->LastRotatorError = "boom";
  g.ItemGeneralInfoFromSetItemRequestBodyParams(&body);

  // RotationHour is now 5, while MaxVersions has gone from 9 to 0 and TimeoutSeconds from 30 to 0,
  // because the body's record takes the place of the old one.
  const auto& d = *g.RotatedSecretDetailsInfo;
  EXPECT_EQ(d.RotationHour, 5);
  EXPECT_EQ(d.LastRotatorError, "boom");
  EXPECT_TRUE(d.ServicesDetails.empty());
  EXPECT_FALSE(d.GraceRotation);
  EXPECT_EQ(d.GraceRotationHour, 0);
  EXPECT_EQ(d.MaxVersions, 0);
  EXPECT_EQ(d.TimeoutSeconds, 0);
  // Issuer and producer information the update does not carry is kept.
  EXPECT_EQ(g.CertificateIssueInfo.MaxTTL, 100);
  EXPECT_EQ(g.DynamicSecretProducerInfo->ProducerType, "mysql");
  EXPECT_EQ(g.DisplayMetadata, "keep");

  // ...and replaced when it does.
  SetItemRequestBodyParams issuer;
  // One nonzero field is enough for the issuer details to count as carried. The producer details
  // of this body are still at their default, so "mysql" stays.
  issuer.CertificateIssueInfo.MaxTTL = 7;
  g.ItemGeneralInfoFromSetItemRequestBodyParams(&issuer);
  EXPECT_EQ(g.CertificateIssueInfo.MaxTTL, 7);
  EXPECT_EQ(g.DynamicSecretProducerInfo->ProducerType, "mysql");

  g.ItemGeneralInfoFromSetItemRequestBodyParams(nullptr);  // no change
  // The second body had no rotation details and the last call had no body, so the value from the
  // first merge still stands.
  EXPECT_EQ(g.RotatedSecretDetailsInfo->RotationHour, 5);
}

// Merges a body in which the parts follow different rules: importer details by field, the file
// into the static secret, and classic key details as a whole.
TEST(ItemGeneralInfo, MergeOfImporterFileAndLockSettings) {
  ItemGeneralInfo g;
  g.ImporterInfo = ImporterInfo{"ext-1", 4, 2};
  g.StaticSecretInfo->Username = "old";
  SetItemRequestBodyParams body;
  // The empty id and zero version mean "keep", so {"ext-1", 4, 2} merged with this gives {"ext-1",
  // 4, 7}.
  body.ImporterInfo = ImporterInfo{"", 0, 7};
  body.FileInfo = FileInfo{};
  body.FileInfo->FileName = "a.txt";
  body.LockOnRead = true;
  body.LockTTL = 15;
  body.ClassicKeyDetailsInfo.emplace();
  body.ClassicKeyDetailsInfo->KeyState = "Enabled";
  body.ClassicKeyDetailsInfo->RotationInterval = 30;
  body.DisplayMetadata = "new";
  // Set before the merge to show that it is lost: the body's classic key details have no public
  // key, so the result is empty.
  g.ClassicKeyInfo->PublicKey = "pk";
  g.ItemGeneralInfoFromSetItemRequestBodyParams(&body);

  EXPECT_EQ(g.ImporterInfo->ExternalItemId, "ext-1");
  EXPECT_EQ(g.ImporterInfo->Version, 4);
  EXPECT_EQ(g.ImporterInfo->SourceVersion, 7);
  // The username is still there because the file is added to the existing static secret details
  // and does not replace them.
  EXPECT_EQ(g.StaticSecretInfo->Username, "old");
  ASSERT_TRUE(g.StaticSecretInfo->FileInfo);
  EXPECT_EQ(g.StaticSecretInfo->FileInfo->FileName, "a.txt");
  EXPECT_TRUE(IsLockOnRead(&g));
  // The merged 15 wins over the default of 60 passed in.
  EXPECT_EQ(GetLockOnReadTTLMins(&g, 60), 15);
  EXPECT_EQ(g.ClassicKeyInfo->KeyState, "Enabled");
  EXPECT_EQ(g.ClassicKeyInfo->PublicKey, "");
  EXPECT_EQ(g.DisplayMetadata, "new");
}

TEST(ItemGeneralInfo, LockOnReadSettings) {
  // A missing record means no locking, and the lock time is then the caller's default.
  EXPECT_FALSE(IsLockOnRead(static_cast<const ItemGeneralInfo*>(nullptr)));
  EXPECT_EQ(GetLockOnReadTTLMins(static_cast<const ItemGeneralInfo*>(nullptr), 60), 60);
  ItemGeneralInfo g;
  // Zero and negative times count as not set, so both give 60.
  g.LockTTL = 0;
  EXPECT_EQ(GetLockOnReadTTLMins(&g, 60), 60);
  g.LockTTL = -5;
  EXPECT_EQ(GetLockOnReadTTLMins(&g, 60), 60);
  ApplyLockOnReadSettings(&g);
  // With LockOnRead unset the call must not create the Trellant details.
  EXPECT_FALSE(g.TrellantInfo.has_value());
  // Once locking on read is on, the same call creates the details and turns on both the session
  // lock and, with RotateOnUnlock, the rotation after it.
  g.LockOnRead = true;
  g.RotateOnUnlock = true;
  ApplyLockOnReadSettings(&g);
  ASSERT_TRUE(g.TrellantInfo.has_value());
  EXPECT_TRUE(g.TrellantInfo->LockDuringTvxSession);
  EXPECT_TRUE(g.TrellantInfo->RotateAfterDisconnect);
}

TEST(AgenticRules, StateQueries) {
  AgenticRules empty;
  // A null pointer is not zero, while an existing record with nothing set is. Callers that treat
  // both alike must check for null themselves.
  EXPECT_FALSE(IsZero(static_cast<const AgenticRules*>(nullptr)));
  EXPECT_TRUE(IsZero(&empty));
  AgenticRules withList;
  withList.InputRules.emplace();
  // A list that is set but empty makes the record count as nonzero, in line with its JSON form,
  // which keeps "input_rules":[].
  EXPECT_FALSE(IsZero(&withList));
  EXPECT_EQ(ToJSON(withList), R"({"input_rules":[]})");
  EXPECT_EQ(ToJSON(empty), "{}");

  // Rules are on unless switched off: a null pointer and an unset Enabled both count as enabled.
  // ExplicitlyEnabled and RulesEnabledForUsage expose the difference, the latter by returning no
  // value.
  EXPECT_TRUE(IsEnabled(static_cast<const AgenticRules*>(nullptr)));
  AgenticRules rules;
  rules.InputRules = std::vector<AgenticRule>{{"a", "r"}};
  EXPECT_TRUE(IsEnabled(&rules));
  EXPECT_FALSE(ExplicitlyEnabled(&rules));
  EXPECT_FALSE(RulesEnabledForUsage(&rules).has_value());
  EXPECT_EQ(EffectiveRules(&rules).first.size(), 1u);
  // An explicit false hides the rule from EffectiveRules although it is still in the list, and
  // quorum is off as well.
  rules.Enabled = false;
  EXPECT_FALSE(IsEnabled(&rules));
  EXPECT_EQ(RulesEnabledForUsage(&rules), std::optional<bool>(false));
  EXPECT_TRUE(EffectiveRules(&rules).first.empty());
  EXPECT_FALSE(IsQuorumEnabled(&rules));
}

TEST(AgenticRules, ValidateNames) {
  struct Case {
    std::vector<AgenticRule> in, out;
    const char* want;
  };
  // Names must be unique within one list, not across the two: "a" in both passes. The second case
  // puts another rule between the duplicates, so comparing neighbours would not do. The third has
  // a valid output rule before the empty name, so the check must go past the first entry.
  const Case cases[] = {
      {{{"a", ""}, {"b", ""}}, {{"a", ""}}, ""},
      {{{"a", ""}, {"b", ""}, {"a", ""}}, {}, R"(agentic input_rules: duplicate rule name "a")"},
      {{}, {{"x", ""}, {"", ""}}, "agentic output_rules: rule name must not be empty"},
  };
  for (const Case& c : cases) {
    AgenticRules r;
    // Assigning sets the optional even for an empty vector, so the third case also shows that an
    // empty input list is accepted.
    r.InputRules = c.in;
    r.OutputRules = c.out;
    auto v = Validate(&r);
    EXPECT_EQ(v ? "" : v.error().Message(), c.want);
  }
  // Having no rules at all is valid.
  EXPECT_TRUE(Validate(static_cast<const AgenticRules*>(nullptr)).has_value());
}

TEST(ClientPermissionsAndMFA, ExactComparisons) {
  // "Read" with a capital does not grant read, though HasPermissions finds it when asked for that
  // exact text.
  ClientPermissions p{"Read", "list"};
  EXPECT_FALSE(HasRead(p));
  EXPECT_TRUE(HasList(p));
  EXPECT_TRUE(HasPermissions(p, "Read"));
  EXPECT_FALSE(HasDelete(p));
  // An empty type is valid and means none.
  EXPECT_TRUE(MFAType("").IsValid());
  EXPECT_TRUE(MFAType("google").IsValid());
  EXPECT_FALSE(MFAType("Google").IsValid());
  EXPECT_TRUE(MFAType("").IsNone());
}

TEST(Sharing, ToItemForShareAuthorizations) {
  // The values are given by position, so a reordered member would change what they mean. Here 60
  // is the ttl and 3 the number of allowed accesses.
  ItemToShare s{"/i", {"a@b"}, {"read"}, 1, 60, 3};
  auto auth = s.ToItemForShareAuthorizations();
  // The ttl and the access count do not go into the authorization.
  EXPECT_EQ(ToJSON(auth), R"({"item_name":"/i","emails":["a@b"],"accessibility":1,"permissions":["read"]})");
  ItemToStopShare stop{"/i", {"a@b"}, 2};
  EXPECT_EQ(ToJSON(stop.ToItemForShareAuthorizations()),
            R"({"item_name":"/i","emails":["a@b"],"accessibility":2,"permissions":null})");
  EXPECT_EQ(ToJSON(s),
            R"({"item_name":"/i","emails":["a@b"],"permissions":["read"],"accessibility":1,"ttl":60,)"
            R"("number_of_allowed_access":3})");
}

// Operation records mix key styles: item-id has a hyphen, file_upload an underscore. The exact
// texts guard against making them uniform.
TEST(ItemOperations, KeyForms) {
  CreateItemOutput out{7, "d-1", std::nullopt};
  EXPECT_EQ(ToJSON(out), R"({"item-id":7,"display-id":"d-1"})");
  out.FileUpload = FileUploadInstructions{};
  out.FileUpload->UploadURL = "https://u";
  EXPECT_EQ(ToJSON(out), R"({"item-id":7,"display-id":"d-1","file_upload":{"upload_url":"https://u"}})");
  // Even a default listing request writes its fields in full, and the members from InternalUse on
  // go by their own names.
  EXPECT_EQ(
      ToJSON(ListItemsInput{}),
      R"({"item_types":null,"item_sub_types":null,"filter":"","tag":"","rotation-date":0,"gateway-id":0,)"
      R"("modified-after-date":0,"pagination_token":"","item_accessibility":0,"basic_data":false,"tvx":false,)"
      R"("kvt":false,"pm_only":false,"url":"","multi_field_filter":"","InternalUse":"","WithPagination":false,)"
      R"("WithQJNSyncDetails":false,"WithCertificateOverview":false,"WithIssuerOverview":false,)"
      R"("WithItemMetadata":false})");
  LockTargetInput lock;
  // The name is set in the base part, yet its keys come out at the top level of the object.
  lock.LockInputBase.Name = "/t";
  EXPECT_EQ(ToJSON(lock), R"({"name":"/t","lock-ttl":0,"actions":""})");
  EXPECT_EQ(ToJSON(LockItemOutput{}), "{}");
  GetFolderOutput folder;
  folder.FolderID = 3;
  EXPECT_EQ(
      ToJSON(folder),
      R"({"folder_id":3,"creation_date":"0001-01-01T00:00:00Z","modification_date":"0001-01-01T00:00:00Z"})");
  DeleteItemOutput del;
  del.ItemName = "/x";
  // Zero is set on purpose: the optional has a value, so it is written, while an unset one would
  // leave the key out.
  del.VersionDeleted = 0;
  EXPECT_EQ(ToJSON(del), R"({"item_name":"/x","version_deleted":0})");
}

TEST(SecretValues, JSONForms) {
  // The last two numbers, 4 and 9, do not show up in the JSON, and a false lock flag is left out.
  GetSecretValueOutput v{"s3cr3t", false, 4, 9};
  EXPECT_EQ(ToJSON(v), R"({"Value":"s3cr3t"})");
  v.LockOnRead = true;
  EXPECT_EQ(ToJSON(v), R"({"Value":"s3cr3t","lock_on_read":true})");
  GetSecretVersionsValueOutput versions;
  // Version numbers become text keys and are sorted as text, so "10" comes before "2" although the
  // number is larger.
  versions.Values = {{2, "b"}, {10, "c"}, {-1, "a"}};
  EXPECT_EQ(ToJSON(versions), R"({"Values":{"-1":"a","10":"c","2":"b"}})");
  // The key is in lower case to check that reading ignores case, and "7" must turn back into the
  // number 7.
  auto back = FromJSON<GetSecretVersionsValueOutput>(R"({"values":{"7":"x"}})");
  EXPECT_EQ(back.Values.at(7), "x");
}

TEST(StaticSecrets, MaxVersionsAndFileNesting) {
  auto d = FromJSON<StaticSecretDetailsInfo>("{}");
  EXPECT_EQ(d.GetMaxVersions(), 0);
  // GetMaxVersions gives 0 for both a missing and a zero limit. Code that needs the difference has
  // to look at the optional itself.
  d = FromJSON<StaticSecretDetailsInfo>(R"({"max_versions":0})");
  EXPECT_EQ(d.GetMaxVersions(), 0);
  EXPECT_TRUE(d.MaxVersions.has_value());
  FileInfo f;
  f.FileName = "b";
  EXPECT_EQ(ToJSON(f), R"({"filename":"b"})");
  // A file record can point to an earlier one of its own type, so it has to be held by pointer. An
  // unset pointer leaves the key out.
  f.PreviousActiveFileInfo = std::make_shared<FileInfo>();
  f.PreviousActiveFileInfo->FileName = "a";
  EXPECT_EQ(ToJSON(f), R"({"filename":"b","previous_active_file_info":{"filename":"a"}})");
  auto back = FromJSON<FileInfo>(ToJSON(f));
  ASSERT_TRUE(back.PreviousActiveFileInfo);
  EXPECT_EQ(back.PreviousActiveFileInfo->FileName, "a");
}

// The name comes first, then the display id, then the numeric id as text. An id counts when it is
// above zero, so 0 and -3 give an empty identifier. Both input types must agree on this for the
// same item.
TEST(ItemLookup, CacheIdentifier) {
  struct Case {
    std::string name, displayId;
    int64_t id;
    const char* want;
  };
  const Case cases[] = {
      {"/a", "d", 5, "/a"}, {"", "d", 5, "d"}, {"", "", 42, "42"}, {"", "", 0, ""}, {"", "", -3, ""}};
  for (const Case& c : cases) {
    DescribeItemInput d;
    d.Name = c.name;
    d.DisplayId = c.displayId;
    d.ID = c.id;
    // The version is set to show that it has no part in the identifier: two versions of an item
    // get the same one.
    d.ItemVersion = 3;
    EXPECT_EQ(d.CacheIdentifier(), c.want);
    GetClassicKeyValueInput k;
    k.ItemName = c.name;
    k.DisplayId = c.displayId;
    k.ItemId = c.id;
    EXPECT_EQ(k.CacheIdentifier(), c.want);
  }
  GetClassicKeyValueInput k;
  k.ItemName = "/k";
  // This flag stays out of the JSON even when true, and the empty display id and zero item id are
  // left out too.
  k.IsKmipOperation = true;
  EXPECT_EQ(ToJSON(k), R"({"item_name":"/k","InternalUse":"","ItemAccessibility":0})");
}

TEST(RuleAssigner, DecryptAssigner) {
  // The key is 32 raw bytes. DecryptAssigner takes it in base64, so both the key and the sealed id
  // are encoded before use.
  const std::string key(32, '\x07');
  auto sealed = crypto_ex::encryptWithAesSivKey(crypto_ex::AsBytes(key), crypto_ex::AsBytes("user@corp"), {});
  ASSERT_TRUE(sealed.has_value());
  RuleAssigner r{"p-123", urlx::Base64StdEncode(std::string(sealed->begin(), sealed->end()))};
  const std::string keyB64 = urlx::Base64StdEncode(key);

  auto plain = r.DecryptAssigner(keyB64);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(plain->AccessId, "p-123");
  EXPECT_EQ(plain->UniqueId, "user@corp");
  EXPECT_NE(r.UniqueId, "user@corp");  // the record itself is unchanged

  // Text that is not base64 must fail in the decoding step, which the message check confirms.
  auto badKey = r.DecryptAssigner("***");
  ASSERT_FALSE(badKey.has_value());
  EXPECT_NE(badKey.error().Message().find("illegal base64 data"), std::string::npos);
  // This key is well formed but different. AES-SIV authenticates what it decrypts, so the call
  // reports an error and does not return garbage.
  auto wrongKey = r.DecryptAssigner(urlx::Base64StdEncode(std::string(32, '\x08')));
  EXPECT_FALSE(wrongKey.has_value());
}

}  // namespace
}  // namespace morvelin::types
