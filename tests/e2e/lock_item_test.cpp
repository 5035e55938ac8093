// Locking an item through the program's own commands.
#include "road.h"

namespace morvelin::e2e {
namespace {

// Each run of the program is a process of its own, so the profile that `Configure` writes and the
// item kept by the fake platform are all that carry over between commands.
class LockItemRoad : public MainRoad {
 protected:
  ProcessResult Configure() {
    return Run({"configure", "--access-id", platform_->Access().accessId, "--access-key",
                platform_->Access().accessKey});
  }
};

TEST_F(LockItemRoad, LockItemBlocksReadingUntilUnlocked) {
  ASSERT_EQ(Configure().exitCode, 0);
  ASSERT_EQ(Run({"create-secret", "--name", "/road/db", "--value", "v"}).exitCode, 0);

  auto locked = Run({"lock-item", "--name", "/road/db"});
  EXPECT_EQ(locked.exitCode, 0) << locked.err;
  EXPECT_EQ(locked.out, "Item /road/db was successfully locked\n");
  auto read = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_NE(read.err.find("ItemLocked"), std::string::npos) << read.err;
  // A lock refuses writes as well as reads. The value sent here differs from the stored one so
  // that the last read can tell them apart.
  auto update = Run({"update-secret-val", "--name", "/road/db", "--value", "w"});
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_TRUE(update.err.starts_with("failed to update secret value: ")) << update.err;

  auto unlocked = Run({"unlock-item", "--name", "/road/db"});
  EXPECT_EQ(unlocked.exitCode, 0) << unlocked.err;
  EXPECT_EQ(unlocked.out, "Item /road/db was successfully unlocked\n");
  // Reading "v" and not "w" shows both that unlocking restored reads and that the refused update
  // changed nothing.
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db"}).out, "v\n");
}

}  // namespace
}  // namespace morvelin::e2e
