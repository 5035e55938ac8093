#include "gateway/runtime/gateway_config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/urlx.h"
#include "gateway/relay/testing.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::gateway {
namespace {

using testing::GatewayRoot;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(AdminCredentials, AccessIdPlainOrBase64) {
  struct Case {
    const char* name;
    std::string settings;
    std::string want;
  };
  const std::string b64 = urlx::Base64StdEncode("p-base64id\n");
  for (const auto& c : std::vector<Case>{
           {"plain", "admin_access_id = \"p-plainid\"\n", "p-plainid"},
           {"base64 with a line feed inside", "admin_access_id = \"" + b64 + "\"\n", "p-base64id"},
           {"older key", "GATEWAY_ACCESS_ID = \"p-older\"\n", "p-older"},
           {"none", "", ""},
       }) {
    SCOPED_TRACE(c.name);
    GatewayRoot root(c.settings);
    EXPECT_EQ(AdminAccessID(), c.want);
  }
}

TEST(AdminCredentials, KeysTokensAndPasswords) {
  GatewayRoot root(
      "gateway_access_key = \"a%2Bb\"\n"
      "admin_uid_token = \"u-token\\n\"\n"
      "admin_password = \"" +
      urlx::Base64StdEncode("s3cret") + "\"\n");
  EXPECT_EQ(adminAccountKey(), "a%2Bb");  // as stored
  EXPECT_EQ(adminAccountUID(), "u-token");
  EXPECT_EQ(adminAccountPassword(), "s3cret");
}

TEST(AdminCredentials, CertificateFromSettingsOrFile) {
  GatewayRoot root("admin_certificate = \"-----BEGIN CERTIFICATE-----\\nMII\\n\"\n");
  morvelin::testing::ScopedEnv home("HOME", root.root().c_str());
  auto plain = adminAccountCert();
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "-----BEGIN CERTIFICATE-----\nMII\n");

  // No value and no file: empty, no error; the file when there is one.
  auto key = adminAccountCertKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "");
  std::filesystem::create_directories(root.root() + "/.morvelin");
  EXPECT_EQ(AdminCertKeyPath(), root.root() + "/.morvelin/morvelin-admin-cert.key");
  std::ofstream(AdminCertKeyPath()) << "KEY";
  key = adminAccountCertKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "KEY");
}

TEST(TlsConfigurationPath, JoinsWithSlashes) {
  morvelin::testing::ScopedEnv home("HOME", "/home/gw");
  EXPECT_EQ(getInitialTlsConfigurationPath("morvelin-admin-cert.crt"), "/home/gw/.morvelin/morvelin-admin-cert.crt");
}

