// Locks, object dates, discovery kinds, SSH key algorithms, personal-folder
// mapping and remote-access settings.
#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/types/locking.h"
#include "infra/types/remote_access.h"

namespace morvelin::types {
namespace {

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(LockingInfo, InForceThroughItsLastSecond) {
  LockingInfo l;
  l.LockedBy = "alice";
  l.ExpireAt = 1000;
  EXPECT_TRUE(IsLocked(&l, 1000));
  EXPECT_TRUE(IsLocked(&l, 999));
  EXPECT_FALSE(IsLocked(&l, 1001));
  EXPECT_FALSE(IsLocked(nullptr, 0));
  LockingInfo noHolder;
  noHolder.ExpireAt = 5000;
  EXPECT_FALSE(IsLocked(&noHolder, 1000));
  EXPECT_FALSE(SanitizeForResponse(&noHolder, 1000).has_value());
}

TEST(LockingInfo, ActionsAndSanitize) {
  LockingInfo l;
  l.LockedBy = "alice";
  l.ExpireAt = 2000;
  EXPECT_FALSE(IsActionBlocked(&l, "read", 1000));  // a lock without actions blocks nothing
  l.Actions = {"read", "update"};
  EXPECT_TRUE(IsActionBlocked(&l, "read", 1000));
  EXPECT_FALSE(IsActionBlocked(&l, "Read", 1000));
  EXPECT_FALSE(IsActionBlocked(&l, "read", 2001));
  auto shown = SanitizeForResponse(&l, 1000);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->Actions, l.Actions);
  EXPECT_FALSE(SanitizeForResponse(&l, 3000).has_value());
  EXPECT_EQ(*json::Marshal(l), R"({"locked_by":"alice","expire_at":2000,"actions":["read","update"]})");
}

TEST(ObjStatInfo, AccessDateDisplay) {
  struct Case {
    int32_t offset;
    const char* want;
  };
  for (const Case& c : {Case{0, "2024-05-01T14Z"}, Case{2 * 3600, "2024-05-01T16+02:00"},
                        Case{-(5 * 3600 + 30 * 60), "2024-05-01T09-05:30"}}) {
    ObjStatInfo s;
    s.AccessDate = Time::Unix(1714574110).In(c.offset);  // 2024-05-01T14:35:10Z
    s.AccessDateToAccessDateDisplay();
    EXPECT_EQ(s.AccessDateDisplay, c.want);
    EXPECT_FALSE(s.AccessDate.has_value());
  }
  ObjStatInfo none;
  none.AccessDateDisplay = "kept";
  none.AccessDateToAccessDateDisplay();
  EXPECT_EQ(none.AccessDateDisplay, "kept");
}

TEST(DiscoveryTypes, Checks) {
  EXPECT_EQ(ErrorText(ValidDiscoveryTypesList({})), "");
  EXPECT_EQ(ErrorText(ValidDiscoveryTypesList({"computers", "printers"})), "invalid Discovery Type");
  DiscoveryTypes t{"local_users", "certificates"};
  EXPECT_TRUE(DiscoverLocalUsers(t));
  EXPECT_TRUE(DiscoverCertificates(t));
  EXPECT_FALSE(DiscoverDomainUsers(t));
  EXPECT_FALSE(DiscoverComputers(t));
}

TEST(SSHKeyAlgorithm, Parse) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : {Case{"", "ED25519"}, Case{"rsa4096", "RSA4096"}, Case{"EcDsA521", "ECDSA521"},
                        Case{"r\xC5\xBF"
                             "a2048",
                             "RSA2048"}}) {
    auto r = ParseSSHKeyAlgorithm(c.in);
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(*r, c.want);
  }
  auto bad = ParseSSHKeyAlgorithm("DSA");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(
      bad.error().Message(),
      R"(invalid ssh key algorithm "DSA", supported: [ED25519 RSA2048 RSA3072 RSA4096 ECDSA256 ECDSA384 ECDSA521])");
  EXPECT_FALSE(SSHKeyAlgorithm("ed25519").IsValid());
  EXPECT_TRUE(SSHKeyAlgorithm("ECDSA384").IsValid());
}

