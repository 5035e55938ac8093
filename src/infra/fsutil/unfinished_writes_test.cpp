// A certificate and its key written as one: a process killed at any step
// of the write (SIGKILL, which nothing catches) leaves both old, or a record
// by which the next start finishes both new; a record that cannot be
// finished or read is dropped with a note and changes nothing. Each kill is
// made by the step's own seam in a forked child, so it lands at the step.
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/output_file.h"

#include "core/testing/account_home.h"
#include "core/testing/scratch_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace morvelin::fsutil {
namespace {

namespace fs = std::filesystem;

// Markers no write makes by chance.
const std::string kOldCert = "OLD cert Qm4Tz8Rw\n";
const std::string kOldKey = "OLD key Vb7Np2Lc\n";
const std::string kNewCert = "NEW cert Hx3Ks9Dj\n";
const std::string kNewKey = "NEW key Wf6Ge1Yu\n";
const std::string kUsers = "USER's own Pz5Ra8Mn\n";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Records() {
  std::vector<std::string> out;
  for (const auto& n : Names(UnfinishedWritesFolder().value_or(""))) {
    if (n.ends_with(".record")) out.push_back(n);
  }
  return out;
}

struct KillAt {
  AsOneStep step;
  size_t index = 0;
};
std::optional<KillAt> gKill;
int gHeldIn = -1, gHeldOut = -1;

void KillAtStep(AsOneStep step, size_t index) {
  if (gKill && gKill->step == step && (step != AsOneStep::kRenamed || gKill->index == index))
    ::raise(SIGKILL);
}

// Holds the process at the record's step: says so on one pipe, then waits
// for a byte on the other.
void HoldAtRecord(AsOneStep step, size_t) {
  if (step != AsOneStep::kRecordDurable) return;
  char byte = 'h';
  (void)!::write(gHeldOut, &byte, 1);
  (void)!::read(gHeldIn, &byte, 1);
}

class WriteAsOne : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty()) << "no scratch folder";
    cert_ = dir_.File("c.pem");
    key_ = dir_.File("k.pem");
    Put(cert_, kOldCert);
    Put(key_, kOldKey);
  }
  // The pair written in a child killed at `at` (never where none): its
  // wait status.
  int WriteInChild(std::optional<KillAt> at, const std::string& cert = kNewCert,
                   const std::string& key = kNewKey) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      gKill = at;
      SetAtStepOfWriteAsOneForTests(KillAtStep);
      const std::vector<FileOfOneWrite> files = {{cert_, cert}, {key_, key}};
      std::string unrecorded;
      const bool ok =
          static_cast<bool>(WriteFilesAtomicAsOne(files, 0600, &unrecorded)) && unrecorded.empty();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }
  void KilledAt(KillAt at, const std::string& cert = kNewCert, const std::string& key = kNewKey) {
    const int status = WriteInChild(at, cert, key);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  void ExpectPair(const std::string& cert, const std::string& key) const {
    EXPECT_EQ(Read(cert_), cert);
    EXPECT_EQ(Read(key_), key);
  }
  // The temporaries the write left beside the pair.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& n : Names(dir_.path())) {
      if (n != "c.pem" && n != "k.pem") out.push_back(n);
    }
    return out;
  }
  test_env::ScratchDir dir_{"mv-as-one"};
  std::string cert_, key_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Killed at each step: before the record stands both stay old (the
// temporaries left are the program's marked ones, which a later write's
// sweep takes); from then on the next start finishes both new; after the
// last rename it only removes the record. A second start changes nothing.
TEST_F(WriteAsOne, AKillAtAnyStepLeavesBothOldOrTheNextStartFinishesBothNew) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  struct Case {
    const char* what;
    KillAt at;
    bool newAfterKill[2];
    bool newAfterStart;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"temporaries written", {AsOneStep::kTemporariesWritten}, {false, false}, false, false},
      {"record written, not in place", {AsOneStep::kRecordWritten}, {false, false}, false, false},
      {"record in place", {AsOneStep::kRecordDurable}, {false, false}, true, true},
      {"the certificate renamed", {AsOneStep::kRenamed, 0}, {true, false}, true, true},
      {"both renamed", {AsOneStep::kRenamed, 1}, {true, true}, true, true},
      {"record removed", {AsOneStep::kRecordRemoved}, {true, true}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(cert_, kOldCert);
    Put(key_, kOldKey);
    KilledAt(c.at);
    ExpectPair(c.newAfterKill[0] ? kNewCert : kOldCert, c.newAfterKill[1] ? kNewKey : kOldKey);
    const auto notes = FinishUnfinishedWrites();
    ExpectPair(c.newAfterStart ? kNewCert : kOldCert, c.newAfterStart ? kNewKey : kOldKey);
    if (c.noted) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], "the write of " + fs::canonical(dir_.path()).string() + "/c.pem and " +
                              fs::canonical(dir_.path()).string() +
                              "/k.pem that a run cut short was finished: both hold what that run wrote");
    } else {
      EXPECT_TRUE(notes.empty()) << notes[0];
    }
    EXPECT_TRUE(Records().empty());
    if (c.newAfterStart) {
      EXPECT_TRUE(Temporaries().empty()) << ::testing::PrintToString(Temporaries());
    } else {
      // Left by a kill before the record: the program's own, marked, which
      // the sweep of a later write of these files takes once stale, and
      // nothing else of the folder.
      const auto left = Temporaries();
      EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
      for (const auto& n : left) {
        EXPECT_TRUE(OutputFile::IsTemporaryName(n, kWholeFileTemporary)) << n;
      }
      Put(dir_.File(".c.pem.tmp-of-the-user"), kUsers);
      ASSERT_TRUE(
          RemoveStaleTemporaries(dir_.path(), kWholeFileTemporary, {},
                                 static_cast<int64_t>(std::time(nullptr)) + 2 * kStaleTemporarySeconds));
      EXPECT_EQ(Temporaries(), std::vector<std::string>{".c.pem.tmp-of-the-user"});
      fs::remove(dir_.File(".c.pem.tmp-of-the-user"));
    }
    EXPECT_TRUE(FinishUnfinishedWrites().empty());
    ExpectPair(c.newAfterStart ? kNewCert : kOldCert, c.newAfterStart ? kNewKey : kOldKey);
  }
  // Nothing killed: both new, no record, nothing beside them.
  ASSERT_EQ(WriteInChild(std::nullopt), 0);
  ExpectPair(kNewCert, kNewKey);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Temporaries().empty());
}

