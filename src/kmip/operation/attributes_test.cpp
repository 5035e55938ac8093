// GetAttributes, GetAttributeList and the attribute edits against the fake
// platform through the real SDK client.
#include "kmip/operation/attributes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kmip/operation/testing/platform_fixture.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using testing::Map;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using KmipAttributes = testing::KmipPlatformTest;

Attribute Attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// With no names the request asks for everything. Names are sent as given, repeats included, which
// the picking check relies on.
std::shared_ptr<GetAttributesRequest> Get1(std::string uid, std::vector<std::string> names = {}) {
  auto r = std::make_shared<GetAttributesRequest>();
  r->UniqueIdentifier = std::move(uid);
  r->AttributeNames = std::move(names);
  return r;
}

std::vector<std::string> Names(const Attributes& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.Name);
  return out;
}

// Stored texts must come back as typed values: "1700000000" as a date, "2" as an enumeration, "k"
// as a Name structure. The log check near the end covers all four calls together, so adding a call
// here changes it too.
TEST_F(KmipAttributes, GetAttributesTypesTheStoredTexts) {
  const std::string bare = Key("/kmip/srv/data/bare", "AES256GCM", Bytes(32, 1));
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 2),
                             {{"State", {"2"}},
                              {"Cryptographic Length", {"256"}},
                              {"Activation Date", {"1700000000"}},
                              {"Name", {"k"}},
                              {"Sensitive", {"true"}},
                              {"x-note", {"one", "two"}}});

  auto none = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1(bare)));
  ASSERT_TRUE(none) << none.error().Message();
  // A key without stored attributes still answers with its identifier, which the server adds
  // itself.
  ASSERT_EQ(none->get()->Attributes.size(), 1u);
  EXPECT_EQ(none->get()->Attributes[0].Name, "Unique Identifier");
  EXPECT_EQ(none->get()->Attributes[0].Value, Value(bare));

  // The suffix is the one a key pair reply puts on its private half. The lookup still finds the
  // key stored as id, while the reply and the log repeat the identifier as it was sent.
  auto all = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1(id + "_priv")));
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ((*all)->UniqueIdentifier, id + "_priv");
  // The two-valued attribute is left out.
  EXPECT_THAT(Names((*all)->Attributes), UnorderedElementsAre("Unique Identifier", "State", "Cryptographic Length",
                                                              "Activation Date", "Name", "Sensitive"));
  EXPECT_EQ(kmip::Get((*all)->Attributes, "Activation Date"), Value(DateTime::Unix(1700000000)));
  EXPECT_EQ(kmip::Get((*all)->Attributes, "State"), Value(Enum(2)));
  EXPECT_EQ(kmip::Get((*all)->Attributes, "Name"), Value(Name{"k", 1}));

  // Picking follows the request, not the map: State is asked for twice and returned twice, Nope
  // matches nothing and is dropped without an error, and Unique Identifier is absent because it
  // was not named.
  auto picked = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1(id, {"State", "Nope", "State"})));
  ASSERT_TRUE(picked) << picked.error().Message();
  EXPECT_THAT(Names((*picked)->Attributes), ElementsAre("State", "State"));

  auto list = Run<GetAttributeListResponse>(&dispatcher::GetAttributeList, Batch(12, [&] {
    auto r = std::make_shared<GetAttributeListRequest>();
    r->UniqueIdentifier = id;
    return r;
  }()));
  ASSERT_TRUE(list) << list.error().Message();
  // x-note is listed although GetAttributes leaves it out: a list of names needs no typed value,
  // so two stored values are no obstacle.
  EXPECT_THAT((*list)->AttributeNames, UnorderedElementsAre("Unique Identifier", "State", "Cryptographic Length",
                                                            "Activation Date", "Name", "Sensitive", "x-note"));
  EXPECT_EQ((*list)->AttributeNames.front(), "Unique Identifier");
  // Each call logs three lines: one without the identifier, one with it, and one on completion.
  // Four calls give twelve lines, in call order.
  EXPECT_THAT(lines_, ElementsAre("KMIP: get attribute", "KMIP: get attribute " + bare,
                                  "KMIP: get attributes complete " + bare, "KMIP: get attribute",
                                  "KMIP: get attribute " + id + "_priv", "KMIP: get attributes complete " + id + "_priv",
                                  "KMIP: get attribute", "KMIP: get attribute " + id, "KMIP: get attributes complete " + id,
                                  "KMIP: get list attribute", "KMIP: get list attributes " + id,
                                  "KMIP: get list attributes complete " + id));
  EXPECT_EQ(auth_->Asks().back().operation, "GET_ATTRIBUTE_LIST");
  EXPECT_EQ(auth_->Asks().front().operation, "GET_ATTRIBUTES");
}

