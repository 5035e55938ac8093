// A server's long error text reaches standard error bounded: its first
// 1 KiB, then its whole length.
#include "road.h"

namespace morvelin::e2e {
namespace {

using ServerErrorText = MainRoad;

TEST_F(ServerErrorText, AHugeErrorOfAServerIsQuotedBounded) {
  const size_t huge = size_t{5} << 20;
  platform_->FailObjectOpWhen("GetRole", [](const fake::RecordedRequest&) { return true; },
                              fake::Reply::Json(500, R"({"error":")" + std::string(huge, 'x') +
                                                         R"(","message":")" + std::string(huge, 'y') + R"("})"));
  auto r = Run({"get-role", "--name", "r"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "failed to obtain the role: Desc: Failed to get role. Status 500 Internal Server Error, Error: " + std::string(1024, 'x') +
                       "... (5242880 bytes). Message: " + std::string(1024, 'y') + "... (5242880 bytes)\n");
}

}  // namespace
}  // namespace morvelin::e2e