// A record that cannot be finished as the run meant it (a target the user
// changed since, in place too; a temporary gone or replaced; the folder
// replaced) renames nothing: the record goes, with a note that says why,
// what holds what, and where the new content was left.
TEST_F(WriteAsOne, ARecordThatCannotBeFinishedChangesNothingAndSaysWhy) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const std::string shown = fs::canonical(dir_.path()).string();
  auto temporaryOf = [&](const std::string& name) {
    for (const auto& n : Names(dir_.path())) {
      if (n.starts_with("." + name + ".")) return dir_.File(n);
    }
    return std::string("<none>");
  };
  struct Case {
    const char* what;
    KillAt at;
    // What the test does once the write was killed.
    std::function<void()> change;
    std::string cert, key;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"the key replaced",
       {AsOneStep::kRecordDurable},
       [&] {
         Put(dir_.File("new-key"), kUsers);
         fs::rename(dir_.File("new-key"), key_);
       },
       kOldCert,
       kUsers,
       {shown + "/k.pem was changed since; no file was changed",
        "what that run wrote for " + shown + "/c.pem is left in " + shown + "/.c.pem."}},
      {"the key written in place",
       {AsOneStep::kRecordDurable},
       [&] { std::ofstream(key_, std::ios::app) << kUsers; },
       kOldCert,
       kOldKey + kUsers,
       {shown + "/k.pem was changed since; no file was changed"}},
      {"the key removed",
       {AsOneStep::kRecordDurable},
       [&] { fs::remove(key_); },
       kOldCert,
       "<missing>",
       {shown + "/k.pem was changed since"}},
      {"the key's temporary removed",
       {AsOneStep::kRecordDurable},
       [&] { fs::remove(temporaryOf("k.pem")); },
       kOldCert,
       kOldKey,
       {"what that run wrote for " + shown + "/k.pem is gone (" + shown + "/.k.pem."}},
      {"the key's temporary swapped for a link",
       {AsOneStep::kRecordDurable},
       [&] {
         const std::string t = temporaryOf("k.pem");
         fs::remove(t);
         Put(dir_.File("bait"), kUsers);
         fs::create_symlink(dir_.File("bait"), t);
       },
       kOldCert,
       kOldKey,
       {"is no longer the file that run wrote for " + shown + "/k.pem"}},
      {"the key changed after the certificate was renamed",
       {AsOneStep::kRenamed, 0},
       [&] {
         Put(key_ + ".x", kUsers);
         fs::rename(key_ + ".x", key_);
       },
       kNewCert,
       kUsers,
       {shown + "/k.pem was changed since; " + shown +
        "/c.pem holds what that run wrote, and no other file was "
        "changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& n : Names(dir_.path())) fs::remove(dir_.File(n));
    Put(cert_, kOldCert);
    Put(key_, kOldKey);
    KilledAt(c.at);
    c.change();
    const auto notes = FinishUnfinishedWrites();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("the write of " + shown + "/c.pem and " + shown +
                                     "/k.pem that a run cut short cannot be finished: "))
        << notes[0];
    for (const auto& s : c.said) EXPECT_TRUE(Has(notes[0], s)) << notes[0];
    ExpectPair(c.cert, c.key);
    if (fs::exists(dir_.File("bait"))) {
      EXPECT_EQ(Read(dir_.File("bait")), kUsers);
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(FinishUnfinishedWrites().empty());
    ExpectPair(c.cert, c.key);
  }
}

