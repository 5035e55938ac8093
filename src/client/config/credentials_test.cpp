/*
 * Checks how saved logins are stored, read back and cleaned up, in a temporary home folder and, in
 * the last test, in the in-memory store. Creds builds a login whose token carries the account
 * status that the save reads, and Record turns one into the text of a credentials file. The clock,
 * the cache switch and the clean-up switch belong to the whole process, so tests that depend on
 * time set g_now and install FixedClock first.
 */
#include "client/config/credentials.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "client/config/paths.h"
#include "client/config/profile.h"
#include "client/config/test_home.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::config {
namespace {

using testing::TempHome;
using CredsFiles = TempHome;

// A global because SetClockForTesting takes a plain function pointer, which cannot carry state of
// its own.
int64_t g_now = 1700000000;
int64_t FixedClock() { return g_now; }

// An account-service token whose "attaches" claim carries the status.
std::string TokenWithStatus(const std::string& status) {
  // The claim "attaches" is a string that itself holds JSON, hence the escaped quotes: the claims
  // are parsed first and then that string. The status goes in unescaped, so it must not contain
  // quotes or backslashes.
  std::string claims =
      R"({"access_id":"p-1","attaches":"{\"status\":\")" + status + R"(\",\"account_id\":\"acc\"}"})";
  return "eyJhbGciOiJub25lIn0." + urlx::Base64RawURLEncode(claims) + ".c2ln";
}

Credentials Creds(const std::string& status, int64_t expiry) {
  Credentials c;
  c.AuthAccessCredentials = "auth";
  c.DUZAccessCredentials = TokenWithStatus(status);
  c.KFMsAccessCredentials = "kfm";
  c.Expiry = expiry;
  c.Token = "t-abc";
  return c;
}

TEST(CredsUsable, MoreThanFiveMinutesLeft) {
  const int64_t now = 1700000000;
  // The limit is strict: with 301 seconds left, now < expiry - 300 holds by one second; with
  // exactly 300 it does not.
  EXPECT_TRUE(CredsUsable(now, now + 6 * 60));
  EXPECT_TRUE(CredsUsable(now, now + 5 * 60 + 1));
  EXPECT_FALSE(CredsUsable(now, now + 5 * 60));
  EXPECT_FALSE(CredsUsable(now, now + 4 * 60));
  EXPECT_FALSE(CredsUsable(now, now - 1));
}

TEST_F(CredsFiles, EnabledAccountIsSavedAsJson) {
  std::string path = GetTmpCredsFilePath() + "ci-p-1";
  Credentials c = Creds("Enabled", 1700003600);
  c.RequiredMFA = "email";
  ASSERT_TRUE(SaveStaticCredsToFile(path, c));
  // Compared byte for byte, so a renamed or reordered field fails here; files already saved depend
  // on these names.
  EXPECT_EQ(Read(path),
            R"({"auth_creds":"auth","duz_creds":")" + c.DUZAccessCredentials +
                R"(","kfm_creds":"kfm","expiry":1700003600,"token":"t-abc","required_mfa":"email"})");
  EXPECT_EQ(Mode(path), 0600u);
  auto back = LoadStaticCredsFromFile(path);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Expiry, 1700003600);
  EXPECT_EQ(back->RequiredMFA, "email");
}

TEST_F(CredsFiles, InactiveAccountIsNotSavedAndAnEarlierFileStays) {
  std::string path = GetTmpCredsFilePath() + "ci-p-1";
  ASSERT_TRUE(SaveStaticCredsToFile(path, Creds("Enabled", 100)));
  std::string before = Read(path);
  // The status is compared with "Enabled" exactly, so "enabled" is refused too. A refusal returns
  // success and leaves the file; the differing expiry, 200 against 100, would give away a write.
  for (std::string status : {"enabled", "Disabled", ""}) {
    EXPECT_TRUE(SaveStaticCredsToFile(path, Creds(status, 200)));
    EXPECT_EQ(Read(path), before) << status;
  }
}