TEST(CustomRotator, Timeout) {
  EXPECT_EQ(ErrorText(ValidateCustomRotatorTimeout(360)), "");
  EXPECT_EQ(ErrorText(ValidateCustomRotatorTimeout(-1)), "");
  EXPECT_EQ(ErrorText(ValidateCustomRotatorTimeout(361)),
            "exceeded the maximum custom rotated secret limit 360");
}

TEST(PersonalFolderMapping, ValidateInputTrims) {
  EXPECT_EQ(ErrorText(ValidateInput(nullptr)), "");
  PersonalFolderGlobalMappingSettings s;
  s.UniqueIdentifierClaim = "  ";
  EXPECT_EQ(ErrorText(ValidateInput(&s)), "");  // disabled: valid and untouched
  EXPECT_EQ(*s.UniqueIdentifierClaim, "  ");
  s.Enable = true;
  EXPECT_EQ(ErrorText(ValidateInput(&s)),
            "unique_identifier_claim is required when global personal folder mapping is enabled");
  s.UniqueIdentifierClaim = "  sub  ";
  EXPECT_EQ(ErrorText(ValidateInput(&s)), "");
  EXPECT_EQ(*s.UniqueIdentifierClaim, "sub");
  s.UniqueIdentifierClaim.reset();
  EXPECT_FALSE(ValidateInput(&s).has_value());
}

TEST(OCIResourceParams, ConvertToMap) {
  OCIResourceParams p{"ocid1.user", {"g1", "g2"}};
  AnyMap m = p.ConvertToMap();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(*m.at("principle_ocid").As<std::string>(), "ocid1.user");
  EXPECT_EQ(*m.at("group_ocids").As<std::vector<std::string>>(), (std::vector<std::string>{"g1", "g2"}));
}

TEST(ItemTvxStatus, DisplayWithinTheHour) {
  const Time now = Time::Unix(100000);
  ItemTvxStatus s;
  s.IsInUse = true;
  s.HostsInUse = {"h1"};
  s.CountByHostInfo = {{"h1", 2}};
  s.CountInfo = {{"a", {{"b", 1}}}};
  s.LastUsedTime = now.Add(Minutes(-59));
  ItemTvxStatus shown = s.GetDisplay(true, now);
  EXPECT_TRUE(shown.IsInUse);
  EXPECT_EQ(shown.HostsInUse, s.HostsInUse);
  EXPECT_EQ(shown.CountByHostInfo, s.CountByHostInfo);
  EXPECT_TRUE(shown.CountInfo.empty());
  EXPECT_TRUE(shown.LastUsedTime.IsZero());
  EXPECT_FALSE(s.GetDisplay(false, now).IsInUse);
  s.LastUsedTime = now.Add(Minutes(-61));
  EXPECT_FALSE(s.GetDisplay(true, now).IsInUse);
  EXPECT_EQ(*json::Marshal(s.GetDisplay(true, now)), R"({"last_used_item":"0001-01-01T00:00:00Z"})");
}

TEST(Trellant, EmptinessAndHostProviders) {
  Trellant t;
  EXPECT_TRUE(t.IsEmpty());
  t.ConnectionDelaySeconds = 5;
  EXPECT_FALSE(t.IsEmpty());
  Trellant withStatus;
  withStatus.StatusInfo.emplace();
  EXPECT_FALSE(withStatus.IsEmpty());
  EXPECT_FALSE(t.UpdateStatusAllowed());

  EXPECT_EQ(*ConvertHostProviderStringToType(""), "explicit");
  EXPECT_EQ(*ConvertHostProviderStringToType("target"), "target");
  EXPECT_EQ(ConvertHostProviderStringToType("Target").error().Message(),
            "invalid host provider type: Target");
  EXPECT_TRUE(HostProviderType("").IsExplicit());
  EXPECT_TRUE(TVXConcurrentConnsLevel("host").IsHost());

  Trellant wire;
  wire.Enable = true;
  wire.RDPDomain = "corp";
  wire.TargetNameWithHosts = {TargetNameWithHosts{"/t", {"h"}}};
  EXPECT_EQ(*json::Marshal(wire),
            R"({"enable":true,"domain":"corp","target_hosts":[{"target_name":"/t","hosts":["h"]}]})");
}

}  // namespace
}  // namespace morvelin::types
