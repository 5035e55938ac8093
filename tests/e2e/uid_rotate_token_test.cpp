// uid-rotate-token through the real binary against the fake platform's
// token tree: the three flag combinations, --fork, the input and output
// files, and the aliases.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway_road.h"
#include "core/testing/account_home.h"
#include "core/testing/skip.h"
#include "mount_namespace.h"

namespace morvelin::e2e {
namespace {

class UidRotateToken : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    // A rotation records the token it keeps in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  }
  // The rotation requests the authentication service answered, by kind.
  int Sent(const std::string& kind) {
    int n = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (r.path == "/universal-identity-rotate" && it != r.query.end() && !it->second.empty() &&
          it->second.front() == kind)
        ++n;
    }
    return n;
  }
  static std::string TokenOf(const std::string& out) {
    const std::string head = "ROTATED TOKEN: [";
    if (!out.starts_with(head) || !out.ends_with("]\n")) return "";
    return out.substr(head.size(), out.size() - head.size() - 2);
  }
  fake::FakeUidTokens::Root root_;
};

TEST_F(UidRotateToken, TheFlagsChooseRotationAndAcknowledgement) {
  auto r = Run({"uid-rotate-token", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = TokenOf(r.out);
  ASSERT_FALSE(first.empty()) << r.out;
  EXPECT_NE(first, root_.token);
  EXPECT_EQ(Sent("RotateToken"), 1);
  EXPECT_EQ(Sent("rotateAck"), 1);
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), first);

  r = Run({"rotate-token", "-t", first, "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string second = TokenOf(r.out);
  ASSERT_FALSE(second.empty()) << r.out;
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 1);

  r = Run({"uid-send-manual-rotate-ack", "--uid-token", first, "--send-manual-ack-token", second});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TokenOf(r.out), second);
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 2);
}

// A rotated token is the valid one only once acknowledged: at once without
// --with-manual-ack, else by the acknowledgement sent later. Until then the
// old token still logs in and the new one does not.
TEST_F(UidRotateToken, ARotatedTokenIsValidOnlyOnceAcknowledged) {
  auto logsIn = [&](const std::string& token) { return Run({"uid-list-children", "--uid-token", token}).exitCode == 0; };
  ASSERT_TRUE(logsIn(root_.token));

  auto r = Run({"uid-rotate-token", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string atOnce = TokenOf(r.out);
  ASSERT_FALSE(atOnce.empty()) << r.out;
  EXPECT_TRUE(logsIn(atOnce));
  EXPECT_FALSE(logsIn(root_.token));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), atOnce);

  r = Run({"uid-rotate-token", "--uid-token", atOnce, "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string waiting = TokenOf(r.out);
  ASSERT_FALSE(waiting.empty()) << r.out;
  EXPECT_FALSE(logsIn(waiting));
  EXPECT_TRUE(logsIn(atOnce));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), atOnce);
  EXPECT_EQ(platform_->Uid().Unacknowledged(root_.accessId), std::vector<std::string>{waiting});

  r = Run({"uid-send-manual-rotate-ack", "--uid-token", atOnce, "--send-manual-ack-token", waiting});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(logsIn(waiting));
  EXPECT_FALSE(logsIn(atOnce));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), waiting);
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 2);
}

