#include "infra/fsutil/fsutil.h"

#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/output_file.h"
#include "infra/fsutil/own_file.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/fsutil/unfinished_writes.h"

#include "core/strconv.h"
#include "core/sysrandom.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <utility>

namespace morvelin::fsutil {

using detail::Locate;
using detail::OtherAccounts;
using detail::OthersMayWrite;
using detail::ownedFd;
using detail::Place;
using detail::SplitPath;

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The temporary's name for a base: lead, the base shortened to fit the
// folder's limit on names, and tail.
std::string TempNameFor(std::string_view base, OutputFile::Naming naming, long limit) {
  if (limit <= 0) limit = NAME_MAX;
  const size_t fixed = naming.lead.size() + naming.tail.size();
  const size_t room = static_cast<size_t>(limit) > fixed ? static_cast<size_t>(limit) - fixed : 0;
  std::string out(naming.lead);
  if (!naming.withoutName) out.append(detail::CutName(base, room));
  out.append(naming.tail);
  return out;
}

// A folder's path with the slash that joins a name to it.
std::string FolderPrefix(const std::string& dir) { return dir == "/" ? "/" : dir + "/"; }

// The temporary's path for a target: its folder and the temporary's name.
std::string TempPathFor(const std::string& target, OutputFile::Naming naming) {
  auto [dir, base] = SplitPath(target);
  return FolderPrefix(dir) + TempNameFor(base, naming, ::pathconf(dir.c_str(), _PC_NAME_MAX));
}

// The six "X" of a temporary's name replaced by random letters and digits.
void FillRandom(std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t x = name.rfind("XXXXXX");
  if (x == std::string::npos) return;
  unsigned char bytes[6];
  if (!ReadKernelRandom(bytes, sizeof bytes)) {
    // Not secret, only unlikely to be taken: O_EXCL decides.
    static std::atomic<uint64_t> counter{0};
    const uint64_t n = counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(::getpid());
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  }
  for (size_t i = 0; i < sizeof bytes; ++i) name[x + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access ACL of a replaced file: none, its bytes, or unknown (it could
// not be read).
struct LentAcl {
  bool present = false, unknown = false;
  std::string bytes;
};

// The access ACL of the regular file `name` in `dir`, read from the very
// file that `seen` describes.
LentAcl ReadAcl(int dir, const std::string& name, const struct stat& seen) {
  LentAcl acl;
  acl.unknown = true;
  ownedFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now {};
  if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != seen.st_dev ||
      now.st_ino != seen.st_ino)
    return acl;
  const ssize_t size = ::fgetxattr(fd.get(), kAccessAcl, nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) acl.unknown = false;
    return acl;
  }
  acl.bytes.resize(static_cast<size_t>(size));
  const ssize_t n = ::fgetxattr(fd.get(), kAccessAcl, acl.bytes.data(), acl.bytes.size());
  if (n < 0) return acl;
  acl.bytes.resize(static_cast<size_t>(n));
  acl.present = true;
  acl.unknown = false;
  return acl;
}

// Gives the temporary `fd` (already of mode `mode`) the replaced file's
// access ACL, or none where it had none (a default ACL of the folder hands
// new files one). Where the ACL cannot be given, or the file's group could
// not be (its ACL names the group's bits), only the owner's bits stay.
void GiveAcl(int fd, const LentAcl& acl, bool groupGiven, uint32_t mode) {
  if (acl.present &&
      (!groupGiven || ::fsetxattr(fd, kAccessAcl, acl.bytes.data(), acl.bytes.size(), 0) != 0)) {
    (void)::fremovexattr(fd, kAccessAcl);
    (void)::fchmod(fd, mode & S_IRWXU);
    return;
  }
  if (!acl.present && ::fremovexattr(fd, kAccessAcl) == 0) (void)::fchmod(fd, mode);
}

// Test seams: after the look at a target that is written in place, just
// before it is opened; after the walk, just before the temporary is made.
std::atomic<void (*)(const std::string&)> gBeforeInPlaceOpen{nullptr};
std::atomic<void (*)(const std::string&)> gAfterWalk{nullptr};

}  // namespace

void unmarkedTemporaryName() {}

void SetBeforeInPlaceOpenForTests(void (*hook)(const std::string& target)) { gBeforeInPlaceOpen.store(hook); }
void SetAfterWalkForTests(void (*after)(const std::string& target)) { gAfterWalk.store(after); }

std::string OutputFile::TempPattern(const std::string& target, Naming naming) {
  std::string path = TempPathFor(target, naming);
  if (auto x = path.rfind("XXXXXX"); x != std::string::npos) {
    path = path.substr(0, x) + '*' + path.substr(x + 6);
  }
  return path;
}

Result<OutputFile> OutputFile::Open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                    unsigned flags) {
  return open(target, naming, mode, failure, flags, nullptr, nullptr);
}

