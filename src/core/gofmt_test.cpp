/*
 * Checks the texts V, PlusV, Q and TypeName give, then their use as arguments of Errorf and
 * fmt::format.
 */
#include "core/gofmt.h"

#include <gtest/gtest.h>

#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/json_test_types.h"

namespace morvelin {
namespace {

using namespace jsontest;

TEST(Gofmt, V) {
  // Base and Other each have a Shared; both are printed, every one inside its own record.
  Emb e{Base{"1", "bn", "s1"}, Other{"s2", "x"}, "outer", 5};
  EXPECT_EQ(V(e), "{{1 bn s1} {s2 x} outer 5}");
  EXPECT_EQ(PlusV(e), "{Base:{ID:1 Name:bn Shared:s1} Other:{Shared:s2 Extra:x} Name:outer Own:5}");
  // The "&" marks a reference to a record; the scalar case below has none.
  EXPECT_EQ(V(std::optional<Inner>(Inner{"x", 0})), "&{x 0}");
  EXPECT_EQ(V(std::optional<Inner>()), "<nil>");
  EXPECT_EQ(V(std::optional<int64_t>(7)), "7");  // the pointee, not an address
  EXPECT_EQ(V(std::vector<std::string>{}), "[]");
  EXPECT_EQ(V(std::vector<std::string>{"a", "b c"}), "[a b c]");
  // Given as b, a to show that the output follows key order.
  EXPECT_EQ(V(std::map<std::string, int>{{"b", 1}, {"a", 2}}), "map[a:2 b:1]");
  EXPECT_EQ(V(std::map<std::string, int>{}), "map[]");
  EXPECT_EQ(V(1e21), "1e+21");
  EXPECT_EQ(V(1e-7), "1e-07");
  EXPECT_EQ(V(100.0), "100");
  // Formatted at 32 bits; widened to a double first it would read 0.10000000149011612.
  EXPECT_EQ(V(0.1f), "0.1");
  EXPECT_EQ(V(true), "true");
  EXPECT_EQ(V(int64_t{-3}), "-3");
  EXPECT_EQ(V(uint8_t{200}), "200");
  EXPECT_EQ(V(Any()), "<nil>");
  EXPECT_EQ(V(Any::Of(std::string("s"))), "s");
  EXPECT_EQ(V(Seconds(90)), "1m30s");
  // A default Time is the start of year 1, not the Unix epoch.
  EXPECT_EQ(V(Time{}), "0001-01-01 00:00:00 +0000 UTC");
  // Error has its own V overload, which returns the message.
  EXPECT_EQ(V(Error("boom")), "boom");
}

TEST(Gofmt, QAndTypeNames) {
  EXPECT_EQ(Q("x\ty"), R"("x\ty")");
  EXPECT_EQ(Q(std::vector<std::string>{"a", "b"}), R"(["a" "b"])");
  EXPECT_EQ(Q(std::vector<std::string>{}), "[]");
  // The name comes from the held type, so empty containers are named in full.
  EXPECT_EQ(gofmt::TypeName(Any::Of(AnyList{})), "[]interface {}");
  EXPECT_EQ(gofmt::TypeName(Any::Of(AnyMap{})), "map[string]interface {}");
  EXPECT_EQ(gofmt::TypeName(Any::Of(1.0)), "float64");
  EXPECT_EQ(gofmt::TypeName(Any::Of(std::string())), "string");
  EXPECT_EQ(gofmt::TypeName(Any::Of(int{1})), "int");
  EXPECT_EQ(gofmt::TypeName(Any::Of(std::vector<std::string>{})), "[]string");
  EXPECT_EQ(gofmt::TypeName(Any()), "<nil>");
}

TEST(Gofmt, MessagesReadNaturally) {
  // Q returns finished text, quotes included, which the "{}" inserts unchanged.
  Error e = Errorf("unknown unit {} in duration {}", Q("d"), Q("1d"));
  EXPECT_EQ(e.Message(), R"(unknown unit "d" in duration "1d")");
  EXPECT_EQ(fmt::format("{} / {}", V(std::vector<int>{1, 2}), V(std::optional<Inner>())), "[1 2] / <nil>");
}

}  // namespace
}  // namespace morvelin
