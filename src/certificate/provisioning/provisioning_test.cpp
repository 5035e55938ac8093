// The checks of a certificate's provisioning settings.
#include "certificate/provisioning/provisioning.h"

#include <gtest/gtest.h>

namespace morvelin::certificate::provisioning {
namespace {

// Gives the message of a failure and "" for success, so a table can hold good and bad inputs side
// by side and compare both with one EXPECT_EQ.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }
// The same for a result that carries a value, which is dropped. For Result<void> both overloads
// fit and the language prefers the plain function above.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// Stores the three parts just as given, with no trimming or change of case. That lets a test hand
// ValidateF5SSLProfiles a type such as CLIENT-SSL, which ParseF5SSLProfileSpecs would have turned
// into lower case first.
F5SSLProfileBinding binding(std::string type, std::string partition, std::string name) {
  F5SSLProfileBinding b;
  b.Type = std::move(type);
  b.Partition = std::move(partition);
  b.Name = std::move(name);
  return b;
}

// Builds n letters that take 2n bytes. The length limits count letters, so letters(256) must pass
// a limit of 256 although it is 512 bytes long; a check on size() would refuse it.
std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xc3\xa9";  // é, two bytes, one letter
  return s;
}

// Day names are read in any case with spaces around them trimmed: "Mon, wed,mon" becomes 1 and 3,
// and the second Monday is dropped without an error.
TEST(ProvisioningSchedule, ReadsDaysInOrderWithoutRepeats) {
  auto s = ParseProvisioningSchedule({{"provisioning_schedule_days", "Mon, wed,mon"},
                                      {"provisioning_schedule_time", "09:05"}});
  // There are two layers to test: the Result (did parsing succeed) and then the optional inside it
  // (is there a schedule). The order matters, because the optional may only be reached through a
  // successful Result.
  ASSERT_TRUE(s && *s) << errorOf(s);
  EXPECT_EQ((*s)->Days, (std::vector<int>{1, 3}));
  EXPECT_EQ((*s)->Hour, 9);
  EXPECT_EQ((*s)->Minute, 5);
  EXPECT_EQ(describeProvisioningSchedule(**s), "Mon, Wed at 09:05 UTC");
  // A plus sign may stand in for the first digit of the hour: "+7:05" has the five characters of
  // HH:MM and reads as hour 7. The next test shows that "9:05" and "-1:00" are refused.
  auto signedHour = ParseProvisioningSchedule({{"provisioning_schedule_days", "sun"}, {"provisioning_schedule_time", "+7:05"}});
  ASSERT_TRUE(signedHour && *signedHour) << errorOf(signedHour);
  EXPECT_EQ((*signedHour)->Hour, 7);
  // Blank values are a success that holds no schedule, not an error, and so is an empty map.
  // Callers have to tell "none" from "failed".
  auto none = ParseProvisioningSchedule({{"provisioning_schedule_days", "  "}, {"provisioning_schedule_time", ""}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(*ParseProvisioningSchedule({}));
}

TEST(ProvisioningSchedule, RefusesBadValuesAsUserErrors) {
  const std::string kTime = "use HH:MM (24-hour, UTC)";
  // Each row gives the two raw values and the whole message expected. 24:00 and 12:60 are one past
  // the last hour and minute, "9:05" is one character short and "12:30:00" has a part too many. In
  // "mon,,tue" the empty piece between the commas counts as an unknown day and is quoted as "".
  struct Case {
    std::string days, time, want;
  } cases[] = {
      {"mon", "9:05", "invalid provisioning_schedule_time value \"9:05\": " + kTime},
      {"mon", "24:00", "invalid provisioning_schedule_time value \"24:00\": " + kTime},
      {"mon", "12:60", "invalid provisioning_schedule_time value \"12:60\": " + kTime},
      {"mon", "-1:00", "invalid provisioning_schedule_time value \"-1:00\": " + kTime},
      {"mon", "12:3a", "invalid provisioning_schedule_time value \"12:3a\": " + kTime},
      {"mon", "12:30:00", "invalid provisioning_schedule_time value \"12:30:00\": " + kTime},
      {"mon", "", "provisioning_schedule_days and provisioning_schedule_time must be set together"},
      {"", "10:00", "provisioning_schedule_days and provisioning_schedule_time must be set together"},
      {"mon,,tue", "10:00",
       "invalid provisioning_schedule_days value \"\": use a comma-separated list of sun,mon,tue,wed,thu,fri,sat"},
      // The piece as written, spaces and case kept; the days come before the time.
      {"mon, Funday", "99:99",
       "invalid provisioning_schedule_days value \" Funday\": use a comma-separated list of sun,mon,tue,wed,thu,fri,sat"},
  };
  for (const auto& c : cases) {
    // Both keys are present in the map for every row, so a half-given schedule is tested here as
    // an empty string and not as a missing key.
    auto r = ParseProvisioningSchedule({{"provisioning_schedule_days", c.days}, {"provisioning_schedule_time", c.time}});
    // This has to stop the test, since the lines below read r.error(), which exists only on a
    // failure.
    ASSERT_FALSE(r) << c.days << " " << c.time;
    EXPECT_EQ(r.error().Message(), c.want);
    // The mark and the text are checked apart: the outer error must be recognised as the user's,
    // and its message must equal that of its cause, so the wrapping adds no prefix.
    EXPECT_TRUE(IsUserError(r.error())) << c.want;
    ASSERT_NE(r.error().Cause(), nullptr);
    EXPECT_EQ(r.error().Cause()->Message(), c.want);
  }
  // The counterexample: an alias with a leading space is also a bad value, but its error does not
  // carry the mark. Only the schedule errors are expected to be told apart this way.
  EXPECT_FALSE(IsUserError(ValidateKeyAlias(" a").error()));
}

// The answer says whether there is anything to parse, not whether it is valid: days alone give
// true here, while ParseProvisioningSchedule refuses days without a time.
TEST(ProvisioningSchedule, HasScheduleWhenEitherKeyIsNotBlank) {
  EXPECT_FALSE(HasProvisioningSchedule({}));
  EXPECT_FALSE(HasProvisioningSchedule({{"provisioning_schedule_days", " \t"}, {"provisioning_schedule_time", ""}}));
  EXPECT_TRUE(HasProvisioningSchedule({{"provisioning_schedule_days", "mon"}}));
  EXPECT_TRUE(HasProvisioningSchedule({{"provisioning_schedule_time", "10:00"}}));
}

TEST(ProvisioningNames, CloudNamesAliasesAndArns) {
  // The ending shared by ARNs of the wrong shape: no "arn" prefix, another service, an empty
  // region, an account of 11 digits instead of 12, or nothing after "certificate/". An empty
  // partition, a region in capitals and a colon inside the id all pass. A well-formed ARN with an
  // unknown region, such as mars-1, gets a message about the region instead.
  const std::string kArnForm = ": expected arn:<partition>:acm:<region>:<account-id>:certificate/<id>";
  // Letters, digits and spaces are meant in the Unicode sense, so an em space and an Arabic-Indic
  // digit pass, and so does a name of spaces only. The empty name fails. A byte that is not valid
  // UTF-8 is refused and shown escaped as \xff, which keeps the message readable.
  const std::string kAcm = ": must be 1-256 characters of letters, digits, spaces, and _ . : / = + - @";
  // The order of the alias checks shows in the rows. A space followed by 200 letters is reported
  // for its white space and not for its length. U+0085 is both white space and a control
  // character: at the end of the alias it is reported as white space, in the middle as a control
  // character. For GCP names the limit is met from both sides: "a" plus 62 letters makes 63 and
  // passes, one more fails.
  struct Case {
    std::string got, want;
  } cases[] = {
      {errorOf(ValidateAcmCertificateName(letters(256))), ""},
      {errorOf(ValidateAcmCertificateName(letters(257))), "invalid ACM certificate name \"" + letters(257) + "\"" + kAcm},
      {errorOf(ValidateAcmCertificateName("   ")), ""},
      {errorOf(ValidateAcmCertificateName("\xe2\x80\x83")), ""},  // an em space is a separator
      {errorOf(ValidateAcmCertificateName("my cert_1.a:b/c=d+e-f@g\xd9\xa3")), ""},  // Arabic-Indic three
      {errorOf(ValidateAcmCertificateName("")), "invalid ACM certificate name \"\"" + kAcm},
      {errorOf(ValidateAcmCertificateName("bad#name")), "invalid ACM certificate name \"bad#name\"" + kAcm},
      {errorOf(ValidateAcmCertificateName("a\xff")), "invalid ACM certificate name \"a\\xff\"" + kAcm},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:eu-west-1:123456789012:certificate/abc")), ""},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:EU-WEST-1:123456789012:certificate/a:b")), ""},
      {errorOf(ValidateAcmCertificateArn("arn::acm:eu-west-1:123456789012:certificate/abc")), ""},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:eu-west-1:123456789012:certificate/")),
       "invalid ACM certificate ARN \"arn:aws:acm:eu-west-1:123456789012:certificate/\"" + kArnForm},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:eu-west-1:12345678901:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:acm:eu-west-1:12345678901:certificate/abc\"" + kArnForm},
      {errorOf(ValidateAcmCertificateArn("arn:aws:kms:eu-west-1:123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:kms:eu-west-1:123456789012:certificate/abc\"" + kArnForm},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm::123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:acm::123456789012:certificate/abc\"" + kArnForm},
      {errorOf(ValidateAcmCertificateArn("aws:acm:eu-west-1:123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"aws:acm:eu-west-1:123456789012:certificate/abc\"" + kArnForm},
      {errorOf(ValidateAcmCertificateArn("arn:aws:acm:mars-1:123456789012:certificate/abc")),
       "invalid ACM certificate ARN \"arn:aws:acm:mars-1:123456789012:certificate/abc\": invalid AWS region \"mars-1\""},
      {errorOf(ValidateGcpLocationScope("global")), ""},
      {errorOf(ValidateGcpLocationScope("us-central1")), ""},
      {errorOf(ValidateGcpLocationScope("Global")),
       "invalid GCP location scope \"Global\": must be \"global\" or a region such as us-central1"},
      {errorOf(ValidateGcpLocationScope("us-central")),
       "invalid GCP location scope \"us-central\": must be \"global\" or a region such as us-central1"},
      {errorOf(ValidateGcpLocationScope("central1")),
       "invalid GCP location scope \"central1\": must be \"global\" or a region such as us-central1"},
      {errorOf(ValidateGcpCertificateID("site-1")), ""},
      {errorOf(ValidateGcpCertificateID("a" + std::string(62, 'b'))), ""},
      {errorOf(ValidateGcpCertificateID("a" + std::string(63, 'b'))),
       "invalid GCP certificate name \"a" + std::string(63, 'b') +
           "\": must be 1-63 characters of lowercase letters, digits, and hyphens, start with a letter, and not end "
           "with a hyphen"},
      {errorOf(ValidateGcpCertificateID("site-")),
       "invalid GCP certificate name \"site-\": must be 1-63 characters of lowercase letters, digits, and hyphens, "
       "start with a letter, and not end with a hyphen"},
      {errorOf(ValidateKeyAlias("")), ""},
      {errorOf(ValidateKeyAlias(letters(128))), ""},
      {errorOf(ValidateKeyAlias(letters(129))), "invalid key-alias: must be at most 128 characters"},
      {errorOf(ValidateKeyAlias(" " + std::string(200, 'a'))),
       "invalid key-alias \" " + std::string(200, 'a') + "\": must not have leading or trailing whitespace"},
      {errorOf(ValidateKeyAlias("a\tb")), "invalid key-alias: must not contain control characters"},
      {errorOf(ValidateKeyAlias("a\xc2\x85")), "invalid key-alias \"a\\u0085\": must not have leading or trailing whitespace"},
      {errorOf(ValidateKeyAlias("a\xc2\x85z")), "invalid key-alias: must not contain control characters"},
  };
  // The results were worked out while the array was built, so the loop only compares. The refusals
  // that quote their input show which row went wrong.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Colons after the fifth belong to the resource, so "certificate/x:y:z" must come back whole.
TEST(ProvisioningNames, ArnSplitterCutsAtTheFirstFiveColons) {
  auto a = splitAwsArn("arn:aws-cn:acm:cn-north-1:123456789012:certificate/x:y:z");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Partition, "aws-cn");
  EXPECT_EQ(a->Service, "acm");
  EXPECT_EQ(a->Region, "cn-north-1");
  EXPECT_EQ(a->AccountID, "123456789012");
  EXPECT_EQ(a->Resource, "certificate/x:y:z");
  // Only four colons, so there is no resource part and the split fails.
  EXPECT_FALSE(splitAwsArn("arn:aws:acm:r:1"));
  // The prefix is matched with its case, unlike the region in ValidateAcmCertificateArn.
  EXPECT_FALSE(splitAwsArn("ARN:aws:acm:r:1:x"));
  // Five colons are enough even with nothing between them. The splitter checks the shape only;
  // refusing empty parts is left to its caller, as the empty region above shows.
  ASSERT_TRUE(splitAwsArn("arn:::::"));
}

// One string may hold several specs, separated by commas. The first holds the same profile twice,
// differing only in case and spaces, so it counts once; the "," holds only empty pieces, which are
// skipped. Two profiles remain.
TEST(ProvisioningF5, SpecsParseTrimAndDropRepeats) {
  auto p = ParseF5SSLProfileSpecs({"Client-SSL : Common : web, client-ssl:Common:web", " server-ssl::back ", ","});
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0].Type, "client-ssl");
  EXPECT_EQ((*p)[0].Partition, "Common");
  EXPECT_EQ((*p)[0].Name, "web");
  // Compared as text, so the order of the keys and the absence of spaces are part of the
  // expectation. The second profile has no partition and the key is left out, not written as "".
  EXPECT_EQ(MarshalF5SSLProfiles(*p).value(),
            R"([{"type":"client-ssl","partition":"Common","name":"web"},{"type":"server-ssl","name":"back"}])");
  EXPECT_EQ(MarshalF5SSLProfiles({}).value(), "");
  EXPECT_TRUE(ParseF5SSLProfileSpecs({}).value().empty());

  // Repeats are dropped before the maximum is applied: 17 equal specs shrink to one and pass,
  // while the 17 different names below exceed 16.
  std::vector<std::string> same(17, "client-ssl:Common:web");
  auto one = ParseF5SSLProfileSpecs(same);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  std::vector<std::string> many;
  for (int i = 0; i < 17; ++i) many.push_back("client-ssl::p" + std::to_string(i));
  EXPECT_EQ(errorOf(ParseF5SSLProfileSpecs(many)), "too many ssl profiles: 17, the maximum is 16");
}

