#include "microservices/common/dberr/dberr.h"

#include <gtest/gtest.h>

namespace morvelin::dberr {
namespace {

TEST(DbErr, IsNotFoundErrorCases) {
  struct Case {
    const char* name;
    Error err;
    bool want;
  };
  const std::vector<Case> cases = {
      {"not found", NewModelsError(2, "item"), true},
      {"role id", NewModelsError(3, "role"), true},
      {"target id", NewModelsError(4, "target"), true},
      {"auth method id", NewModelsError(5, "auth method"), true},
      {"code 1", NewModelsError(1, "other"), false},
      {"code 6", NewModelsError(6, "other"), false},
      {"another kind saying not found", Errorf("item not found"), false},
      {"a model error wrapped inside another", Error("ctx: item", NewModelsError(2, "item")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNotFoundError(c.err), c.want);
  }
  EXPECT_TRUE(IsRoleIdNotFoundError(NewModelsError(3, "")));
  EXPECT_FALSE(IsRoleIdNotFoundError(NewModelsError(4, "")));
  EXPECT_TRUE(IsTargetIdNotFoundError(NewModelsError(4, "")));
  EXPECT_TRUE(IsAuthMethodIdNotFoundError(NewModelsError(5, "")));
}

}  // namespace
}  // namespace morvelin::dberr
