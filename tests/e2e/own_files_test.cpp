// The files the program reads from the home and from folders variables
// name, as a user relies on them: what is no regular file there (a FIFO, a
// link to an endless device) is refused at once with the path, never hangs
// a command nor is read without end; a file another account can change is
// refused with what lets it and the fix (a group write bit passes where
// the group is the owner's private group, as under umask 002, and no other
// group's). A refused settings file or
// profile fails the command; a refused customer-fragments file or connect
// run-command file is left out with a warning, and the command goes on
// without it. A settings file or profile that is a link to a dotfile is
// written through the link, which stays.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/testing/open_watch.h"
#include "core/testing/skip.h"
#include "other_account.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

class OwnFiles : public MainRoad {
 protected:
  std::string Dir() const { return home_.path() + "/.morvelin"; }
  // Runs that must not wait: 15 s is far above a refusal.
  ProcessOptions Fast() const {
    ProcessOptions o = Options();
    o.timeoutSeconds = 15;
    return o;
  }
  // A file or folder given a mode others can write through: `read` fails
  // with `err` and prints nothing; given `putRight` again, it prints `want`.
  struct ModeCase {
    std::string path;
    mode_t mode;
    std::string err;
  };
  void RefusedUntilPutRight(const std::vector<std::string>& read, const std::vector<ModeCase>& cases,
                            mode_t putRight, const std::string& want) {
    for (const auto& c : cases) {
      ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
      auto r = RunMorvelin(read, Fast());
      EXPECT_EQ(r.exitCode, 1) << c.path << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.path;
      EXPECT_EQ(r.err, c.err) << c.path;
      ASSERT_EQ(::chmod(c.path.c_str(), putRight), 0);
      r = RunMorvelin(read, Fast());
      EXPECT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
      EXPECT_EQ(r.out, want) << c.path;
    }
  }
};

struct Plant {
  const char* what;
  std::function<void(const std::string&)> make;
};

const Plant kNoFiles[] = {
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
};

// What a warning about a fragments file says: the file and why it is
// left out.
std::string FragmentsLeftOut(const std::string& path, const std::string& why) {
  return "warning: failed to load customer fragments Error: failed to load customer fragments from file " + path +
         ". error: " + why + "\n";
}

// The customer-fragments file, in the per-user folder or in the folder
// MORVELIN_FRAGEMENT_DIR names, that is no file (a FIFO, a link to an
// endless device, a folder at its name) is left out: `list-items` and
// `get-secret-value` warn once, naming it and why, at once (never waiting
// on it), and go on without it. Taken away, the warning goes with it.
TEST_F(OwnFiles, ACustomerFragmentsFileThatIsNoFileIsLeftOutWithAWarning) {
  Put("/own/db", "sEcr3t-Fz4Hc9Tm2Lp7");
  TempDir fragments;
  const struct {
    std::string path;
    bool inVariable;
  } places[] = {{Dir() + "/customer_fragments.json", false}, {fragments.path() + "/customer_fragments.json", true}};
  std::vector<Plant> plants(std::begin(kNoFiles), std::end(kNoFiles));
  plants.push_back({"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }});
  for (const auto& place : places) {
    for (const auto& plant : plants) {
      plant.make(place.path);
      ProcessOptions o = Fast();
      if (place.inVariable) o.env["MORVELIN_FRAGEMENT_DIR"] = fragments.path();
      const std::string warning = FragmentsLeftOut(place.path, "open " + place.path + ": not a regular file");
      auto r = RunMorvelin({"list-items"}, o);
      EXPECT_EQ(r.exitCode, 0) << plant.what << ": " << r.err;
      EXPECT_NE(r.out.find("\"item_name\": \"/own/db\""), std::string::npos) << plant.what << ": " << r.out;
      EXPECT_EQ(r.err, warning) << plant.what;
      r = RunMorvelin({"get-secret-value", "--name", "/own/db"}, o);
      EXPECT_EQ(r.exitCode, 0) << plant.what << ": " << r.err;
      EXPECT_EQ(r.out, "sEcr3t-Fz4Hc9Tm2Lp7\n") << plant.what;
      EXPECT_EQ(r.err, warning) << plant.what;
      fs::remove(place.path);
      r = RunMorvelin({"get-secret-value", "--name", "/own/db"}, o);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "sEcr3t-Fz4Hc9Tm2Lp7\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

// A fragments file past the bound (one whose fragment id runs 300 MB, of
// which only the first and last bytes are written) is left out unread, the
// warning one short line; so is one nested past the JSON reader's 10,000
// levels within the bound, unparsed. A long fragment id in one within the
// bound is quoted bounded in the error.
TEST_F(OwnFiles, AFragmentsFileIsReadToItsBoundAndItsIdsQuotedBounded) {
  const std::string path = Dir() + "/customer_fragments.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"customer_fragments":[{"id":")" << std::string(65536, 'i');
    out.seekp(std::streamoff{300} << 20);
    out << R"(i","value":"AAAA"}]})";
    ASSERT_TRUE(out.flush()) << path;
  }
  ASSERT_GT(fs::file_size(path), uintmax_t{300} << 20);
  auto r = RunMorvelin({"list-items"}, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, FragmentsLeftOut(path, "read " + path + ": file is larger than 1048576 bytes"));
  const size_t deep = 500000;
  std::ofstream(path, std::ios::trunc) << R"({"customer_fragments":)" << std::string(deep, '[') << std::string(deep, ']')
                                       << "}";
  ASSERT_LT(fs::file_size(path), uintmax_t{1} << 20);
  r = RunMorvelin({"list-items"}, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
  EXPECT_EQ(r.err, FragmentsLeftOut(path, "invalid character '[' exceeded max depth"));
  std::ofstream(path, std::ios::trunc) << R"({"customer_fragments":[{"id":")" << std::string(100000, 'i')
                                       << R"(","value":"AAAA"}]})";
  r = RunMorvelin({"list-items"}, Fast());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the value of customer fragment " + std::string(64, 'i') +
                       "... (100000 bytes) is invalid  err: invalid length"),
            std::string::npos)
      << r.err.substr(0, 300);
  EXPECT_LT(r.err.size(), 1000u);
}

