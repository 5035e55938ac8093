/*
 * Checks which text extractResponse returns and the exact wording of its errors, by a table in
 * which an empty err marks the cases that must succeed. A body that is not JSON is tested apart,
 * for its failure only and not its message.
 */
#include "client/commands/common/gateway_relay_requests.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

TEST(ExtractResponse, ReadsTheTextAtTheIndexOrSaysWhatCameBack) {
  const std::string ok = R"({"status":"success","command":"c","response":["s1,2222"],"token":""})";
  const std::string failed = R"({"status":"failed","command":"c","response":["ERR! denied"],"token":""})";
  // Index 1 of a one-element list is just past the end. The failed case expects the whole body
  // repeated in the message.
  struct Case {
    std::string body;
    size_t index;
    std::string text, err;
  } cases[] = {
      {ok, 0, "s1,2222", ""},
      {ok, 1, "", "Wrong response [s1,2222]"},
      {R"({"status":"success","response":{"a":1}})", 0, "", "Wrong response map[a:1]"},
      {R"({"status":"success","response":[7]})", 0, "", "Wrong response [7]"},
      {failed, 0, "", "Failure response: [ERR! denied], body: " + failed},
  };
  for (const auto& c : cases) {
    auto r = extractResponse(c.body, c.index);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.body << ": " << r.error().Message();
      EXPECT_EQ(*r, c.text);
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
  EXPECT_FALSE(extractResponse("<html>bad gateway</html>", 0));
}

}  // namespace
}  // namespace morvelin::commands
