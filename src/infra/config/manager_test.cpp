/*
 * Builds managers from TOML text in memory and checks lookups, error messages, overrides, merging,
 * locking and parse refusals through the public calls. Most tests start from ManagerWith, which
 * parses the text and hands the file to a new manager under the name the lookups then use. One
 * test also asks for a path that does not exist.
 */
#include "infra/config/manager.h"

#include <gtest/gtest.h>

#include <thread>

namespace morvelin::infra_config {
namespace {

std::shared_ptr<FileManager> ManagerWith(std::string_view toml, const std::string& name = "gateway.toml") {
  auto m = NewFileManager();
  auto f = ParseConfigFile(toml, name);
  // This does not stop the test: after a parse failure an empty manager is returned and its
  // lookups fail.
  EXPECT_TRUE(f) << (f ? "" : f.error().Message());
  if (f) m->AddConfigFile(std::move(*f));
  return m;
}

TEST(FileManager, LookupsDecodedAndRaw) {
  auto m = ManagerWith(R"(
spaced = "a%20b"
percent = "100%"
plus = "a+b"
encoded_plus = "x%2By"
flag = true
count = 42
ratio = 1.5
[log_forwarding]
target_log_type = "splunk"
)");
  struct Case {
    const char* key;
    std::string decoded;
    std::string raw;
  };
  // Decoding turns "%20" into a blank and "%2B" into a plus but leaves a bare plus alone. "100%"
  // ends in a broken escape, so only the raw form has it, while a missing key is empty in both.
  const std::vector<Case> cases = {
      {"spaced", "a b", "a%20b"},
      {"percent", "", "100%"},
      {"plus", "a+b", "a+b"},
      {"encoded_plus", "x+y", "x%2By"},
      {"flag", "true", "true"},
      {"count", "42", "42"},
      {"ratio", "1.5", "1.5"},
      {"SPACED", "a b", "a%20b"},
      {"log_forwarding.target_log_type", "splunk", "splunk"},
      {"missing", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*m->Get(c.key, "gateway.toml"), c.decoded) << c.key;
    EXPECT_EQ(*m->GetRaw(c.key, "gateway.toml"), c.raw) << c.key;
    EXPECT_EQ(*m->GetFromFirstConfigFile(c.key), c.decoded) << c.key;
    EXPECT_EQ(*m->GetRawFromFirstConfigFile(c.key), c.raw) << c.key;
  }
}

TEST(FileManager, MessagesForFilesNotHeld) {
  auto empty = NewFileManager();
  EXPECT_EQ(empty->GetFromFirstConfigFile("k").error().Message(), "Key k not found in configuration files");
  EXPECT_EQ(empty->GetRawFromFirstConfigFile("k").error().Message(), "Key k not found in configuration files");
  EXPECT_FALSE(empty->AllSettings().has_value());
  EXPECT_EQ(empty->Set("k", Any::Of(std::string("v")), "a.toml").error().Message(),
            "configuration file a.toml not found");

  // A file that is not held is named in the message; Set, BulkSet and AllSettingsByFile leave out
  // the key.
  auto m = ManagerWith("k = 'v'");
  EXPECT_EQ(m->Get("k", "other.toml").error().Message(), "Key k not found in configuration file other.toml");
  EXPECT_EQ(m->GetRaw("k", "other.toml").error().Message(), "Key k not found in configuration file other.toml");
  EXPECT_EQ(m->AllSettingsByFile("other.toml").error().Message(), "configuration file other.toml not found");
  EXPECT_EQ(m->BulkSet({}, "other.toml").error().Message(), "configuration file other.toml not found");
}

TEST(FileManager, OverridesLiveInMemory) {
  auto m = ManagerWith("k = 'v'");
  // Overrides are decoded like values from the file: "%21" becomes "!".
  ASSERT_TRUE(m->Set("k", Any::Of(std::string("w%21")), "gateway.toml"));
  ASSERT_TRUE(m->BulkSet({{"a", Any::Of(std::string("1"))}, {"b", Any::Of(true)}}, "gateway.toml"));
  EXPECT_EQ(*m->Get("k", "gateway.toml"), "w!");
  EXPECT_EQ(*m->GetRaw("a", "gateway.toml"), "1");
  EXPECT_EQ(*m->GetRaw("b", "gateway.toml"), "true");
}

TEST(FileManager, AllSettingsReplacesCollidingTablesWhole) {
  auto m = ManagerWith("[t]\nx = 1\ny = 2\n", "a.toml");
  m->AddConfigFile(*ParseConfigFile("[t]\nz = 3\n[u]\nw = 4\n", "b.toml"));
  auto all = m->AllSettings();
  ASSERT_TRUE(all);
  // t and u: the two tables named t fall together into one entry.
  ASSERT_EQ(all->size(), 2u);
  const auto* t = all->at("t").As<SettingsMap>();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->size() == 1 || t->size() == 2);  // one file's table, whole
  EXPECT_TRUE(t->size() == 1 ? t->count("z") == 1 : t->count("x") == 1 && t->count("y") == 1);
  auto byFile = m->AllSettingsByFile("a.toml");
  ASSERT_TRUE(byFile);
  EXPECT_EQ(byFile->size(), 1u);
}

TEST(FileManager, ConcurrentReadersAndWriters) {
  auto m = ManagerWith("k = 'v'");
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 500; ++j) {
        (void)m->Set("w" + std::to_string(i), Any::Of(std::to_string(j)), "gateway.toml");
        EXPECT_EQ(*m->Get("k", "gateway.toml"), "v");
      }
    });
  }
  // Destroying a jthread joins it, so the writes are done before the last read, and each thread
  // writes its own key, ending at 499.
  threads.clear();
  EXPECT_EQ(*m->GetRaw("w3", "gateway.toml"), "499");
}

TEST(LoadConfigFile, ParseErrorsAndMissingFiles) {
  auto bad = ParseConfigFile("k = ", "bad.toml");
  ASSERT_FALSE(bad);
  // The text is 4 characters long, so the missing value is reported at column 5, just past the
  // end.
  EXPECT_TRUE(bad.error().Message().starts_with("toml: line 1, column 5 of bad.toml: ")) << bad.error().Message();
  // A key 200,000 deep (a.a.a...) is refused where its 257th key begins.
  std::string deep = "a";
  for (int i = 1; i < 200000; ++i) deep += ".a";
  auto tooDeep = ParseConfigFile("[log_forwarding]\n" + deep + " = 1\n", "deep.toml");
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().Message(), "toml: line 2, column 511 of deep.toml: exceeded maximum key depth of 256");
  auto missing = LoadConfigFile("/nonexistent/gateway.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open /nonexistent/gateway.toml: No such file or directory");
}

}  // namespace
}  // namespace morvelin::infra_config