TEST(ProvisioningF5, SpecErrors) {
  // A spec needs exactly its parts before they are judged: "client-ssl:web" fails on the format,
  // while "client-ssl:Common:" has three parts and fails on the missing name. A partition is
  // checked piece by piece between slashes, so "/Common" fails on the empty piece before the
  // slash. Values of 256 characters, one over the limit, are not quoted. For "Com$mon" the prefix
  // appears twice, because the error of the piece is wrapped in that of the whole partition.
  struct Case {
    std::string spec, want;
  } cases[] = {
      {"client-ssl:web",
       "invalid ssl profile \"client-ssl:web\": expected format <type>:<partition>:<name>, for example "
       "client-ssl:Common:my-profile"},
      {"other:Common:x", "invalid ssl profile type \"other\": must be client-ssl or server-ssl"},
      {"client-ssl:Common:a b",
       "invalid ssl profile name \"a b\": only letters, digits, and the characters . _ - are allowed"},
      {"client-ssl:Common:", "missing ssl profile name"},
      {"client-ssl:Common:..", "invalid ssl profile name \"..\": is not a valid path component"},
      {"client-ssl:" + std::string(256, 'p') + ":x", "invalid ssl profile partition: longer than 255 characters"},
      {"client-ssl:" + std::string("x") + ":" + std::string(256, 'n'), "invalid ssl profile name: longer than 255 characters"},
      {"client-ssl:/Common:x", "invalid ssl profile partition \"/Common\": \"\" is not a valid path component"},
      {"client-ssl:Common/..:x", "invalid ssl profile partition \"Common/..\": \"..\" is not a valid path component"},
      {"client-ssl:Com$mon:x",
       "invalid ssl profile partition \"Com$mon\": invalid ssl profile partition \"Com$mon\": only letters, digits, and "
       "the characters . _ - are allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(ParseF5SSLProfileSpecs({c.spec})), c.want) << c.spec;
}

TEST(ProvisioningF5, ProfilesFollowTheCertificatePartition) {
  // A partition with a folder below it. It is accepted for a certificate in Tenant and refused for
  // one in Common, so the part before the slash is what has to agree.
  const auto apps = binding("client-ssl", "Tenant/apps", "web");
  const auto common = binding("client-ssl", "Common", "web");
  // An empty partition passes with a certificate in Tenant as well as with a blank path, since it
  // names no partition that could disagree.
  const auto own = binding("server-ssl", "", "back");
  // A blank path, or one with a name only, puts the certificate in Common. A path that cannot be
  // read is an error only if there are profiles to bind: "/a/b/c" passes with an empty list. The
  // type and the maximum are checked again here, as profiles need not come from
  // ParseF5SSLProfileSpecs.
  struct Case {
    std::vector<F5SSLProfileBinding> profiles;
    std::string path, want;
  } cases[] = {
      {{apps, own}, "/Tenant/cert", ""},
      {{own}, "/Tenant/cert", ""},
      {{common}, "/Tenant/cert",
       "invalid partition \"Common\" for ssl profile \"web\": must be empty or the certificate's partition \"Tenant\""},
      {{common}, "", ""},
      {{common}, "  ", ""},
      {{common}, "cert", ""},
      {{apps}, "",
       "invalid partition \"Tenant/apps\" for ssl profile \"web\": must be empty or the certificate's partition "
       "\"Common\""},
      {{common}, "/a/b/c",
       "cannot bind ssl profiles without a valid certificate path: invalid f5 object path \"/a/b/c\": only "
       "/Partition/Name paths are supported"},
      {{}, "/a/b/c", ""},
      {{common}, "/Common/",
       "cannot bind ssl profiles without a valid certificate path: f5 object path \"/Common/\" has no object name"},
      {{common}, "/Common//x",
       "cannot bind ssl profiles without a valid certificate path: invalid f5 object path \"/Common//x\": \"\" is not a "
       "valid path component"},
      {{binding("CLIENT-SSL", "", "x")}, "", "invalid ssl profile type \"CLIENT-SSL\": must be client-ssl or server-ssl"},
      {std::vector<F5SSLProfileBinding>(17, own), "", "too many ssl profiles: 17, the maximum is 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(ValidateF5SSLProfiles(c.profiles, c.path)), c.want) << c.path;
}

TEST(ProvisioningF5, ObjectPathsAndDeviceGroups) {
  EXPECT_EQ(parseF5ObjectPath("Tenant/cert").value(), (std::pair<std::string, std::string>{"Tenant", "cert"}));
  // White space and the leading slashes go before the split, so only "cert" is left and it falls
  // into Common. A double slash further in, as in "/Common//x" above, is an error.
  EXPECT_EQ(parseF5ObjectPath(" //cert ").value(), (std::pair<std::string, std::string>{"Common", "cert"}));
  EXPECT_EQ(errorOf(parseF5ObjectPath(" ")), "empty f5 object path");
  // This path has three parts, but the message is about the "." and not about the form: the parts
  // are checked before they are counted.
  EXPECT_EQ(errorOf(parseF5ObjectPath("/T/./x")), "invalid f5 object path \"/T/./x\": \".\" is not a valid path component");
  // An empty group means that none is set and passes, whereas a group of blanks was given and
  // counts as missing. A leading dash is refused even though dashes are allowed further in.
  struct Case {
    std::string group, want;
  } cases[] = {
      {"", ""},
      {"dg-1.a_b", ""},
      {"-dg", "invalid sync device group \"-dg\": must not start with -"},
      {"   ", "missing sync device group"},
      {"..", "invalid sync device group \"..\": is not a valid path component"},
      {"d g", "invalid sync device group \"d g\": only letters, digits, and the characters . _ - are allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(ValidateF5SyncDeviceGroup(c.group)), c.want) << c.group;
}

TEST(ProvisioningIIS, BindingChecks) {
  // A binding that passes every check. Each row below changes one thing in a copy of it, so a
  // message can come only from that change or from the row's path and format.
  IISBindingConfig c;
  c.SiteName = "Default Web Site";
  // Spaces around the entries are allowed. Duplicates are found by address and not by text:
  // 2001:db8::1 and 2001:DB8:0:0:0:0:0:1 are the same, and the message quotes the second as it was
  // written. A trailing comma leaves an empty entry, which is an error.
  c.IPAddress = " 10.0.0.1 , ::1";
  c.Port = 443;
  // A wildcard is allowed as the first label in front of a domain; a bare "*" is refused.
  c.Hostname = "*.example.com";
  // One text for a missing, an unknown and a wrongly cased store. "cert:\localmachine\my" fails
  // because of "my" alone, since the prefix may be in any case.
  const std::string kStore =
      "iis requires a certificate store path of the form Cert:\\LocalMachine\\<store>, where <store> is one of Root, "
      "My, CA, AuthRoot, Disallowed, TrustedPeople, TrustedPublisher (for example Cert:\\LocalMachine\\My)";
  struct Case {
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*edit)(IISBindingConfig&);
    std::string path, format, want;
  } cases[] = {
      {[](IISBindingConfig&) {}, "Cert:\\LocalMachine\\My\\", "pfx", ""},
      {[](IISBindingConfig&) {}, "CERT:\\localmachine\\TrustedPeople", "pfx", ""},
      {[](IISBindingConfig&) {}, "cert:\\localmachine\\my", "pfx", kStore},
      {[](IISBindingConfig&) {}, "Cert:\\LocalMachine\\", "pfx", kStore},
      {[](IISBindingConfig&) {}, "Cert:\\LocalMachine\\Other", "pfx", kStore},
      {[](IISBindingConfig&) {}, "Cert:\\LocalMachine\\My", "PFX",
       "IIS configuration requires PFX format. To enable IIS, set the certificate format to PFX"},
      {[](IISBindingConfig& b) { b.SiteName.clear(); }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-website-name is required when any other iis option is set"},
      {[](IISBindingConfig& b) { b.SiteName = std::string(257, 's'); }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-website-name must be at most 256 characters"},
      {[](IISBindingConfig& b) { b.SiteName = "site\x7f"; }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-website-name must not contain control characters"},
      {[](IISBindingConfig& b) { b.IPAddress.clear(); }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-binding-ip-address is required (use * for all unassigned addresses)"},
      {[](IISBindingConfig& b) { b.IPAddress = "*"; }, "Cert:\\LocalMachine\\My", "pfx", ""},
      {[](IISBindingConfig& b) { b.IPAddress = "*,10.0.0.1"; }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-binding-ip-address must be * or a list of IP addresses, not both"},
      {[](IISBindingConfig& b) { b.IPAddress = "::ffff:10.0.0.1"; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-ip-address entry \"::ffff:10.0.0.1\": use the IPv4 form of an IPv4-mapped address"},
      {[](IISBindingConfig& b) { b.IPAddress = "10.0.0.1, 10.0.0.1"; }, "Cert:\\LocalMachine\\My", "pfx",
       "duplicate IP address \"10.0.0.1\" in iis-binding-ip-address"},
      {[](IISBindingConfig& b) { b.IPAddress = "2001:db8::1,2001:DB8:0:0:0:0:0:1"; }, "Cert:\\LocalMachine\\My", "pfx",
       "duplicate IP address \"2001:DB8:0:0:0:0:0:1\" in iis-binding-ip-address"},
      {[](IISBindingConfig& b) { b.IPAddress = "10.0.0.1,"; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-ip-address entry \"\": must be an IP address"},
      {[](IISBindingConfig& b) { b.IPAddress = "fe80::1%eth0"; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-ip-address entry \"fe80::1%eth0\": must be an IP address"},
      {[](IISBindingConfig& b) { b.Port = 0; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-port 0: must be between 1 and 65535"},
      {[](IISBindingConfig& b) { b.Port = 65536; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-port 65536: must be between 1 and 65535"},
      {[](IISBindingConfig& b) { b.Hostname = "a..b"; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-hostname \"a..b\""},
      {[](IISBindingConfig& b) { b.Hostname = "a.b."; }, "Cert:\\LocalMachine\\My", "pfx",
       "invalid iis-binding-hostname \"a.b.\""},
      {[](IISBindingConfig& b) { b.Hostname = "*"; }, "Cert:\\LocalMachine\\My", "pfx", "invalid iis-binding-hostname \"*\""},
      {[](IISBindingConfig& b) { b.Hostname = std::string(254, 'a'); }, "Cert:\\LocalMachine\\My", "pfx",
       "iis-binding-hostname must be at most 253 characters"},
  };
  for (const auto& k : cases) {
    // A fresh copy for each row, so that one row's edit cannot reach the next.
    auto b = c;
    k.edit(b);
    EXPECT_EQ(errorOf(ValidateIISProvisioning(b, k.format, k.path, "")), k.want) << k.path << " " << b.IPAddress;
  }
  EXPECT_EQ(errorOf(ValidateIISProvisioning(c, "pfx", "Cert:\\LocalMachine\\My", "restart.ps1")),
            "iis-website-name cannot be used together with post-provision-command");
  // Without a binding nothing is checked: the pem format, the empty path and the command would
  // each be refused or excluded otherwise.
  EXPECT_EQ(errorOf(ValidateIISProvisioning(std::nullopt, "pem", "", "x")), "");
  EXPECT_EQ(IISCertificateStore("Cert:\\LocalMachine\\My\\"), (std::pair<std::string, bool>{"My", true}));
  // No store follows the prefix, so the name is empty and the flag false.
  EXPECT_EQ(IISCertificateStore("Cert:\\LocalMachine"), (std::pair<std::string, bool>{"", false}));
}

// Port is left unset at first, which must give an empty string and not a number.
TEST(ProvisioningIIS, Attributes) {
  IISBindingConfig c;
  c.SiteName = "Site";
  c.CreateBinding = true;
  c.IPAddress = "10.0.0.1, 10.0.0.2,  ::1";
  c.Hostname = "h.example.com";
  // The whole map is compared, so the keys are present even when their value is empty or false,
  // and a key added to IISAttributes has to be added here too. The address list is joined again
  // without its spaces.
  const std::map<std::string, std::string> want{{"iis_website_name", "Site"},
                                                {"iis_create_binding", "true"},
                                                {"iis_binding_ip_address", "10.0.0.1,10.0.0.2,::1"},
                                                {"iis_binding_port", ""},
                                                {"iis_binding_hostname", "h.example.com"},
                                                {"iis_restart_website", "false"}};
  EXPECT_EQ(IISAttributes(c), want);
  c.Port = 443;
  EXPECT_EQ(IISAttributes(c).at("iis_binding_port"), "443");
}

}  // namespace
}  // namespace morvelin::certificate::provisioning