// A fragments file that is refused is never used: a key that needs one of
// its fragments is not made, for want of the fragment, and nothing is
// asked of the platform for it. Put right, the same key is made with it.
TEST_F(OwnFiles, ARefusedFragmentsFileIsNeverUsed) {
  const std::string folder = home_.path() + "/fragments", path = folder + "/customer_fragments.json";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A standard fragment: 64 bytes, in standard Base64.
  std::ofstream(path) << R"({"customer_fragments":[{"id":"cf-sEcr3t9Wq2Zr5Kd8","value":")"
                      << "c0VjcjN0LTlXcTJacjVLZDgtYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXotMDEyMzQ1Njc4OUFCQ0RFRkdISQ=="
                      << R"("}]})";
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ProcessOptions o = Fast();
  o.env["MORVELIN_FRAGEMENT_DIR"] = folder;
  const std::vector<std::string> create{"create-key", "-n", "/own/cf-key", "-a", "AES256GCM", "--customer-frg-id",
                                        "cf-sEcr3t9Wq2Zr5Kd8"};
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  platform_->ClearRequests();
  auto r = RunMorvelin(create, o);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(FragmentsLeftOut(
      path, "open " + path + ": refused, another account can change it: the folder " + folder +
                " has mode 0777; fix: chmod 700 " + folder)))
      << r.err;
  EXPECT_NE(r.err.find("customer fragment cf-sEcr3t9Wq2Zr5Kd8 is required for this operation but not available"),
            std::string::npos)
      << r.err;
  for (const auto& q : platform_->Account().Server().Requests())
    EXPECT_EQ(q.path.find("create"), std::string::npos) << q.method << " " << q.target;
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  r = RunMorvelin(create, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// connect's run-command file that is no file is skipped at once with a
// warning naming it and why, and connect goes on without it (to the
// certificate request it then makes).
TEST_F(OwnFiles, AConnectRunCommandFileThatIsNoFileIsSkippedWithAWarning) {
  for (const char* name : {".morvelin-connect.rc", ".morvelin-tarnel.rc"}) {
    const std::string path = home_.path() + "/" + name;
    for (const auto& plant : kNoFiles) {
      plant.make(path);
      auto r = RunMorvelin({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer"}, Fast());
      EXPECT_TRUE(r.err.starts_with("warning: skipping the run-command file " + path + ": open " + path +
                                    ": not a regular file\n"))
          << name << ", " << plant.what << ": " << r.err;
      EXPECT_EQ(r.err.find("is deprecated"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("is deprecated"), std::string::npos) << r.out;
      fs::remove(path);
    }
  }
}

// `n` keys `name` joined by dots: a.a.a...
std::string DottedKey(size_t n, const std::string& name = "a") {
  std::string key;
  for (size_t i = 0; i < n; ++i) key += (i == 0 ? "" : ".") + name;
  return key;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A settings file or a profile holding a dotted key or a table header
// 200,000 keys deep (400 KB, within the own files' bound) fails the
// command with the line and column of the key past the TOML library's
// bound of 256, exit status 1, no signal, nothing asked of the platform but
// the address probe; as deep as the bound, they are read.
TEST_F(OwnFiles, ASettingsFileOrProfileWithKeysTooDeepFailsWithWhere) {
  Put("/own/db", "sEcr3t-Kq8Wd3Nv6Rb1");
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  const std::string settings = Dir() + "/settings", profile = ProfileFile("default");
  const std::string settingsText = ReadAll(settings), profileText = ReadAll(profile);
  const std::string deep = DottedKey(200000);
  const std::string settingsLine = std::to_string(Lines(settingsText) + 1),
                    profileLine = std::to_string(Lines(profileText) + 1);
  const std::string profileErr =
      "can't setup morvelin client: failed to load profile: Error reading config profile. Error: toml: line " +
      profileLine;
  const std::string ofSettings = " of " + settings + ": ", ofProfile = " of " + profile + ": ";
  const struct {
    const char* what;
    std::string file, text, err;
  } cases[] = {
      // The 257th key begins at column 1 + 256 * 2; under [default] the
      // 256th key of the line is the 257th.
      {"a dotted key in the settings", settings, settingsText + deep + " = 1\n",
       "Unable to read settings file. Error: toml: line " + settingsLine +
           ", column 513" + ofSettings + "exceeded maximum key depth of 256\n"},
      {"a table header in the settings", settings, settingsText + "[" + deep + "]\n",
       "Unable to read settings file. Error: toml: line " + settingsLine +
           ", column 514" + ofSettings + "exceeded maximum key depth of 256\n"},
      {"an array-of-tables header in the settings", settings, settingsText + "[[" + deep + "]]\n",
       "Unable to read settings file. Error: toml: line " + settingsLine +
           ", column 515" + ofSettings + "exceeded maximum key depth of 256\n"},
      {"a dotted key in a profile", profile, profileText + deep + " = 'x'\n",
       profileErr + ", column 511" + ofProfile + "exceeded maximum key depth of 256\n"},
      {"a table header in a profile", profile, profileText + "[" + deep + "]\n",
       profileErr + ", column 514" + ofProfile + "exceeded maximum key depth of 256\n"},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.text.size(), size_t{1} << 20) << c.what;
    std::ofstream(c.file, std::ios::trunc) << c.text;
    platform_->ClearRequests();
    auto r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    for (const auto& q : platform_->Account().Server().Requests())
      EXPECT_EQ(q.path, "/status") << c.what << ": " << q.method << " " << q.target;
    std::ofstream(c.file, std::ios::trunc) << (c.file == settings ? settingsText : profileText);
  }
  // As deep as the bound: a key of 256 in the settings, a header of 256 and
  // a key of 255 under [default] in the profile.
  std::ofstream(settings, std::ios::trunc) << settingsText << DottedKey(256) << " = 1\n[" << DottedKey(256, "b") << "]\n";
  std::ofstream(profile, std::ios::trunc) << profileText << DottedKey(255) << " = 'x'\n[" << DottedKey(256, "b") << "]\n";
  auto r = RunMorvelin(read, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
  EXPECT_EQ(r.out, "sEcr3t-Kq8Wd3Nv6Rb1\n");
}

// A settings file or a profile holding, between its keys, text that is no
// TOML fails the command with the file, the line and the column, exit
// status 1 (no signal), nothing asked of the platform but the address
// probe; a character that looks like a blank with the fix, a key that
// begins with what no key begins with naming it, values nested too deep
// in words. So does a value longer than the TOML library can scan ahead
// over (130 bytes were found that ended every command), at a place in the
// value. The same characters in a comment and a string are read.
TEST_F(OwnFiles, ASettingsFileOrProfileWithTextNoTomlFailsWithWhere) {
  Put("/own/db", "sEcr3t-Vh5Tz8Qc2Lp7");
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  const std::string settings = Dir() + "/settings", profile = ProfileFile("default");
  const std::string settingsText = ReadAll(settings), profileText = ReadAll(profile);
  const std::string settingsLine = std::to_string(Lines(settingsText) + 1),
                    profileLine = std::to_string(Lines(profileText) + 1);
  const std::string tooLong = "0=098" + std::string(115, '_') + "9-05-27 0=";
  const struct {
    const char* what;
    std::string file, text, begin, end;
  } cases[] = {
      {"U+FEFD beginning a line of the settings", settings, settingsText + "\xEF\xBB\xBD = 1\n",
       "Unable to read settings file. Error: toml: line " + settingsLine + ", column 1 of " + settings + ": ", "\n"},
      {"U+00E9 after a value in a profile", profile, profileText + "x = 'y'\xC3\xA9\n",
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: toml: line " +
           profileLine + ", column 8 of " + profile + ": ",
       "\n"},
      {"U+00A0 after a value in a profile", profile, profileText + "x = 'y'\xC2\xA0\n",
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: toml: line " +
           profileLine + ", column 8 of " + profile + ": ",
       " (U+00A0 is no blank in TOML: where a blank is meant, write a space or a tab)\n"},      {"the 130 bytes found, as the settings file", settings, tooLong,
       "Unable to read settings file. Error: toml: line 1, column 3 of " + settings + ": ",
       ": value too long to tell its type\n"},
      {"the same after the settings' keys", settings, settingsText + tooLong,
       "Unable to read settings file. Error: toml: line " + settingsLine + ", column 3 of " + settings + ": ",
       ": value too long to tell its type\n"},
      {"a value as long in a profile", profile, profileText + "k = 098" + std::string(115, '_') + "9-05-27 07:32:00\n",
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: toml: line " +
           profileLine + ", column 5 of " + profile + ": ",
       ": value too long to tell its type\n"},
      {"a header's key beginning with '.' in the settings", settings, settingsText + "[.]\n",
       "Unable to read settings file. Error: toml: line " + settingsLine + ", column 2 of " + settings + ": ",
       ": expected bare key starting character or string delimiter, saw '.'\n"},
      {"values nested too deep in a profile", profile, profileText + "x = " + std::string(300, '[') + "\n",
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: toml: line " +
           profileLine + ", column 261 of " + profile + ": values nested deeper than 256 levels\n",
       "\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(c.file, std::ios::trunc) << c.text;
    platform_->ClearRequests();
    auto r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(r.err.starts_with(c.begin)) << c.what << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with(c.end)) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    for (const auto& q : platform_->Account().Server().Requests())
      EXPECT_EQ(q.path, "/status") << c.what << ": " << q.method << " " << q.target;
    std::ofstream(c.file, std::ios::trunc) << (c.file == settings ? settingsText : profileText);
  }
  std::ofstream(settings, std::ios::trunc) << settingsText << "# \xEF\xBB\xBD \xC3\xA9\n";
  std::ofstream(profile, std::ios::trunc) << profileText << "# \xC3\xA9t\xC3\xA9\n";
  auto r = RunMorvelin(read, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
  EXPECT_EQ(r.out, "sEcr3t-Vh5Tz8Qc2Lp7\n");
}

// The letters of several scripts, and the characters that look like
// blanks, that begin the line a line-ending backslash continues, in a
// multi-line string of the settings file and of a profile: TOML trims the
// backslash, the line end and the spaces and tabs after it, and no more.
// The settings' "default_profile" so read names the profile the command
// runs with (the only one there); the profile's "access_id" so read is the
// one the program sends the authentication service.
TEST_F(OwnFiles, AContinuedLineInASettingsFileOrProfileIsReadAsTomlWritesIt) {
  Put("/own/db", "sEcr3t-Jw6Rf2Xk9Tb4");
  const std::string settings = Dir() + "/settings";
  const std::string settingsText = ReadAll(settings);
  fs::rename(ProfileFile("default"), Dir() + "/kept-default.toml");
  const std::string accessId = platform_->Access().accessId;
  const struct {
    const char* what;
    std::string begin;  // UTF-8
  } cases[] = {
      {"U+00E9", "\xC3\xA9"},          {"U+00DF", "\xC3\x9F"},          {"Greek U+03A9", "\xCE\xA9"},
      {"Cyrillic U+0416", "\xD0\x96"}, {"CJK U+6F22", "\xE6\xBC\xA2"}, {"U+0085", "\xC2\x85"},
      {"U+2028", "\xE2\x80\xA8"},      {"U+2029", "\xE2\x80\xA9"},      {"U+00A0", "\xC2\xA0"},
      {"U+3000", "\xE3\x80\x80"},      {"U+FEFF", "\xEF\xBB\xBF"},      {"U+1680", "\xE1\x9A\x80"},
      {"U+205F", "\xE2\x81\x9F"},      {"U+2000", "\xE2\x80\x80"},      {"U+2001", "\xE2\x80\x81"},
      {"U+2002", "\xE2\x80\x82"},      {"U+2003", "\xE2\x80\x83"},      {"U+2004", "\xE2\x80\x84"},
      {"U+2005", "\xE2\x80\x85"},      {"U+2006", "\xE2\x80\x86"},      {"U+2007", "\xE2\x80\x87"},
      {"U+2008", "\xE2\x80\x88"},      {"U+2009", "\xE2\x80\x89"},      {"U+200A", "\xE2\x80\x8A"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    // The name TOML reads: "pr<n>-", then what begins the continued line.
    const std::string name = "pr" + std::to_string(++n) + "-" + c.begin + "x";
    auto made = Configure(platform_->Access().accessKey, {"--profile", name});
    ASSERT_EQ(made.exitCode, 0) << c.what << ": " << made.err;
    std::ofstream(settings, std::ios::trunc) << settingsText << "default_profile = \"\"\"pr" << n << "-\\ \t\n\n  \t"
                                             << c.begin << "x\"\"\"\n";
    auto r = RunMorvelin({"get-secret-value", "--name", "/own/db"}, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, "sEcr3t-Jw6Rf2Xk9Tb4\n") << c.what;

    // The profile's access id continued on the next line.
    const std::string profile = ProfileFile(name);
    std::string text = ReadAll(profile);
    const std::string line = "access_id = '" + accessId + "'";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, line.size(), "access_id = \"\"\"" + accessId + "\\\n   " + c.begin + "y\"\"\"");
    std::ofstream(profile, std::ios::trunc) << text;
    platform_->ClearRequests();
    (void)RunMorvelin({"get-secret-value", "--name", "/own/db"}, Fast());
    std::vector<std::string> sent;
    for (const auto& q : platform_->Auth().Server().Requests()) {
      if (auto it = q.query.find("access_id"); it != q.query.end()) sent.insert(sent.end(), it->second.begin(), it->second.end());
      if (auto body = json::ParseAny(q.body)) {
        if (const auto* m = body->As<AnyMap>()) {
          if (auto it = m->find("access_id"); it != m->end() && it->second.As<std::string>())
            sent.push_back(*it->second.As<std::string>());
        }
      }
    }
    EXPECT_NE(std::find(sent.begin(), sent.end(), accessId + c.begin + "y"), sent.end()) << c.what;
  }
  fs::rename(Dir() + "/kept-default.toml", ProfileFile("default"));
}

using test_env::OpenWatch;

// A link to a device (one of the test's own, /dev/null's numbers, watched)
// as the fragments file, a run-command file or the agent's configuration
// is refused without the device ever being opened.
TEST_F(OwnFiles, ALinkToADeviceIsRefusedUnopened) {
  TempDir devices;
  const std::string device = devices.path() + "/null";
  if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0)
    MORVELIN_SKIP_UNLESS_CI("making a device takes root");
  const std::string fragments = Dir() + "/customer_fragments.json", rc = home_.path() + "/.morvelin-connect.rc",
                    agentConf = devices.path() + "/agent.toml";
  Put("/own/db", "sEcr3t-Fz4Hc9Tm2Lp7");
  // The fragments file is left out and the run-command file skipped, each
  // with its warning (standard error's first line); the agent's
  // configuration fails the start.
  const struct {
    std::string link;
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  } cases[] = {
      {fragments, {"get-secret-value", "--name", "/own/db"}, 0,
       FragmentsLeftOut(fragments, "open " + fragments + ": not a regular file")},
      {rc, {"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer"}, 1,
       "warning: skipping the run-command file " + rc + ": open " + rc + ": not a regular file\n"},
      {agentConf, {"agent", "start", "--config-file-path", agentConf}, 1,
       "failed to start agent daemon: config path is not a regular file: " + agentConf},
  };
  for (const auto& c : cases) {
    fs::create_symlink(device, c.link);
    OpenWatch watch(device);
    ASSERT_TRUE(watch.Ready());
    auto r = RunMorvelin(c.args, Fast());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << c.args[0] << ": " << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, "sEcr3t-Fz4Hc9Tm2Lp7\n") << c.args[0];
    }
    EXPECT_FALSE(watch.Opened()) << c.args[0] << " opened the device";
    fs::remove(c.link);
  }
}

// The settings file and the profile in a folder another account can
// write (from the home down) are refused, naming the folder, its mode and
// the fix; put right, the same command works.
TEST_F(OwnFiles, OwnFilesInAFolderOthersCanWriteAreRefusedWithTheFix) {
  Put("/own/db", "s3cret");
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  const std::vector<ModeCase> cases{
      {Dir() + "/profiles", 0777,
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " +
           ProfileFile("default") + ": refused, another account can change it: the folder " + Dir() +
           "/profiles has mode 0777; fix: chmod 700 " + Dir() + "/profiles\n"},
      {Dir(), 0757,
       "Unable to read settings file. Error: open " + Dir() +
           "/settings: refused, another account can change it: the folder " + Dir() + " has mode 0757; fix: chmod 700 " +
           Dir() + "\n"},
      {home_.path(), 0777,
       "Unable to read settings file. Error: open " + Dir() +
           "/settings: refused, another account can change it: the folder " + home_.path() +
           " has mode 0777; fix: chmod 700 " + home_.path() + "\n"},
  };
  RefusedUntilPutRight(read, cases, 0700, "s3cret\n");
}

// Whether this account's group is its private group on this machine: its
// primary group, with no member and no other account's primary group.
bool OwnGroupIsPrivate() {
  const group* g = ::getgrgid(::getegid());
  if (g == nullptr || (g->gr_mem != nullptr && g->gr_mem[0] != nullptr)) return false;
  ::setpwent();
  bool alone = true;
  while (const passwd* pw = ::getpwent())
    if (pw->pw_gid == ::getegid() && pw->pw_uid != ::geteuid()) alone = false;
  ::endpwent();
  return alone;
}

// The umask of a test, put back after it.
class Umask {
 public:
  explicit Umask(mode_t mask) : was_(::umask(mask)) {}
  ~Umask() { ::umask(was_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t was_;
};

// Under umask 002 the home and its folders are 0775 and a settings file or
// profile written by hand 0664, of the user's private group (nobody else is
// in it): read as they are. Each given a group that holds another account
// instead is refused, naming it, its group and what fails the rule, with
// the fix chmod g-w, and the command fails; given its group back, it is
// read again.
TEST_F(OwnFiles, UnderUmask002TheFilesOfThePrivateGroupAreReadAndOfAGroupWithOthersRefused) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files a group this account is not in takes root");
  const group* shared = ::getgrnam("morvelin-inv-group");
  if (shared == nullptr || ::getpwnam("morvelin-inv-alice") == nullptr)
    MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  const gid_t sharedGroup = shared->gr_gid, own = ::getegid();
  ASSERT_TRUE(OwnGroupIsPrivate()) << "this account's group holds another account on this machine";
  Put("/own/db", "sEcr3t-Pg5Hq8Zt2Nw7");
  Umask mask(002);
  const std::string settings = Dir() + "/settings", profile = ProfileFile("default"), profiles = Dir() + "/profiles";
  // The settings file as an editor writes it, the profile as a redirect does.
  const std::string text = ReadAll(settings), profileText = ReadAll(profile);
  for (const std::string& f : {settings, profile}) ASSERT_TRUE(fs::remove(f)) << f;
  std::ofstream(settings) << text;
  std::ofstream(profile) << profileText;
  for (const std::string& d : {home_.path(), Dir(), profiles}) ASSERT_EQ(::chmod(d.c_str(), 0775), 0) << d;
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  auto r = RunMorvelin(read, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "sEcr3t-Pg5Hq8Zt2Nw7\n");
  for (const std::string& f : {settings, profile}) EXPECT_EQ(fs::status(f).permissions(), fs::perms(0664)) << f;
  // Written there as well: the default profile set in the settings file.
  r = RunMorvelin({"set-default-profile", "--profile", "default"}, Fast());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadAll(settings).find("default_profile"), std::string::npos);

  const std::string rule = ", and group morvelin-inv-group, which is not the private group of its owner: its name is "
                           "not its owner's (" + std::string(::getpwuid(::geteuid())->pw_name) + ")";
  const std::string settingsFails = "Unable to read settings file. Error: open " + settings +
                                    ": refused, another account can change it: ";
  const std::string profileFails =
      "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + profile +
      ": refused, another account can change it: ";
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {home_.path(),
       settingsFails + "the folder " + home_.path() + " has mode 0775" + rule + "; fix: chmod g-w " + home_.path()},
      {Dir(), settingsFails + "the folder " + Dir() + " has mode 0775" + rule + "; fix: chmod g-w " + Dir()},
      {settings, settingsFails + "the file " + settings + " has mode 0664" + rule + "; fix: chmod g-w " + settings},
      {profiles, profileFails + "the folder " + profiles + " has mode 0775" + rule + "; fix: chmod g-w " + profiles},
      {profile, profileFails + "the file " + profile + " has mode 0664" + rule + "; fix: chmod g-w " + profile},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(c.path.c_str(), static_cast<uid_t>(-1), sharedGroup), 0) << c.path;
    r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, c.err + "\n") << c.path;
    ASSERT_EQ(::chown(c.path.c_str(), static_cast<uid_t>(-1), own), 0) << c.path;
    r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, "sEcr3t-Pg5Hq8Zt2Nw7\n") << c.path;
  }
}

