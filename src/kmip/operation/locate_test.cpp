// Locate against the fake platform through the real SDK client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using KmipLocate = testing::KmipPlatformTest;

Attribute Attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// Builds the older request record; the kmip20 one is built by hand in the second test.
std::shared_ptr<kmip::LocateRequest> By(Attributes attrs) {
  auto r = std::make_shared<kmip::LocateRequest>();
  r->Attributes = std::move(attrs);
  return r;
}

TEST_F(KmipLocate, ByNameAndIdentifier) {
  // The three keys cover an item directly in the data folder, one in a subfolder, and one outside
  // it that can be reached by identifier but not by listing.
  const std::string a = Key("/kmip/srv/data/a", "AES256GCM", Bytes(32, 1));
  const std::string b = Key("/kmip/srv/data/team/b", "AES256GCM", Bytes(32, 1));
  const std::string outside = Key("/elsewhere/c", "AES256GCM", Bytes(32, 1));
  // Suffixed identifiers are expected back bare, because the response carries the item's own
  // DisplayId and not the text of the request. In the last row the string-typed name is ignored,
  // so the identifier alone decides.
  struct Case {
    const char* what;
    Attributes attrs;
    std::vector<std::string> want;
  } cases[] = {
      {"by name", {Attr("Name", Name{"team/b", 1})}, {b}},
      {"by suffixed id", {Attr("Unique Identifier", a + "_pub")}, {a}},
      {"an id outside the folder", {Attr("Unique Identifier", outside)}, {outside}},
      {"name and id of two objects", {Attr("Name", Name{"a", 1}), Attr("Unique Identifier", b)}, {}},
      {"name and id of one object", {Attr("Name", Name{"a", 1}), Attr("Unique Identifier", a + "_priv")}, {a}},
      {"an unknown name", {Attr("Name", Name{"nothing", 1})}, {}},
      {"an unknown id", {Attr("Unique Identifier", std::string("no-such-id"))}, {}},
      {"a name of another type is no name", {Attr("Name", std::string("a")), Attr("Unique Identifier", b)}, {b}},
  };
  for (const auto& c : cases) {
    auto r = Run<LocateResponse>(&dispatcher::Locate, Batch(8, By(c.attrs)));
    ASSERT_TRUE(r) << c.what << ": " << r.error().Message();
    EXPECT_EQ((*r)->UniqueIdentifiers, c.want) << c.what;
    // The handler fills only the identifier list, so this count keeps its default even when items
    // are found.
    EXPECT_EQ((*r)->LocatedItems, 0) << c.what;
  }
  EXPECT_EQ(lines_[0], "KMIP: locate");
  // The first row has no identifier, which leaves two spaces between the verb and the name. A
  // successful call logs three lines, so indexes 0 to 2 belong to that row, and moving another row
  // to the top would change them.
  EXPECT_EQ(lines_[1], "KMIP: locate  team/b");
  EXPECT_EQ(lines_[2], "KMIP: locate complete id: , name: team/b, items found 1");
}

TEST_F(KmipLocate, EverythingUnderTheFolderThatTheCallerMaySee) {
  const std::string a = Key("/kmip/srv/data/a", "AES256GCM", Bytes(32, 1));
  const std::string b = Key("/kmip/srv/data/b", "AES256GCM", Bytes(32, 1));
  Key("/elsewhere/c", "AES256GCM", Bytes(32, 1));
  // The refusal is keyed by full path and operation name, so b still exists and is still listed by
  // the platform; only the authorization step removes it.
  auth_->refused.insert({"/kmip/srv/data/b", "LOCATE"});
  auto all = Run<LocateResponse>(&dispatcher::Locate, Batch(8, By({})));
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_THAT((*all)->UniqueIdentifiers, ElementsAre(a));

  // A refused item is left out as silently as a missing one.
  auto named = Run<LocateResponse>(&dispatcher::Locate, Batch(8, By({Attr("Name", Name{"b", 1})})));
  ASSERT_TRUE(named) << named.error().Message();
  EXPECT_THAT((*named)->UniqueIdentifiers, IsEmpty());

  // The newer record keeps its attributes one level deeper, in Values, and must give the same
  // answer as the older one.
  auto v2 = std::make_shared<kmip20::LocateRequest>();
  v2->Attributes.Values = {Attr("Name", Name{"a", 1})};
  auto r = Run<LocateResponse>(&dispatcher::Locate, Batch(8, v2));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_THAT((*r)->UniqueIdentifiers, ElementsAre(a));

  // Set last because it stays in force for the calls that follow. The request without attributes
  // fails on it, while the GetRequest is refused for its type before the root is asked for, so its
  // message does not mention the root.
  auth_->rootError = Error("no root");
  auto noRoot = d_.Locate(ctx_, Batch(8, By({})));
  ASSERT_FALSE(noRoot);
  EXPECT_EQ(noRoot.error().Message(), "failed to locate objects: can't determine server root path: no root");
  auto other = d_.Locate(ctx_, Batch(8, std::make_shared<GetRequest>()));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "invalid locate request: locate has type '*kmip.GetRequest': invalid request payload");
}

}  // namespace
}  // namespace morvelin::kmip::operation