TEST_F(UidRotateToken, ForkMakesAChildInstead) {
  auto r = Run({"uid-rotate-token", "--uid-token", root_.token, "--fork", "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string child = TokenOf(r.out);
  ASSERT_FALSE(child.empty()) << r.out;
  EXPECT_EQ(Sent("RotateToken"), 0);
  ASSERT_EQ(platform_->Uid().Children(root_.accessId).size(), 1u);
  EXPECT_EQ(platform_->Uid().Children(root_.accessId)[0].token, child);
}

TEST_F(UidRotateToken, TheTokenFiles) {
  const std::string in = home_.path() + "/in.txt";
  std::ofstream(in) << "# my token\ntoken = " << root_.token << "\nend\n";
  const std::string outFile = home_.path() + "/out.token";
  std::ofstream(outFile) << "old content that is longer than a token ... " << std::string(100, 'x');
  auto r = Run({"uid-rotate-token", "-i", in, "-o", outFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string token = TokenOf(r.out);
  ASSERT_FALSE(token.empty()) << r.out;
  EXPECT_EQ(ReadAll(outFile), token);
  EXPECT_EQ(Mode(outFile), 0600);

  // A folder that is not there: refused before the token is rotated.
  r = Run({"uid-rotate-token", "--uid-token", token, "-o", home_.path() + "/missing/out.token"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the output folder " + home_.path() + "/missing does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(Sent("RotateToken"), 1);
  const std::string next = token;
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), next);

  std::ofstream(in, std::ios::trunc) << "nothing here\n";
  r = Run({"uid-rotate-token", "-i", in});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("can't setup morvelin client: failed to load UID token : "), std::string::npos) << r.err;

  r = Run({"uid-rotate-token", "-i", home_.path() + "/none.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to read universal identity token input file '" + home_.path() + "/none.txt': "),
            std::string::npos)
      << r.err;

  for (const std::string flag : {"-i", "-o"}) {
    r = Run({"uid-rotate-token", "--uid-token", next, flag, in, "--no-creds-cleanup"});
    EXPECT_EQ(r.exitCode, 1) << flag;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Files are not availiable in curl context"), std::string::npos) << r.err;
  }
}

// A token file's lock file, opened and held by the test (`fd`, to flock),
// and a watch of its opens: a run that tries the lock opens it.
struct WatchedLock {
  int fd = -1, opens = -1;
  ~WatchedLock() {
    if (fd >= 0) ::close(fd);
    if (opens >= 0) ::close(opens);
  }
  void Open(const std::string& lockFile) {
    fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(opens, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(opens, lockFile.c_str(), IN_OPEN), 0) << std::strerror(errno);
  }
  // The opens seen so far, forgotten.
  void Forget() {
    char events[4096];
    while (::read(opens, events, sizeof events) > 0) {
    }
  }
  // An open of the lock file, within a minute.
  bool Opened() {
    char events[4096];
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      if (::read(opens, events, sizeof events) > 0) return true;
    return false;
  }
};

// The program's own name for the token kept beside a token file.
std::string keptBeside(const std::string& file) {
  const auto p = std::filesystem::path(file);
  return (p.parent_path() / ("." + p.filename().string() + ".morvelin-kept-token")).string();
}

// -i F -o F stores the new token before it acknowledges it, under the
// file's lock: a run killed while the platform holds the rotation's reply
// (before the write) leaves F with the old token, still valid; one killed
// while it holds the refused acknowledgement leaves the new token in F and
// the old one beside it. Either way the next run settles what it finds,
// rotates, and exits 0 with a token the platform takes.
TEST_F(UidRotateToken, ARunKilledBeforeItsAcknowledgementLeavesATokenTheNextRunRotates) {
  struct Hold {
    std::atomic<int> held{0};
    std::atomic<bool> released{false};
  };
  for (const std::string kind : {"RotateToken", "rotateAck"}) {
    SCOPED_TRACE(kind);
    const std::string file = home_.path() + "/killed-" + kind;
    const std::string start = platform_->Uid().RootToken(root_.accessId);
    std::ofstream(file) << start;
    auto hold = std::make_shared<Hold>();
    platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [hold, kind](const fake::RecordedRequest& r) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (it == r.query.end() || it->second.empty() || it->second.front() != kind || hold->released) return;
      ++hold->held;
      for (int i = 0; i < 3000 && !hold->released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    platform_->Uid().RefuseAcknowledgements(kind == "rotateAck");
    auto r = fake::RunMorvelinAndSignal({"uid-rotate-token", "-i", file, "-o", file}, Options(), SIGKILL,
                                        [&] { return hold->held > 0; });
    hold->released = true;
    platform_->Uid().RefuseAcknowledgements(false);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.out << r.err;
    EXPECT_EQ(ReadAll(keptBeside(file)), start);
    if (kind == "RotateToken") {
      EXPECT_EQ(ReadAll(file), start);
    } else {
      EXPECT_NE(ReadAll(file), start);
      EXPECT_EQ(platform_->Uid().Unacknowledged(root_.accessId), std::vector<std::string>{ReadAll(file)});
    }
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), start);

    r = Run({"uid-rotate-token", "-i", file, "-o", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string token = TokenOf(r.out);
    EXPECT_EQ(ReadAll(file), token);
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), token);
    EXPECT_FALSE(std::filesystem::exists(keptBeside(file)));
    EXPECT_EQ(Mode(file), 0600);
  }
}

// Two runs of -o on one file, one by its name and one through a link to its
// folder, take one lock: both exit 0, and the file ends with the token the
// platform takes. They are made to meet: the test holds the file's lock
// ("<file>.lock") until both wait for it. Each try of the lock opens its
// file, so that an open seen while the test holds it and the first run is
// held still (SIGSTOP) is the second's.
TEST_F(UidRotateToken, TwoRunsOnOneOutputFileTakeTurns) {
  const std::string folder = home_.path() + "/real";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, home_.path() + "/linked");
  const std::string file = folder + "/uid-token";
  std::ofstream(file) << root_.token;
  WatchedLock lock;
  ASSERT_NO_FATAL_FAILURE(lock.Open(std::filesystem::canonical(file).string() + ".lock"));
  // An open of the lock file from now on, within a minute.
  const auto opened = [&] {
    lock.Forget();
    return lock.Opened();
  };
  for (int trial = 0; trial < 20; ++trial) {
    ASSERT_EQ(::flock(lock.fd, LOCK_EX), 0);
    lock.Forget();
    fake::StartedProcess a = fake::StartProcess(fake::MorvelinBinary(), {"uid-rotate-token", "-i", file, "-o", file}, Options());
    ASSERT_TRUE(opened()) << "trial " << trial << ": the first run never tried the lock";
    ASSERT_EQ(::kill(a.pid(), SIGSTOP), 0);
    fake::StartedProcess b = fake::StartProcess(
        fake::MorvelinBinary(),
        {"uid-rotate-token", "-i", home_.path() + "/linked/uid-token", "-o", home_.path() + "/linked/uid-token"}, Options());
    const bool met = opened();
    ASSERT_EQ(::kill(a.pid(), SIGCONT), 0);
    ASSERT_TRUE(met) << "trial " << trial << ": the second run never tried the lock";
    ASSERT_EQ(::flock(lock.fd, LOCK_UN), 0);
    const fake::ProcessResult ra = a.Wait(), rb = b.Wait();
    EXPECT_EQ(ra.exitCode, 0) << "trial " << trial << ": " << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << "trial " << trial << ": " << rb.err;
    ASSERT_EQ(ReadAll(file), platform_->Uid().RootToken(root_.accessId)) << "trial " << trial;
  }
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
}

// A token file and a bind mount of it on another name (a host's file
// mounted into a container; here in a mount namespace of the test's own):
// two rotations at once through the two names take turns, the second held
// off until the first is done, and one through each name after the other;
// every run exits 0 and both names read the token the platform takes.
TEST_F(UidRotateToken, AFileBindMountedOnAnotherNameKeepsOneToken) {
  const std::string host = home_.path() + "/host", box = home_.path() + "/box";
  std::filesystem::create_directories(host);
  std::filesystem::create_directories(box);
  const std::string a = host + "/uid-token", b = box + "/uid-token";
  std::ofstream(a) << root_.token;
  std::ofstream(b) << "";
  ::chmod(a.c_str(), 0600);
  std::string why;
  auto ns = MountNamespace::Start(home_.path(), "mount --bind '" + a + "' '" + b + "'", &why);
  MORVELIN_NEEDS_MOUNT_NAMESPACE(ns, why);
  struct Hold {
    std::atomic<int> arrived{0};
    std::atomic<bool> released{false};
  };
  auto hold = std::make_shared<Hold>();
  // The first rotation is held until released, or until a second arrives
  // beside it (two rotations of one file at once).
  platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [hold](const fake::RecordedRequest& r) {
    auto it = r.query.find("universal_identity_rotate_type");
    if (it == r.query.end() || it->second.empty() || it->second.front() != "RotateToken") return;
    if (++hold->arrived > 1) hold->released = true;
    for (int i = 0; i < 3000 && !hold->released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  const auto run = [&](const std::string& name) {
    return fake::StartProcess(MountNamespace::Nsenter(), ns->Enter({"uid-rotate-token", "-i", name, "-o", name}),
                              Options());
  };
  const auto oneToken = [&](const std::string& trial) {
    const std::string current = platform_->Uid().RootToken(root_.accessId);
    EXPECT_EQ(ReadAll(ns->Seen(a)), current) << trial;
    EXPECT_EQ(ReadAll(ns->Seen(b)), current) << trial;
    EXPECT_EQ(ReadAll(a), current) << trial;
  };
  for (int trial = 0; trial < 5; ++trial) {
    const std::string label = "trial " + std::to_string(trial);
    hold->arrived = 0;
    hold->released = false;
    std::filesystem::remove(box + "/uid-token.lock");
    const bool firstByA = trial % 2 == 0;
    auto first = run(firstByA ? a : b);
    for (int i = 0; i < 2000 && hold->arrived == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hold->arrived, 1) << label;
    // The second starts while the first's rotation is held, and is let on
    // once it has reached the lock of its own name.
    std::filesystem::remove((firstByA ? box : host) + "/uid-token.lock");
    auto second = run(firstByA ? b : a);
    const std::string itsLock = (firstByA ? box : host) + "/uid-token.lock";
    for (int i = 0; i < 2000 && !std::filesystem::exists(itsLock) && !hold->released; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hold->released = true;
    auto r1 = first.Wait();
    auto r2 = second.Wait();
    EXPECT_EQ(r1.exitCode, 0) << label << ": " << r1.err;
    EXPECT_EQ(r2.exitCode, 0) << label << ": " << r2.err;
    oneToken(label);
  }
  hold->released = true;
  for (const std::string& name : {a, b}) {
    auto r = RunProcess(MountNamespace::Nsenter(), ns->Enter({"uid-rotate-token", "-i", name, "-o", name}), Options());
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(TokenOf(r.out), platform_->Uid().RootToken(root_.accessId));
    oneToken(name);
  }
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
}

// The entries of the record of kept tokens, in the per-user folder of the
// home the account database names (the test program's own, as root:
// core/testing/program_tmpdir.cpp), whatever the HOME of the runs.
std::vector<std::string> KeptRecords() {
  std::vector<std::string> out;
  const struct passwd* pw = ::getpwuid(::geteuid());
  if (pw == nullptr || pw->pw_dir == nullptr) return out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(pw->pw_dir) + "/.morvelin/kept-tokens", ec))
    out.push_back(e.path().string());
  return out;
}

// A rotation through one name of a token file (A) killed after the file
// took the new token and before its acknowledgement went through leaves the
// old token kept beside A, and records it in the per-user folder (its path,
// never the token). A reader through another name of the file in another
// folder (B: a hard link; a bind mount of the file on another name, in a
// mount namespace of the test's own), beside which nothing is kept, finds
// the pair by the record and settles it: the run exits 0, both names read
// one token the platform takes, and neither the kept token nor its record
// is left; so too where the reader runs under another HOME of the account
// (a root job and sudo): the record is the account's, in the home the
// account database names.
TEST_F(UidRotateToken, APairLeftThroughOneNameIsSettledThroughAnotherInAnotherFolder) {
  TempDir otherHome;
  fake::WriteClientSettings(otherHome.path(), platform_->AccountUrl());
  ProcessOptions underOtherHome = Options();
  underOtherHome.home = otherHome.path();
  struct Reader {
    const char* label;
    std::vector<std::string> args;  // the name B after each "-i" and "-o"
  };
  const std::vector<Reader> readers = {
      {"uid-rotate-token -i B -o B", {"uid-rotate-token", "-i", "", "-o", ""}},
      {"uid-auto-rotate status -i B", {"uid-auto-rotate", "status", "-i", ""}},
  };
  int row = 0;
  for (const bool bindMount : {false, true}) {
    for (const bool otherHOME : {false, true}) {
      for (const Reader& reader : readers) {
        SCOPED_TRACE(std::string(bindMount ? "a bind mount, " : "a hard link, ") + reader.label +
                     (otherHOME ? ", under another HOME" : ""));
        const ProcessOptions readerOptions = otherHOME ? underOtherHome : Options();
        const std::string host = home_.path() + "/host-" + std::to_string(row);
        const std::string box = home_.path() + "/box-" + std::to_string(row++);
        std::filesystem::create_directories(host);
        std::filesystem::create_directories(box);
        const std::string a = host + "/uid-token", b = box + "/uid-token";
        const std::string start = platform_->Uid().RootToken(root_.accessId);
        std::ofstream(a) << start;
        ::chmod(a.c_str(), 0600);
        std::unique_ptr<MountNamespace> ns;
        if (bindMount) {
          std::ofstream(b) << "";
          std::string why;
          ns = MountNamespace::Start(home_.path(), "mount --bind '" + a + "' '" + b + "'", &why);
          MORVELIN_NEEDS_MOUNT_NAMESPACE(ns, why);
        } else {
          std::filesystem::create_hard_link(a, b);
        }
        const auto seen = [&](const std::string& name) { return ns ? ns->Seen(name) : name; };

        struct Hold {
          std::atomic<int> held{0};
          std::atomic<bool> released{false};
        };
        auto hold = std::make_shared<Hold>();
        platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate",
                                               [hold](const fake::RecordedRequest& r) {
                                                 auto it = r.query.find("universal_identity_rotate_type");
                                                 if (it == r.query.end() || it->second.empty() ||
                                                     it->second.front() != "rotateAck" || hold->released)
                                                   return;
                                                 ++hold->held;
                                                 for (int i = 0; i < 3000 && !hold->released; ++i)
                                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                               });
        platform_->Uid().RefuseAcknowledgements(true);
        auto r = fake::RunMorvelinAndSignal({"uid-rotate-token", "-i", a, "-o", a}, Options(), SIGKILL,
                                            [&] { return hold->held > 0; });
        hold->released = true;
        platform_->Uid().RefuseAcknowledgements(false);
        ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.out << r.err;
        const std::string fresh = ReadAll(a);
        ASSERT_NE(fresh, start);
        EXPECT_EQ(ReadAll(seen(b)), fresh);
        EXPECT_EQ(ReadAll(keptBeside(a)), start);
        EXPECT_FALSE(std::filesystem::exists(seen(keptBeside(b))));
        const auto records = KeptRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Mode(records[0]), 0600);
        const std::string record = ReadAll(records[0]);
        EXPECT_NE(record.find(keptBeside(std::filesystem::canonical(a).string())), std::string::npos)
            << record;
        EXPECT_EQ(record.find(start), std::string::npos);
        EXPECT_EQ(record.find(fresh), std::string::npos);

        auto args = reader.args;
        for (auto& arg : args)
          if (arg.empty()) arg = b;
        r = ns ? RunProcess(MountNamespace::Nsenter(), ns->Enter(args), readerOptions)
               : RunMorvelin(args, readerOptions);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string now = platform_->Uid().RootToken(root_.accessId);
        if (reader.args[0] == "uid-rotate-token") {
          EXPECT_EQ(TokenOf(r.out), now);
        }
        EXPECT_EQ(ReadAll(a), now);
        EXPECT_EQ(ReadAll(seen(b)), now);
        EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
        EXPECT_FALSE(std::filesystem::exists(keptBeside(a)));
        EXPECT_TRUE(KeptRecords().empty());
        // Nothing of the record under either HOME.
        EXPECT_FALSE(std::filesystem::exists(home_.path() + "/.morvelin/kept-tokens"));
        EXPECT_FALSE(std::filesystem::exists(otherHome.path() + "/.morvelin/kept-tokens"));
      }
    }
  }
}

