/*
 * Tests the choice and rotation of log files on real files, and the parsing, naming, formatting
 * and filtering of records in memory. The tests that fill files each use a scratch folder of their
 * own and compare file sizes, with a limit of 1000 bytes.
 */
#include "client/agent/agent_log.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::agent {
namespace {

// The destructor removes the folder also when a failed ASSERT leaves the test early.
struct tempFolder {
  std::string path;
  tempFolder() {
    path = test_env::NewScratchFolder("agent-log");
  }
  ~tempFolder() { std::filesystem::remove_all(path); }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a writer measures it.
  void Fill(const std::string& name, size_t bytes) const { std::ofstream(path + "/" + name) << std::string(bytes, 'x'); }
  size_t Size(const std::string& name) const { return std::filesystem::file_size(path + "/" + name); }
};

TEST(AgentLog, RotationTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, size_t>> before;  // files and sizes
    std::string base;
    size_t record;
    std::string lands;  // the file that gets the record
  } cases[] = {
      {"first start", {}, "agent.log", 200, "agent.log"},
      {"900 bytes and 200 more go to a new file", {{"agent.log", 900}}, "agent.log", 200, "agent-1.log"},
      {"restart continues in the highest file with room", {{"agent.log", 1000}, {"agent-1.log", 10}}, "agent.log", 10,
       "agent-1.log"},
      {"both full: the next number", {{"agent.log", 1000}, {"agent-1.log", 1000}}, "agent.log", 10, "agent-2.log"},
      {"no extension", {{"agentlog", 1000}}, "agentlog", 10, "agentlog-1"},
  };
  for (const auto& c : cases) {
    tempFolder dir;
    for (const auto& [n, sz] : c.before) dir.Fill(n, sz);
    // Room means strictly below the limit, so the files of exactly 1000 bytes in the table count
    // as full.
    auto w = SizeRotatingWriter::Open(dir.path + "/" + c.base, 1000);
    ASSERT_TRUE(w) << c.name << ": " << w.error().Message();
    // The earlier size is added in the check below, which shows that a restart appends to the file
    // instead of emptying it.
    size_t before = std::filesystem::exists(dir.path + "/" + c.lands) ? dir.Size(c.lands) : 0;
    ASSERT_TRUE((*w)->Write(std::string(c.record, 'r'))) << c.name;
    ASSERT_TRUE((*w)->Close());
    EXPECT_EQ(dir.Size(c.lands), before + c.record) << c.name;
    for (const auto& [n, sz] : c.before)
      if (n != c.lands) { EXPECT_EQ(dir.Size(n), sz) << c.name << " changed " << n; }
  }
}

// 900 + 200 passes 1000, so the write rotates. The result of 200 bytes, not 700, shows that the
// existing file was emptied.
TEST(AgentLog, ARotationOntoAnExistingFileEmptiesIt) {
  tempFolder dir;
  dir.Fill("agent.log", 900);
  auto w = SizeRotatingWriter::Open(dir.path + "/agent.log", 1000);
  ASSERT_TRUE(w);
  // Had it existed before Open, its 500 bytes would have made it the chosen file and no rotation
  // would follow.
  dir.Fill("agent-1.log", 500);  // appears after the writer chose agent.log
  ASSERT_TRUE((*w)->Write(std::string(200, 'r')));
  (void)(*w)->Close();
  EXPECT_EQ(dir.Size("agent-1.log"), 200u);
  EXPECT_EQ(dir.Size("agent.log"), 900u);
}

TEST(AgentLog, AMissingFolderFailsTheWriter) {
  // Fails while listing the folder, before any file is opened.
  auto w = SizeRotatingWriter::Open("/nonexistent-agent-folder/agent.log", 0);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Message().starts_with("failed to read log directory: ")) << w.error().Message();
}

// Names do not always come back as written: "warn-1" is level 3, which prints as "INFO+3".
TEST(AgentLog, LevelsParseAndPrintWithOffsets) {
  struct Case {
    const char* text;
    int level;
    const char* name;
  } cases[] = {{"debug", -4, "DEBUG"}, {"INFO", 0, "INFO"},   {"Warn", 4, "WARN"},     {"error", 8, "ERROR"},
               {"info+2", 2, "INFO+2"}, {"warn-1", 3, "INFO+3"}, {"error+3", 11, "ERROR+3"}, {"debug-2", -6, "DEBUG-2"},
               {"loud", 0, "INFO"},     {"", 0, "INFO"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLogLevel(c.text), c.level) << c.text;
    EXPECT_EQ(LevelName(ParseLogLevel(c.text)), c.name) << c.text;
  }
}

TEST(AgentLog, TextAndJsonRecords) {
  AgentLogger text(kLevelInfo, false, {});
  std::string line = text.Format(1700000000123, kLevelInfo, "Getting static secret value",
                                 {{"name", "/a/b"}, {"error", "bad = thing"}});
  EXPECT_NE(line.find(".123"), std::string::npos) << line;
  // The time is local, and this instant falls on the 14th or the 15th depending on the zone, so
  // the check stops before the last digit of the day.
  EXPECT_TRUE(line.starts_with("time=2023-11-1")) << line;
  EXPECT_NE(line.find(" level=INFO msg=\"Getting static secret value\" name=/a/b error=\"bad = thing\"\n"),
            std::string::npos)
      << line;

  AgentLogger js(kLevelInfo, true, {});
  std::string rec = js.Format(1700000000123, kLevelWarn + 1, "x", {{"file", "/d"}});
  auto parsed = json::ParseAny(rec);
  ASSERT_TRUE(parsed) << rec;
  const AnyMap& m = *parsed->As<AnyMap>();
  EXPECT_EQ(*m.at("level").As<std::string>(), "WARN+1");
  EXPECT_EQ(*m.at("msg").As<std::string>(), "x");
  EXPECT_EQ(*m.at("file").As<std::string>(), "/d");
  EXPECT_TRUE(m.contains("time"));

  std::vector<std::string> got;
  // The record is copied into a string because the view is valid only during the writer's call.
  // With warn (4) as the threshold, info (0) is dropped and error (8) passes.
  AgentLogger filtered(kLevelWarn, false, {[&](std::string_view r) { got.emplace_back(r); }});
  filtered.Log(kLevelInfo, "dropped");
  filtered.Log(kLevelError, "kept");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("msg=kept"), std::string::npos);
}

}  // namespace
}  // namespace morvelin::agent
