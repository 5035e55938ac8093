#include "client/commands/mcp/tools.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stack_thread.h"
#include "core/testing/nested_json.h"

namespace morvelin::commands::mcptools {
namespace {

// A reply nested as deep as the decoder admits has its secret members
// masked on a thread of a small stack, one deep inside it too.
TEST(MaskMembers, AReplyNestedAsDeepAsTheDecoderAdmitsIsMaskedOnASmallStack) {
  const auto nested = [](std::string_view inner) { return test_env::NestedInObjectsAndLists(4999, inner); };
  const std::string reply = nested(R"({"client_secret":"SECRET-MARKER-7f3a9c2e","name":"n"})");
  std::string masked;
  auto t = StartStackThread(size_t{256} << 10, [&](std::stop_token) {
    auto r = MaskMembers(reply, AuthMethodSecretMembers());
    masked = r ? *r : r.error().Message();
  });
  ASSERT_TRUE(t) << t.error();
  t->join();
  EXPECT_EQ(masked, nested(R"({"client_secret":"***","name":"n"})"));
}

}  // namespace
}  // namespace morvelin::commands::mcptools
