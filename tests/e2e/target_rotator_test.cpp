// get-rotated-secret-value on "target-rotator" secrets of a seeded platform:
// the value is built from the details of the target the secret rotates on.
#include "road.h"

namespace morvelin::e2e {
namespace {

class TargetRotator : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([
      {"kind": "target", "name": "/t/box", "target_details": {
         "aws_target_details": {"aws_access_key_id": "AK", "aws_secret_access_key": "SK"},
         "ssh_target_details": {"username": "root", "password": "pw"}}},
      {"kind": "target", "name": "/t/web", "target_details": {"web_target_details": {}}},
      {"kind": "item", "name": "/rs/box", "item_type": "ROTATED_SECRET", "target_name": "/t/box",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}},
      {"kind": "item", "name": "/rs/web", "item_type": "ROTATED_SECRET", "target_name": "/t/web",
       "item_general_info": {"rotated_secret_details": {"rotator_type": "target-rotator"}}}
    ])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  TempDir seedDir_;
};

TEST_F(TargetRotator, ValueComesFromTheTargetsFirstKind) {
  auto r = Run({"get-rotated-secret-value", "--name", "/rs/box"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"value\": {\n    \"username\": \"root\",\n    \"password\": \"pw\"\n  }\n}\n");

  auto none = Run({"get-rotated-secret-value", "--name", "/rs/web"});
  EXPECT_NE(none.exitCode, 0);
  EXPECT_NE(none.err.find("invalid value"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace morvelin::e2e
