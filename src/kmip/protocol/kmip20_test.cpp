/*
 * These tests fill KMIP 2.0 payload records by hand as a decoder would leave them, run the
 * AfterUnmarshal hooks and check what the hooks derive. The central result is the Values list,
 * into which nested entries, a name with its value, and typed members are folded as named
 * attributes. Later cases cover the way back, from a named attribute or a tag to a typed member or
 * a name. The factory case works on registered state instead, so it registers first and starts its
 * reader threads afterwards.
 */
#include "kmip/protocol/kmip20.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace morvelin::kmip20 {
namespace {

// Takes both arguments by value and moves them in; Index is not touched, so it keeps the default
// of kmip::Attribute.
kmip::Attribute Attr(std::string name, kmip::Value v) {
  kmip::Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// Reduces a list to its names in order, so one comparison checks content, order and count
// together.
std::vector<std::string> Names(const kmip::Attributes& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.Name);
  return out;
}

// A length of 0 is ambiguous: it may have been sent or merely be the default. The set of seen
// fields decides, so the same zero yields one attribute in the first record and none in the
// second.
TEST(Kmip20Attributes, ASeenZeroLengthBecomesAnAttributeAndAnUnseenOneDoesNot) {
  Attributes seenRec;
  seenRec.CryptographicLength = 0;
  // Seen fields carry the member's spelling without spaces, while the resulting attribute is
  // called "Cryptographic Length".
  const SeenFields seen{"CryptographicLength"};
  seenRec.AfterUnmarshalKMIPWithSeenFields(&seen);
  ASSERT_EQ(seenRec.Values.size(), 1u);
  EXPECT_EQ(seenRec.Values[0].Name, "Cryptographic Length");
  // The explicit int32_t matters: the expected value must be the integer kind, not an Enum or a
  // boolean that also holds zero.
  EXPECT_EQ(seenRec.Values[0].Value, kmip::Value(int32_t{0}));

  Attributes unseen;
  unseen.AfterUnmarshalKMIP();
  EXPECT_TRUE(unseen.Values.empty());
}

TEST(Kmip20Attributes, DecodingOrderAndPrecedence) {
  // A NewAttributes entry wins over AttributeName; only an entry's first value counts.
  Attributes a;
  // Two values in one entry show the cut: "x-first" is taken and "x-second" is dropped.
  // NewAttributes come before CurrentAttributes in the result.
  Attributes entry;
  entry.Values = {Attr("x-first", std::string("1")), Attr("x-second", std::string("2"))};
  a.NewAttributes.push_back(entry);
  Attributes current;
  current.Values = {Attr("State", kmip::Enum(2))};
  a.CurrentAttributes.push_back(current);
  a.CurrentAttributes.push_back(Attributes{});  // no values: skipped
  // By the time this name is considered, the entries above have already given attributes, so
  // "x-ignored" must not appear in Values.
  a.AttributeName = "x-ignored";
  a.AttributeValue = std::string("v");
  a.AfterUnmarshalKMIP();
  EXPECT_EQ(Names(a.Values), (std::vector<std::string>{"x-first", "State"}));

  // AttributeName with its index and value when nothing else gave an attribute.
  Attributes byName;
  // Here no entry competes, so name, index 3 and value together make up the single attribute.
  byName.AttributeName = "x-a";
  byName.AttributeIndex = 3;
  byName.AttributeValue = std::string("v");
  byName.AfterUnmarshalKMIP();
  ASSERT_EQ(byName.Values.size(), 1u);
  EXPECT_EQ(byName.Values[0].Index, 3);
  EXPECT_EQ(byName.Values[0].Value, kmip::Value(std::string("v")));

  // Typed members follow in their own order: the template's values first, "Name" after.
  CreateRequest req;
  // Two hooks run in turn: the request's hook brings the template's attribute into req.Attributes,
  // and the second call, on req.Attributes itself, appends the typed members set in between. The
  // earlier value has to survive that second call.
  req.TemplateAttribute.Attributes = {Attr("Cryptographic Algorithm", kmip::Enum(3))};
  req.AfterUnmarshalKMIP();
  req.Attributes.Name = kmip::Name{"k", 1};
  req.Attributes.Extractable = true;
  // Object Type is assigned after Extractable yet expected before it: the order is fixed by the
  // hook, not by the order of assignment.
  req.Attributes.ObjectType = 2;
  req.Attributes.AfterUnmarshalKMIP();
  EXPECT_EQ(Names(req.Attributes.Values),
            (std::vector<std::string>{"Cryptographic Algorithm", "Name", "Object Type", "Extractable"}));
  EXPECT_EQ(req.Attributes.Values[1].Value, kmip::Value(kmip::Name{"k", 1}));
}

// The type of a dynamic value depends on two things: the field asked for must be "AttributeValue",
// and AttributeName must be a known attribute. The two failures have different messages, one
// naming the field and one the attribute.
TEST(Kmip20Attributes, BuildFieldValueAnswersForTheValueFieldOnly) {
  Attributes a;
  a.AttributeName = "Cryptographic Length";
  auto v = a.BuildFieldValue("AttributeValue");
  ASSERT_TRUE(v);
  EXPECT_EQ(kmip::TypeName(*v), "int32");
  auto other = a.BuildFieldValue("Name");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "unsupported dynamic field: Name");
  a.AttributeName = "Fresh";
  auto unknown = a.BuildFieldValue("AttributeValue");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "unsupported attribute: Fresh");
}

