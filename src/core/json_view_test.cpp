/*
 * Checks views against the encoder. ExpectViewIsEncoding marshals a value and parses the text
 * back, then builds a second tree from the view of the same value; with numbers and switches
 * reduced to marks, the two must marshal alike. Two tests feed it records and small values, and
 * direct checks cover forms and absent members.
 */
#include "core/json_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/box.h"
#include "core/duration.h"
#include "core/json.h"

namespace morvelin::json {
namespace {

struct ViewInner {
  std::string Text;
  void Reflect(reflect::DeferredFields auto& f) { f("Text", Text, R"(json:"text")"); }
};

struct ViewBase {
  std::string Kind;
  void Reflect(reflect::DeferredFields auto& f) { f("Kind", Kind, R"(json:"kind")"); }
};

// Its fields pair the kinds of value a view treats apart with the tag options that rename, hide,
// quote or drop a member.
struct ViewRecord {
  ViewBase base;
  std::string Data;
  std::string Omitted;
  std::string Hidden;
  std::string Untagged;
  int Count = 0;
  bool On = false;
  int64_t Quoted = 0;
  std::vector<std::string> Names;
  std::optional<std::vector<std::string>> Listed;
  std::vector<uint8_t> Bytes;
  std::map<std::string, std::string> Labels;
  std::map<int, std::string> Numbered;
  std::optional<ViewInner> Maybe;
  std::shared_ptr<ViewInner> Shared;
  ValueBox<ViewInner> Boxed;
  Any Dynamic;
  Duration Took;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ViewBase", base);
    f("Data", Data, R"(json:"data")");
    f("Omitted", Omitted, R"(json:"omitted,omitempty")");
    f("Hidden", Hidden, R"(json:"-")");
    f("Untagged", Untagged);
    f("Count", Count, R"(json:"count,omitempty")");
    f("On", On, R"(json:"on")");
    f("Quoted", Quoted, R"(json:"quoted,string")");
    f("Names", Names, R"(json:"names")");
    f("Listed", Listed, R"(json:"listed")");
    f("Bytes", Bytes, R"(json:"bytes")");
    f("Labels", Labels, R"(json:"labels")");
    f("Numbered", Numbered, R"(json:"numbered")");
    f("Maybe", Maybe, R"(json:"maybe")");
    f("Shared", Shared, R"(json:"shared,omitempty")");
    f("Boxed", Boxed, R"(json:"boxed")");
    f("Dynamic", Dynamic, R"(json:"dynamic")");
    f("Took", Took, R"(json:"took")");
  }
};

// The view as a dynamic value, numbers and switches as their forms only,
// so that it compares with a document parsed from the encoder's text.
Any Dynamic(const View& v) {
  switch (v.form()) {
    case View::Form::Null:
      return {};
    case View::Form::Bool:
      return Any::Of(std::string("<bool>"));
    case View::Form::Number:
      return Any::Of(std::string("<number>"));
    case View::Form::Text:
      return Any::Of(*v.Text());
    case View::Form::List: {
      AnyList list;
      for (size_t i = 0; i < v.Size(); ++i) list.push_back(Dynamic(v.Element(i)));
      return Any::Of(std::move(list));
    }
    case View::Form::Object: {
      // Collecting into a map loses the order of Members, so only keys and values are compared.
      AnyMap map;
      for (const auto& [key, member] : v.Members()) {
        // Fails when Members gives a key twice. Member must then find that key too, though its
        // value is not compared.
        EXPECT_TRUE(map.emplace(key, Dynamic(member)).second) << key;
        auto found = v.Member(key);
        EXPECT_TRUE(found.has_value()) << key;
      }
      return Any::Of(std::move(map));
    }
  }
  return {};
}

// Puts the same marks into a parsed document as Dynamic puts into a view; texts and nulls pass
// unchanged. A sample text must not itself read "<bool>" or "<number>", or it would equal a switch
// or a number.
Any Forms(const Any& parsed) {
  if (parsed.As<bool>() != nullptr) return Any::Of(std::string("<bool>"));
  if (parsed.As<double>() != nullptr) return Any::Of(std::string("<number>"));
  if (const auto* l = parsed.As<AnyList>()) {
    AnyList out;
    for (const Any& e : *l) out.push_back(Forms(e));
    return Any::Of(std::move(out));
  }
  if (const auto* m = parsed.As<AnyMap>()) {
    AnyMap out;
    for (const auto& [k, e] : *m) out.emplace(k, Forms(e));
    return Any::Of(std::move(out));
  }
  return parsed;
}

// The view reads what the encoder writes: the same members, texts, lists
// and nulls.
void ExpectViewIsEncoding(const Any& value) {
  auto text = Marshal(value);
  // A failed ASSERT leaves only this helper; the calling test goes on to its next value.
  ASSERT_TRUE(text) << text.error().Message();
  auto parsed = ParseAny(*text);
  ASSERT_TRUE(parsed) << *text;
  // In both trees an Any holds each list and map, so an empty one is written [] or {} and cannot
  // pass for null.
  auto viewed = Marshal(Dynamic(View::Of(value)));
  auto encoded = Marshal(Forms(*parsed));
  ASSERT_TRUE(viewed && encoded);
  EXPECT_EQ(*viewed, *encoded) << "encoded as " << *text;
}

TEST(JsonView, ReadsARecordAsTheEncoderWritesIt) {
  // Left at its defaults, so it covers the dropped members and the nulls.
  ViewRecord empty;
  ViewRecord full;
  full.base.Kind = "k";
  full.Data = "-----BEGIN X-----";
  full.Omitted = "o";
  full.Hidden = "never shown";
  full.Untagged = "u";
  full.Count = 3;
  full.On = true;
  full.Quoted = 42;
  full.Names = {"a", ""};
  // A present optional around an empty list reads as [], unlike an empty Names, which is null.
  full.Listed = std::vector<std::string>{};
  full.Bytes = {0x00, 0xff, 0x10};
  full.Labels = {{"b", "2"}, {"a", "1"}};
  full.Numbered = {{10, "ten"}, {2, "two"}};
  full.Maybe = ViewInner{"m"};
  full.Shared = std::make_shared<ViewInner>(ViewInner{"s"});
  full.Boxed->Text = "b";
  full.Dynamic = Any::Of(AnyMap{{"x", Any::Of(AnyList{})}, {"y", Any::Of(AnyMap{})}, {"z", Any()}});
  full.Took = Duration(1500);
  for (const ViewRecord& r : {empty, full}) ExpectViewIsEncoding(Any::Of(r));
}

TEST(JsonView, EmptyListsAndMapsAreNullHeldDirectlyAndEmptyThroughAnyOrAPointer) {
  // The Any around each case counts as holding it, so the empty vector is [] and the empty bytes
  // are an empty text. In {{}, {1}} the inner list is held directly by the outer one, which gives
  // [null,[1]].
  const std::vector<Any> cases = {
      Any(),
      Any::Of(std::string()),
      Any::Of(AnyMap{}),
      Any::Of(AnyList{}),
      Any::Of(std::vector<std::string>{}),
      Any::Of(std::map<std::string, int>{}),
      Any::Of(std::optional<std::vector<int>>(std::vector<int>{})),
      Any::Of(std::optional<std::vector<int>>()),
      Any::Of(std::vector<std::vector<int>>{{}, {1}}),
      Any::Of(std::vector<uint8_t>{}),
      Any::Of(AnyList{Any::Of(std::string("ok")), Any(), Any::Of(1.5), Any::Of(false)}),
  };
  for (const Any& c : cases) ExpectViewIsEncoding(c);
  // Both are named because View::Of refuses a temporary.
  const Any record = Any::Of(ViewRecord{}), map = Any::Of(AnyMap{});
  EXPECT_TRUE(View::Of(record).Member("names")->IsNull());
  EXPECT_EQ(View::Of(map).form(), View::Form::Object);
}

TEST(JsonView, AMemberLeftOutOrHiddenIsNone) {
  ViewRecord r;
  // Filled, so an empty value cannot be the reason it is absent.
  r.Hidden = "h";
  const Any held = Any::Of(r);
  const View v = View::Of(held);
  EXPECT_FALSE(v.Member("omitted").has_value());
  EXPECT_FALSE(v.Member("count").has_value());
  EXPECT_FALSE(v.Member("shared").has_value());
  EXPECT_FALSE(v.Member("Hidden").has_value());
  EXPECT_FALSE(v.Member("-").has_value());
  ASSERT_TRUE(v.Member("data").has_value());
  // Without omitempty an empty text is still a member.
  EXPECT_EQ(*v.Member("data")->Text(), "");
  ASSERT_TRUE(v.Member("Untagged").has_value());
  ASSERT_TRUE(v.Member("kind").has_value());  // promoted from the embedded record
  // A text is no Object, so no key is found in it.
  const Any text = Any::Of(std::string("x"));
  EXPECT_FALSE(View::Of(text).Member("x").has_value());
}

}  // namespace
}  // namespace morvelin::json
