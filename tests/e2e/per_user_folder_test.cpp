// What the program leaves in the per-user folder (~/.morvelin): after every
// command that writes there, the folder holds the files and folders it is
// made of (the settings file, one file a profile, the credentials and
// session files, the modules it carries kept for this build, each with the
// record of its check) and nothing
// beside them; and a folder that cannot be
// written is named in the error; an update that waits in vain for the lock
// of its folder names that folder, and says when other accounts can hold it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "core/testing/account_reach.h"
#include "core/testing/skip.h"
#include "other_account.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

constexpr const char* kEmail = "me@example.com";
constexpr const char* kPassword = "s3cret-pw-Gt8Vk3Ns5Q";
// The session file of the profile "mail": the SHA-256 digest of the name.
constexpr const char* kMailSession = "00d8d3f11739d2f3537099982b4674c29fc59a8fda350fca1379613adbb09119";

class PerUserFolder : public MainRoad {
 protected:
  std::string Dir() const { return home_.path() + "/.morvelin"; }

  // Every entry under the folder, by its path there; folders end in "/".
  std::set<std::string> Entries() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir())) {
      std::string rel = std::filesystem::relative(e.path(), Dir()).string();
      if (e.is_directory() && !e.is_symlink()) rel += "/";
      // A module the program carries is kept once a build, named by its
      // digest, with the record of its check beside it:
      // "modules/libNAME-<32 hex digits>.so" is told as "modules/libNAME.so",
      // its record as "modules/libNAME.so.checked".
      static const std::regex kKeptModule(R"(^(modules/lib[a-z_]+)-[0-9a-f]{32}(\.so(\.checked)?)$)");
      rel = std::regex_replace(rel, kKeptModule, "$1$2");
      out.insert(rel);
    }
    return out;
  }
};

TEST_F(PerUserFolder, HoldsOnlyItsOwnFilesAfterEveryCommand) {
  platform_->Auth().AddEmailPass(kEmail, kPassword);
  Put("/folder/db", "value");
  const std::string id = platform_->Access().accessId, key = platform_->Access().accessKey;
  // The set-up of the fixture ran `configure` for the profile "default",
  // which makes no request and so keeps no module, and saves no
  // credentials, whose folder is made by the first save.
  std::set<std::string> want{"settings", "profiles/", "profiles/default.toml"};
  EXPECT_EQ(Entries(), want) << "after configure";

  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> added, removed;
  } steps[] = {
      {{"set-default-profile", "--profile", "default"}, {}, {}},
      {{"configure", "--profile", "ci", "--access-id", id, "--access-key", key}, {"profiles/ci.toml"}, {}},
      {{"set-default-profile", "--profile", "ci"}, {}, {}},
      // The e-mail login's request keeps the HTTP module the program
      // carries, the first request of the account.
      {{"configure", "--profile", "mail", "--access-type", "password", "--admin-email", kEmail,
        "--admin-password", kPassword},
       {"profiles/mail.toml", ".email_password_sessions/",
        std::string(".email_password_sessions/") + kMailSession, "modules/", "modules/libmorvelin_http.so",
        "modules/libmorvelin_http.so.checked"},
       {}},
      {{"get-secret-value", "--name", "/folder/db", "--profile", "ci"}, {".tmp_creds/", ".tmp_creds/ci-" + id}, {}},
      {{"unconfigure", "--profile", "ci"}, {}, {"profiles/ci.toml"}},
      {{"unconfigure", "--profile", "mail"},
       {},
       {"profiles/mail.toml", std::string(".email_password_sessions/") + kMailSession}},
  };
  for (const auto& s : steps) {
    auto r = Run(s.args);
    ASSERT_EQ(r.exitCode, 0) << s.args[0] << ": " << r.err;
    for (const auto& a : s.added) want.insert(a);
    for (const auto& gone : s.removed) want.erase(gone);
    EXPECT_EQ(Entries(), want) << "after " << s.args[0] << " " << s.args[2];
  }

  // A login with the access key alone keeps its token as a profile of its
  // own, with the token's credentials file.
  auto login = Run({"auth", "--access-id", id, "--access-key", key});
  ASSERT_EQ(login.exitCode, 0) << login.err;
  const std::string mark = "Authentication succeeded.\nToken: ";
  ASSERT_TRUE(login.out.starts_with(mark)) << login.out;
  const std::string token = login.out.substr(mark.size(), login.out.find('\n', mark.size()) - mark.size());
  want.insert("profiles/" + token + ".toml");
  const std::string creds = CredsFileOfProfile(token);
  ASSERT_TRUE(creds.starts_with(Dir() + "/.tmp_creds/")) << creds;
  want.insert(creds.substr(Dir().size() + 1));
  EXPECT_EQ(Entries(), want) << "after auth";
}