// A run of the program as another local account (its own group, no other),
// through setpriv, with the environment of `o` and, where given, a library
// preloaded.
ProcessResult RunAs(const passwd& pw, const std::string& program, const std::vector<std::string>& args,
                    ProcessOptions o, const std::string& preload = "") {
  if (!preload.empty()) {
    o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(preload);
  }
  std::vector<std::string> all{"--reuid=" + std::to_string(pw.pw_uid), "--regid=" + std::to_string(pw.pw_gid),
                               "--clear-groups", "--", program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/setpriv", all, o);
}

// A settings file 0664 of its owner's own-named group that is also another
// local account's primary group is refused, whatever the listing of
// accounts shows: with the system's listing, naming that account; with a
// listing that shows nobody (a directory service with enumeration off, made
// here by a preloaded library), for that. Made 0644 it is read under both.
TEST_F(OwnFiles, ASettingsFileOfAGroupSharedWithAnotherAccountIsRefusedWhateverTheListingShows) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("running the program as another account takes root");
  // Each entry is taken at once: the lookups share one buffer.
  const passwd* found = ::getpwnam("morvelin-pg-host");
  const std::optional<passwd> host = found != nullptr ? std::optional(*found) : std::nullopt;
  if (!host || ::getpwnam("morvelin-pg-lodger") == nullptr)
    MORVELIN_SKIP_UNLESS_CI("no accounts morvelin-pg-host, morvelin-pg-lodger (scripts/test-accounts makes them)");
  Put("/own/db", "sEcr3t-Lq7Vz2Rk9Xw4");
  // The home, its files and its folders become the account's own.
  ASSERT_EQ(::chown(home_.path().c_str(), host->pw_uid, host->pw_gid), 0);
  for (const auto& e : fs::recursive_directory_iterator(home_.path()))
    ASSERT_EQ(::lchown(e.path().c_str(), host->pw_uid, host->pw_gid), 0) << e.path();
  const std::string settings = Dir() + "/settings";
  ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
  // The program, its modules and the preloaded listing as the account
  // reaches them: copies where the build lies below a home it cannot enter.
  fake::TempDir work;
  ASSERT_TRUE(test_env::ReachableBy(*host, work.path()));
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const std::string program = ProgramReachableBy(*host, work.path());
  std::string emptyListing = MORVELIN_E2E_EMPTY_ACCOUNT_LISTING;
  if (!test_env::ReachableBy(*host, fs::path(emptyListing).parent_path() / ".")) {
    const std::string copy = work.path() + "/" + fs::path(emptyListing).filename().string();
    fs::copy_file(emptyListing, copy);
    emptyListing = copy;
  }
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  const std::string refused = "Unable to read settings file. Error: open " + settings +
                              ": refused, another account can change it: the file " + settings +
                              " has mode 0664, and group morvelin-pg-host, which is not the private group of its "
                              "owner: ";
  const struct {
    const char* listing;
    std::string preload, why;
  } cases[] = {
      {"the system's", "", "another account (morvelin-pg-lodger) has it as primary group"},
      {"one that shows nobody", emptyListing, "the listing of accounts shows no account"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
    auto r = RunAs(*host, program, read, Fast(), c.preload);
    EXPECT_EQ(r.exitCode, 1) << c.listing << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.listing;
    EXPECT_EQ(r.err, refused + c.why + "; fix: chmod g-w " + settings + "\n") << c.listing;
    ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
    r = RunAs(*host, program, read, Fast(), c.preload);
    EXPECT_EQ(r.exitCode, 0) << c.listing << ": " << r.err;
    EXPECT_EQ(r.out, "sEcr3t-Lq7Vz2Rk9Xw4\n") << c.listing;
  }
}

// A fragments file stored as the fragment command says, by a shell's
// redirect under umask 002 (mode 0664, of the user's private group), is
// used: a key made with its fragment is created, with no warning.
TEST_F(OwnFiles, AFragmentsFileStoredByARedirectUnderUmask002IsUsed) {
  ASSERT_TRUE(OwnGroupIsPrivate()) << "this account's group holds another account on this machine";
  const std::string path = Dir() + "/customer_fragments.json";
  ProcessOptions o = Fast();
  auto stored = RunProcess("/bin/sh",
                           {"-c", "umask 002 && exec \"$0\" gen-customer-fragment --json > \"$HOME\"/.morvelin/customer_fragments.json",
                            MorvelinBinary()},
                           o);
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  ASSERT_EQ(fs::status(path).permissions(), fs::perms(0664));
  const std::string text = ReadAll(path);
  const auto at = text.find("\"id\": \"");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string id = text.substr(at + 7, text.find('"', at + 7) - at - 7);
  ASSERT_FALSE(id.empty()) << text;
  auto r = RunMorvelin({"create-key", "-n", "/own/redirected-cf-key", "-a", "AES256GCM", "--customer-frg-id", id}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// connect's run-command file made with an editor under umask 002 (0664, of
// the user's private group) is read: no warning. Given a group that holds
// another account, it is skipped with a warning naming its group and the
// rule, and connect goes on.
TEST_F(OwnFiles, AConnectRunCommandFileOfThePrivateGroupIsReadAndOfAGroupWithOthersSkipped) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving a file a group this account is not in takes root");
  const group* shared = ::getgrnam("morvelin-inv-group");
  if (shared == nullptr) MORVELIN_SKIP_UNLESS_CI("no group morvelin-inv-group (scripts/test-accounts makes it)");
  const gid_t sharedGroup = shared->gr_gid;
  ASSERT_TRUE(OwnGroupIsPrivate()) << "this account's group holds another account on this machine";
  const std::string path = home_.path() + "/.morvelin-connect.rc";
  {
    Umask mask(002);
    std::ofstream(path) << "# made with an editor\n";
  }
  ASSERT_EQ(fs::status(path).permissions(), fs::perms(0664));
  const std::vector<std::string> connect{"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer"};
  auto r = RunMorvelin(connect, Fast());
  EXPECT_EQ(r.err.find("run-command file"), std::string::npos) << r.err;
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), sharedGroup), 0);
  r = RunMorvelin(connect, Fast());
  EXPECT_TRUE(r.err.starts_with("warning: skipping the run-command file " + path + ": open " + path +
                                ": refused, another account can change it: the file " + path +
                                " has mode 0664, and group morvelin-inv-group, which is not the private group of "
                                "its owner: its name is not its owner's (" + ::getpwuid(::geteuid())->pw_name +
                                "); fix: chmod g-w " + path + "\n"))
      << r.err;
}