Result<OutputFile> OutputFile::OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& target,
                                      Naming naming, uint32_t mode, Failure* failure, unsigned flags) {
  return open(target, naming, mode, failure, flags, &folder, &name);
}

Result<OutputFile> OutputFile::open(const std::string& target, Naming naming, uint32_t mode, Failure* failure,
                                    unsigned flags, const OpenedFolder* held, const std::string* heldName) {
  auto fail = [&](std::string_view op, int err) -> Result<OutputFile> {
    if (failure != nullptr) *failure = {op, err};
    return Fail(PathError("open", target, err));
  };
  auto refuse = [&](int err, const std::string& why) -> Result<OutputFile> {
    if (failure != nullptr) *failure = {"open", err};
    return Fail("open {}: {}", strconv::EscapeUnprintable(target), why);
  };
  OutputFile out;
  out.target_ = target;
  // The name and what it is, and where it leads when it is a link. A path
  // that cannot be walked is refused with the reason, a missing last name
  // aside; everything after is done in the folder the walk opened.
  std::string refused;
  Place name;
  const bool keep = (flags & kKeepMode) != 0;
  const bool judged = (flags & (kJudgedAsOwn | kJudgedAsSystem)) != 0;
  // The home an own file is judged from; a file of the system's is judged
  // from "/".
  const std::string home = (flags & kJudgedAsOwn) != 0 ? HomeOfOwnFiles().value_or("") : "";
  std::vector<WalkStep> steps, realSteps;
  int located = 0;
  if (held != nullptr) {
    // The folder the walk opened, by its descriptor, with the steps it took.
    auto at = held->At(*heldName);
    if (!at) return fail("createtemp", errno != 0 ? errno : EBADF);
    if (keep || judged) steps = std::move(at->steps);
    name = Place{ownedFd(std::exchange(at->dir, -1)), at->name, false, held->WalkedPath()};
  } else {
    located = Locate(target, false, &name, &refused, keep || judged ? &steps : nullptr);
    // An own file of the per-user folder whose folder is not there yet: its
    // folders are made now, by the write (a look-up makes none).
    if (located == ENOENT && (flags & kJudgedAsOwn) != 0 && detail::MakeOwnFoldersFor(target)) {
      steps.clear();
      located = Locate(target, false, &name, &refused, keep || judged ? &steps : nullptr);
    }
  }
  if (located < 0) return refuse(EPERM, refused);
  if (located > 0) return fail("createtemp", located);
  // A name that is a folder itself ("x/", "x/.", "x/..") is never replaced.
  if (const std::string base = held != nullptr ? *heldName : SplitPath(target).second;
      base.empty() || base == "." || base == "..")
    return fail("createtemp", EISDIR);
  struct stat lst {};
  bool there = ::fstatat(name.dir.get(), name.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0;
  // In an opened folder the walk followed the path's own link already: a link
  // at the name now was put there since, and is neither followed nor
  // replaced.
  if (held != nullptr && there && S_ISLNK(lst.st_mode)) return refuse(ELOOP, "a link");
  Place real;
  const Place* end = &name;
  struct stat st {};
  // A link to nothing whose target can be made (judged as an own file's
  // folder is, where asked): that target is made, and the link stays.
  bool makeTarget = false;
  if (there && S_ISLNK(lst.st_mode)) {
    located = Locate(target, true, &real, &refused, judged ? &realSteps : nullptr);
    if (located < 0) return refuse(EPERM, refused);
    end = &real;
    // A link to nothing is replaced like a missing file (kept, where asked);
    // one whose target cannot be looked at is left alone.
    if (located != 0 && located != ENOENT && located != ENOTDIR && located != ELOOP) return fail("open", located);
    if (located != 0 ||
        ::fstatat(real.dir.get(), real.name.c_str(), &st, real.magic ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
      st = {};
    if ((flags & kThroughLink) != 0 && judged && st.st_mode == 0) {
      if (located != 0 || real.magic || real.name == "." || real.name == "..") {
        std::string text(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(name.dir.get(), name.name.c_str(), text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return refuse(located != 0 ? located : EISDIR,
                      "the link " + target + " leads to " + text + ", which cannot be made: " +
                          ErrnoText(located != 0 ? located : EISDIR) + "; the link is kept");
      }
      makeTarget = true;
    }
  } else if (there) {
    st = lst;
  }
  if ((flags & kRegularOnly) != 0 && st.st_mode != 0 && !S_ISREG(st.st_mode))
    return refuse(EPERM, "not a regular file");
  // The folder the temporary is made in and renamed within, as walked.
  std::string folderOfName = held != nullptr ? held->WalkedPath() : SplitPath(target).first;
  if ((flags & kThroughLink) != 0 && end == &real && !real.magic && (S_ISREG(st.st_mode) || makeTarget)) {
    // A link to a regular file (a dotfiles layout): the file it leads to is
    // replaced, in its own folder, and the link stays. Only a file of this
    // account's, root's or that of the owner of the folder holding the link
    // (the account whose files these are) is written through.
    struct stat holder {};
    if (!makeTarget && OtherAccounts(st) && !(::fstat(name.dir.get(), &holder) == 0 && holder.st_uid == st.st_uid))
      return refuse(EPERM, "refusing to write through a link to a file owned by another account (uid " +
                               std::to_string(st.st_uid) + ")");
    folderOfName = real.folder;
    name = std::move(real);
    end = &name;
    there = !makeTarget;
    lst = st;
    if (judged) steps = std::move(realSteps);
  }
  if (judged) {
    // Judged as the read of an own file is, on the folders and links the
    // walk opened, down to the folder the file is made in: what stands at
    // the name is replaced by a new file of this account's, as judged.
    struct stat holder {};
    if (::fstat(name.dir.get(), &holder) != 0) return fail("createtemp", errno);
    struct stat made {};
    made.st_mode = S_IFREG | 0600;
    made.st_uid = ::geteuid();
    std::vector<WalkStep> walk = steps;
    walk.push_back(WalkStep{holder, made, folderOfName, name.name, "", AclOf(name.dir.get(), holder), Acl::kNone});
    if (auto verdict = detail::JudgeOwnWalk(target, std::move(walk), home); !verdict) {
      if (failure != nullptr) *failure = {"open", EPERM};
      return Fail(verdict.error());
    }
  }
  if (S_ISSOCK(st.st_mode)) return refuse(EPERM, "refusing to write to a socket");
  if (S_ISBLK(st.st_mode)) return refuse(EPERM, "refusing to write to a block device");
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    if (auto hook = gBeforeInPlaceOpen.load()) hook(target);
    const bool noWait = (flags & kNoWaitForReader) != 0 && S_ISFIFO(st.st_mode);
    ownedFd fd(::openat(end->dir.get(), end->name.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | (end->magic ? 0 : O_NOFOLLOW) | (noWait ? O_NONBLOCK : 0)));
    if (fd.get() < 0) {
      if (noWait && errno == ENXIO) return refuse(ENXIO, "the FIFO has no reader");
      return fail("open", errno);
    }
    // Decided on what was opened, before a byte is written: its kind, its
    // owner, and whether another account can change the folder of the name
    // or of the object itself. An object of another account's there is its
    // to read.
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || (!S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode)))
      return refuse(EAGAIN, "the file was replaced while it was being opened");
    if (OtherAccounts(now) && (OthersMayWrite(name.dir.get()) || OthersMayWrite(end->dir.get())))
      return refuse(EPERM, std::string("refusing to write to a ") + (S_ISFIFO(now.st_mode) ? "FIFO" : "device") +
                               " owned by another account (uid " + std::to_string(now.st_uid) +
                               ") in a folder another account can write");
    // Once a reader is there, writes wait for it as usual.
    if (noWait) (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    out.fd_ = fd.release();
    out.inPlace_ = true;
    return out;
  }
  // Only the very file replaced lends its bits (not a link's target), and
  // only where no account but root, this one and the owner of the folder
  // that holds the name can change what stands there, on every step of the
  // walk (folder_rule.h): elsewhere another account may have put any file
  // of ours there, or swapped a folder on the way for one of root's, and no
  // record of ours can tell it from the one we wrote. A set-id or sticky bit
  // is never kept. Its access ACL goes with it (the group bits of a file
  // with one are the ACL's mask); where it cannot be read only the owner's
  // bits are lent. Where the file replaced is the own file of the account
  // that owns the folder (a service's own, in its own folder), the new one
  // is that account's too: kept bits given to another owner would shut it
  // out. A file with more than one link lends nothing either: a name whose
  // file is also linked elsewhere was not set up for this name (another
  // account may have linked one it can read there before the folder was
  // given away), and what is written here leaves one link. All judged on
  // the file opened at the name, never followed.
  bool lent = false, giveOwner = false;
  struct stat was {};
  LentAcl acl;
  if (keep && there && S_ISREG(lst.st_mode)) {
    struct stat holder {};
    ownedFd file(::openat(name.dir.get(), name.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() >= 0 && ::fstat(file.get(), &was) == 0 && S_ISREG(was.st_mode) && was.st_nlink == 1 &&
        ::fstat(name.dir.get(), &holder) == 0) {
      steps.push_back(
          WalkStep{holder, was, folderOfName, name.name, "", AclOf(name.dir.get(), holder), AclOf(file.get(), was)});
      if (OnlyTrustedCanChangeWalk(steps, Trusted::kAlsoTheLastFoldersOwner)) {
        lent = true;
        giveOwner = was.st_uid == holder.st_uid && was.st_uid != ::geteuid();
        mode = was.st_mode & 0777;
        acl = ReadAcl(name.dir.get(), name.name, was);
        if (acl.unknown) mode &= S_IRWXU;
      }
    }
  }
  if (auto hook = gAfterWalk.load()) hook(target);
  out.name_ = name.name;
  const std::string pattern = TempNameFor(name.name, naming, ::fpathconf(name.dir.get(), _PC_NAME_MAX));
  const std::string folder = FolderPrefix(folderOfName);
  for (int tries = 0;; ++tries) {
    out.tempName_ = pattern;
    FillRandom(out.tempName_);
    out.fd_ = ::openat(name.dir.get(), out.tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
    if (out.fd_ >= 0) break;
    if (errno != EEXIST || tries >= 100 || pattern.find("XXXXXX") == std::string::npos) return fail("createtemp", errno);
  }
  out.temp_ = folder + out.tempName_;
  out.dir_ = name.dir.release();
  out.registration_ = TempFileRegistration(out.dir_, out.tempName_);
  // A file made in a folder of the account whose home it is, run by
  // another (under sudo): that account's, before a byte is written, or no
  // file at all (the temporary goes with `out`).
  if (!(lent && giveOwner)) {
    struct stat holder {};
    if (::fstat(out.dir_, &holder) != 0) return fail("createtemp", errno);
    if (auto given = detail::GiveMade(out.fd_, holder, target); !given) {
      if (failure != nullptr) *failure = {"open", EPERM};
      return Fail(given.error());
    }
  }
  // What an earlier write of this file cut short left beside it (its
  // temporary, of this naming) goes now, on every road that writes it:
  // only a stale one, never this write's own or one of another run's
  // under way. A failure holds no write up.
  if (held != nullptr)
    (void)RemoveStaleTemporariesIn(*held, naming, naming.withoutName ? std::string_view() : out.name_);
  else
    (void)RemoveStaleTemporaries(folderOfName, naming, naming.withoutName ? std::string_view() : out.name_);
  // A lent mode goes with the replaced file's group, never the one a
  // set-group-id folder hands the temporary; where that group cannot be
  // given, the mode lends nothing to a group. The folder owner's own file
  // is given to it with its group; where it cannot be, the new file stays
  // this account's. All before a byte is written.
  bool groupGiven = true;
  if (lent) {
    struct stat made {};
    const bool sameGroup = ::fstat(out.fd_, &made) == 0 && made.st_gid == was.st_gid;
    if (!(giveOwner && ::fchown(out.fd_, was.st_uid, was.st_gid) == 0) && !sameGroup &&
        ::fchown(out.fd_, static_cast<uid_t>(-1), was.st_gid) != 0) {
      groupGiven = false;
      mode &= ~static_cast<uint32_t>(S_IRWXG);
    }
  }
  // The process mask must not narrow what the caller asked for.
  (void)::fchmod(out.fd_, mode);
  if (lent) GiveAcl(out.fd_, acl, groupGiven, mode);
  return out;
}

void OutputFile::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !inPlace_ && dir_ >= 0 && !tempName_.empty()) ::unlinkat(dir_, tempName_.c_str(), 0);
  registration_.Release();
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_(std::exchange(other.dir_, -1)),
      inPlace_(other.inPlace_),
      committed_(std::exchange(other.committed_, true)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      registration_(std::move(other.registration_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    inPlace_ = other.inPlace_;
    committed_ = std::exchange(other.committed_, true);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    name_ = std::move(other.name_);
    tempName_ = std::move(other.tempName_);
    registration_ = std::move(other.registration_);
  }
  return *this;
}

OutputFile::~OutputFile() { drop(); }

Result<void> OutputFile::Commit(bool syncFolder, Failure* failure) {
  auto fail = [&](std::string_view op, int err) -> Result<void> {
    if (failure != nullptr) *failure = {op, err};
    return Fail(PathError(op, target_, err));
  };
  if (committed_) return {};
  if (fd_ < 0) return fail("close", EBADF);
  if (!inPlace_ && ::fsync(fd_) != 0) return fail("sync", errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail("close", errno);
  if (inPlace_) {
    committed_ = true;
    return {};
  }
  if (::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) return fail("rename", errno);
  committed_ = true;
  registration_.Release();
  if (syncFolder) {
    // The new name is on storage only once its folder is: a flush that
    // fails is the write's failure ("syncfolder"), the file renamed.
    // A folder this account may not open to read is left unflushed.
    if (const int dfd = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      const int synced = ::fsync(dfd);
      const int err = errno;
      ::close(dfd);
      if (synced != 0 && err != EINVAL) return fail("syncfolder", err);
    }
  }
  return {};
}

namespace {


// WriteFileAtomic, through an OutputFile (a device or FIFO is written in
// place); `renameErr` gets the errno of a refused rename (0 otherwise).
Result<void> writeAtomic(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed,
                         int* renameErr, unsigned flags = OutputFile::kDefault) {
  if (renameErr != nullptr) *renameErr = 0;
  if (openFailed != nullptr) *openFailed = true;
  MORVELIN_TRY(out, OutputFile::Open(path, kWholeFileTemporary, mode, nullptr, flags));
  if (openFailed != nullptr) *openFailed = false;
  if (!WriteAll(out.fd(), data)) return Fail(PathError("write", path, errno));
  OutputFile::Failure failure;
  auto r = out.Commit(true, &failure);
  if (!r && failure.op == "rename" && renameErr != nullptr) *renameErr = failure.err;
  return r;
}

}  // namespace


Result<void> WriteFileAtomic(const std::string& path, std::string_view data, uint32_t mode,
                             bool* openFailed) {
  detail::CountedWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr);
}

Result<void> WriteFilesAtomicAsOne(std::span<const FileOfOneWrite> files, uint32_t mode, std::string* unrecorded) {
  detail::CountedWrite counted;
  if (unrecorded != nullptr) unrecorded->clear();
  std::vector<OutputFile> written;
  written.reserve(files.size());
  for (const FileOfOneWrite& f : files) {
    MORVELIN_TRY(out, OutputFile::Open(f.path, kWholeFileTemporary, mode));
    if (!WriteAll(out.fd(), f.data)) return Fail(PathError("write", f.path, errno));
    // On storage before the record that may rename it is.
    if (!out.InPlace() && ::fsync(out.fd()) != 0) return Fail(PathError("sync", f.path, errno));
    written.push_back(std::move(out));
  }
  detail::AtStepOfWriteAsOne(AsOneStep::kTemporariesWritten, 0);
  // The record of the files replaced by a rename (one written in place, a
  // device or a FIFO, has no temporary to finish); a single rename needs
  // none.
  std::vector<detail::RecordedFile> recorded;
  std::string why;
  for (const OutputFile& out : written) {
    if (out.InPlace()) continue;
    auto file = detail::RecordedFileOf(out);
    if (!file) {
      why = file.error().Message();
      break;
    }
    recorded.push_back(std::move(*file));
  }
  std::optional<detail::WriteRecord> record;
  if (why.empty() && recorded.size() > 1) {
    if (auto made = detail::WriteRecord::Make(recorded); made) {
      record.emplace(std::move(*made));
    } else {
      why = made.error().Message();
    }
  }
  if (!why.empty() && unrecorded != nullptr) {
    std::string names;
    for (size_t i = 0; i < written.size(); ++i) {
      if (i > 0) names += i + 1 == written.size() ? " and " : ", ";
      names += strconv::EscapeUnprintable(written[i].Target());
    }
    *unrecorded = why + "; a kill between the renames would leave " + names + " unmatched";
  }
  detail::AtStepOfWriteAsOne(AsOneStep::kRecordDurable, 0);
  // Declared before the renames and ended after them: a signal recorded
  // meanwhile is raised once every target is complete.
  SignalDeferral deferral;
  std::string replaced;
  for (size_t i = 0; i < written.size(); ++i) {
    OutputFile& out = written[i];
    if (auto r = out.Commit(true); !r) {
      if (replaced.empty()) return r;
      return Fail("{} ({} already written)", r.error().Message(), replaced);
    }
    detail::AtStepOfWriteAsOne(AsOneStep::kRenamed, i);
    if (!replaced.empty()) replaced += ", ";
    replaced += strconv::EscapeUnprintable(out.Target());
  }
  if (record) record->Remove();
  detail::AtStepOfWriteAsOne(AsOneStep::kRecordRemoved, 0);
  return {};
}

Result<void> WriteRegularFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed) {
  detail::CountedWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr,
                     OutputFile::kRegularOnly | OutputFile::kThroughLink | OutputFile::kJudgedAsOwn);
}

Result<void> WriteSystemFile(const std::string& path, std::string_view data, uint32_t mode, bool* openFailed) {
  detail::CountedWrite counted;
  return writeAtomic(path, data, mode, openFailed, nullptr,
                     OutputFile::kRegularOnly | OutputFile::kThroughLink | OutputFile::kJudgedAsSystem);
}

Result<InPlaceFile> InPlaceFile::Open(const std::string& path, uint32_t mode) {
  return open(path, mode, nullptr, nullptr);
}

Result<InPlaceFile> InPlaceFile::OpenIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                        uint32_t mode) {
  return open(path, mode, &folder, &name);
}

Result<InPlaceFile> InPlaceFile::open(const std::string& path, uint32_t mode, const OpenedFolder* held,
                                      const std::string* heldName) {
  // Never through a link, by the rule of OutputFile: decided on what was
  // opened, before anything is changed. Only this account's own file takes
  // the mode; another account's keeps its own, and gets nothing where
  // another account can change its folder.
  Place name;
  std::string refused;
  if (held != nullptr) {
    // The folder the walk opened, by its descriptor.
    auto at = held->At(*heldName);
    if (!at) return Fail("open {}: {}", strconv::EscapeUnprintable(path), at.error().Message());
    name = Place{ownedFd(std::exchange(at->dir, -1)), at->name, false, held->WalkedPath()};
  } else if (int located = Locate(path, false, &name, &refused); located != 0) {
    if (located < 0) return Fail("open {}: {}", strconv::EscapeUnprintable(path), refused);
    return Fail(PathError("open", path, located));
  }
  // Opened without waiting for a reader: a FIFO put at the name meanwhile
  // must not hold the writer, and is refused with anything else not a
  // regular file. Read too, so that the old bytes can be put back.
  if (auto hook = gBeforeInPlaceOpen.load()) hook(path);
  constexpr const char* kReplaced = "the file was replaced while it was being opened";
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  ownedFd fd(::openat(name.dir.get(), name.name.c_str(), O_RDWR | kFlags));
  bool readable = true;
  if (fd.get() < 0 && errno == EACCES) {
    fd = ownedFd(::openat(name.dir.get(), name.name.c_str(), O_WRONLY | kFlags));
    readable = false;
  }
  if (fd.get() < 0) {
    if (errno == ENXIO) return Fail("open {}: {}", strconv::EscapeUnprintable(path), kReplaced);
    return Fail(PathError("open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(PathError("open", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("open {}: {}", strconv::EscapeUnprintable(path), kReplaced);
  (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (OtherAccounts(st) && OthersMayWrite(name.dir.get()))
    return Fail("open {}: refusing to write to a file owned by another account (uid {}) in a folder another account "
                "can write",
                strconv::EscapeUnprintable(path), st.st_uid);
  if (st.st_uid == ::geteuid()) (void)::fchmod(fd.get(), mode);
  InPlaceFile out;
  out.path_ = path;
  // What the file holds now (up to a bound far above any file written so),
  // put back where the new bytes cannot all be written.
  constexpr off_t kKeptAtMost = off_t{16} << 20;
  if (readable && st.st_size <= kKeptAtMost) {
    std::string old(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), '\0');
    size_t got = 0;
    while (got < old.size()) {
      const ssize_t n = ::pread(fd.get(), old.data() + got, old.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(PathError("read", path, errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    old.resize(got);
    out.old_ = std::move(old);
  }
  out.fd_ = fd.release();
  return out;
}

InPlaceFile::InPlaceFile(InPlaceFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), old_(std::move(o.old_)) {}

InPlaceFile& InPlaceFile::operator=(InPlaceFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    old_ = std::move(o.old_);
  }
  return *this;
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> InPlaceFile::Reserve(uint64_t bytes) {
  if (fd_ < 0) return Fail(PathError("write", path_, EBADF));
  if (bytes == 0) return {};
  // The blocks are taken now, the length untouched. A file system that
  // cannot take them ahead is written as it comes.
  for (;;) {
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return Fail(PathError("write", path_, errno));
  }
}

Result<void> InPlaceFile::Write(std::string_view data, bool* restoreFailed) {
  if (restoreFailed != nullptr) *restoreFailed = false;
  if (fd_ < 0) return Fail(PathError("write", path_, EBADF));
  // Room for the new bytes first: a file system that has none fails here,
  // the file untouched.
  auto room = Reserve(data.size());
  ownedFd fd(std::exchange(fd_, -1));
  if (!room) return room;
  auto pwriteAll = [&](std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // The new bytes over the old, then the length: the file is never empty on
  // the way, and a write cut short gets the old bytes back.
  if (!pwriteAll(data) || ::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0) {
    const int err = errno;
    // The old bytes back, each step's failure said: the caller must know
    // that the file holds neither.
    int restoreErr = old_ ? 0 : ENODATA;
    if (old_) {
      if (!pwriteAll(*old_) || ::ftruncate(fd.get(), static_cast<off_t>(old_->size())) != 0 ||
          ::fsync(fd.get()) != 0)
        restoreErr = errno != 0 ? errno : EIO;
    }
    if (restoreErr == 0) return Fail(PathError("write", path_, err));
    if (restoreFailed != nullptr) *restoreFailed = true;
    return Fail("{}; the old bytes could not be put back: {}", PathError("write", path_, err).Message(),
                restoreErr == ENODATA ? std::string("they could not be read when the file was opened")
                                      : ErrnoText(restoreErr));
  }
  if (::fsync(fd.get()) != 0) return Fail(PathError("write", path_, errno));
  if (::close(fd.release()) != 0) return Fail(PathError("close", path_, errno));
  return {};
}

std::optional<uint64_t> MountedFileSize(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE, &stx) != 0) return std::nullopt;
  if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 ||
      !S_ISREG(stx.stx_mode))
    return std::nullopt;
  return stx.stx_size;
}

Result<void> WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, uint32_t mode,
                                      bool* openFailed) {
  detail::CountedWrite counted;
  int renameErr = 0;
  auto r = writeAtomic(path, data, mode, openFailed, &renameErr);
  if (r || (renameErr != EBUSY && renameErr != EXDEV)) return r;
  // A file mounted on its own cannot be replaced: its complete new content
  // is written into it instead.
  MORVELIN_TRY(file, InPlaceFile::Open(path, mode));
  return file.Write(data);
}

}  // namespace morvelin::fsutil