// set-default-profile writes only a name a later command can load: one
// with a path's parts or a control character is refused with the profile
// name rule's message and the settings stay as they were, so the commands
// after it still run. A valid name needs no profile file yet.
TEST_F(PerUserFolder, SetDefaultProfileRefusesANameNoCommandCanUse) {
  const std::string settings = Dir() + "/settings";
  const std::string before = ReadAll(settings);
  const std::string rule =
      ": a profile name must not contain \"/\", \"\\\", \"..\", quotes or control characters\n";
  const struct {
    std::string name, err;
  } refused[] = {
      {"../x", "invalid profile name \"../x\"" + rule},
      {"a\nb", "invalid profile name \"a\\nb\"" + rule},
  };
  for (const auto& c : refused) {
    auto r = Run({"set-default-profile", "--profile", c.name});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(ReadAll(settings), before) << c.name;
    auto shown = Run({"get-default-profile"});
    EXPECT_EQ(shown.exitCode, 0) << c.name << ": " << shown.err;
    EXPECT_TRUE(shown.out.starts_with("Profile:      default\n")) << c.name << ": " << shown.out;
  }

  ASSERT_FALSE(std::filesystem::exists(Dir() + "/profiles/later.toml"));
  auto r = Run({"set-default-profile", "--profile", "later"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Default profile set to: later\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_search(ReadAll(settings), std::regex(R"((^|\n)default_profile *= *['"]later['"]\n)")))
      << ReadAll(settings);
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/profiles/later.toml"));
}

// A per-user folder that cannot be written: the profile's write names the
// folder that could not be made, and the run writes nothing. Root writes
// past the permission bits, so as root the folder is made read-only by a
// read-only mount of it, in a mount namespace of the run's own.
TEST_F(PerUserFolder, AFolderThatCannotBeWrittenIsNamedInTheError) {
  std::filesystem::remove_all(Dir() + "/profiles");
  const auto before = Entries();
  std::vector<std::string> configure{"configure",
                                     "--profile",
                                     "ci",
                                     "--access-id",
                                     platform_->Access().accessId,
                                     "--access-key",
                                     platform_->Access().accessKey};
  ProcessResult r;
  std::string reason;
  if (::geteuid() == 0) {
    std::vector<std::string> args{"--mount",
                                  "sh",
                                  "-c",
                                  "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                                  "exec \"$@\"",
                                  "sh",
                                  Dir(),
                                  MorvelinBinary()};
    args.insert(args.end(), configure.begin(), configure.end());
    r = RunProcess("/usr/bin/unshare", args, Options());
    if (r.err.starts_with("unshare:") || r.err.starts_with("mount:")) {
      MORVELIN_SKIP_UNLESS_CI("cannot mount the folder read-only: " + r.err);
    }
    reason = "read-only file system";
  } else {
    ASSERT_EQ(::chmod(Dir().c_str(), 0500), 0);
    r = Run(configure);
    ::chmod(Dir().c_str(), 0700);
    reason = "permission denied";
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "configuration failed: Unable to open profiles file for writing. Error: mkdir " + Dir() +
                       "/profiles: " + reason + "\n");
  EXPECT_EQ(Entries(), before);
}

// The lock on a folder, taken as the program takes it: on the folder's own
// descriptor.
bool LockFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The user opened ~/.morvelin to every account (0755, for another tool to
// read the settings); another account holds its lock. The settings update
// waits its 10 s, then names the folder and says that other accounts can
// read it and so hold its lock; the settings stay as they were.
TEST_F(PerUserFolder, ALockHeldByAnotherAccountOnAnOpenFolderIsSaidToBeSo) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("running a lock holder as another account takes root");
  const passwd* pw = ::getpwnam("morvelin-inv-alice");
  if (pw == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  // The other account reaches the folder through the home, nothing else.
  ASSERT_TRUE(test_env::ReachableBy(*pw, home_.path()));
  ASSERT_EQ(::chmod(home_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  const std::string settings = ReadAll(Dir() + "/settings");
  HeldByAccount other(pw, [&] { return ::geteuid() == pw->pw_uid && LockFolder(Dir()); });
  ASSERT_TRUE(other.Ready());
  auto r = Run({"set-default-profile", "--profile", "ci"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "failed to set default profile: failed to update settings file: timed out after 10s waiting for " +
                Dir() + ": another run is updating " + Dir() + "/settings; " + Dir() +
                " can be read by other accounts, which can hold its lock: make it 0700\n");
  EXPECT_EQ(ReadAll(Dir() + "/settings"), settings);
}

// Folders only the user can open, locked by another run of the same
// account: each update names the folder it waited for, and nothing more.
TEST_F(PerUserFolder, ALockHeldByAnotherRunOfTheUserNamesTheFolder) {
  ASSERT_EQ(Run({"configure", "--profile", "ci", "--access-id", platform_->Access().accessId, "--access-key",
                 platform_->Access().accessKey})
                .exitCode,
            0);
  const std::string profiles = Dir() + "/profiles";
  const struct {
    std::string folder;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Dir(),
       {"set-default-profile", "--profile", "ci"},
       "failed to set default profile: failed to update settings file: timed out after 10s waiting for " +
           Dir() + ": another run is updating " + Dir() + "/settings\n"},
      {profiles,
       {"configure", "--profile", "ci", "--access-id", platform_->Access().accessId, "--access-key",
        platform_->Access().accessKey},
       "configuration failed: Unable to write to profiles file. Error: timed out after 10s waiting for " +
           profiles + ": another run is updating " + profiles + "/ci.toml\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
    HeldByAccount other(nullptr, [&] { return LockFolder(c.folder); });
    ASSERT_TRUE(other.Ready()) << c.folder;
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.folder;
    EXPECT_EQ(r.err, c.err);
  }
}

// The program's own files that are no files: a FIFO (never waited on), a
// link to an endless device, a folder or a file past 1 MiB at the settings
// file or the profile fails a command at once, naming the path, with exit
// status 1. At the saved login it counts as none, as a corrupt one does:
// the run logs in again; the long file is replaced by the new login, and
// what is no file is left as it stands, never written into. Put back, the
// files are read as before.
TEST_F(PerUserFolder, OwnFilesThatAreNoFilesAreRefusedAtOnce) {
  Put("/own/db", "s3cret");
  const std::vector<std::string> read{"get-secret-value", "--name", "/own/db"};
  ASSERT_EQ(Run(read).out, "s3cret\n");
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::string why;  // the refusal, "%s" standing for the path
  };
  const Kind kinds[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "open %s: not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "open %s: not a regular file"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "open %s: not a regular file"},
      {"a file past 1 MiB",
       [](const std::string& p) { std::ofstream(p) << "# " << std::string(size_t{1} << 20, 'x') << "\n"; },
       "read %s: file is larger than 1048576 bytes"},
  };
  const struct {
    std::string path;
    std::string err;  // the error's start, before the refusal
  } places[] = {
      {Dir() + "/settings", "Unable to read settings file. Error: "},
      {ProfileFile("default"),
       "can't setup morvelin client: failed to load profile: Error reading config profile. Error: "},
  };
  ProcessOptions fast = Options();
  fast.timeoutSeconds = 15;
  for (const auto& place : places) {
    const std::string kept = place.path + ".kept";
    std::filesystem::rename(place.path, kept);
    for (const auto& kind : kinds) {
      kind.plant(place.path);
      std::string why = kind.why;
      why.replace(why.find("%s"), 2, place.path);
      auto r = RunMorvelin(read, fast);
      EXPECT_EQ(r.exitCode, 1) << place.path << ", " << kind.what << ": " << r.err;
      EXPECT_EQ(r.out, "") << place.path << ", " << kind.what;
      EXPECT_EQ(r.err, place.err + why + "\n") << place.path << ", " << kind.what;
      std::filesystem::remove(place.path);
    }
    std::filesystem::rename(kept, place.path);
    auto r = Run(read);
    EXPECT_EQ(r.exitCode, 0) << place.path << ": " << r.err;
    EXPECT_EQ(r.out, "s3cret\n") << place.path;
  }

  // Nor is a profile written into what is no file.
  ASSERT_EQ(::mkfifo(ProfileFile("ci").c_str(), 0600), 0);
  auto configure = RunMorvelin({"configure", "--profile", "ci", "--access-id", platform_->Access().accessId,
                                "--access-key", platform_->Access().accessKey},
                               fast);
  EXPECT_EQ(configure.exitCode, 1);
  EXPECT_EQ(configure.err, "configuration failed: Unable to open profiles file for writing. Error: open " +
                               ProfileFile("ci") + ": not a regular file\n");
  std::filesystem::remove(ProfileFile("ci"));

  for (const auto& kind : kinds) {
    std::filesystem::remove_all(CredsFile());
    kind.plant(CredsFile());
    const auto planted = std::filesystem::symlink_status(CredsFile()).type();
    const int logins = Logins();
    auto r = RunMorvelin(read, fast);
    EXPECT_EQ(r.exitCode, 0) << kind.what << ": " << r.err;
    EXPECT_EQ(r.out, "s3cret\n") << kind.what;
    EXPECT_EQ(Logins(), logins + 1) << kind.what;
    const bool file = kind.why.starts_with("read ");
    EXPECT_EQ(std::filesystem::symlink_status(CredsFile()).type(),
              file ? std::filesystem::file_type::regular : planted)
        << kind.what;
  }
  // Taken away, the login is saved again and then used: no further login.
  std::filesystem::remove_all(CredsFile());
  EXPECT_EQ(Run(read).out, "s3cret\n");
  const int logins = Logins();
  EXPECT_EQ(Run(read).out, "s3cret\n");
  EXPECT_EQ(Logins(), logins);
}

}  // namespace
}  // namespace morvelin::e2e