// Another account's profile (its file swapped in, or the profiles folder
// its own) is refused, naming the owner and the fix, and the user's access
// is never used with it; another account's fragments file is left out with
// a warning saying the same, and the command goes on without it. Given
// back, the same command works without a word.
TEST_F(OwnFiles, AnotherAccountsProfileOrFragmentsFileIsRefused) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files to another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const std::string uid = std::to_string(pw->pw_uid);
  const std::string you = ::getpwuid(::geteuid())->pw_name;
  const std::string file = ProfileFile("default"), folder = Dir() + "/profiles",
                    fragments = Dir() + "/customer_fragments.json";
  std::ofstream(fragments) << R"({"customer_fragments":[]})";
  ASSERT_EQ(::chmod(fragments.c_str(), 0600), 0);
  const std::string profile =
      "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + file +
      ": refused, another account can change it: ";
  const struct {
    std::string given;
    bool goesOn;
    std::string err;
  } cases[] = {
      {file, false, profile + "the file " + file + " belongs to uid " + uid + "; fix: chown " + you + " " + file +
                        " && chmod 600 " + file + "\n"},
      {folder, false, profile + "the folder " + folder + " belongs to uid " + uid + "; fix: chown " + you + " " +
                          folder + " && chmod 700 " + folder + "\n"},
      {fragments, true,
       FragmentsLeftOut(fragments, "open " + fragments + ": refused, another account can change it: the file " +
                                       fragments + " belongs to uid " + uid + "; fix: chown " + you + " " +
                                       fragments + " && chmod 600 " + fragments)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(c.given.c_str(), pw->pw_uid, pw->pw_gid), 0);
    platform_->ClearRequests();
    auto r = RunMorvelin({"list-items"}, Fast());
    EXPECT_EQ(r.err, c.err) << c.given;
    if (c.goesOn) {
      EXPECT_EQ(r.exitCode, 0) << c.given << ": " << r.err;
      EXPECT_NE(r.out, "") << c.given;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.given << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.given;
      EXPECT_EQ(platform_->Auth().Server().RequestCount(), 0u) << c.given;
      // The address probe aside, nothing reaches the account service.
      for (const auto& q : platform_->Account().Server().Requests())
        EXPECT_EQ(q.path, "/status") << c.given << ": " << q.method << " " << q.target;
    }
    ASSERT_EQ(::chown(c.given.c_str(), 0, 0), 0);
    r = RunMorvelin({"list-items"}, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.given << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.given;
  }
}