TEST_F(CredsFiles, SaveAndLoadErrors) {
  Credentials noDuz;
  auto r = SaveStaticCredsToFile(GetTmpCredsFilePath() + "x", noDuz);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to parse claims from JWT. error: "))
      << r.error().Message();
  EXPECT_EQ(SaveStaticCredsToFile("", noDuz).error().Message(),
            "invalid static creds file path, file_path=''");
  EXPECT_EQ(SaveEmailPasswordSessionToDisk("/x", nullptr).error().Message(), "credentials are required");
  EXPECT_EQ(RemoveStaticCreds("").error().Message(), "got empty static creds file path");

  std::string path = GetTmpCredsFilePath() + "corrupt";
  Write(path, "{\"expiry\": 12");
  auto load = LoadStaticCredsFromFile(path);
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().Message(),
            "failed to load static creds from file " + path + ". error: unexpected end of JSON input");
}

TEST_F(CredsFiles, SessionFileIsWrittenForAnyAccountStatus) {
  std::string path = GetEmailPasswordSessionPath("me");
  Credentials c = Creds("Locked", 1700003600);
  ASSERT_TRUE(SaveEmailPasswordSessionToDisk(path, &c));
  EXPECT_TRUE(IsStaticCredsFileExist(path));
  EXPECT_EQ(path, Dir() + ".email_password_sessions/" + Sha256Hex("me"));
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The pieces are hashed as one run of bytes: where they are split makes no difference, and an
  // empty piece adds nothing.
  EXPECT_EQ(Sha256Hex({"a", "", "bc"}), Sha256Hex("abc"));
}

TEST_F(CredsFiles, StaticCredsProfileIsNamedByTokenAndExpiry) {
  g_now = 1700000000;
  SetClockForTesting(&FixedClock);
  Credentials c = Creds("Enabled", 1700003600);
  ASSERT_TRUE(CreateStaticCredsProfile(c, "p-st", "st@x.io"));
  // 1700003600 less 60 is 1700003540, and the same number has to appear in the file name, in
  // creds_file_path and in the profile's expiry.
  std::string file = Dir() + ".tmp_creds/t-abc-1700003540";
  EXPECT_TRUE(PathExists(file));
  EXPECT_EQ(Read(Dir() + "profiles/t-abc.toml"),
            "[\"t-abc\"]\n  access_id = 'p-st'\n  access_type = 'static_creds'\n  admin_email = 'st@x.io'\n"
            "  creds_file_path = '" +
                file + "'\n  expiry = '1700003540'\n");
}

TEST_F(CredsFiles, ExpiringNames) {
  g_now = 1700000000;
  SetClockForTesting(&FixedClock);
  // A name is expired from the very second it carries. The last four are refused for their form:
  // "p" in the middle, a first part other than "t", four parts, and a time that is not a number.
  EXPECT_TRUE(isTempCredsProfileExpired("t-abc-1700000000"));
  EXPECT_TRUE(isTempCredsProfileExpired("t-abc-1600000000"));
  EXPECT_FALSE(isTempCredsProfileExpired("t-abc-1700000001"));
  EXPECT_FALSE(isTempCredsProfileExpired("t-p-1600000000"));
  EXPECT_FALSE(isTempCredsProfileExpired("w-abc-1600000000"));
  EXPECT_FALSE(isTempCredsProfileExpired("t-a-b-1600000000"));
  EXPECT_FALSE(isTempCredsProfileExpired("t-abc-16x"));
}