// A 2.0 reply splits the attributes: a value that its direct member can express goes there, and
// the rest stay in Values. The two keys differ in Sensitive because true and false land on
// different sides.
TEST_F(KmipAttributes, Kmip20Replies) {
  const std::string on = Key("/kmip/srv/data/on", "AES256GCM", Bytes(32, 1),
                             {{"Sensitive", {"true"}}, {"Cryptographic Length", {"256"}}, {"x-tag", {"v"}}});
  const std::string off = Key("/kmip/srv/data/off", "AES256GCM", Bytes(32, 1), {{"Sensitive", {"false"}}});
  // No names are set, so each reply holds the whole attribute set. The version of the request
  // payload selects the version of the reply.
  auto get20 = [&](const std::string& id) {
    auto r = std::make_shared<kmip20::GetAttributesRequest>();
    r->UniqueIdentifier = id;
    return Run<kmip20GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, r));
  };
  auto a = get20(on);
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_TRUE((*a)->Attributes.Sensitive);
  EXPECT_EQ((*a)->Attributes.CryptographicLength, 256);
  EXPECT_THAT(Names((*a)->Attributes.Values), UnorderedElementsAre("Unique Identifier", "x-tag"));
  auto b = get20(off);
  ASSERT_TRUE(b) << b.error().Message();
  // A false member looks the same as one never set, so this check proves little alone. The next
  // one shows that false is carried as an entry in Values, where it can be told from absence.
  EXPECT_FALSE((*b)->Attributes.Sensitive);
  EXPECT_THAT(Names((*b)->Attributes.Values), UnorderedElementsAre("Unique Identifier", "Sensitive"));

  auto lr = std::make_shared<kmip20::GetAttributeListRequest>();
  lr->UniqueIdentifier = on;
  auto list = Run<kmip20::GetAttributeListResponse>(&dispatcher::GetAttributeList, Batch(12, lr));
  ASSERT_TRUE(list) << list.error().Message();
  std::vector<uint32_t> tags;
  for (auto t : (*list)->AttributeReferences) tags.push_back(t.value);
  // Unique Identifier, Cryptographic Length, Sensitive; the "x-" name has no tag.
  EXPECT_THAT(tags, UnorderedElementsAre(0x420094u, 0x42002Au, 0x420120u));
}

// Covers four stages at which a read can fail: typing the stored values, checking the identifier,
// checking the payload type, and authorisation.
TEST_F(KmipAttributes, ReadErrors) {
  const std::string bad = Key("/kmip/srv/data/bad", "AES256GCM", Bytes(32, 1), {{"Colour", {"blue"}}});
  // Only Name is requested, yet the unsupported Colour entry fails the call: the stored map is
  // typed before the requested names are picked, so a filter does not hide a bad entry.
  auto r = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1(bad, {"Name"})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to prepare attributes: failed to build field value for attribute 'Colour': unsupported attribute 'Colour'");
  auto empty = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1("")));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "invalid get attributes request: missing unique identifier");
  auto other = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, std::make_shared<GetRequest>()));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(),
            "invalid get attributes request: get attributes has type '*kmip.GetRequest': invalid request payload");
  // The fake's refusals are keyed by item path, not by identifier, together with the operation
  // name.
  auth_->refused.insert({"/kmip/srv/data/bad", "GET_ATTRIBUTE_LIST"});
  auto lr = std::make_shared<GetAttributeListRequest>();
  lr->UniqueIdentifier = bad;
  auto refused = Run<GetAttributeListResponse>(&dispatcher::GetAttributeList, Batch(12, lr));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), StartsWith("authorization failed: "));
}

// Add1, Modify1 and Delete1 build 1.x edit requests. Their concrete pointers convert to the base
// Payload pointer that the case table further down stores.
std::shared_ptr<kmip::AddAttributeRequest> Add1(std::string uid, Attribute a) {
  auto r = std::make_shared<kmip::AddAttributeRequest>();
  r->UniqueIdentifier = std::move(uid);
  r->Attribute = std::move(a);
  return r;
}
std::shared_ptr<kmip::ModifyAttributeRequest> Modify1(std::string uid, Attribute a) {
  auto r = std::make_shared<kmip::ModifyAttributeRequest>();
  r->UniqueIdentifier = std::move(uid);
  r->Attribute = std::move(a);
  return r;
}
std::shared_ptr<kmip::DeleteAttributeRequest> Delete1(std::string uid, std::string name) {
  auto r = std::make_shared<kmip::DeleteAttributeRequest>();
  r->UniqueIdentifier = std::move(uid);
  r->AttributeName = std::move(name);
  r->AttributeIndex = {0};
  return r;
}

