#include "infra/fsutil/fsutil.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace morvelin::fsutil {
namespace {

TEST(ReadFile, TakesInNoMoreThanItsLimit) {
  char dir[] = "/tmp/fsutil-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/f";
  ASSERT_TRUE(WriteFileAtomic(path, std::string(1000, 'x')));

  bool tooLarge = true;
  auto whole = ReadFile(path, 1000, &tooLarge);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->size(), 1000u);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(ReadFile(path)->size(), 1000u);

  auto over = ReadFile(path, 999, &tooLarge);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "read " + path + ": file is larger than 999 bytes");
  EXPECT_TRUE(tooLarge);

  // A stream that never ends (and tells no size).
  auto endless = ReadFile("/dev/zero", 1 << 20, &tooLarge);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message(), "read /dev/zero: file is larger than 1048576 bytes");
  EXPECT_TRUE(tooLarge);

  int fd = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAndClose(fd, "zero", 10).error().Message(), "read zero: file is larger than 10 bytes");

  auto missing = ReadFile(std::string(dir) + "/none", 10, &tooLarge);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(missing.error().Message(), "open " + std::string(dir) + "/none: no such file or directory");
  EXPECT_TRUE(RemoveFile(path));
  ::rmdir(dir);
}

}  // namespace
}  // namespace morvelin::fsutil