// A saved login with the given expiry, written `age` seconds before the
// test clock's present.
void WriteAged(const std::string& path, const std::string& text, int64_t age) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(WriteFileAtomic(path, text, 0600));
  // Clean-up measures age from the modification time against the test clock. Left at the real
  // time, a file would lie in that clock's future, give a negative age and be kept as still in
  // use.
  const struct timespec when[2] = {{g_now - age, 0}, {g_now - age, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}
std::string Record(int64_t expiry) { return *json::Marshal(Creds("Enabled", expiry)); }

TEST_F(CredsFiles, CleanupRemovesOnlyWhatIsShownExpired) {
  g_now = 1700000000;
  SetClockForTesting(&FixedClock);
  std::string tmp = GetTmpCredsFilePath();
  ASSERT_TRUE(UpdateClientProfileWithApiKey(nullptr, "", "ci", "p-1a2b", "k"));
  ASSERT_TRUE(UpdateClientProfileWithEmailPassword(nullptr, "", "mail", "me@x.io", ""));
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "t-live", "p-9"));
  SetCleanExpiredCreds(false);  // keep the writers above from cleaning early
  // One on either side of the clean-up's 3600-second limit: 7200 seconds is old enough to be
  // judged, 60 may still be in use.
  const int64_t old = 2 * 3600, recent = 60;
  struct Entry {
    std::string name, text;
    int64_t age;
    bool kept;
  };
  // A record "{}" has expiry 0 and is never judged expired by its content, so its name, owner and
  // age decide. "ci-p-1a2b" stays although its record ran out, as profile "ci" with access id
  // "p-1a2b" owns it.
  const std::vector<Entry> entries{
      // A profile's own files stay.
      {"ci-p-1a2b", Record(g_now - 10), old, true},
      {"mail-me@x.io", "{}", old, true},
      {"t-live", "{}", old, true},
      // Expiring names: kept until their time.
      {"t-live-1800000000", "{}", old, true},
      {"t-old-1600000000", "{}", old, false},
      {"t-new-1600000000", "{}", recent, true},
      // No owner: an expired record goes; one still valid, one that cannot
      // be judged and a recent one stay.
      {"gone-p-77", Record(g_now - 10), old, false},
      {"orphan", Record(g_now - 1), old, false},
      {"valid-orphan", Record(g_now + 600), old, true},
      {"unknown", "{}", old, true},
      {"garbage", "not json", old, true},
      {"fresh-p-88", Record(g_now - 10), recent, true},
      // Temporary files of writes: one of a run long over goes; a name of
      // another pattern (the unmarked one of earlier versions too) is no
      // temporary of this program's.
      {".t-x-1800000000.morvelin-tmp-Ab12Cd", "{", recent, true},
      {".t-y-1800000000.morvelin-tmp-x9Y8z7", "{", old, false},
      {".t-w-1800000000.tmp-x9Y8z7", "{", old, true},
      {".t-z-1800000000.morvelin-tmp-456", "{", old, true},
  };
  for (const auto& e : entries) WriteAged(tmp + e.name, e.text, e.age);
  // The forced form ignores the clean-up switch, which is off here.
  ASSERT_TRUE(forceStaticCredsCleanup());
  for (const auto& e : entries) EXPECT_EQ(PathExists(tmp + e.name), e.kept) << e.name;
  EXPECT_TRUE(PathExists(Dir() + "profiles/ci.toml"));
}

TEST_F(CredsFiles, NoCleanupWhenSwitchedOff) {
  g_now = 1700000000;
  SetClockForTesting(&FixedClock);
  std::string tmp = GetTmpCredsFilePath();
  // Old and expired, so the switch alone decides whether it survives the profile updates below,
  // which run the clean-up.
  WriteAged(tmp + "orphan", Record(g_now - 10), 2 * 3600);
  SetCliInitialFlags({"morvelin", "get", "--no-creds-cleanup"});
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "any", "p-1"));
  EXPECT_TRUE(PathExists(tmp + "orphan"));
  // Without the flag the clean-up is on again, because the switch is set to on before the
  // arguments are read.
  SetCliInitialFlags({"morvelin"});
  ASSERT_TRUE(UpdateClientProfileWithSAML(nullptr, "", "any", "p-1"));
  EXPECT_FALSE(PathExists(tmp + "orphan"));
}

TEST_F(CredsFiles, InMemoryStoreKeepsUntilAMinuteBeforeExpiry) {
  g_now = 1700000000;
  SetClockForTesting(&FixedClock);
  EnableCacheForTesting();
  // Its lifetime would end at g_now - 30, already past, so the save succeeds and stores nothing;
  // the next one lives until g_now + 540.
  Credentials soon = Creds("Enabled", g_now + 30);
  Credentials later = Creds("Enabled", g_now + 600);
  ASSERT_TRUE(SaveStaticCredsToFile("/mem/soon", soon));
  ASSERT_TRUE(SaveStaticCredsToFile("/mem/later", later));
  EXPECT_FALSE(LoadStaticCredsFromFile("/mem/soon"));
  EXPECT_TRUE(LoadStaticCredsFromFile("/mem/later"));
  // The entry is still there after 539 seconds and gone at 540, when the present time equals its
  // end.
  g_now += 539;
  EXPECT_TRUE(IsStaticCredsFileExist("/mem/later"));
  g_now += 1;
  EXPECT_FALSE(IsStaticCredsFileExist("/mem/later"));
  EXPECT_FALSE(PathExists("/mem/later"));
  // The switch outlives the test; left as it is, SaveStaticCredsToFile would go on bypassing the
  // disk.
  DisableCache();
}

}  // namespace
}  // namespace morvelin::config
