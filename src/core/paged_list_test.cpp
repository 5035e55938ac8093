/*
 * Checks that a list joined from pages reads, writes and prints as one list. The sample record
 * takes pages of two, zero, one and three elements, so its page starts are 0, 2 and 3, with an
 * empty page and a page of one element among them. It is walked by index and by visitor, then
 * written as compact JSON, indented JSON and %v text. Reading goes the other way: a list is
 * decoded first and a page is added to it.
 */
#include "core/paged_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/json_stream.h"

namespace morvelin {
namespace {

struct Named {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

// Both fields carry omitempty, so a Listing with no elements and an empty Next is written as {}.
struct Listing {
  PagedList<Named> Items;
  std::string Next;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Items", Items, R"(json:"items,omitempty")");
    f("Next", Next, R"(json:"next,omitempty")");
  }
};

std::vector<Named> page(std::initializer_list<const char*> names) {
  std::vector<Named> out;
  for (const char* n : names) out.push_back({n});
  return out;
}

Listing threePages() {
  Listing l;
  l.Items.AddPage(page({"a", "b"}));
  l.Items.AddPage({});
  l.Items.AddPage(page({"c"}));
  l.Items.AddPage(page({"d", "e", "f"}));
  l.Next = "t";
  return l;
}

TEST(PagedList, IsOneListOfEveryPagesElementsInOrder) {
  Listing l = threePages();
  ASSERT_EQ(l.Items.size(), 6u);
  EXPECT_EQ(l.Items.Pages().size(), 3u);  // the empty page added nothing
  std::string names;
  // Crosses two page edges: for i = 2 the last start not above it is 2, on page 1, and element 2 -
  // 2 = 0 there is "c".
  for (size_t i = 0; i < l.Items.size(); ++i) names += l.Items[i].Name;
  EXPECT_EQ(names, "abcdef");
  names.clear();
  l.Items.ForEach([&](Named& n) { names += n.Name; });
  EXPECT_EQ(names, "abcdef");
}

// The codec and %v see one list, as they see a vector of the same elements.
TEST(PagedList, WritesAsOneList) {
  const Listing l = threePages();
  auto compact = json::Marshal(l);
  ASSERT_TRUE(compact) << compact.error().Message();
  EXPECT_EQ(*compact,
            R"({"items":[{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"},{"name":"e"},{"name":"f"}],"next":"t"})");
  std::ostringstream indented;
  ASSERT_TRUE(json::WriteIndentValue(indented, &l, reflect::TypeOf<Listing>(), "", "  "));
  EXPECT_EQ(indented.str(), "{\n  \"items\": [\n    {\n      \"name\": \"a\"\n    },\n    {\n      \"name\": \"b\"\n"
                            "    },\n    {\n      \"name\": \"c\"\n    },\n    {\n      \"name\": \"d\"\n    },\n"
                            "    {\n      \"name\": \"e\"\n    },\n    {\n      \"name\": \"f\"\n    }\n  ],\n"
                            "  \"next\": \"t\"\n}");
  EXPECT_EQ(gofmt::FormatPlusV(&l, reflect::TypeOf<Listing>()),
            "{Items:[{Name:a} {Name:b} {Name:c} {Name:d} {Name:e} {Name:f}] Next:t}");
  EXPECT_EQ(reflect::TypeOf<PagedList<Named>>()->name, "[]Named");

  // An empty one is left out as an empty list is.
  auto empty = json::Marshal(Listing{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}");
}

TEST(PagedList, ReadsAsOneList) {
  Listing l;
  ASSERT_TRUE(json::Unmarshal(R"({"items":[{"name":"x"},{"name":"y"}],"next":"n"})", l));
  ASSERT_EQ(l.Items.size(), 2u);
  EXPECT_EQ(l.Items[0].Name, "x");
  EXPECT_EQ(l.Items[1].Name, "y");
  // The added page starts at index 2, the size after decoding, so Items[2] is its first element.
  l.Items.AddPage(page({"z"}));
  EXPECT_EQ(l.Items[2].Name, "z");
  EXPECT_EQ(l.Items.size(), 3u);
}

}  // namespace
}  // namespace morvelin