// The edits form a chain on one key, so their order matters: x-a must exist for the refused add
// and the later delete, and x-new must be missing for the refused modify before Set creates it.
TEST_F(KmipAttributes, EditsRewriteTheMapAndInvalidateTheCache) {
  std::vector<std::string> invalidated;
  // Installed before the first edit so that no invalidation is missed. Five edits succeed, two
  // adds, a modify, a set and a delete; the three refused ones must leave no entry.
  valueCacheHooks().classicKeyValueCacheInvalidator = [&](const std::string& n) { invalidated.push_back(n); };
  const std::string id =
      Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 1), {{"x-a", {"1"}}, {"x-many", {"1", "2", "3"}}});

  auto added = Run<kmip::AddAttributeResponse>(&dispatcher::AddAttribute,
                                               Batch(13, Add1(id, Attr("Cryptographic Usage Mask", int32_t{12}))));
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ((*added)->Attribute.Name, "Cryptographic Usage Mask");
  auto date = Run<kmip::AddAttributeResponse>(&dispatcher::AddAttribute,
                                              Batch(13, Add1(id, Attr("Process Start Date", DateTime::Unix(1800000000)))));
  ASSERT_TRUE(date) << date.error().Message();
  // Add does not overwrite. The stored value stays 1, which the later delete confirms by returning
  // 1 and not 9.
  auto again = Run<kmip::AddAttributeResponse>(&dispatcher::AddAttribute, Batch(13, Add1(id, Attr("x-a", std::string("9")))));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "Attribute 'x-a' already exists.\n");

  // Modify replaces the whole list of values: x-many goes from three texts to a single one.
  auto modified = Run<kmip::ModifyAttributeResponse>(&dispatcher::ModifyAttribute,
                                                      Batch(14, Modify1(id, Attr("x-many", std::string("one")))));
  ASSERT_TRUE(modified) << modified.error().Message();
  EXPECT_EQ((*modified)->Attribute.Name, "x-many");
  EXPECT_EQ((*modified)->Attribute.Value, Value(std::string("one")));
  auto missing = Run<kmip::ModifyAttributeResponse>(&dispatcher::ModifyAttribute,
                                                     Batch(14, Modify1(id, Attr("x-new", std::string("v")))));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Attribute 'x-new' not exists.\n");
  // Set goes through the same method as Modify, but the request type changes the rule: the name
  // that was just refused as missing is now created.
  auto set = std::make_shared<kmip20::SetAttributeRequest>();
  set->UniqueIdentifier = id;
  set->NewAttribute.Values = {Attr("x-new", std::string("v"))};
  ASSERT_TRUE(Run<kmip20::SetAttributeResponse>(&dispatcher::ModifyAttribute, Batch(49, set)));

  auto deleted = Run<kmip::DeleteAttributeResponse>(&dispatcher::DeleteAttribute, Batch(15, Delete1(id, "x-a")));
  ASSERT_TRUE(deleted) << deleted.error().Message();
  EXPECT_EQ((*deleted)->Attribute.Value, Value(std::string("1")));
  auto gone = Run<kmip::DeleteAttributeResponse>(&dispatcher::DeleteAttribute, Batch(15, Delete1(id, "x-a")));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "Attribute 'x-a' is not exists\n");

  EXPECT_EQ(AttributesOf(id), (Map{{"Cryptographic Usage Mask", {"12"}},
                                   {"Process Start Date", {"1800000000"}},
                                   {"x-many", {"one"}},
                                   {"x-new", {"v"}}}));
  // The stored date reads back as a date.
  auto read = Run<GetAttributesResponse>(&dispatcher::GetAttributes, Batch(11, Get1(id, {"Process Start Date"})));
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(kmip::Get((*read)->Attributes, "Process Start Date"), Value(DateTime::Unix(1800000000)));
  // One invalidation per successful edit.
  EXPECT_EQ(invalidated, std::vector<std::string>(5, "/kmip/srv/data/k"));
  EXPECT_EQ(auth_->Asks()[0].operation, "ADD_ATTRIBUTE");
}

