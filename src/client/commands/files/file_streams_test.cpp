#include "client/commands/files/file_streams.h"
#include "core/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvelin::commands {
namespace {

namespace fs = std::filesystem;

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(test_env::MakeScratchFolder("file-streams"));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

crypto_ex::ByteView View(const std::string& s) {
  return crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Small and large pieces (the large ones written by the writer's own
// thread) land in order; the target appears, 0600, only on Close.
TEST_F(AtomicFileWriterTest, PiecesLandInOrderAndReplaceTheTargetOnClose) {
  const std::string target = Path("out");
  std::ofstream(target) << "earlier";
  auto w = AtomicFileWriter::Create(target);
  ASSERT_TRUE(w) << w.error().Message();
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string piece(i % 3 == 0 ? 300000 + i : 1000 + i, static_cast<char>('a' + i % 26));
    ASSERT_TRUE((*w)->Write(View(piece)));
    expected += piece;
  }
  EXPECT_EQ(Read(target), "earlier");
  ASSERT_TRUE((*w)->Close());
  EXPECT_EQ(Read(target), expected);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(), 1u);
}

// A writer dropped unclosed leaves the earlier target and no temporary file.
TEST_F(AtomicFileWriterTest, UnclosedWriterLeavesTheEarlierTarget) {
  const std::string target = Path("out");
  std::ofstream(target) << "earlier";
  {
    auto w = AtomicFileWriter::Create(target);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->Write(View(std::string(1 << 20, 'x'))));
  }
  EXPECT_EQ(Read(target), "earlier");
  EXPECT_EQ(Entries(), 1u);
}

// Room reserved up front, more or less than is then written, never shows:
// the target holds exactly what was written and keeps no room past it.
TEST_F(AtomicFileWriterTest, ReservedRoomLeavesOnlyWhatWasWritten) {
  struct Case {
    uint64_t reserved;
    size_t written;
  };
  for (const Case c : {Case{0, 700000}, Case{64 << 20, 700000}, Case{100000, 3 << 20}, Case{8 << 20, 0}}) {
    SCOPED_TRACE(std::to_string(c.reserved) + " reserved, " + std::to_string(c.written) + " written");
    const std::string target = Path("out");
    auto w = AtomicFileWriter::Create(target);
    ASSERT_TRUE(w) << w.error().Message();
    (*w)->Reserve(c.reserved);
    std::string data(c.written, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4096);
    for (size_t at = 0; at < data.size(); at += 300000)
      ASSERT_TRUE((*w)->Write(View(data.substr(at, 300000))));
    ASSERT_TRUE((*w)->Close());
    EXPECT_EQ(Read(target), data);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.written);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, c.written + (1 << 20));
    EXPECT_EQ(Entries(), 1u);
  }
}

// A write that fails on the writing thread fails a later Write or Close,
// with the target's name; nothing replaces the target.
TEST_F(AtomicFileWriterTest, FailedBackgroundWriteFailsTheStream) {
  const std::string target = Path("out");
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 512 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto w = AtomicFileWriter::Create(target);
  ASSERT_TRUE(w);
  const std::string piece(256 * 1024, 'y');
  Result<void> r;
  for (int i = 0; i < 8 && r; ++i) r = (*w)->Write(View(piece));
  if (r) r = (*w)->Close();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "write " + target + ": file too large");
  w->reset();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
}  // namespace morvelin::commands