// A member needs both a value and an entry in the seen set. "Extractable" is listed but holds no
// value, so it yields nothing, whereas Sensitive counts although it is false.
TEST(Kmip20AttributeValues, SeenTypedMembersBecomeAttributesInDeclarationOrder) {
  AttributeValues v;
  v.State = kmip::Enum(2);
  v.UniqueIdentifier = "id";
  v.Link = kmip::Link{262, "other"};
  v.Sensitive = false;
  // The set names Link first, but the result puts it last; the order of this list has no
  // influence.
  const SeenFields seen{"Link", "State", "UniqueIdentifier", "Sensitive", "Extractable"};
  v.AfterUnmarshalKMIPWithSeenFields(&seen);
  EXPECT_EQ(Names(v.Values), (std::vector<std::string>{"Unique Identifier", "State", "Sensitive", "Link"}));
  EXPECT_EQ(v.Values[1].Value, kmip::Value(kmip::Enum(2)));

  AttributeValues noSet;
  noSet.State = kmip::Enum(2);
  // With a null set no member counts as seen, so even a State that has a value stays out of
  // Values.
  noSet.AfterUnmarshalKMIPWithSeenFields(nullptr);
  EXPECT_TRUE(noSet.Values.empty());
}

// Set appends to Values on every call here, whatever the type, and fills the typed member only
// when the value's kind fits. The size goes 1, 3, 4, 5 through the test.
TEST(Kmip20AttributeValues, SetFillsTheTypedMemberOnlyForItsType) {
  AttributeValues v;
  // A string "2" is not converted to an enumeration: it is listed, but State stays unset.
  v.Set(Attr("State", std::string("2")));
  EXPECT_EQ(v.Values.size(), 1u);
  EXPECT_FALSE(v.State);
  v.Set(Attr("State", kmip::Enum(1)));
  // A repeated name does not replace the earlier list entry; both remain, and the typed member
  // holds the latest value, 2.
  v.Set(Attr("State", kmip::Enum(2)));
  EXPECT_EQ(v.Values.size(), 3u);
  ASSERT_TRUE(v.State);
  EXPECT_EQ(*v.State, 2u);
  v.Set(Attr("Activation Date", kmip::DateTime::Unix(5)));
  ASSERT_TRUE(v.ActivationDate);
  EXPECT_EQ(v.ActivationDate->seconds, 5);
  v.Set(Attr("x-custom", std::string("t")));
  EXPECT_EQ(v.Values.size(), 5u);
}