// Eight edits must fail, then one must pass. State, Link and Activation Date are closed to the
// edits tried here, while Sensitive may be written but neither deleted nor lowered from true to
// false. The last three cases fail on the attribute itself: an unsupported name, a text where a
// number belongs, and no value.
TEST_F(KmipAttributes, TheServersOwnAttributesAreRefused) {
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 1),
                             {{"State", {"2"}}, {"Sensitive", {"true"}}, {"Activation Date", {"5"}}});
  // Taken before the cases run, so that the comparison after the loop shows that none of them
  // changed the map.
  const Map before = AttributesOf(id);
  struct Case {
    const char* what;
    dispatcherMethod method;
    std::shared_ptr<Payload> payload;
    // An empty text means that the case must fail but its message is not compared.
    std::string want;
  } cases[] = {
      {"set State", &dispatcher::ModifyAttribute, Modify1(id, Attr("State", Enum(3))),
       "attribute 'State' is kept by the server and cannot be changed"},
      {"delete Sensitive", &dispatcher::DeleteAttribute, Delete1(id, "Sensitive"),
       "attribute 'Sensitive' cannot be deleted"},
      {"Sensitive to false", &dispatcher::ModifyAttribute, Modify1(id, Attr("Sensitive", false)),
       "attribute 'Sensitive' cannot be changed from true to false"},
      {"add a Link", &dispatcher::AddAttribute, Add1(id, Attr("Link", Link{262, "x"})),
       "attribute 'Link' is kept by the server and cannot be changed"},
      {"delete a date", &dispatcher::DeleteAttribute, Delete1(id, "Activation Date"),
       "attribute 'Activation Date' is kept by the server and cannot be changed"},
      {"an unknown name", &dispatcher::AddAttribute, Add1(id, Attr("Colour", std::string("blue"))),
       "attribute 'Colour' cannot be stored: unsupported attribute 'Colour'"},
      {"a number as text", &dispatcher::AddAttribute, Add1(id, Attr("Cryptographic Usage Mask", std::string("x"))),
       ""},
      {"no value", &dispatcher::AddAttribute, Add1(id, Attr("x-empty", Value{})),
       "missing value of attribute 'x-empty'"},
  };
  for (const auto& c : cases) {
    // Each case uses batch operation 13, also the modify and delete ones: the member pointer
    // chooses the handler here, not that number.
    auto r = (d_.*c.method)(ctx_, Batch(13, c.payload));
    ASSERT_FALSE(r) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(r.error().Message(), c.want) << c.what;
    }
  }
  EXPECT_EQ(AttributesOf(id), before);
  // Sensitive may be set to true again.
  EXPECT_TRUE(d_.ModifyAttribute(ctx_, Batch(14, Modify1(id, Attr("Sensitive", true)))));
}

// A 2.0 edit can name its attribute indirectly, through the current attribute beside the new one
// or through a tag number. Both must arrive at the name the map uses as its key.
TEST_F(KmipAttributes, Kmip20EditsFindTheirNames) {
  const std::string id = Key("/kmip/srv/data/k", "AES256GCM", Bytes(32, 1),
                             {{"Cryptographic Usage Mask", {"4"}}, {"x-old", {"1"}}});
  auto modify = std::make_shared<kmip20::ModifyAttributeRequest>();
  modify->UniqueIdentifier = id;
  modify->CurrentAttribute.Values = {Attr("x-old", std::string("1"))};
  // The new value has no name, so x-old is taken from CurrentAttribute, and the text 2 replaces 1.
  modify->NewAttribute.Values = {Attr("", std::string("2"))};
  ASSERT_TRUE(Run<kmip20::ModifyAttributeResponse>(&dispatcher::ModifyAttribute, Batch(14, modify)));
  auto del = std::make_shared<kmip20::DeleteAttributeRequest>();
  del->UniqueIdentifier = id;
  del->AttributeReferenceTags = {Enum(0x42002C)};  // Cryptographic Usage Mask
  ASSERT_TRUE(Run<kmip20::DeleteAttributeResponse>(&dispatcher::DeleteAttribute, Batch(15, del)));
  // The tag removed only the usage mask, and the modify changed x-old in place without creating an
  // entry under an empty name.
  EXPECT_EQ(AttributesOf(id), (Map{{"x-old", {"2"}}}));
  auto none = std::make_shared<kmip20::DeleteAttributeRequest>();
  none->UniqueIdentifier = id;
  auto r = d_.DeleteAttribute(ctx_, Batch(15, none));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid delete attributes request: missing attribute reference");
}

}  // namespace
}  // namespace morvelin::kmip::operation