// A settings file that is a link to another account's file is neither read
// nor written through: the command fails naming that file's owner, and
// the file and the link stay as they were.
TEST_F(OwnFiles, ALinkToAnotherAccountsFileIsNotWrittenThrough) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files to another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const std::string dotfiles = home_.path() + "/dotfiles", theirs = dotfiles + "/morvelin-settings";
  const std::string you = ::getpwuid(::geteuid())->pw_name;
  ASSERT_EQ(::mkdir(dotfiles.c_str(), 0700), 0);
  fs::rename(Dir() + "/settings", theirs);
  ASSERT_EQ(::chown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
  fs::create_symlink(theirs, Dir() + "/settings");
  const std::string before = ReadAll(theirs);
  auto r = Run({"set-default-profile", "--profile", "ci"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to read settings file. Error: open " + Dir() +
                       "/settings: refused, another account can change it: the file " + theirs + " belongs to uid " +
                       std::to_string(pw->pw_uid) + "; fix: chown " + you + " " + theirs + " && chmod 600 " + theirs +
                       "\n");
  EXPECT_EQ(ReadAll(theirs), before);
  EXPECT_TRUE(fs::is_symlink(Dir() + "/settings"));
  EXPECT_EQ(fs::read_symlink(Dir() + "/settings"), theirs);
}

// A settings file and a profile that are links to dotfiles (a dotfiles
// layout) are read through their links and written through them: the
// links stay, the dotfiles take the change, and nothing is left beside
// either.
TEST_F(OwnFiles, LinksToDotfilesAreWrittenThrough) {
  const std::string dotfiles = home_.path() + "/dotfiles";
  ASSERT_EQ(::mkdir(dotfiles.c_str(), 0700), 0);
  fs::rename(Dir() + "/settings", dotfiles + "/morvelin-settings");
  fs::create_symlink("../dotfiles/morvelin-settings", Dir() + "/settings");
  fs::rename(ProfileFile("default"), dotfiles + "/default.toml");
  fs::create_symlink(dotfiles + "/default.toml", ProfileFile("default"));

  auto r = Run({"set-default-profile", "--profile", "ci"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(Dir() + "/settings"));
  EXPECT_EQ(fs::read_symlink(Dir() + "/settings"), "../dotfiles/morvelin-settings");
  EXPECT_NE(ReadAll(dotfiles + "/morvelin-settings").find("default_profile = 'ci'"), std::string::npos)
      << ReadAll(dotfiles + "/morvelin-settings");
  r = Run({"set-default-profile", "--profile", "default"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadAll(dotfiles + "/morvelin-settings").find("default_profile = 'default'"), std::string::npos);
  // Both are read through their links.
  r = Run({"list-items"});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  r = Configure(platform_->Access().accessKey, {"--profile", "default", "--gateway-url", "http://127.0.0.1:1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(ProfileFile("default")));
  EXPECT_NE(ReadAll(dotfiles + "/default.toml").find("http://127.0.0.1:1"), std::string::npos)
      << ReadAll(dotfiles + "/default.toml");
  struct stat st {};
  ASSERT_EQ(::stat((dotfiles + "/default.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dotfiles)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"default.toml", "morvelin-settings"}));
}

// A settings file or a profile that other accounts can write by its own
// mode is refused, naming the file, its mode and the fix; put right, the
// same command works.
TEST_F(OwnFiles, OwnFilesOthersCanWriteByTheirModeAreRefusedWithTheFix) {
  Put("/own/db", "sEcr3t-Vb6Rn2Kq8Wd3");
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  const std::string settings = Dir() + "/settings", profile = ProfileFile("default");
  const std::vector<ModeCase> cases{
      {settings, 0666,
       "Unable to read settings file. Error: open " + settings + ": refused, another account can change it: the file " +
           settings + " has mode 0666; fix: chmod 600 " + settings + "\n"},
      {settings, 0622,
       "Unable to read settings file. Error: open " + settings + ": refused, another account can change it: the file " +
           settings + " has mode 0622; fix: chmod 600 " + settings + "\n"},
      {profile, 0602,
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + profile +
           ": refused, another account can change it: the file " + profile + " has mode 0602; fix: chmod 600 " +
           profile + "\n"},
      {profile, 0666,
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + profile +
           ": refused, another account can change it: the file " + profile + " has mode 0666; fix: chmod 600 " +
           profile + "\n"},
  };
  RefusedUntilPutRight(read, cases, 0600, "sEcr3t-Vb6Rn2Kq8Wd3\n");
}

// `configure` over a profile that is a link to a file in a folder another
// account owns is refused naming that folder and the fix: the access key
// is written nowhere, and the file and the link stay as they were.
TEST_F(OwnFiles, ConfigureThroughALinkIntoAnotherAccountsFolderIsRefused) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("giving files to another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const std::string theirs = home_.path() + "/theirs", target = theirs + "/default.toml";
  const std::string you = ::getpwuid(::geteuid())->pw_name;
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  std::ofstream(target) << "# theirs\n";
  ASSERT_EQ(::chown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
  fs::remove(ProfileFile("default"));
  fs::create_symlink(target, ProfileFile("default"));
  const std::string key = "sEcr3t-Hz4Mk9Pw2Tq7";
  auto r = Configure(key, {"--profile", "default"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.find("successfully configured"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("open " + ProfileFile("default") + ": refused, another account can change it: the folder " +
                       theirs + " belongs to uid " + std::to_string(pw->pw_uid) + "; fix: chown " + you + " " +
                       theirs + " && chmod 700 " + theirs),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadAll(target), "# theirs\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(theirs)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"default.toml"});
  EXPECT_TRUE(fs::is_symlink(ProfileFile("default")));
  ASSERT_EQ(::chown(theirs.c_str(), 0, 0), 0);
}

// A settings file that is a link to a dotfile not made yet (a dotfiles
// checkout to come) stays a link: the dotfile is made, and read after.
TEST_F(OwnFiles, ALinkToNothingIsKeptAndItsFileMade) {
  const std::string dotfiles = home_.path() + "/dotfiles", target = dotfiles + "/morvelin-settings";
  ASSERT_EQ(::mkdir(dotfiles.c_str(), 0700), 0);
  fs::remove(Dir() + "/settings");
  fs::create_symlink("../dotfiles/morvelin-settings", Dir() + "/settings");
  auto r = Run({"set-default-profile", "--profile", "ci"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(Dir() + "/settings"));
  EXPECT_EQ(fs::read_symlink(Dir() + "/settings"), "../dotfiles/morvelin-settings");
  ASSERT_TRUE(fs::exists(target)) << r.err;
  EXPECT_NE(ReadAll(target).find("default_profile = 'ci'"), std::string::npos) << ReadAll(target);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dotfiles)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"morvelin-settings"});
}

// A home reached through a link (a /home that leads to a folder others
// may write, as a shared disk's) is judged where it really is: the folders
// on its way are not, however open, and the program works; a home that
// others can write is refused, as the secure-shell server refuses one.
TEST_F(OwnFiles, AHomeReachedThroughALinkIsJudgedWhereItIs) {
  const std::string disk = home_.path() + "/disk", real = disk + "/u", linked = home_.path() + "/home";
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  fs::copy(Dir(), real + "/.morvelin", fs::copy_options::recursive);
  ASSERT_EQ(::chmod(disk.c_str(), 0777), 0);
  fs::create_symlink(disk, linked);
  ProcessOptions o = Fast();
  o.env["HOME"] = linked + "/u";
  auto r = RunMorvelin({"list-items"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(::chmod(real.c_str(), 0757), 0);
  r = RunMorvelin({"list-items"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to read settings file. Error: open " + linked + "/u/.morvelin/settings: refused, another "
                   "account can change it: the folder " + real + " has mode 0757; fix: chmod 700 " + real + "\n");
  ASSERT_EQ(::chmod(real.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(disk.c_str(), 0700), 0);
}

// A relay login whose token names a file elsewhere ("../") is refused
// before anything is saved: nothing is made outside the saved logins'
// folder, nor in it.
TEST_F(OwnFiles, ARelayTokenThatIsNoPlainNameIsRefused) {
  platform_->Auth().SetCredsToken("../../sEcr3t-Jd5Xc8Nv1Lp6");
  auto r = Run({"configure", "--no-creds-cleanup", "--profile", "curl_relay", "--access-id",
                platform_->Access().accessId, "--access-key", platform_->Access().accessKey});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Configuration failure. Can't save creds into file: the platform's token cannot name a file: "
                       "it holds \"/\""),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(home_.path() + "/sEcr3t-Jd5Xc8Nv1Lp6"));
  EXPECT_FALSE(fs::exists(Dir() + "/sEcr3t-Jd5Xc8Nv1Lp6"));
  for (const auto& e : fs::recursive_directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find("sEcr3t-Jd5Xc8Nv1Lp6"), std::string::npos) << e.path();
  // A plain token names the saved login.
  platform_->Auth().SetCredsToken("tok-Jd5Xc8Nv1Lp6");
  r = Run({"configure", "--no-creds-cleanup", "--profile", "curl_relay", "--access-id", platform_->Access().accessId,
           "--access-key", platform_->Access().accessKey});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Authentication succeeded.\nToken: tok-Jd5Xc8Nv1Lp6\n");
  EXPECT_TRUE(fs::is_regular_file(Dir() + "/.tmp_creds/tok-Jd5Xc8Nv1Lp6"));
}

}  // namespace
}  // namespace morvelin::e2e