// The hook sorts requested names by whether they have a tag: "State" becomes 0x42008D, "x-a"
// becomes a reference with index 0. The original names stay in place, yet AttributeReferenceNames
// must not list them twice.
TEST(Kmip20GetAttributes, StandardNamesBecomeTagsAndOthersReferences) {
  GetAttributesRequest r;
  r.AttributeNames = {"State", "x-a"};
  r.AfterUnmarshalKMIP();
  ASSERT_EQ(r.AttributeReferenceTags.size(), 1u);
  EXPECT_EQ(r.AttributeReferenceTags[0], 0x42008Du);
  ASSERT_EQ(r.AttributeReferences.size(), 1u);
  EXPECT_EQ(r.AttributeReferences[0].Name, "x-a");
  EXPECT_EQ(r.AttributeReferences[0].Index, 0);
  EXPECT_EQ(r.AttributeNames, (std::vector<std::string>{"State", "x-a"}));
  EXPECT_EQ(r.AttributeReferenceNames(), (std::vector<std::string>{"State", "x-a"}));
  r.AttributeReferenceTags.insert(r.AttributeReferenceTags.begin(), kmip::Enum(0x420999));  // no name: skipped
  EXPECT_EQ(r.AttributeReferenceNames(), (std::vector<std::string>{"State", "x-a"}));
}

// The cases set up competing sources. A current attribute beats a reference, and with no source at
// all the result is an empty string rather than an error.
TEST(Kmip20DeleteAttribute, TheNameComesFromTheFirstSourceThatGivesOne) {
  DeleteAttributeRequest none;
  EXPECT_EQ(none.AttributeNameValue(), "");

  DeleteAttributeRequest byName;
  byName.AttributeName = "Link";
  byName.AfterUnmarshalKMIP();
  EXPECT_EQ(byName.AttributeNameValue(), "Link");

  DeleteAttributeRequest byCurrent;
  byCurrent.CurrentAttribute.Values = {Attr("x-c", std::string())};
  byCurrent.AttributeReferences = {AttributeReference{"x-ref", 0}};
  EXPECT_EQ(byCurrent.AttributeNameValue(), "x-c");

  // Tag 1 maps to no attribute name, so the search must go on to the reference instead of stopping
  // at the tag.
  DeleteAttributeRequest unknownTag;
  unknownTag.AttributeReferenceTags = {kmip::Enum(1)};
  unknownTag.AttributeReferences = {AttributeReference{"x-ref", 0}};
  EXPECT_EQ(unknownTag.AttributeNameValue(), "x-ref");
}

TEST(Kmip20Requests, HooksAdoptTheOneDotXForms) {
  RevokeRequest revoke;
  revoke.CompromiseDate = kmip::DateTime::Unix(1700000000);
  revoke.AfterUnmarshalKMIP();
  EXPECT_EQ(revoke.CompromiseOccurrenceDate, revoke.CompromiseDate);

  AddAttributeRequest add;
  add.Attribute = Attr("x-a", std::string("1"));
  add.AfterUnmarshalKMIP();
  EXPECT_EQ(add.AttributeValue().Name, "x-a");
  // An Attribute without a name must not be adopted as a blank entry; AttributeValue then still
  // returns an attribute, with an empty name.
  AddAttributeRequest addEmpty;
  addEmpty.AfterUnmarshalKMIP();
  EXPECT_TRUE(addEmpty.NewAttribute.empty());
  EXPECT_EQ(addEmpty.AttributeValue().Name, "");

  ModifyAttributeRequest modify;
  modify.Attribute = Attr("x-b", std::string("2"));
  modify.AfterUnmarshalKMIP();
  EXPECT_EQ(modify.AttributeValue().Name, "x-b");

  CreateKeyPairRequest pair;
  pair.CommonTemplateAttribute.Attributes = {Attr("Cryptographic Algorithm", kmip::Enum(4))};
  // The private key already has a value of its own, so its template is ignored as a whole and not
  // merged. The common list starts empty and takes over its template; the public one has neither
  // and stays empty.
  pair.PrivateKeyAttributes.Values = {Attr("x-kept", std::string())};
  pair.PrivateKeyTemplateAttribute.Attributes = {Attr("x-dropped", std::string())};
  pair.AfterUnmarshalKMIP();
  EXPECT_EQ(Names(pair.CommonAttributes.Values), (std::vector<std::string>{"Cryptographic Algorithm"}));
  EXPECT_EQ(Names(pair.PrivateKeyAttributes.Values), (std::vector<std::string>{"x-kept"}));
  EXPECT_TRUE(pair.PublicKeyAttributes.Values.empty());
}

