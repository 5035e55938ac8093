// The files the program reads from the home and from folders variables
// name, as a user relies on them: what is no regular file there (a FIFO, a
// link to an endless device) fails a command at once with the path, never
// hangs it nor reads without end; a file another account can change is
// refused with what lets it and the fix; a settings file or profile that is
// a link to a dotfile is written through the link, which stays.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/testing/open_watch.h"
#include "core/testing/skip.h"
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
};

struct Plant {
  const char* what;
  std::function<void(const std::string&)> make;
};

const Plant kNoFiles[] = {
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
};

// The customer-fragments file, in the per-user folder or in the folder
// MORVELIN_FRAGEMENT_DIR names, that is no file: `list-items` and
// `get-secret-value` fail at once naming it. Taken away, they work again.
TEST_F(OwnFiles, ACustomerFragmentsFileThatIsNoFileFailsTheCommandAtOnce) {
  Put("/own/db", "s3cret");
  TempDir fragments;
  const struct {
    std::string path;
    bool inVariable;
  } places[] = {{Dir() + "/customer_fragments.json", false}, {fragments.path() + "/customer_fragments.json", true}};
  for (const auto& place : places) {
    for (const auto& plant : kNoFiles) {
      plant.make(place.path);
      ProcessOptions o = Fast();
      if (place.inVariable) o.env["MORVELIN_FRAGEMENT_DIR"] = fragments.path();
      for (const auto& args : {std::vector<std::string>{"list-items"},
                               std::vector<std::string>{"get-secret-value", "--name", "/own/db"}}) {
        auto r = RunMorvelin(args, o);
        EXPECT_EQ(r.exitCode, 1) << args[0] << ", " << plant.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << args[0] << ", " << plant.what;
        EXPECT_EQ(r.err, "can't setup morvelin client: failed to load customer fragments from file " + place.path +
                             ". error: open " + place.path + ": not a regular file\n")
            << args[0] << ", " << plant.what;
      }
      fs::remove(place.path);
      auto r = RunMorvelin({"get-secret-value", "--name", "/own/db"}, o);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "s3cret\n");
    }
  }
}

// A fragments file past the bound (one whose fragment id runs 300 MB, of
// which only the first and last bytes are written) is refused unread, the
// error one short line; a long fragment id in one within the bound is
// quoted bounded in the error.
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
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "can't setup morvelin client: failed to load customer fragments from file " + path +
                       ". error: read " + path + ": file is larger than 1048576 bytes\n");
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

// connect's run-command file that is no file is refused at once, naming it.
TEST_F(OwnFiles, AConnectRunCommandFileThatIsNoFileIsRefused) {
  for (const char* name : {".morvelin-connect.rc", ".morvelin-tarnel.rc"}) {
    const std::string path = home_.path() + "/" + name;
    for (const auto& plant : kNoFiles) {
      plant.make(path);
      auto r = RunMorvelin({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer"}, Fast());
      EXPECT_EQ(r.exitCode, 1) << name << ", " << plant.what << ": " << r.err;
      EXPECT_EQ(r.err, "open " + path + ": not a regular file\n") << name << ", " << plant.what;
      fs::remove(path);
    }
  }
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
  const struct {
    std::string link;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {fragments,
       {"list-items"},
       "can't setup morvelin client: failed to load customer fragments from file " + fragments + ". error: open " +
           fragments + ": not a regular file\n"},
      {rc, {"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer"}, "open " + rc + ": not a regular file\n"},
      {agentConf,
       {"agent", "start", "--config-file-path", agentConf},
       "failed to start agent daemon: config path is not a regular file: " + agentConf},
  };
  for (const auto& c : cases) {
    fs::create_symlink(device, c.link);
    OpenWatch watch(device);
    ASSERT_TRUE(watch.Ready());
    auto r = RunMorvelin(c.args, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    if (c.err.ends_with('\n'))
      EXPECT_EQ(r.err, c.err) << c.args[0];
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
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
  const struct {
    std::string folder;
    mode_t mode;
    std::string err;
  } cases[] = {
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
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
    auto r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.folder << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.folder;
    EXPECT_EQ(r.err, c.err) << c.folder;
    ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
    r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.folder << ": " << r.err;
    EXPECT_EQ(r.out, "s3cret\n") << c.folder;
  }
}

// Another account's profile (its file swapped in, or the profiles folder
// its own) and another account's fragments file are refused, naming the
// owner and the fix; the user's access is never used with them. Given
// back, the same command works.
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
    std::string err;
  } cases[] = {
      {file, profile + "the file " + file + " belongs to uid " + uid + "; fix: chown " + you + " " + file +
                 " && chmod 600 " + file + "\n"},
      {folder, profile + "the folder " + folder + " belongs to uid " + uid + "; fix: chown " + you + " " + folder +
                   " && chmod 700 " + folder + "\n"},
      {fragments, "can't setup morvelin client: failed to load customer fragments from file " + fragments +
                      ". error: open " + fragments + ": refused, another account can change it: the file " +
                      fragments + " belongs to uid " + uid + "; fix: chown " + you + " " + fragments +
                      " && chmod 600 " + fragments + "\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(c.given.c_str(), pw->pw_uid, pw->pw_gid), 0);
    platform_->ClearRequests();
    auto r = RunMorvelin({"list-items"}, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.given << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.given;
    EXPECT_EQ(r.err, c.err) << c.given;
    EXPECT_EQ(platform_->Auth().Server().RequestCount(), 0u) << c.given;
    // The address probe aside, nothing reaches the account service.
    for (const auto& q : platform_->Account().Server().Requests())
      EXPECT_EQ(q.path, "/status") << c.given << ": " << q.method << " " << q.target;
    ASSERT_EQ(::chown(c.given.c_str(), 0, 0), 0);
    r = RunMorvelin({"list-items"}, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.given << ": " << r.err;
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
  const struct {
    std::string file;
    mode_t mode;
    std::string err;
  } cases[] = {
      {settings, 0666,
       "Unable to read settings file. Error: open " + settings + ": refused, another account can change it: the file " +
           settings + " has mode 0666; fix: chmod 600 " + settings + "\n"},
      {settings, 0620,
       "Unable to read settings file. Error: open " + settings + ": refused, another account can change it: the file " +
           settings + " has mode 0620; fix: chmod 600 " + settings + "\n"},
      {profile, 0602,
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + profile +
           ": refused, another account can change it: the file " + profile + " has mode 0602; fix: chmod 600 " +
           profile + "\n"},
      {profile, 0666,
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: open " + profile +
           ": refused, another account can change it: the file " + profile + " has mode 0666; fix: chmod 600 " +
           profile + "\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(c.file.c_str(), c.mode), 0);
    auto r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 1) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
    ASSERT_EQ(::chmod(c.file.c_str(), 0600), 0);
    r = RunMorvelin(read, Fast());
    EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, "sEcr3t-Vb6Rn2Kq8Wd3\n") << c.file;
  }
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
  ASSERT_EQ(::chmod(real.c_str(), 0770), 0);
  r = RunMorvelin({"list-items"}, o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to read settings file. Error: open " + linked + "/u/.morvelin/settings: refused, another "
                   "account can change it: the folder " + real + " has mode 0770; fix: chmod 700 " + real + "\n");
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
