// The shared rotator checks and builders: the vocabularies, the credentials
// type, the password length and policy, the stored settings on update,
// auto-rotation with rotation events, grace rotation, same password, the
// Alibaba Cloud access keys and the password and Snowflake rotators.
#include "client/commands/rotated_secrets/rotator_params.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::commands {
namespace {

// Turns success into the empty text, so one comparison with the expected message covers both
// outcomes: a case whose error text is "" demands success, and an unexpected failure prints its
// message in the test output.
std::string Msg(const Result<void>& r) { return r ? "" : r.error().Message(); }
// Takes the results that carry a value and drops that value. For Result<void> both overloads
// match, and the language prefers the non-template one above.
template <class T>
std::string Msg(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// Short words and long forms both end in the long form, while "Password" and " password" are
// refused: the word is neither lower-cased nor trimmed. The refusal quotes the word as typed,
// hence the two spaces in the expected text of the second.
TEST(RotatorVocabulary, WordsToLongFormsCaseSensitively) {
  struct Case {
    std::string word, want, err;
  } cases[] = {
      {"target", "target-rotator", ""},
      {"target-rotator", "target-rotator", ""},
      {"password", "user-pass-rotator", ""},
      {"user-pass-rotator", "user-pass-rotator", ""},
      {"key", "key-rotator", ""},
      {"hec-token", "hec-token-rotator", ""},
      {"azure-storage-account", "azure-storage-account-rotator", ""},
      {"Password", "", "invalid rotator-type Password"},
      {" password", "", "invalid rotator-type  password"},
      {"", "", "missing rotator-type"},
  };
  for (const auto& c : cases) {
    auto r = adjustRotatorType(c.word);
    EXPECT_EQ(Msg(r), c.err) << c.word;
    // A failed result holds no value to compare, so the wanted word of a refused case stays empty
    // and unread.
    if (r) { EXPECT_EQ(*r, c.want) << c.word; }
  }
}

// This vocabulary is narrower than the shared one: "access-key" is the short word for
// "api-key-rotator", and the near miss "api-key" is refused with the options listed. The empty
// word gets the "missing" message instead of the list.
TEST(RotatorVocabulary, AlibabaCloudWords) {
  EXPECT_EQ(adjustAliCloudRotatorType("access-key").value(), "api-key-rotator");
  EXPECT_EQ(adjustAliCloudRotatorType("target").value(), "target-rotator");
  EXPECT_EQ(Msg(adjustAliCloudRotatorType("api-key")),
            "invalid rotator-type api-key, options: [target/access-key]");
  EXPECT_EQ(Msg(adjustAliCloudRotatorType("")), "missing rotator-type");
}

// Runs each input through the create and the update check, because they treat the same text
// differently: "use-user-creds" becomes "use-self-creds" on create but stays as given on update.
TEST(RotatorCredentials, CreateNormalisesUpdateKeepsWhatIsGiven) {
  struct Case {
    // Absent and empty must stay distinct. On create both end as "use-self-creds"; on update an
    // absent flag succeeds with "", while a given empty text is an error.
    std::optional<std::string> given;  // on the command line; absent: the flag's default
    std::string create, createErr, update, updateErr;
  } cases[] = {
      {std::nullopt, "use-self-creds", "", "", ""},
      {"use-user-creds", "use-self-creds", "", "use-user-creds", ""},
      {"use-self-creds", "use-self-creds", "", "use-self-creds", ""},
      {"use-target-creds", "use-target-creds", "", "use-target-creds", ""},
      {"", "use-self-creds", "", "", "invalid rotator-creds type "},
      {"use-other", "", "invalid rotator-creds type use-other", "", "invalid rotator-creds type use-other"},
  };
  for (const auto& c : cases) {
    RotatorCommonArgs create, update;
    // An absent flag leaves the member at its default "use-user-creds", the same text a user may
    // type.
    if (c.given) create.AuthenticationCredentials = update.AuthenticationCredentials = *c.given;
    EXPECT_EQ(Msg(create.adjustCreateRotatedSecretParams()), c.createErr) << c.given.value_or("<absent>");
    if (c.createErr.empty()) { EXPECT_EQ(create.credsType(), c.create); }
    // The member alone cannot show whether the flag was given, so the check is told. With false it
    // must clear the default, or every update without the flag would send a credentials type and
    // replace the stored one.
    EXPECT_EQ(Msg(update.adjustUpdateRotatedSecretParams(c.given.has_value())), c.updateErr)
        << c.given.value_or("<absent>");
    if (c.updateErr.empty()) { EXPECT_EQ(update.credsType(), c.update); }
  }
}

// Covers both edges of the length range: 7 and 51 fail, with different messages, while 8 and 50
// pass. A lone switch, numbers "true", still yields a whole policy with the default length 16 and
// the other switches false.
TEST(RotatorPasswordPolicy, LengthsAndSwitches) {
  struct Case {
    std::string length, numbers, capitals;
    std::string policy;  // JSON of the policy; "none" for no policy
    std::string err;
  } cases[] = {
      {"7", "", "", "", "password length must be at least 8"},
      {"8", "", "",
       R"({"password_length":8,"use_capital_letters":false,"use_lower_letters":false,"use_numbers":false,"use_special_characters":false})",
       ""},
      {"50", "", "",
       R"({"password_length":50,"use_capital_letters":false,"use_lower_letters":false,"use_numbers":false,"use_special_characters":false})",
       ""},
      {"51", "", "", "", "password length must be between 8 and 50"},
      {"twelve", "", "", "", "strconv.Atoi: parsing \"twelve\": invalid syntax"},
      {"", "true", "",
       R"({"password_length":16,"use_capital_letters":false,"use_lower_letters":false,"use_numbers":true,"use_special_characters":false})",
       ""},
      {"", "", "", "none", ""},
      {"", "yes", "", "", "--password-policy-contains-numbers value must be \"true\" or \"false\""},
      {"", "", "maybe", "", "--password-policy-contains-capital-letters value must be \"true\" or \"false\""},
  };
  for (const auto& c : cases) {
    RotatorSharedArgs a;
    a.PasswordLength = c.length;
    a.Policy.UseNumbers = c.numbers;
    // The capital-letters flag records whether it was set at all, and even an empty text counts as
    // given. Assigning "" here would therefore turn the "none" case into one with a password flag.
    if (!c.capitals.empty()) a.Policy.UseCapitalLettersV2 = c.capitals;
    auto r = a.validateRotatorSharedParams();
    EXPECT_EQ(Msg(r), c.err) << c.length << "/" << c.numbers;
    if (!r || !c.err.empty()) continue;
    if (c.policy == "none") {
      // With no flag given, both the parsed policy and the one to send must be absent; a policy of
      // defaults here would later hide the stored one on update.
      EXPECT_FALSE(a.passwordPolicyInfo);
      EXPECT_FALSE(a.policyToSend());
    } else {
      // Asserted rather than expected, because the next line dereferences the policy to send.
      ASSERT_TRUE(a.passwordPolicyInfo);
      EXPECT_EQ(json::Marshal(*a.policyToSend()).value(), c.policy);
    }
  }
}

// "x" fails as not a number, while "0" parses and then fails as not positive. The empty password
// length passes first, which lets the check reach the version count. The trailing space belongs to
// the second message.
TEST(RotatorPasswordPolicy, MaxVersions) {
  RotatorSharedArgs a;
  a.MaxVersions.MaxVersions_ = "x";
  EXPECT_EQ(Msg(a.validateRotatorSharedParams()), "invalid max-versions. should be number");
  a.MaxVersions.MaxVersions_ = "0";
  EXPECT_EQ(Msg(a.validateRotatorSharedParams()), "invalid max-versions. should be a positive number ");
}

// Length 24 differs from the default 16 and from the 20 given below, and the switches mix true and
// false, so a merged policy shows which source each field came from.
types::PasswordPolicyInfo storedPolicy() {
  types::PasswordPolicyInfo p;
  p.PasswordLength = 24;
  p.UseCapitalLetters = true;
  p.UseLowerLetters = false;
  p.UseNumbers = true;
  p.UseSpecialCharacters = false;
  return p;
}

// The given length replaces only the stored length: 24 becomes 20, and the switches stay true,
// false, true, false. Taking the policy built from the flags alone would turn all four off.
TEST(RotatorStoredSettings, AGivenLengthKeepsTheStoredSwitches) {
  RotatorSharedArgs a;
  a.PasswordLength = "20";
  ASSERT_TRUE(a.validateRotatorSharedParams());
  // The merge comes after the checks, since they parse the text "20" into the private length that
  // the later steps work with.
  a.fillRotatorCommonArgs(storedPolicy(), {});
  EXPECT_EQ(
      json::Marshal(*a.policyToSend()).value(),
      R"({"password_length":20,"use_capital_letters":true,"use_lower_letters":false,"use_numbers":true,"use_special_characters":false})");
}

// Without any password flag the stored policy goes out unchanged, length 24 included, so an update
// of some other setting does not reset it to defaults.
TEST(RotatorStoredSettings, NoPasswordFlagSendsTheStoredPolicyAsItIs) {
  RotatorSharedArgs a;
  ASSERT_TRUE(a.validateRotatorSharedParams());
  a.fillRotatorCommonArgs(storedPolicy(), {});
  EXPECT_EQ(json::Marshal(*a.policyToSend()).value(), json::Marshal(storedPolicy()).value());

  // A fresh object, as the first already carries the stored policy. With neither flags nor a
  // stored policy nothing is sent, not even the default length.
  RotatorSharedArgs none;
  ASSERT_TRUE(none.validateRotatorSharedParams());
  none.fillRotatorCommonArgs(std::nullopt, {});
  EXPECT_FALSE(none.policyToSend());
}

// Stored values fill only the gaps. The hour is a plain number, so 0 stands for "not given" and is
// replaced by the stored 7; the empty version text likewise gives way to 5.
TEST(RotatorStoredSettings, HourAndMaximumVersionsWhenNotGiven) {
  types::RotatedSecretDetailsInfo stored;
  stored.RotationHour = 7;
  stored.MaxVersions = 5;
  RotatorSharedArgs a;
  ASSERT_TRUE(a.validateRotatorSharedParams());
  a.fillRotatorCommonArgs(std::nullopt, stored);
  EXPECT_EQ(a.RotationHour, 7);
  EXPECT_EQ(a.MaxVersions.GetMaxVersionsVal(), 5);

  // Given values win over the stored ones: hour 3 is kept over 7, and 2 versions over 5.
  RotatorSharedArgs given;
  given.RotationHour = 3;
  given.MaxVersions.MaxVersions_ = "2";
  ASSERT_TRUE(given.validateRotatorSharedParams());
  given.fillRotatorCommonArgs(std::nullopt, stored);
  EXPECT_EQ(given.RotationHour, 3);
  EXPECT_EQ(given.MaxVersions.GetMaxVersionsVal(), 2);
}

// Without auto-rotate the rest is ignored, so the first case passes with interval "30" and the
// malformed event "x". With it on, the interval must fit 32 bits: 4294967296 is refused rather
// than wrapped to 0. The count of events is checked before their text, so four events with a bad
// "x" report the maximum of 3.
TEST(RotatorAutoRotation, FlagsToRotationSettings) {
  struct Case {
    std::string autoRotate, interval;
    std::vector<std::string> events;
    std::string rotatorType;
    bool on;
    int32_t interval32;
    // Marks the unit only: the custom rotator keeps the number 30 and reads it as minutes.
    bool minutes;
    // Events are given in days and kept as seconds before the rotation: 1 day is 86400 and 5 days
    // are 432000.
    std::vector<int64_t> seconds;
    std::string err;
  } cases[] = {
      {"", "30", {"x"}, "user-pass-rotator", false, 0, false, {}, ""},
      {"TRUE", "30", {}, "user-pass-rotator", true, 30, false, {}, ""},
      {"true", "30", {}, "custom-rotator", true, 30, true, {}, ""},
      {"false", "", {}, "user-pass-rotator", false, 0, false, {}, ""},
      {"yes",
       "",
       {},
       "user-pass-rotator",
       false,
       0,
       false,
       {},
       "bad auto-rotate value 'yes': must be true/false"},
      {"true",
       "3d",
       {},
       "user-pass-rotator",
       false,
       0,
       false,
       {},
       "bad rotation-interval value '3d': must be int"},
      {"true",
       "4294967296",
       {},
       "",
       false,
       0,
       false,
       {},
       "bad rotation-interval value '4294967296': must be int"},
      {"true", "", {"1", "5"}, "", true, 0, false, {86400, 432000}, ""},
      {"true",
       "",
       {"1", "2", "3", "x"},
       "",
       false,
       0,
       false,
       {},
       "failed to parse rotation events. error: the maximum of 3 'expiration-event-in' can be defined"},
      {"true",
       "",
       {"1", "soon"},
       "",
       false,
       0,
       false,
       {},
       "failed to parse rotation events. error: soon is not a valid amount of days"},
  };
  for (const auto& c : cases) {
    RotatorSharedArgs a;
    a.AutoRotate = c.autoRotate;
    a.RotationInterval = c.interval;
    a.RotationEvents.RotationEventsInDays = c.events;
    auto r = a.extractAutoRotationDetails(c.rotatorType);
    EXPECT_EQ(Msg(r), c.err) << c.autoRotate << " " << c.interval;
    if (!r) continue;
    EXPECT_EQ(r->autoRotate, c.on);
    EXPECT_EQ(r->rotationInterval, c.interval32);
    EXPECT_EQ(r->rotationIntervalMin, c.minutes);
    // Collected in the order produced, so the comparison also fixes the order of the events.
    std::vector<int64_t> got;
    for (const auto& e : r->rotationEvents) got.push_back(e.SecondsBefore);
    EXPECT_EQ(got, c.seconds);
  }
}

// An empty grace flag switches everything off and leaves interval "9" unread. With grace on, an
// empty timing becomes "after" and " Before " is trimmed and lower-cased to "before". With grace
// off, an explicit timing is refused, but an empty one passes and stays empty.
TEST(RotatorGraceRotation, TimingDefaultsAndRefusals) {
  struct Case {
    std::string grace, timing, interval;
    bool on;
    std::string wantTiming;
    int32_t days;
    std::string err;
  } cases[] = {
      {"", "", "9", false, "", 0, ""},
      {"true", "", "", true, "after", 0, ""},
      {"true", " Before ", "3", true, "before", 3, ""},
      {"false", "", "", false, "", 0, ""},
      {"false", "after", "", false, "", 0, "grace-rotation must be true when grace-rotation-timing is set"},
      {"true", "later", "", false, "", 0, "grace-rotation-timing must be either 'after' or 'before'"},
      {"yes", "", "", false, "", 0, "invalid parameter value - grace-rotation should be true or false"},
      {"true", "", "2w", false, "", 0, "bad grace-rotation-interval value '2w': must be int"},
  };
  for (const auto& c : cases) {
    GraceRotationParams g;
    g.GraceRotation = c.grace;
    g.GraceRotationTiming = c.timing;
    g.GraceRotationInterval = c.interval;
    auto r = g.prepareGraceRotationParams();
    EXPECT_EQ(Msg(r), c.err) << c.grace << "/" << c.timing;
    // After a refusal the parsed fields are not looked at, so the expected values of failing cases
    // carry no meaning.
    if (!r) continue;
    EXPECT_EQ(g.graceRotationBool, c.on);
    EXPECT_EQ(std::string(g.graceRotationTiming), c.wantTiming);
    EXPECT_EQ(g.graceRotationInterval, c.days);
  }
}

// The empty text is rewritten to "false" in the flag itself as well as parsed. Short boolean words
// such as "T" and "1" are accepted; "yes" and "on" are not.
TEST(RotatorSwitches, SamePasswordAndCustomPolicy) {
  SamePasswordOptions s;
  ASSERT_TRUE(s.prepareSamePasswordParams());
  EXPECT_EQ(s.SamePassword, "false");
  EXPECT_FALSE(s.SamePasswordBoolean);
  // The same object is checked again with a new text, so the parsed switch must follow the latest
  // run and not keep the earlier false.
  s.SamePassword = "T";
  ASSERT_TRUE(s.prepareSamePasswordParams());
  EXPECT_TRUE(s.SamePasswordBoolean);
  s.SamePassword = "yes";
  EXPECT_EQ(Msg(s.prepareSamePasswordParams()),
            "invalid parameter value - same-password should be true or false");

  EXPECT_EQ(validateEnableCustomRotatedSecret("").value(), false);
  EXPECT_EQ(validateEnableCustomRotatedSecret("1").value(), true);
  EXPECT_EQ(Msg(validateEnableCustomRotatedSecret("on")), "enable-password-policy must be a valid boolean");
}

// Under the target's credentials the keys are optional, but a secret without its id is refused,
// while an id alone passes. Otherwise both are needed and the id is checked first, so a lone
// secret reports the missing id. The messages name "use-user-creds" even when the type passed is
// "use-self-creds".
TEST(RotatorAliCloud, AccessKeysByRotatorAndCredentialsType) {
  const std::string relevant = "access-key-id and access-key are relevant only for rotator-type=access-key";
  struct Case {
    std::string type, id, key, creds, err;
  } cases[] = {
      {"target-rotator", "", "", "use-self-creds", ""},
      {"target-rotator", "AK", "", "use-self-creds", relevant},
      {"target-rotator", "", "S", "use-target-creds", relevant},
      {"api-key-rotator", "AK", "S", "use-self-creds", ""},
      {"api-key-rotator", "AK", "", "use-target-creds", ""},
      {"api-key-rotator", "AK", "", "use-self-creds",
       "access-key is required with authentication-credentials=use-user-creds"},
      {"api-key-rotator", "", "", "use-target-creds", ""},
      {"api-key-rotator", "", "S", "use-target-creds", "access-key-id is required when access-key is set"},
      {"api-key-rotator", "", "S", "use-self-creds",
       "access-key-id is required with authentication-credentials=use-user-creds"},
      {"api-key-rotator", "", "", "use-user-creds",
       "access-key-id is required with authentication-credentials=use-user-creds"},
  };
  for (const auto& c : cases) {
    AliCloudRotatorParams p{c.id, c.key};
    EXPECT_EQ(Msg(p.validateAliCloudRotatorParams(c.type, c.creds)), c.err)
        << c.type << " " << c.id << "/" << c.key;
  }
  RotatorSharedArgs a;
  EXPECT_TRUE(a.rejectAliCloudPasswordPolicy());
  // Presence counts, not content: setting the flag to an empty text is already enough to be
  // refused.
  a.Policy.UseCapitalLettersV2 = "";
  EXPECT_EQ(Msg(a.rejectAliCloudPasswordPolicy()),
            "password-length and password-policy flags are not supported for alicloud rotated secrets");
}

// The true argument marks a relayed run, where a missing password must be an error because nobody
// can answer a prompt. The target's credentials lift the need for a password, but never for the
// user name.
TEST(RotatorPassword, RelayedRunsAskNothing) {
  PasswordRotatorParams p{"u", ""};
  EXPECT_EQ(Msg(p.preparePasswordRotatorParams("use-self-creds", true)), "rotated-password is required.");
  EXPECT_TRUE(p.preparePasswordRotatorParams("use-target-creds", true));
  PasswordRotatorParams noUser;
  EXPECT_EQ(Msg(noUser.preparePasswordRotatorParams("use-target-creds", true)),
            "rotated-username is required.");
}

// Separates two results that are both successes: an empty value, sent as "{}", and no value at
// all, for a type this rotator does not handle.
TEST(RotatorPassword, ValueByRotatorType) {
  PasswordRotatorParams p{"u", "p"};
  EXPECT_EQ(
      json::Marshal(*p.initRotatedSecretValueByType("user-pass-rotator", "use-self-creds").value()).value(),
      R"({"username":"u","password":"p"})");
  EXPECT_EQ(
      json::Marshal(*p.initRotatedSecretValueByType("target-rotator", "use-self-creds").value()).value(),
      "{}");
  EXPECT_EQ(json::Marshal(*p.initRotatedSecretValueByType("key-rotator", "use-self-creds").value()).value(),
            "{}");
  EXPECT_FALSE(p.initRotatedSecretValueByType("ldap-rotator", "use-self-creds").value());
  PasswordRotatorParams bare;
  // An empty rotator type is treated as "user-pass-rotator", so the builder asks for the user name
  // instead of returning no value.
  EXPECT_EQ(Msg(bare.initRotatedSecretValueByType("", "use-self-creds")), "rotated-username is required.");
  PasswordRotatorParams user{"u", ""};
  EXPECT_EQ(Msg(user.initRotatedSecretValueByType("user-pass-rotator", "use-self-creds")),
            "rotated-password is required.");
  // The same missing password that failed just above is accepted once the target's credentials are
  // used.
  EXPECT_TRUE(user.initRotatedSecretValueByType("user-pass-rotator", "use-target-creds"));
}

}  // namespace
}  // namespace morvelin::commands

