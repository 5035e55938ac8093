#include "client/commands/mcp/product.h"

#include <gtest/gtest.h>

namespace morvelin::commands::mcptools {
namespace {

TEST(Product, TheProductHeaderReplacesAnInheritedOneAndTheOthersStay) {
  client::RunContext parent = client::ContextWithCustomHeaders(
      client::RunContext(), sdk::Header{{"morvelin-product", {"cli"}}, {"X-Trace", {"a", "b"}}});
  client::RunContext ctx = contextWithProduct(&parent, "mcp");
  const sdk::Header* h = client::CustomHeadersFromContext(ctx);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, (sdk::Header{{"Morvelin-Product", {"mcp"}}, {"X-Trace", {"a", "b"}}}));
}

TEST(Product, WithoutAContextOnlyTheProductHeader) {
  client::RunContext ctx = contextWithProduct(nullptr, "kvt");
  const sdk::Header* h = client::CustomHeadersFromContext(ctx);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, productHTTPHeaders("kvt"));
  EXPECT_EQ(productHTTPHeaders("kvt"), (sdk::Header{{"Morvelin-Product", {"kvt"}}}));
}

}  // namespace
}  // namespace morvelin::commands::mcptools