// The temporaries that writes of records of kept tokens cut short left
// (records of files long gone among them) go with the next rotation that
// records one, as the program's marked temporaries go: an old one is
// removed, a young one (another run's write may be under way) and a name
// of no temporary stay.
TEST_F(UidRotateToken, ARotationSweepsTheRecordsStaleTemporaries) {
  const struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string records = std::string(pw->pw_dir) + "/.morvelin/kept-tokens";
  std::filesystem::create_directories(records);
  ::chmod((std::string(pw->pw_dir) + "/.morvelin").c_str(), 0700);
  ::chmod(records.c_str(), 0700);
  const std::string old = records + "/.fd00-1a2b.morvelin-tmp-Ab12Cd";
  const std::string young = records + "/.fd00-3c4d.morvelin-tmp-Ef34Gh";
  const std::string other = records + "/.fd00-5e6f.tmp.backup";
  for (const auto& f : {old, young, other}) {
    std::ofstream(f) << "/a/.uid-token.morvelin-kept-token";
    ::chmod(f.c_str(), 0600);
  }
  for (const auto& f : {old, other}) {
    const struct timespec when[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), when, 0), 0);
  }
  const std::string file = home_.path() + "/tokens/uid-token";
  std::filesystem::create_directories(home_.path() + "/tokens");
  std::ofstream(file) << root_.token;
  ::chmod(file.c_str(), 0600);
  auto r = Run({"uid-rotate-token", "-i", file, "-o", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(file), platform_->Uid().RootToken(root_.accessId));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(UidRotateToken, ValidateTokenReadsTheTreeOfAUniversalIdentityToken) {
  auto r = Run({"validate-token", "-t", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "is_valid"), "true") << r.out;
  EXPECT_EQ(Str(out, "expiration"), "2099-01-01 00:00:00 UTC");
  EXPECT_EQ(Str(out, "ttl"), "60");
}

TEST_F(UidRotateToken, CreateChildTakesTheDescriptionAsTheComment) {
  auto r = Run({"uid-create-child-token", "--uid-token", root_.token, "--description", "d", "--comment", "c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(r.out, "Child Token: " + children[0].token + "\n");
  EXPECT_EQ(children[0].comment, "d");
  r = Run({"uid-create-child-token", "--uid-token", root_.token, "--comment", "c", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].comment, "c");
  EXPECT_EQ(r.out, "{\n  \"token\": \"" + children[1].token + "\"\n}\n");

  // Under the access-key profile the auth method is needed first.
  platform_->Account().Server().ClearRequests();
  r = Run({"uid-create-child-token", "--uid-token-id", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  r = Run({"uid-create-child-token", "-n", "/uid"});
  EXPECT_NE(r.err.find("uid-token-id is required.\n"), std::string::npos) << r.err;
  for (const auto& q : platform_->Account().Server().Requests())
    EXPECT_NE(q.path, "/universal-identity-operation");
  EXPECT_EQ(platform_->Uid().Children(root_.accessId).size(), 2u);
}

TEST_F(UidRotateToken, GenerateAndRevoke) {
  auto r = Run({"uid-generate-token", "-n", "/uid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto made = platform_->Uid().Generated();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].first, "/uid");
  // No terminal: no colour, so the label is plain.
  EXPECT_EQ(r.out, "Token: " + made[0].second + "\n");

  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token}).exitCode, 0);
  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token}).exitCode, 0);
  auto children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 2u);
  r = Run({"uid-revoke-token", "--uid-token", root_.token, "-r", "revokeSelf", "-t", children[0].token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(platform_->Uid().Revocations(), 1);
  ASSERT_EQ(platform_->Uid().Children(root_.accessId).size(), 1u);
  r = Run({"uid-revoke-token", "--uid-token", root_.token, "-r", "revokeSelf", "-t", children[1].token, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_TRUE(platform_->Uid().Children(root_.accessId).empty());

  // Under the access-key profile the auth method is needed.
  r = Run({"uid-revoke-token", "-r", "revokeAll", "-t", root_.token});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  EXPECT_EQ(platform_->Uid().Revocations(), 2);
}

// The universal-identity operations the account service answered.
std::vector<fake::RecordedRequest> UidOperations(fake::FakePlatform& p, const std::string& op) {
  std::vector<fake::RecordedRequest> out;
  for (const auto& r : p.Account().Server().Requests()) {
    auto it = r.query.find("universal_identity_operation");
    if (r.path == "/universal-identity-operation" && it != r.query.end() && !it->second.empty() &&
        it->second.front() == op)
      out.push_back(r);
  }
  return out;
}

// A query value; "" when the key is absent or empty.
std::string QueryText(const fake::RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? "" : it->second.front();
}

TEST_F(UidRotateToken, ListChildrenPrintsTheTreeOfTheToken) {
  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token, "--description", "first"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"number_of_tokens\": 2,\n  \"max_depth\": 2,\n  \"root\": {\n    \"depth\": 1,\n"
            "    \"id\": \"" + root_.accessId + "\",\n    \"ttl\": 60,\n"
            "    \"expired_date\": \"2099-01-01 00:00:00 UTC\",\n    \"children\": {\n"
            "      \"child-1\": {\n        \"depth\": 2,\n        \"comment\": \"first\"\n      }\n    }\n  }\n}\n");
  // The token and the access id of the UID profile are sent.
  auto sent = UidOperations(*platform_, "listChildID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Str(Obj(sent[0].body), "uid_token"), root_.token);
  EXPECT_EQ(sent[0].query["access_id"], std::vector<std::string>{root_.accessId});
  EXPECT_EQ(QueryText(sent[0], "auth_method_name"), "");
}

TEST_F(UidRotateToken, ListChildrenWithAnAuthMethodUnderAUidTokenSendsOnlyTheMethod) {
  auto gen = Run({"uid-generate-token", "-n", "/uid"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  auto made = platform_->Uid().Generated();
  ASSERT_EQ(made.size(), 1u);
  const std::string token = made[0].second;
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children", "--uid-token", token, "--auth-method-name", "/uid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(r.out), "number_of_tokens"), "1") << r.out;
  auto sent = UidOperations(*platform_, "listChildID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Str(Obj(sent[0].body), "uid_token"), "<absent>") << sent[0].body;
  EXPECT_EQ(Str(Obj(sent[0].body), "auth_method_access_id"), "<absent>") << sent[0].body;
  EXPECT_EQ(Str(Obj(sent[0].body), "auth_method_name"), "/uid") << sent[0].body;
  EXPECT_EQ(QueryText(sent[0], "access_id"), "");
  EXPECT_EQ(sent[0].query["auth_method_name"], std::vector<std::string>{"/uid"});
}

TEST_F(UidRotateToken, ListChildrenUnderAnAccessKeyNeedsTheAuthMethod) {
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  EXPECT_TRUE(UidOperations(*platform_, "listChildID").empty());

  // A refused listing names the operation.
  auto refused = Run({"uid-list-children", "-n", "/no-such-method"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to list universal identity children: "), std::string::npos) << refused.err;
  EXPECT_EQ(UidOperations(*platform_, "listChildID").size(), 1u);
}

TEST_F(UidRotateToken, ListChildrenHelpNamesItsFlag) {
  auto h = Run({"uid-list-children", "-h"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  EXPECT_NE(h.out.find("auth-method-name"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("The universal identity auth method name, required only when uid-token is not provided"),
            std::string::npos)
      << h.out;
  EXPECT_NE(h.out.find("-n, --auth-method-name"), std::string::npos) << h.out;
}

// Relayed through a gateway, the rotation sends its token as "uid-token"
// with no "token" of its own, and the output file is written here from the
// gateway's printed reply, owner-only.
class UidRotateTokenRelayed : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    // The file written here is a rotation's, which records the token it
    // keeps in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  }
};

TEST_F(UidRotateTokenRelayed, TheBodyCarriesTheUidTokenAndTheFileIsWrittenHere) {
  const std::string sent = "u-" + std::string(60, 'R');
  const std::string rotated = "u-" + std::string(60, 'N');
  auto body = std::make_shared<AnyMap>();
  gw_->SetRelay([body, rotated](const AnyMap& b) {
    *body = b;
    return fake::FakeGateway::Success({"ROTATED TOKEN: [" + rotated + "]"});
  });
  const std::string out = home_.path() + "/rotated.token";
  auto r = Relayed({"uid-rotate-token", "--uid-token", sent, "--with-manual-ack", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ROTATED TOKEN: [" + rotated + "]\n");
  EXPECT_EQ(Str(*body, "cmd"), "uid-rotate-token");
  EXPECT_EQ(Str(*body, "uid-token"), sent);
  EXPECT_EQ(body->count("token"), 0u);
  for (const auto& [k, v] : *body) EXPECT_EQ(json::Marshal(v).value_or("").find(out), std::string::npos) << k;
  EXPECT_EQ(ReadAll(out), rotated);
  EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A relayed rotation whose reply holds no token fails with the check's
// words and leaves the output file as it was, with nothing beside it but
// its lock: no old token kept for a rotation that never came, no
// temporary.
TEST_F(UidRotateTokenRelayed, AReplyWithoutATokenLeavesTheOutputFileAsItWas) {
  const std::string sent = "u-" + std::string(60, 'R');
  const std::string kept = "u-" + std::string(60, 'K');
  const std::string dir = home_.path() + "/rotated";
  const std::string out = dir + "/uid.token";
  const std::vector<std::string> replies = {
      R"({})", R"(["ok"])", R"({"token":""})", R"({"token":"u-AA=="})", R"(["Token rotated"])", "null"};
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(out) << kept;
    gw_->SetRelay([reply](const AnyMap&) { return ObjectReply(reply); });
    auto r = Relayed({"uid-rotate-token", "--uid-token", sent, "-o", out});
    EXPECT_GE(r.exitCode, 1) << r.out;
    EXPECT_LE(r.exitCode, 123) << r.out;
    // A reply that is no record nor lines is refused with the reply itself.
    const std::string words = reply == "null" ? "<nil>" : "the reply holds no token";
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ROTATED TOKEN: [u-"), std::string::npos) << r.out;
    EXPECT_EQ(ReadAll(out), kept);
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename() != "uid.token" && e.path().filename() != "uid.token.lock")
        beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{});
  }
  std::filesystem::remove_all(dir);
}


// A gateway stand-in that runs what it is relayed on the platform, as a
// gateway does: "uid-rotate-token" rotates the "uid-token" (and
// acknowledges the new one unless "with-manual-ack" is "true"), or with
// "send-manual-ack-token" only acknowledges that token; "validate-token"
// answers whether the platform takes the "token". Each reply prints the
// rotate line of the token in hand. A step can be held before it is
// answered, and what the stand-in was relayed is kept in order.
class UidRotateTokenThroughAGateway : public GatewayConfig {
 protected:
  struct Stand {
    std::mutex mu;
    std::vector<AnyMap> relayed;
    // Before the reply to a rotation ("RotateToken") or acknowledgement
    // ("rotateAck") of this kind: counted and held until released.
    std::string holdKind;
    std::atomic<int> held{0};
    std::atomic<bool> released{false};
    std::function<void(const std::string& kind)> seen;  // at each step, before it is answered
  };
  void SetUp() override {
    GatewayConfig::SetUp();
    // A rotation records the token it keeps in the account's home.
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
    stand_ = std::make_shared<Stand>();
    gw_->SetRelay([this, stand = stand_](const AnyMap& body) {
      {
        std::lock_guard lk(stand->mu);
        stand->relayed.push_back(body);
      }
      auto& uid = platform_->Uid();
      const std::string cmd = Str(body, "cmd");
      if (cmd == "validate-token")
        return uid.Takes(Str(body, "token")) ? fake::FakeGateway::Success({"token is valid"})
                                             : fake::FakeGateway::Failure("failed", "invalid token");
      if (cmd != "uid-rotate-token") return fake::FakeGateway::Failure("failed", "unknown command " + cmd);
      const std::string ackOf = Str(body, "send-manual-ack-token");
      const std::string kind = ackOf != "<absent>" ? "rotateAck" : "RotateToken";
      if (stand->seen) stand->seen(kind);
      if (kind == stand->holdKind && !stand->released) {
        ++stand->held;
        for (int i = 0; i < 3000 && !stand->released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (kind == "rotateAck") {
        auto acked = uid.RotateFor("rotateAck", ackOf);
        if (acked.status != 200) return fake::FakeGateway::Failure("failed", acked.body);
        return fake::FakeGateway::Success({"ROTATED TOKEN: [" + ackOf + "]"});
      }
      auto rotated = uid.RotateFor("RotateToken", Str(body, "uid-token"));
      if (rotated.status != 200) return fake::FakeGateway::Failure("failed", rotated.body);
      const std::string fresh = Str(Obj(rotated.body), "new-token");
      if (Str(body, "with-manual-ack") != "true" && uid.RotateFor("rotateAck", fresh).status != 200)
        return fake::FakeGateway::Failure("failed", "the acknowledgement failed");
      return fake::FakeGateway::Success({"ROTATED TOKEN: [" + fresh + "]"});
    });
  }
  fake::ProcessOptions RelayedOptions() const {
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return opts;
  }
  std::vector<AnyMap> RelayedBodies() {
    std::lock_guard lk(stand_->mu);
    return stand_->relayed;
  }
  static std::string TokenOf(const std::string& out) {
    const std::string head = "ROTATED TOKEN: [";
    if (!out.starts_with(head) || !out.ends_with("]\n")) return "";
    return out.substr(head.size(), out.size() - head.size() - 2);
  }
  fake::FakeUidTokens::Root root_;
  std::shared_ptr<Stand> stand_;
};

// -i F -o F through the gateway keeps the direct road's order: the old
// token is beside F when the rotation is relayed (with manual
// acknowledgement), F holds the new token when the acknowledgement is
// relayed, and then the old one is gone.
TEST_F(UidRotateTokenThroughAGateway, KeepsWritesThenAcknowledges) {
  const std::string file = home_.path() + "/uid-token";
  std::ofstream(file) << root_.token;
  std::vector<std::pair<std::string, std::string>> atStep;  // kind, what F and its kept token held
  stand_->seen = [&](const std::string& kind) {
    const std::string kept = std::filesystem::exists(keptBeside(file)) ? ReadAll(keptBeside(file)) : "<none>";
    atStep.emplace_back(kind, ReadAll(file) + "|" + kept);
  };
  auto r = RunMorvelin({"uid-rotate-token", "-i", file, "-o", file}, RelayedOptions());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string fresh = TokenOf(r.out);
  ASSERT_FALSE(fresh.empty()) << r.out;
  EXPECT_EQ(ReadAll(file), fresh);
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), fresh);
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
  EXPECT_FALSE(std::filesystem::exists(keptBeside(file)));
  EXPECT_EQ(Mode(file), 0600);
  const auto bodies = RelayedBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(Str(bodies[0], "uid-token"), root_.token);
  EXPECT_EQ(Str(bodies[0], "with-manual-ack"), "true");
  EXPECT_EQ(Str(bodies[1], "uid-token"), root_.token);
  EXPECT_EQ(Str(bodies[1], "send-manual-ack-token"), fresh);
  const std::vector<std::pair<std::string, std::string>> want{{"RotateToken", root_.token + "|" + root_.token},
                                                              {"rotateAck", fresh + "|" + root_.token}};
  EXPECT_EQ(atStep, want);
}

// -i F -o G with F another file than G: a pair a rotation of F left (F's
// token one the platform never issued or never had acknowledged, the valid
// one kept beside F) is settled under F's lock through the road the command
// takes, directly or relayed, before F's token is rotated: the run exits 0,
// G holds the new token the platform takes, F the settled token, and the
// kept one is gone.
TEST_F(UidRotateTokenThroughAGateway, AnInputFileOfAnotherFileIsSettledBeforeItsTokenIsRotated) {
  struct Road {
    const char* label;
    bool relayed;
  };
  struct Left {
    const char* label;
    bool unacknowledged;  // else a token never issued
  };
  int row = 0;
  for (const Road road : {Road{"directly", false}, Road{"relayed", true}}) {
    for (const Left left : {Left{"a token never issued", false}, Left{"an unacknowledged token", true}}) {
      SCOPED_TRACE(std::string(road.label) + ", " + left.label);
      const std::string in = home_.path() + "/in-" + std::to_string(row);
      const std::string out = home_.path() + "/out-" + std::to_string(row++);
      const std::string start = platform_->Uid().RootToken(root_.accessId);
      std::string inFile = fake::FakeUidTokens::ForgedToken(root_.accessId);
      if (left.unacknowledged) {
        auto waiting = RunMorvelin({"uid-rotate-token", "--uid-token", start, "--with-manual-ack"}, Options());
        ASSERT_EQ(waiting.exitCode, 0) << waiting.err;
        inFile = TokenOf(waiting.out);
        ASSERT_EQ(platform_->Uid().Unacknowledged(root_.accessId), std::vector<std::string>{inFile});
      }
      std::ofstream(in) << inFile;
      std::ofstream(keptBeside(in)) << start;
      ::chmod(in.c_str(), 0600);
      ::chmod(keptBeside(in).c_str(), 0600);
      const size_t relayedBefore = RelayedBodies().size();
      auto r = RunMorvelin({"uid-rotate-token", "-i", in, "-o", out}, road.relayed ? RelayedOptions() : Options());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string fresh = TokenOf(r.out);
      ASSERT_FALSE(fresh.empty()) << r.out;
      EXPECT_EQ(ReadAll(out), fresh);
      EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), fresh);
      EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
      EXPECT_EQ(ReadAll(in), left.unacknowledged ? inFile : start);
      EXPECT_FALSE(std::filesystem::exists(keptBeside(in)));
      // The settling's questions went the command's road.
      bool validatedThroughTheRelay = false;
      const auto bodies = RelayedBodies();
      for (size_t i = relayedBefore; i < bodies.size(); ++i)
        validatedThroughTheRelay |= Str(bodies[i], "cmd") == "validate-token";
      EXPECT_EQ(validatedThroughTheRelay, road.relayed);
    }
  }
}

// The settling of the input file takes F's lock and lets it go before G's
// is taken: while the run waits for G's lock (held here), F's lock is free
// and F already settled; once G's lock is let go the run exits 0. Two runs
// of -i F -o G and -i G -o F thus never hold one lock each while waiting
// for the other's.
TEST_F(UidRotateTokenThroughAGateway, TheInputFilesLockIsLetGoBeforeTheOutputFilesIsTaken) {
  const std::string in = home_.path() + "/in", out = home_.path() + "/out";
  const std::string start = platform_->Uid().RootToken(root_.accessId);
  std::ofstream(in) << fake::FakeUidTokens::ForgedToken(root_.accessId);
  std::ofstream(keptBeside(in)) << start;
  std::ofstream(out) << "";
  for (const auto& f : {in, keptBeside(in), out}) ::chmod(f.c_str(), 0600);
  WatchedLock held;
  ASSERT_NO_FATAL_FAILURE(held.Open(std::filesystem::canonical(out).string() + ".lock"));
  ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
  fake::StartedProcess run =
      fake::StartProcess(fake::MorvelinBinary(), {"uid-rotate-token", "-i", in, "-o", out}, Options());
  ASSERT_TRUE(held.Opened()) << "the run never tried the output file's lock";
  // F's lock file and F itself are free while the run waits for G's.
  for (const std::string& name : {std::filesystem::canonical(in).string() + ".lock", in}) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << name << ": " << std::strerror(errno);
    ::close(fd);
  }
  EXPECT_EQ(ReadAll(in), start);
  EXPECT_FALSE(std::filesystem::exists(keptBeside(in)));
  ASSERT_EQ(::flock(held.fd, LOCK_UN), 0);
  const fake::ProcessResult r = run.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(out), TokenOf(r.out));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), TokenOf(r.out));
}

// A run ended by a signal while the gateway holds the rotation's reply
// leaves F with a token the platform takes; the next direct rotation of F
// exits 0.
TEST_F(UidRotateTokenThroughAGateway, ASignalWhileTheReplyIsHeldLeavesATokenTheNextRunRotates) {
  for (const int sig : {SIGKILL, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string file = home_.path() + "/signalled-" + std::to_string(sig);
    const std::string start = platform_->Uid().RootToken(root_.accessId);
    std::ofstream(file) << start;
    stand_->holdKind = "RotateToken";
    stand_->held = 0;
    stand_->released = false;
    auto run = fake::StartProcess(fake::MorvelinBinary(), {"uid-rotate-token", "-i", file, "-o", file},
                                  RelayedOptions());
    for (int i = 0; i < 2000 && stand_->held == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stand_->held, 1);
    ASSERT_EQ(ReadAll(keptBeside(file)), start);
    ::kill(run.pid(), sig);
    // A terminating signal waits for the reply: it is let go once sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stand_->released = true;
    auto r = run.Wait();
    EXPECT_EQ(r.exitCode, 128 + sig) << r.out << r.err;
    EXPECT_EQ(ReadAll(file), start);
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), start);

    r = Run({"uid-rotate-token", "-i", file, "-o", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(file), TokenOf(r.out));
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), TokenOf(r.out));
    EXPECT_FALSE(std::filesystem::exists(keptBeside(file)));
  }
}

// A full file system (a small tmpfs of the test's own): full before the
// run, the old token cannot be kept beside F nor room taken in it, and
// nothing is rotated (exit 1, nothing relayed); filled while the gateway
// holds the rotation's reply, the room for the new token was taken before
// the rotation was asked for, so F takes it and the run exits 0. Either way
// F holds a token the platform takes, and the next direct rotation of F
// exits 0.
TEST_F(UidRotateTokenThroughAGateway, AFullFileSystemLeavesATokenThePlatformTakes) {
  for (const bool fullBefore : {true, false}) {
    SCOPED_TRACE(fullBefore ? "full before the run" : "filled while the reply is held");
    const std::string dir = home_.path() + (fullBefore ? "/small-before" : "/small-held");
    std::filesystem::create_directory(dir);
    std::string why;
    auto ns = MountNamespace::Start(home_.path(), "mount -t tmpfs -o size=64k,mode=0700 tmpfs '" + dir + "'", &why);
    MORVELIN_NEEDS_MOUNT_NAMESPACE(ns, why);
    const std::string file = dir + "/uid-token";
    const std::string start = platform_->Uid().RootToken(root_.accessId);
    {
      std::ofstream(ns->Seen(file)) << start;
    }
    const auto fill = [&] {
      std::ofstream out(ns->Seen(dir + "/fill"), std::ios::binary);
      const std::string block(4096, 'x');
      while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    };
    const size_t relayedBefore = RelayedBodies().size();
    stand_->holdKind = "RotateToken";
    stand_->held = 0;
    stand_->released = fullBefore;
    if (fullBefore) fill();
    auto run = fake::StartProcess(MountNamespace::Nsenter(), ns->Enter({"uid-rotate-token", "-i", file, "-o", file}),
                                  RelayedOptions());
    if (!fullBefore) {
      for (int i = 0; i < 2000 && stand_->held == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(stand_->held, 1);
      fill();
      stand_->released = true;
    }
    auto r = run.Wait();
    const std::string now = platform_->Uid().RootToken(root_.accessId);
    if (fullBefore) {
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
      EXPECT_EQ(RelayedBodies().size(), relayedBefore);
      EXPECT_EQ(now, start);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_EQ(TokenOf(r.out), now);
      EXPECT_NE(now, start);
    }
    EXPECT_EQ(ReadAll(ns->Seen(file)), now);
    EXPECT_FALSE(std::filesystem::exists(ns->Seen(keptBeside(file))));

    std::filesystem::remove(ns->Seen(dir + "/fill"));
    r = RunProcess(MountNamespace::Nsenter(), ns->Enter({"uid-rotate-token", "-i", file, "-o", file}), Options());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(ns->Seen(file)), TokenOf(r.out));
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), TokenOf(r.out));
  }
}

}  // namespace
}  // namespace morvelin::e2e