TEST(WriteToFile, ReplacesAnOpenFileWithOwnerOnlyContent) {
  GatewayRoot root;
  const std::string path = root.Write(kUidTokenFile, "old-content-that-is-longer");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(writeToFile(path, "u-new"));
  EXPECT_EQ(GatewayRoot::Read(path), "u-new");
  EXPECT_EQ(modeOf(path), 0600u);
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root.Path("/var/morvelin/conf/api-proxy"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WriteToFile, AFailedWriteLeavesTheOldContent) {
  GatewayRoot root;
  const std::string path = root.Write(kUidTokenFile, "u-old");
  // Files may not grow past 8 bytes while the new token is written.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = writeToFile(path, std::string(64, 'n'));
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Unable to write to " + path + " file. Error: write " + path))
      << r.error().Message();
  EXPECT_EQ(GatewayRoot::Read(path), "u-old");
}

TEST(WriteToFile, MissingFolderCannotBeOpened) {
  GatewayRoot root;
  const std::string path = root.root() + "/missing/gw-jwt";
  auto r = writeToFile(path, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "Unable to " + path + " file for writing. Error: open " + path + ": no such file or directory");
}

TEST(WriteToFile, ReplacesALinkInsteadOfWritingThroughIt) {
  GatewayRoot root;
  const std::string victim = root.root() + "/victim";
  std::ofstream(victim) << "keep";
  const std::string path = root.Path(kGatewayJWTFile);
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_TRUE(writeToFile(path, "jwt"));
  EXPECT_EQ(GatewayRoot::Read(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(GatewayRoot::Read(path), "jwt");
}

// The folder holding the file is exchanged for a link to another folder
// between the walk of the path and the write: the file is written in the
// folder the walk opened, and the file the link leads to (a world-readable
// one of this account's own, at the same name) is neither written nor
// restricted by a second look along the path.
std::string gWalkedFolder, gLinkToOther;
void exchangeWalkedFolder(const std::string&) {
  ASSERT_EQ(::renameat2(AT_FDCWD, gWalkedFolder.c_str(), AT_FDCWD, gLinkToOther.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
}

TEST(WriteToFile, WritesInTheFolderItsWalkOpened) {
  GatewayRoot root;
  const std::string conf = root.root() + "/conf", other = root.root() + "/other";
  ASSERT_EQ(::mkdir(conf.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  std::ofstream(conf + "/gw-jwt") << "old";
  std::ofstream(other + "/gw-jwt") << "public";
  ASSERT_EQ(::chmod((other + "/gw-jwt").c_str(), 0644), 0);
  gWalkedFolder = conf;
  gLinkToOther = root.root() + "/swap";
  ASSERT_EQ(::symlink(other.c_str(), gLinkToOther.c_str()), 0);
  fsutil::SetAfterWalkForTests(&exchangeWalkedFolder);
  auto r = writeToFile(conf + "/gw-jwt", "jwt");
  fsutil::SetAfterWalkForTests(nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  // "swap" is now the folder the walk opened, "conf" the link.
  EXPECT_TRUE(std::filesystem::is_symlink(conf));
  EXPECT_EQ(GatewayRoot::Read(gLinkToOther + "/gw-jwt"), "jwt");
  EXPECT_EQ(modeOf(gLinkToOther + "/gw-jwt"), 0600u);
  EXPECT_EQ(GatewayRoot::Read(other + "/gw-jwt"), "public");
  EXPECT_EQ(modeOf(other + "/gw-jwt"), 0644u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(gLinkToOther)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"gw-jwt"});
}

// Restricting a file's mode judges what it opened: a link at the name
// lends its target nothing, another kind of file is left alone, and our own
// file is made owner-only.
TEST(TightenFileMode, ChangesOnlyOurOwnFileAtTheName) {
  GatewayRoot root;
  const std::string target = root.root() + "/shared";
  std::ofstream(target) << "keep";
  ::chmod(target.c_str(), 0644);
  const std::string link = root.root() + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  tightenFileMode(link);
  EXPECT_EQ(modeOf(target), 0644u);
  const std::string folder = root.root() + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  tightenFileMode(folder);
  EXPECT_EQ(modeOf(folder), 0755u);
  tightenFileMode(target);
  EXPECT_EQ(modeOf(target), 0600u);
}

TEST(ConfigComponents, EmptyRecordGivesAFreshUsableManager) {
  ConfigComponents c;
  auto a = c.GetRidirConfig();
  auto b = c.GetRidirConfig();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->GetFromFirstConfigFile("enable"));
  EXPECT_TRUE(c.GetCFConfig().empty());
}

TEST(AiResultStores, TenMinutesEachAndAtMost256Keys) {
  auto& values = AiDynamicSecretStore();
  auto clock = aicache::Store<std::string>::Clock::now();
  values.SetClockForTesting([&clock] { return clock; });
  values.Set("ds-key", "");  // an empty value is kept as long as any other
  clock += std::chrono::seconds(599);
  EXPECT_TRUE(values.Get("ds-key").found);
  clock += std::chrono::seconds(1);
  EXPECT_FALSE(values.Get("ds-key").found);
  values.SetClockForTesting(nullptr);

  auto& tools = AiSubToolsStore();
  kvt::ListSubToolsTool run;
  run.Name = "run";
  for (int i = 0; i < 256; ++i) tools.Set("https://mcp/" + std::to_string(i), {run});
  EXPECT_EQ(tools.Get("https://mcp/0").value.at(0).Name, "run");
  tools.Set("https://mcp/256", {run});
  EXPECT_FALSE(tools.Peek("https://mcp/0").found);
  EXPECT_EQ(json::Marshal(run).value(), R"({"name":"run"})");
}

}  // namespace
}  // namespace morvelin::gateway
