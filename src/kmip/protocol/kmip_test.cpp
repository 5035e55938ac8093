/*
 * These tests pin down the version-independent KMIP records: how an attribute folds its typed
 * members into a name and value, how a key block corrects its length after decoding, and which
 * empty value belongs to an attribute name. Most are tables of cases, each filling a fresh record
 * and then calling the hook or lookup under test. The last ones register payload factories and
 * check by which parts of the key they are found.
 */
#include "kmip/protocol/kmip.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvelin::kmip {
namespace {

// Several typed members may be set at once, but an attribute has one name and one value, so the
// hook needs a fixed precedence. The rows with two members check it: Name wins over Object Type,
// the algorithm over the length.
TEST(KmipAttribute, FoldTakesTheFirstSetTypedMember) {
  struct Case {
    const char* what;
    std::function<void(Attribute&)> fill;
    std::string wantName;
    Value wantValue;
  } cases[] = {
      {"name beats object type",
       [](Attribute& a) {
         a.NameValue = Name{"k1", 1};
         a.ObjectType = 2;
       },
       "Name", Name{"k1", 1}},
      {"object type", [](Attribute& a) { a.ObjectType = 2; }, "Object Type", Enum(2)},
      {"algorithm before length",
       [](Attribute& a) {
         a.CryptographicAlgorithm = 3;
         a.CryptographicLength = 256;
       },
       "Cryptographic Algorithm", Enum(3)},
      {"length", [](Attribute& a) { a.CryptographicLength = 128; }, "Cryptographic Length", int32_t{128}},
      {"usage mask", [](Attribute& a) { a.CryptographicUsageMask = 12; }, "Cryptographic Usage Mask", int32_t{12}},
      {"only a true boolean counts",
       [](Attribute& a) {
         // A plain boolean cannot tell false from absent, so false is passed over and the true
         // Extractable behind it is found.
         a.Sensitive = false;
         a.Extractable = true;
       },
       "Extractable", true},
      {"replace existing", [](Attribute& a) { a.ReplaceExisting = true; }, "Replace Existing", true},
      {"all false keeps an empty name", [](Attribute&) {}, "", Value{}},
      {"an empty name record does not count", [](Attribute& a) { a.NameValue = Name{"", 1}; }, "", Value{}},
  };
  for (const auto& c : cases) {
    Attribute a;
    c.fill(a);
    a.AfterUnmarshalKMIP();
    EXPECT_EQ(a.Name, c.wantName) << c.what;
    EXPECT_EQ(a.Value, c.wantValue) << c.what;
  }
  // A name already set is left alone, and the typed members stay as they are.
  Attribute named;
  // A name marks the attribute as complete, so ObjectType 2 must not overwrite "x-mine" or its
  // value.
  named.Name = "x-mine";
  named.Value = std::string("v");
  named.ObjectType = 2;
  named.AfterUnmarshalKMIP();
  EXPECT_EQ(named.Name, "x-mine");
  EXPECT_EQ(named.Value, Value(std::string("v")));
  EXPECT_EQ(named.ObjectType, 2u);
}

// NIST key wrap adds one 8-byte block to the key. For 40 bytes of material the length is (40 - 8)
// * 8 = 256 bits, which replaces a stated 128. The other rows each break one condition, and the
// stated length is then kept.
TEST(KmipKeyBlock, NistKeyWrapLengthIsTheWrappedKeysLength) {
  struct Case {
    const char* what;
    size_t material;
    // Zero means no length was stated, and the hook does not invent one, even when the material
    // would allow the calculation.
    int32_t stated;
    uint32_t mode;
    bool wrapped;
    int32_t want;
  } cases[] = {
      {"40 bytes wrapped, 128 stated", 40, 128, 13, true, 256},
      {"a stated 0 stays 0", 40, 0, 13, true, 0},
      {"36 bytes is not a multiple of 8", 36, 128, 13, true, 128},
      {"fewer than 16 bytes", 8, 128, 13, true, 128},
      {"another block mode", 40, 128, 1, true, 128},
      {"no wrapping data", 40, 128, 13, false, 128},
      {"already right", 40, 256, 13, true, 256},
  };
  for (const auto& c : cases) {
    KeyBlock b;
    // Only the number of bytes matters here; the fill value plays no part in the length.
    b.Value.KeyMaterial.assign(c.material, 0xAB);
    b.CryptographicLength = c.stated;
    if (c.wrapped) {
      KeyWrappingData w;
      w.WrappingMethod = 1;
      w.EncryptionKeyInformation.UniqueIdentifier = "kek";
      w.EncryptionKeyInformation.CryptoParams.BlockCipherMode = c.mode;
      b.KeyWrappingData = w;
    } else {
      KeyWrappingData empty;  // present but empty: nothing changes, whatever the mode
      empty.EncryptionKeyInformation.CryptoParams.BlockCipherMode = c.mode;
      b.KeyWrappingData = empty;
    }
    b.AfterUnmarshalKMIP();
    EXPECT_EQ(b.CryptographicLength, c.want) << c.what;
  }
}

// Get returns the first match, so of two "State" entries the one with value 1 is found. A missing
// name gives an empty Value, not an error, and neither case nor trailing spaces are forgiven.
TEST(KmipAttributes, GetMatchesTheExactNameOnly) {
  Attributes attrs;
  EXPECT_EQ(Get(attrs, "Name"), Value{});
  Attribute first;
  first.Name = "State";
  first.Value = Enum(1);
  Attribute second;
  second.Name = "State";
  second.Value = Enum(2);
  attrs = {first, second};
  EXPECT_EQ(Get(attrs, "State"), Value(Enum(1)));
  EXPECT_EQ(Get(attrs, "state"), Value{});
  EXPECT_EQ(Get(attrs, "State "), Value{});
}

// A decoder must know a value's type before it can read it. The name decides: known names give
// their own type, a prefix of "x-" or "y-" gives a string, and other names are refused. The prefix
// is case-sensitive, as "X-upper" shows.
TEST(KmipAttribute, BuildFieldValueByAttributeName) {
  struct Case {
    std::string name;
    std::string wantType;  // the value's type name, or the error
    bool ok;
  } cases[] = {
      {"x-custom", "string", true},
      {"y-other", "string", true},
      {"Name", "kmip.Name", true},
      {"Link", "kmip.Link", true},
      {"Digest", "kmip.Digest", true},
      {"State", "kmip.Enum", true},
      {"Object Type", "kmip.Enum", true},
      {"Sensitive", "bool", true},
      {"Activation Date", "time.Time", true},
      {"Operation Policy Name", "string", true},
      {"Cryptographic Usage Mask", "int32", true},
      {"Object Group", "unsupported attribute: Object Group", false},
      {"Process Start Date", "unsupported attribute: Process Start Date", false},
      {"name", "unsupported attribute: name", false},
      {"X-upper", "unsupported attribute: X-upper", false},
  };
  for (const auto& c : cases) {
    Attribute a;
    a.Name = c.name;
    auto v = a.BuildFieldValue("Value");
    ASSERT_EQ(v.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(TypeName(*v), c.wantType) << c.name;
      // The value is only an empty holder of the right type, waiting to be filled.
      EXPECT_TRUE(IsZeroValue(*v)) << c.name;
    } else {
      EXPECT_EQ(v.error().Message(), c.wantType);
    }
  }
}

// Second 0 of Unix time is a real date, so being unset needs a separate state; otherwise an
// attribute dated at the epoch would pass for an empty one.
TEST(KmipDateTime, TheZeroDateTimeIsNotTheEpoch) {
  EXPECT_TRUE(DateTime{}.IsZero());
  EXPECT_FALSE(DateTime::Unix(0).IsZero());
  EXPECT_FALSE(IsZeroValue(DateTime::Unix(0)));
}

// A payload type of the test's own, whose type name cannot be confused with that of the factory it
// replaces.
struct Probe : Payload {
  MORVELIN_KMIP_PAYLOAD(kmip, Probe)
};

TEST(KmipRegistry, LaterRegistrationReplacesAndLookupsFindByVersionAndOperation) {
  const ProtocolVersion v13{Tag::None, 1, 3};
  RegisterRequestPayloadFactory(v13, 200, [] { return std::make_shared<CreateRequest>(); });
  // The same version and operation again: the second factory takes the place of the first, and the
  // lookup below must return a Probe.
  RegisterRequestPayloadFactory(v13, 200, [] { return std::make_shared<Probe>(); });
  auto f = RequestPayloadFactory(v13, 200);
  ASSERT_TRUE(f);
  EXPECT_EQ(f()->TypeName(), "*kmip.Probe");
  EXPECT_FALSE(RequestPayloadFactory(ProtocolVersion{Tag::None, 1, 4}, 200));
  // The whole version is the key, including its Tag member, so 1.3 with another tag is a different
  // entry. Requests and responses are also kept apart: operation 200 has no response factory.
  EXPECT_FALSE(RequestPayloadFactory(ProtocolVersion{Tag::PROTOCOL_VERSION, 1, 3}, 200));
  EXPECT_FALSE(ResponsePayloadFactory(v13, 200));
}

// EXPECT_DEATH runs the statement in a child process and matches its error output as a regular
// expression, hence the escaped braces. In the expected text the first 0 stands for Tag::None,
// followed by version 2 and 0.
TEST(KmipRegistryDeathTest, AMissingFactoryStopsTheProgram) {
  EXPECT_DEATH(RegisterResponsePayloadFactory(ProtocolVersion{Tag::None, 2, 0}, 7, nullptr),
               "nil PayloadFactory for version=\\{0 2 0\\} operation=7");
}

}  // namespace
}  // namespace morvelin::kmip
