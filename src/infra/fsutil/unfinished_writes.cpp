// The records of writes of several files as one, and the finishing of the
// writes a process left unfinished (output_file.h, unfinished_writes.h).
//
// A record is a regular file "<24 hex digits>.record" in the folder of
// records, owner-only, written as every own file is (a marked temporary,
// flushed, renamed, the folder flushed), its lock (flock) held by the write
// from before its rename until after its removal. It holds a first line,
// kHeader, then the time it was made ("<seconds>.<nanoseconds>", by which
// the newest of several is finished first), then for each file twelve
// fields, each ended by a NUL, which no
// path or name holds: the folder's path, device and inode; the target's
// name; the temporary's name, device, inode, size and modification time
// (seconds, nanoseconds); whether anything stood at the target's name
// ("1" or "0") and its device, inode, size and change time
// as "<dev>:<ino>:<size>:<seconds>:<nanoseconds>". The last field is "end", so a
// record cut short is told from a whole one.
#include "infra/fsutil/unfinished_writes.h"

#include "infra/fsutil/base.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/opened_folder.h"

#include "core/strconv.h"
#include "core/sysrandom.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <utility>

namespace morvelin::fsutil {

namespace {

constexpr std::string_view kHeader = "morvelin unfinished write 1\n";
constexpr std::string_view kRecordTail = ".record";
constexpr size_t kRecordIdDigits = 24;
constexpr size_t kFieldsPerFile = 12;
// Far above any record: a few paths of at most PATH_MAX each.
constexpr size_t kRecordMaxBytes = 64 * 1024;
constexpr size_t kRecordMaxFiles = 16;

std::atomic<void (*)(AsOneStep, size_t)> gAtStep{nullptr};

// A descriptor closed with the scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool IsRecordName(std::string_view name) {
  if (name.size() != kRecordIdDigits + kRecordTail.size() || !name.ends_with(kRecordTail)) return false;
  for (size_t i = 0; i < kRecordIdDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewRecordName() {
  unsigned char bytes[kRecordIdDigits / 2];
  if (!ReadKernelRandom(bytes, sizeof bytes)) {
    // Not secret, only unlikely to be taken: the process and the time.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t a = static_cast<uint64_t>(::getpid()),
                   b = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30);
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>((i < 4 ? a : b) >> (8 * (i % 8)));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name + std::string(kRecordTail);
}

// When a record was made.
struct Stamp {
  int64_t sec = 0, nsec = 0;
  auto operator<=>(const Stamp&) const = default;
};

std::string RecordText(const std::vector<detail::RecordedFile>& files) {
  std::string text(kHeader);
  auto field = [&text](const std::string& value) {
    text += value;
    text += '\0';
  };
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  field(fmt::format("{}.{:09}", static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)));
  for (const auto& f : files) {
    field(f.folder);
    field(std::to_string(f.folderDev));
    field(std::to_string(f.folderIno));
    field(f.name);
    field(f.temp);
    field(std::to_string(f.tempDev));
    field(std::to_string(f.tempIno));
    field(std::to_string(f.tempSize));
    field(std::to_string(f.tempMtimeSec));
    field(std::to_string(f.tempMtimeNsec));
    field(f.hadOld ? "1" : "0");
    field(fmt::format("{}:{}:{}:{}:{}", f.oldDev, f.oldIno, f.oldSize, f.oldCtimeSec, f.oldCtimeNsec));
  }
  field("end");
  return text;
}

template <typename T>
bool Number(const std::string& text, T* out) {
  if (text.empty() || (text[0] == '-' && !std::is_signed_v<T>)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= kFileNameMaxBytes;
}

struct ParsedRecord {
  Stamp made;
  std::vector<detail::RecordedFile> files;
};

// The files of a record's text, or why it is no record.
Result<ParsedRecord> ParseRecord(std::string_view text) {
  if (text.empty()) return Fail("it is empty");
  if (!text.starts_with(kHeader)) return Fail("it is not a record of this program's");
  text.remove_prefix(kHeader.size());
  std::vector<std::string> fields;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    if (end == std::string_view::npos) return Fail("it is cut short");
    fields.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (fields.empty() || fields.back() != "end") return Fail("it is cut short");
  fields.pop_back();
  ParsedRecord record;
  const size_t dot = fields.empty() ? std::string::npos : fields[0].find('.');
  if (dot == std::string::npos || !Number(fields[0].substr(0, dot), &record.made.sec) ||
      !Number(fields[0].substr(dot + 1), &record.made.nsec))
    return Fail("it is not a record of this program's");
  fields.erase(fields.begin());
  if (fields.size() % kFieldsPerFile != 0 || fields.size() / kFieldsPerFile < 2 ||
      fields.size() / kFieldsPerFile > kRecordMaxFiles)
    return Fail("it is not a record of this program's");
  std::vector<detail::RecordedFile>& files = record.files;
  for (size_t at = 0; at < fields.size(); at += kFieldsPerFile) {
    const std::string* f = &fields[at];
    detail::RecordedFile file;
    file.folder = f[0];
    file.name = f[3];
    file.temp = f[4];
    std::vector<std::string> old;
    for (size_t from = 0;;) {
      const size_t colon = f[11].find(':', from);
      old.push_back(f[11].substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    const bool numbers =
        Number(f[1], &file.folderDev) && Number(f[2], &file.folderIno) && Number(f[5], &file.tempDev) &&
        Number(f[6], &file.tempIno) && Number(f[7], &file.tempSize) && Number(f[8], &file.tempMtimeSec) &&
        Number(f[9], &file.tempMtimeNsec) && (f[10] == "0" || f[10] == "1") && old.size() == 5 &&
        Number(old[0], &file.oldDev) && Number(old[1], &file.oldIno) && Number(old[2], &file.oldSize) &&
        Number(old[3], &file.oldCtimeSec) && Number(old[4], &file.oldCtimeNsec);
    file.hadOld = f[10] == "1";
    // Only a marked temporary of the program's, beside its target, is ever
    // renamed.
    if (!numbers || !file.folder.starts_with("/") || !PlainName(file.name) || !PlainName(file.temp) ||
        !OutputFile::IsTemporaryName(file.temp, kWholeFileTemporary, file.name))
      return Fail("it is not a record of this program's");
    files.push_back(std::move(file));
  }
  return record;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string Shown(const std::string& folder, const std::string& name) {
  return strconv::EscapeUnprintable(folder == "/" ? "/" + name : folder + "/" + name);
}

// Where a recorded file stands now.
enum class State {
  kPending,         // the temporary is there, the target as it was: to be renamed
  kDone,            // the target is the temporary renamed
  kChanged,         // the target is neither what stood there nor the temporary
  kTemporaryGone,   // nothing at the temporary's name, the target as it was
  kTemporaryOther,  // something else at the temporary's name, the target as it was
  kFolderReplaced,  // the folder is not the one recorded, or cannot be opened
};

struct Seen {
  State state = State::kFolderReplaced;
  Fd dir;
  bool temporaryOurs = false;
  std::string why;
};

bool SameFile(const struct stat& st, uint64_t dev, uint64_t ino) {
  return static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino;
}

// The folder a record names, reached by the walk of the gate (no link of
// another account's followed, opened_folder.h) and opened itself without
// following a link at its own name; none where it is not there.
Fd OpenRecordedFolder(const std::string& folder) {
  if (folder == "/") return Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto held = OpenedFolder::Open(folder);
  if (!held) return Fd();
  return Fd(::openat(held->fd(), held->Name().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Seen Look(const detail::RecordedFile& f) {
  Seen seen;
  seen.dir = OpenRecordedFolder(f.folder);
  struct stat folder {};
  if (seen.dir.fd < 0 || ::fstat(seen.dir.fd, &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      !SameFile(folder, f.folderDev, f.folderIno)) {
    seen.state = State::kFolderReplaced;
    return seen;
  }
  struct stat temp {
  }, target{};
  const bool tempThere = ::fstatat(seen.dir.fd, f.temp.c_str(), &temp, AT_SYMLINK_NOFOLLOW) == 0;
  const bool targetThere = ::fstatat(seen.dir.fd, f.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  seen.temporaryOurs = tempThere && S_ISREG(temp.st_mode) && temp.st_nlink == 1 &&
                       SameFile(temp, f.tempDev, f.tempIno) &&
                       static_cast<uint64_t>(temp.st_size) == f.tempSize &&
                       static_cast<int64_t>(temp.st_mtim.tv_sec) == f.tempMtimeSec &&
                       static_cast<int64_t>(temp.st_mtim.tv_nsec) == f.tempMtimeNsec;
  if (targetThere && SameFile(target, f.tempDev, f.tempIno)) {
    seen.state = State::kDone;
    return seen;
  }
  // What stood there, unchanged since (a file written in place keeps its
  // inode, not its change time).
  const bool asItWas = f.hadOld ? targetThere && SameFile(target, f.oldDev, f.oldIno) &&
                                      static_cast<uint64_t>(target.st_size) == f.oldSize &&
                                      static_cast<int64_t>(target.st_ctim.tv_sec) == f.oldCtimeSec &&
                                      static_cast<int64_t>(target.st_ctim.tv_nsec) == f.oldCtimeNsec
                                : !targetThere;
  if (!asItWas) {
    seen.state = State::kChanged;
  } else if (seen.temporaryOurs) {
    seen.state = State::kPending;
  } else {
    seen.state = tempThere ? State::kTemporaryOther : State::kTemporaryGone;
  }
  return seen;
}

void SyncFolder(int dir) {
  Fd open(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (open.fd >= 0) (void)::fsync(open.fd);
}

// Finishes the write a record describes, or says why it cannot be.
std::string Finish(const std::vector<detail::RecordedFile>& files) {
  std::vector<Seen> seen;
  std::vector<std::string> targets;
  bool finishable = true;
  for (const auto& f : files) {
    seen.push_back(Look(f));
    targets.push_back(Shown(f.folder, f.name));
    const State s = seen.back().state;
    finishable = finishable && (s == State::kPending || s == State::kDone);
  }
  const std::string which = "the write of " + Joined(targets) + " that a run cut short";
  if (finishable) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (seen[i].state != State::kPending) continue;
      const auto& f = files[i];
      // Over nothing where nothing stood there: what was put there since is
      // never replaced (a file system that cannot tell is asked once more,
      // right after a look).
      const int dir = seen[i].dir.fd;
      int renamed = ::renameat2(dir, f.temp.c_str(), dir, f.name.c_str(), f.hadOld ? 0 : RENAME_NOREPLACE);
      if (renamed != 0 && errno == EINVAL && !f.hadOld) {
        struct stat there {};
        if (::fstatat(dir, f.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
          errno = EEXIST;
        } else {
          renamed = ::renameat(dir, f.temp.c_str(), dir, f.name.c_str());
        }
      }
      if (renamed != 0) {
        const int err = errno;
        std::string note = which + " cannot be finished: rename " + Shown(f.folder, f.temp) + " " +
                           targets[i] + ": " + ErrnoText(err);
        std::vector<std::string> done;
        for (size_t j = 0; j < i; ++j) done.push_back(targets[j]);
        if (!done.empty())
          note += "; " + Joined(done) + (done.size() == 1 ? " holds" : " hold") + " what that run wrote";
        for (size_t j = i; j < files.size(); ++j) {
          if (seen[j].state == State::kPending)
            note += "; what that run wrote for " + targets[j] + " is left in " +
                    Shown(files[j].folder, files[j].temp);
        }
        return note;
      }
      SyncFolder(seen[i].dir.fd);
    }
    return which + " was finished: " + (files.size() == 2 ? "both" : "all") + " hold what that run wrote";
  }
  std::vector<std::string> reasons, done, left;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    switch (seen[i].state) {
      case State::kChanged:
        reasons.push_back(targets[i] + " was changed since");
        break;
      case State::kTemporaryGone:
        reasons.push_back("what that run wrote for " + targets[i] + " is gone (" + Shown(f.folder, f.temp) +
                          " is not there)");
        break;
      case State::kTemporaryOther:
        reasons.push_back(Shown(f.folder, f.temp) + " is no longer the file that run wrote for " +
                          targets[i]);
        break;
      case State::kFolderReplaced:
        reasons.push_back("the folder " + strconv::EscapeUnprintable(f.folder) +
                          " is no longer the one that run wrote in");
        break;
      case State::kDone:
        done.push_back(targets[i]);
        break;
      case State::kPending:
        break;
    }
    if (seen[i].state != State::kDone && seen[i].temporaryOurs)
      left.push_back("what that run wrote for " + targets[i] + " is left in " + Shown(f.folder, f.temp));
  }
  std::string note = which + " cannot be finished: ";
  for (size_t i = 0; i < reasons.size(); ++i) note += (i > 0 ? "; " : "") + reasons[i];
  note += done.empty() ? "; no file was changed"
                       : "; " + Joined(done) + (done.size() == 1 ? " holds" : " hold") +
                             " what that run wrote, and no other file was changed";
  for (const auto& l : left) note += "; " + l;
  return note;
}

// What the record open as `fd` holds, to kRecordMaxBytes and one more.
Result<std::string> ReadRecord(int fd, const std::string& path) {
  std::string text(kRecordMaxBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("read", path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kRecordMaxBytes) return Fail("it is larger than {} bytes", kRecordMaxBytes);
  text.resize(got);
  return text;
}

}  // namespace

Result<std::string> UnfinishedWritesFolder() {
  MORVELIN_TRY(folder, AccountFolder());
  return folder + "unfinished-writes";
}

void SetAtStepOfWriteAsOneForTests(void (*hook)(AsOneStep step, size_t index)) { gAtStep.store(hook); }

namespace detail {

void AtStepOfWriteAsOne(AsOneStep step, size_t index) {
  if (auto hook = gAtStep.load()) hook(step, index);
}

Result<RecordedFile> RecordedFileOf(const OutputFile& out) {
  RecordedFile f;
  struct stat folder {
  }, temp{}, target{};
  if (::fstat(out.FolderFd(), &folder) != 0 || ::fstat(out.fd(), &temp) != 0)
    return Fail(PathError("stat", out.Path(), errno));
  // The folder as the system names it, links resolved.
  std::string path(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(out.FolderFd());
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size())
    return Fail("the folder of {} cannot be named: {}", strconv::EscapeUnprintable(out.Target()),
                n < 0 ? ErrnoText(errno) : std::string("no name"));
  path.resize(static_cast<size_t>(n));
  if (!path.starts_with("/") || path.ends_with(" (deleted)"))
    return Fail("the folder of {} cannot be named: it was removed", strconv::EscapeUnprintable(out.Target()));
  f.folder = path;
  f.folderDev = folder.st_dev;
  f.folderIno = folder.st_ino;
  f.name = out.NameInFolder();
  f.temp = out.TempName();
  f.tempDev = temp.st_dev;
  f.tempIno = temp.st_ino;
  f.tempSize = static_cast<uint64_t>(temp.st_size);
  f.tempMtimeSec = temp.st_mtim.tv_sec;
  f.tempMtimeNsec = temp.st_mtim.tv_nsec;
  if (::fstatat(out.FolderFd(), f.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    f.hadOld = true;
    f.oldDev = target.st_dev;
    f.oldIno = target.st_ino;
    f.oldSize = static_cast<uint64_t>(target.st_size);
    f.oldCtimeSec = target.st_ctim.tv_sec;
    f.oldCtimeNsec = target.st_ctim.tv_nsec;
  } else if (errno != ENOENT) {
    return Fail(PathError("stat", out.Target(), errno));
  }
  return f;
}

Result<WriteRecord> WriteRecord::Make(const std::vector<RecordedFile>& files) {
  MORVELIN_TRY(folder, UnfinishedWritesFolder());
  auto cannot = [](const Error& e) { return Fail(Wrapf(e, "the write cannot be recorded: {}")); };
  const bool wasThere = StatErrno(folder) == 0;
  auto account = MakeAccountFolder();
  if (!account) return cannot(account.error());
  if (auto made = MakeOwnerOnlyFolder(folder); !made) return cannot(made.error());
  // A folder just made is on storage only once the folders that hold it
  // are: the record in it must outlast a power cut once a target is
  // renamed.
  if (!wasThere) {
    for (const std::string& holder : {*account, *account + ".."}) {
      Fd dir(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir.fd >= 0) (void)::fsync(dir.fd);
    }
  }
  WriteRecord record;
  record.path_ = folder + "/" + NewRecordName();
  auto out = OutputFile::Open(record.path_, kWholeFileTemporary, 0600, nullptr,
                              OutputFile::kRegularOnly | OutputFile::kJudgedAsOwn);
  if (!out) return cannot(out.error());
  // The lock goes with the file, held by a descriptor of its own once the
  // write's closes: a record is a live write's while it is held.
  record.lock_ = ::dup(out->fd());
  if (record.lock_ < 0 || ::flock(record.lock_, LOCK_EX | LOCK_NB) != 0)
    return cannot(PathError("lock", record.path_, errno));
  const std::string text = RecordText(files);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(out->fd(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return cannot(PathError("write", record.path_, n < 0 ? errno : ENOSPC));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  AtStepOfWriteAsOne(AsOneStep::kRecordWritten, 0);
  if (auto done = out->Commit(true); !done) return cannot(done.error());
  return record;
}

WriteRecord::WriteRecord(WriteRecord&& o) noexcept
    : lock_(std::exchange(o.lock_, -1)), path_(std::move(o.path_)) {}

WriteRecord::~WriteRecord() {
  if (lock_ >= 0) ::close(lock_);
}

void WriteRecord::Remove() {
  // Removed while its lock is held: no finishing of another run's takes it
  // for a dead write's meanwhile. A record that stays is found to be done.
  if (lock_ < 0) return;
  (void)RemoveOwnFile(path_);
  ::close(std::exchange(lock_, -1));
}

}  // namespace detail

std::vector<std::string> FinishUnfinishedWrites() {
  std::vector<std::string> notes;
  const auto folder = UnfinishedWritesFolder();
  if (!folder || StatErrno(*folder) != 0) return notes;
  const auto names = ListDir(*folder);
  if (!names) return notes;
  // What record writes cut short left there (marked temporaries).
  (void)RemoveStaleTemporaries(*folder);
  // Every record no live write holds, each held by its lock until it is
  // done with.
  struct Found {
    std::string name, path;
    OpenedFolder held;
    Fd fd;
    Result<ParsedRecord> record;
  };
  std::vector<Found> found;
  for (const std::string& name : *names) {
    if (!IsRecordName(name)) continue;
    const std::string path = *folder + "/" + name;
    auto held = OpenedFolder::Open(path);
    if (!held) continue;
    auto opened = OpenFoundFileIn(*held, name, path);
    if (!opened) {
      notes.push_back("a record of a write that a run cut short, " + strconv::EscapeUnprintable(path) +
                      ", cannot be read (" + opened.error().Message() + "): it was left as it is");
      continue;
    }
    Fd fd(*opened);
    // A live write holds its record's lock; a record removed meanwhile (by
    // another run's finishing) is no longer at its name.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    struct stat locked {
    }, there{};
    if (::fstat(fd.fd, &locked) != 0 ||
        ::fstatat(held->fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != there.st_dev || locked.st_ino != there.st_ino)
      continue;
    auto text = ReadRecord(fd.fd, path);
    auto record = text ? ParseRecord(*text) : Result<ParsedRecord>(Fail(text.error()));
    found.push_back(Found{name, path, std::move(*held), std::move(fd), std::move(record)});
  }
  // The newest first: where two writes of the same files were both cut
  // short, the files end as the later one meant them, and the earlier one
  // finds them changed since.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const Stamp none{};
    return (a.record ? a.record->made : none) > (b.record ? b.record->made : none);
  });
  for (Found& f : found) {
    if (!f.record) {
      notes.push_back("a record of a write that a run cut short, " + strconv::EscapeUnprintable(f.path) +
                      ", cannot be read (" + f.record.error().Message() +
                      "): it was removed, and no file was changed");
    } else {
      notes.push_back(Finish(f.record->files));
    }
    (void)RemoveOwnFileIn(f.held, f.name, f.path);
  }
  return notes;
}

}  // namespace morvelin::fsutil