// The folder the run wrote in, swapped for another of the same path: the
// other is never written, nor the first where it went.
TEST_F(WriteAsOne, AFolderReplacedSinceIsNeverWrittenIn) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const std::string inner = dir_.File("pair");
  fs::create_directory(inner);
  cert_ = inner + "/c.pem";
  key_ = inner + "/k.pem";
  Put(cert_, kOldCert);
  Put(key_, kOldKey);
  KilledAt({AsOneStep::kRecordDurable});
  fs::rename(inner, dir_.File("moved"));
  fs::copy(dir_.File("moved"), inner);
  const auto before = Names(inner);
  const auto notes = FinishUnfinishedWrites();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(Has(notes[0], "the folder " + fs::canonical(dir_.path()).string() +
                                "/pair is no longer the one that run wrote in; no file was changed"))
      << notes[0];
  ExpectPair(kOldCert, kOldKey);
  EXPECT_EQ(Names(inner), before);
  EXPECT_EQ(Read(dir_.File("moved/c.pem")), kOldCert);
  EXPECT_EQ(Read(dir_.File("moved/k.pem")), kOldKey);
  EXPECT_TRUE(Records().empty());
}

// A record that is no record of a whole write (empty, cut short, of another
// form, naming a temporary that is no marked one) is removed with a note,
// and no file is changed.
TEST_F(WriteAsOne, ARecordThatCannotBeReadIsRemovedAndChangesNothing) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  // A whole record, made by a write killed once it stood.
  KilledAt({AsOneStep::kRecordDurable});
  ASSERT_EQ(Records().size(), 1u);
  const std::string folder = UnfinishedWritesFolder().value_or("");
  const std::string whole = Read(folder + "/" + Records()[0]);
  fs::remove(folder + "/" + Records()[0]);
  // The same record with the key's temporary named as the key itself.
  std::string unmarked = whole;
  const size_t at = unmarked.find(std::string(1, '\0') + ".k.pem.");
  ASSERT_NE(at, std::string::npos);
  const size_t end = unmarked.find('\0', at + 1);
  unmarked.replace(at + 1, end - at - 1, "c.pem");
  struct Case {
    const char* what;
    std::string text, why;
  };
  const std::vector<Case> cases = {
      {"empty", "", "it is empty"},
      {"the first line alone", "morvelin unfinished write 1\n", "it is cut short"},
      {"cut short", whole.substr(0, whole.size() / 2), "it is cut short"},
      {"cut before its end", whole.substr(0, whole.size() - 1), "it is cut short"},
      {"of another form", "cert=/x\nkey=/y\n", "it is not a record of this program's"},
      {"naming no marked temporary", unmarked, "it is not a record of this program's"},
  };
  const auto names = Names(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = folder + "/0123456789abcdef01234567.record";
    Put(record, c.text);
    ::chmod(record.c_str(), 0600);
    const auto notes = FinishUnfinishedWrites();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "a record of a write that a run cut short, " + record + ", cannot be read (" + c.why +
                            "): it was removed, and no file was changed");
    EXPECT_FALSE(fs::exists(record));
    ExpectPair(kOldCert, kOldKey);
    EXPECT_EQ(Names(dir_.path()), names);
  }
}