namespace morvelin::commands {
namespace {

// The group and the name are required when the explicit switch is true and refused when it is
// false or empty, so neither is silently dropped. In the built value the key name travels as the
// user name, and the account payload appears only with the switch on.
TEST(RotatorAzure, StorageAccountChecks) {
  struct Case {
    std::string creds, key, explicitly, group, resource, err, value;
  } cases[] = {
      {"use-self-creds", "key1", "false", "", "",
       "azure storage account rotator can only be used with use-target-creds", ""},
      {"use-target-creds", "key3", "false", "", "",
       "storage-account-key-name is required to be one of [key1/key2/kerb1/kerb2]", ""},
      {"use-target-creds", "kerb2", "maybe", "", "",
       "invalid parameter - 'explicitly-set-sa' should be true or false", ""},
      {"use-target-creds", "key1", "true", "", "r",
       "resource-group-name is required when explicitly-set-sa is set", ""},
      {"use-target-creds", "key1", "true", "g", "", "resource-name is required when explicitly-set-sa is set",
       ""},
      {"use-target-creds", "key1", "false", "g", "",
       "resource-group-name can only be used when explicitly-set-sa is set", ""},
      {"use-target-creds", "key1", "", "", "r",
       "resource-name can only be used when explicitly-set-sa is set", ""},
      {"use-target-creds", "key2", "false", "", "", "", R"({"username":"key2"})"},
      {"use-target-creds", "key1", "true", "g", "r", "",
       R"({"username":"key1","azure_storage_account_payload":{"provide_account_details":true,"azure_resource_group_name":"g","azure_resource_name":"r"}})"},
  };
  for (const auto& c : cases) {
    AzureRotatorParams p;
    p.StorageKeyName = c.key;
    p.ProvideAccountDetails = c.explicitly;
    p.ResourceGroupName = c.group;
    p.ResourceName = c.resource;
    // Must run before the builder on the same object: it parses the explicit switch into the
    // private field, and the builder, being const, can only read what was stored.
    EXPECT_EQ(Msg(p.prepareRotatorParamsByType("azure-storage-account-rotator", c.creds)), c.err) << c.key;
    if (!c.err.empty()) continue;
    auto v = p.initRotatedSecretValueByType("azure-storage-account-rotator", c.creds);
    // Two levels are checked before the double dereference below: the call succeeded, and it
    // produced a value.
    ASSERT_TRUE(v && *v);
    EXPECT_EQ(json::Marshal(**v).value(), c.value);
  }
}

// An application id can stand in for the API id, but only with the target's credentials, which
// also make the API key unnecessary.
TEST(RotatorAzure, ApiKeyAndPasswordRotators) {
  AzureRotatorParams app;
  app.ApplicationId = "app";
  EXPECT_TRUE(app.prepareRotatorParamsByType("api-key-rotator", "use-target-creds"));
  AzureRotatorParams none;
  EXPECT_EQ(Msg(none.prepareRotatorParamsByType("api-key-rotator", "use-target-creds")),
            "api-id is required.");
  // With the id now set and the credentials no longer the target's, the check gets past the id and
  // stops at the missing key.
  none.ApiId = "id";
  EXPECT_EQ(Msg(none.prepareRotatorParamsByType("api-key-rotator", "use-self-creds")),
            "api-key is required.");

  // No prepare call comes first here: for the password rotator the user name and credentials rules
  // are enforced by the builder itself.
  AzureRotatorParams user;
  EXPECT_EQ(Msg(user.initRotatedSecretValueByType("user-pass-rotator", "use-target-creds")),
            "missing required parameter for password rotator: username");
  user.Username = "upn";
  EXPECT_EQ(Msg(user.initRotatedSecretValueByType("user-pass-rotator", "use-self-creds")),
            "authentication-credentials must be 'use-target-creds' when using password rotator type");
  EXPECT_EQ(json::Marshal(*user.initRotatedSecretValueByType("user-pass-rotator", "use-target-creds").value())
                .value(),
            R"({"username":"upn"})");
  // The user name set above must not leak into the target rotator's value, which stays empty.
  EXPECT_EQ(
      json::Marshal(*user.initRotatedSecretValueByType("target-rotator", "use-target-creds").value()).value(),
      "{}");
  // Here "key-rotator" gives no value, whereas the password rotator answers the same type with an
  // empty one.
  EXPECT_FALSE(user.initRotatedSecretValueByType("key-rotator", "use-target-creds").value());
}

}  // namespace
}  // namespace morvelin::commands