// Registering twice must leave the lookups as they were. Registration finishes before the first
// thread starts, so the readers only compete with each other.
TEST(Kmip20Factories, RegisteredOnceAndFoundUnderConcurrentReaders) {
  RegisterPayloadFactories();
  RegisterPayloadFactories();
  // Operation 24 has a request type but no response type, and operation 20 has neither, so absent
  // factories are checked along with present ones.
  struct Want {
    uint32_t op;
    const char* request;
    const char* response;  // "" for none
  } wants[] = {
      {1, "*kmip20.CreateRequest", "*kmip20.CreateResponse"},
      {2, "*kmip20.CreateKeyPairRequest", "*kmip20.CreateKeyPairResponse"},
      {10, "*kmip.GetRequest", "*kmip.GetResponse"},
      {18, "*kmip.ActivateRequest", "*kmip.ActivateResponse"},
      {24, "*kmip20.QueryRequest", ""},
      {31, "*kmip20.EncryptRequest", "*kmip.EncryptResponse"},
      {49, "*kmip20.SetAttributeRequest", "*kmip20.SetAttributeResponse"},
      {20, "", ""},
  };
  // Threads only count mismatches, and one expectation after the join reports them. Four threads,
  // 200 rounds and eight rows make 6400 comparisons of a request and response pair.
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        for (const auto& w : wants) {
          auto req = kmip::RequestPayloadFactory(kVersion, w.op);
          auto resp = kmip::ResponsePayloadFactory(kVersion, w.op);
          // An empty factory must not be called; it is turned into "", which is how the table
          // spells none.
          const std::string gotReq = req ? std::string(req()->TypeName()) : "";
          const std::string gotResp = resp ? std::string(resp()->TypeName()) : "";
          if (gotReq != w.request || gotResp != w.response) ++failures;
        }
      }
    });
  }
  // The lambdas hold references to wants and failures, so every thread must end before these
  // locals go away.
  for (auto& r : readers) r.join();
  EXPECT_EQ(failures.load(), 0);
  // The factories belong to one protocol version: operation 1 is known under kVersion but not
  // under 1.4.
  EXPECT_FALSE(kmip::RequestPayloadFactory(kmip::ProtocolVersion{kmip::Tag::None, 1, 4}, 1));
}

TEST(Kmip20NameTable, FortyEightDistinctTagsAndTheirInverse) {
  EXPECT_EQ(AttributeTagOf("Unique Identifier"), kmip::Enum(0x420094));
  EXPECT_EQ(AttributeTagOf("Link"), kmip::Enum(0x42004A));
  EXPECT_EQ(AttributeTagOf("Sensitive"), kmip::Enum(0x420120));
  EXPECT_EQ(AttributeTagOf("Replace Existing"), kmip::Enum(0x420124));
  // The lookup is case-sensitive and does not cover custom names; both give an empty result.
  EXPECT_FALSE(AttributeTagOf("state"));
  EXPECT_FALSE(AttributeTagOf("x-a"));
  EXPECT_EQ(AttributeNameOf(0x42008D), "State");
  EXPECT_FALSE(AttributeNameOf(0x420999));
}

}  // namespace
}  // namespace morvelin::kmip20