// A record whose write is still under way (its lock held) is left to it:
// the write then ends both new on its own.
TEST_F(WriteAsOne, ALiveWritesRecordIsLeftToIt) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  int said[2], release[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(said[0]);
    ::close(release[1]);
    gHeldOut = said[1];
    gHeldIn = release[0];
    SetAtStepOfWriteAsOneForTests(HoldAtRecord);
    const std::vector<FileOfOneWrite> files = {{cert_, kNewCert}, {key_, kNewKey}};
    ::_exit(WriteFilesAtomicAsOne(files) ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  ::close(said[1]);
  ::close(release[0]);
  // The child goes on (its read of the other pipe ends) and is reaped
  // whatever the test found.
  int status = -1;
  auto letGo = [&] {
    if (release[1] >= 0) ::close(std::exchange(release[1], -1));
    if (status == -1 && ::waitpid(pid, &status, 0) != pid) status = -2;
    if (said[0] >= 0) ::close(std::exchange(said[0], -1));
  };
  struct AtEnd {
    std::function<void()> f;
    ~AtEnd() { f(); }
  } atEnd{letGo};
  char byte = 0;
  ASSERT_EQ(::read(said[0], &byte, 1), 1);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_TRUE(FinishUnfinishedWrites().empty());
  ExpectPair(kOldCert, kOldKey);
  EXPECT_EQ(Records().size(), 1u);
  letGo();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectPair(kNewCert, kNewKey);
  EXPECT_TRUE(Records().empty());
}

// Two writes of the same pair both cut short once their records stood: the
// later one is finished, and the earlier one, which finds both files
// changed since, is dropped, its content left where it was written.
TEST_F(WriteAsOne, OfTwoWritesCutShortTheLaterOneIsFinished) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const std::string later[2] = {"LATER cert Jt2Xc6Bq\n", "LATER key Ns9Fd3Wp\n"};
  KilledAt({AsOneStep::kRecordDurable});
  KilledAt({AsOneStep::kRecordDurable}, later[0], later[1]);
  ASSERT_EQ(Records().size(), 2u);
  const std::string shown = fs::canonical(dir_.path()).string();
  const std::string which = "the write of " + shown + "/c.pem and " + shown + "/k.pem that a run cut short ";
  const auto notes = FinishUnfinishedWrites();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], which + "was finished: both hold what that run wrote");
  EXPECT_TRUE(notes[1].starts_with(which + "cannot be finished: " + shown + "/c.pem was changed since; " +
                                   shown +
                                   "/k.pem was changed since; no file was changed; what that run wrote for " +
                                   shown + "/c.pem is left in " + shown + "/.c.pem."))
      << notes[1];
  ExpectPair(later[0], later[1]);
  EXPECT_TRUE(Records().empty());
  // What the earlier write left: its two temporaries, with what it wrote.
  const auto left = Temporaries();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(Read(dir_.File(left[0])), kNewCert);
  EXPECT_EQ(Read(dir_.File(left[1])), kNewKey);
}

// Where the record cannot be written (something that is no folder stands
// where its folder goes), both files are still written whole, and the
// caller is told the pair went unrecorded; a start finds nothing to do.
TEST_F(WriteAsOne, AWriteThatCannotBeRecordedIsWrittenAndSaysSo) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const std::string folder = UnfinishedWritesFolder().value_or("");
  ASSERT_TRUE(MakeAccountFolder());
  Put(folder, kUsers);
  const std::vector<FileOfOneWrite> files = {{cert_, kNewCert}, {key_, kNewKey}};
  std::string unrecorded;
  ASSERT_TRUE(WriteFilesAtomicAsOne(files, 0600, &unrecorded));
  ExpectPair(kNewCert, kNewKey);
  EXPECT_TRUE(unrecorded.starts_with("the write cannot be recorded: ")) << unrecorded;
  EXPECT_TRUE(unrecorded.ends_with("; a kill between the renames would leave " + cert_ + " and " + key_ +
                                   " unmatched"))
      << unrecorded;
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(FinishUnfinishedWrites().empty());
  EXPECT_EQ(Read(folder), kUsers);
  fs::remove(folder);
}

}  // namespace
}  // namespace morvelin::fsutil
