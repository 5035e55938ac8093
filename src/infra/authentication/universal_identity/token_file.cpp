#include "infra/authentication/universal_identity/token_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <utility>

#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/opened_folder.h"

namespace morvelin::universal_identity {

namespace {

void tell(PreparedTokenFile::Failure* failure, PreparedTokenFile::Step step, int err) {
  if (failure != nullptr) *failure = {step, err};
}

// Room taken in a file written in place beyond what it holds: a new token
// somewhat longer than the old one still fits.
constexpr uint64_t kInPlaceGrowth = 4096;

}  // namespace

Result<PreparedTokenFile> PreparedTokenFile::Prepare(const std::string& path, Judged judged) {
  const unsigned judgement =
      judged == Judged::kAsOwn ? fsutil::OutputFile::kJudgedAsOwn : fsutil::OutputFile::kJudgedAsSystem;
  // The temporary is removed by the object on every failure and whenever
  // it is not written.
  MORVELIN_TRY(out, fsutil::OutputFile::Open(
                        path, kTokenFileTemporary, 0600, nullptr,
                        fsutil::OutputFile::kRegularOnly | fsutil::OutputFile::kThroughLink | judgement));
  PreparedTokenFile file;
  file.out_.emplace(std::move(out));
  file.path_ = path;
  // A file that is there is written in place, so that every name of it (a
  // hard link, a bind mount of the file on another name, in this mount
  // namespace or another) keeps seeing it, and the lock taken on it
  // (TokenFileLock) stays the file's: the room for the new token is taken
  // now, while nothing is rotated. Only a file not made yet is made by the
  // temporary's rename.
  MORVELIN_TRY(resolved, ResolvedTokenFilePath(path));
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto inPlace = fsutil::InPlaceFile::Open(resolved, 0600);
    if (!inPlace) return Fail(inPlace.error());
    if (auto room = inPlace->Reserve(static_cast<uint64_t>(st.st_size) + kInPlaceGrowth); !room)
      return Fail("open {}: no room for the new token in place: {}", strconv::EscapeUnprintable(path),
                  room.error().Message());
    file.inPlace_.emplace(std::move(*inPlace));
  }
  return file;
}

Result<PreparedTokenFile> PreparedTokenFile::Prepare(const TokenFileAt& at, Judged judged) {
  const unsigned judgement =
      judged == Judged::kAsOwn ? fsutil::OutputFile::kJudgedAsOwn : fsutil::OutputFile::kJudgedAsSystem;
  MORVELIN_TRY(out, fsutil::OutputFile::OpenIn(at.folder, at.name, at.path, kTokenFileTemporary, 0600, nullptr,
                                                fsutil::OutputFile::kRegularOnly | judgement));
  PreparedTokenFile file;
  file.out_.emplace(std::move(out));
  file.path_ = at.path;
  file.at_ = at;
  // As Prepare by the path: a file that is there is written in place, in
  // the folder resolved.
  struct stat st {};
  if (::fstatat(at.folder.fd(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    auto inPlace = fsutil::InPlaceFile::OpenIn(at.folder, at.name, at.path, 0600);
    if (!inPlace) return Fail(inPlace.error());
    if (auto room = inPlace->Reserve(static_cast<uint64_t>(st.st_size) + kInPlaceGrowth); !room)
      return Fail("open {}: no room for the new token in place: {}", strconv::EscapeUnprintable(at.path),
                  room.error().Message());
    file.inPlace_.emplace(std::move(*inPlace));
  }
  return file;
}

Result<void> PreparedTokenFile::Write(const std::string& token, Failure* failure) {
  tell(failure, Step::kNone, 0);
  if (!out_) {
    tell(failure, Step::kWrite, 0);
    return Fail("the token file was already written");
  }
  // Whatever happens below, the temporary is gone or renamed once this ends.
  fsutil::OutputFile out = std::move(*out_);
  out_.reset();
  if (inPlace_) return writeInPlace(token, failure);
  const char* p = token.data();
  size_t left = token.size();
  while (left > 0) {
    ssize_t n = ::write(out.fd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      tell(failure, Step::kWrite, err);
      return Fail(fsutil::PathError("write", out.Path(), err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!out.InPlace() && ::fchmod(out.fd(), 0600) != 0) {
    const int err = errno;
    tell(failure, Step::kPermissions, err);
    return Fail(fsutil::PathError("chmod", out.Path(), err));
  }
  fsutil::OutputFile::Failure committed;
  auto done = out.Commit(true, &committed);
  if (done) return {};
  if (committed.op == "rename" && (committed.err == EBUSY || committed.err == EXDEV)) {
    // A file mounted on its own made meanwhile: written in place, never
    // emptied.
    auto opened = at_ ? fsutil::InPlaceFile::OpenIn(at_->folder, at_->name, at_->path, 0600)
                      : [&]() -> Result<fsutil::InPlaceFile> {
      MORVELIN_TRY(resolved, ResolvedTokenFilePath(path_));
      return fsutil::InPlaceFile::Open(resolved, 0600);
    }();
    if (!opened) {
      tell(failure, Step::kInPlace, 0);
      return Fail(opened.error());
    }
    inPlace_.emplace(std::move(*opened));
    return writeInPlace(token, failure);
  }
  if (committed.op == "syncfolder") {
    // Renamed, but not known to be on storage: the file changed.
    tell(failure, Step::kSyncFolder, committed.err);
    if (failure != nullptr) failure->fileChanged = true;
    return done;
  }
  tell(failure, committed.op == "rename" ? Step::kRename : Step::kClose, committed.err);
  return done;
}

Result<void> PreparedTokenFile::writeInPlace(const std::string& token, Failure* failure) {
  fsutil::InPlaceFile inPlace = std::move(*inPlace_);
  inPlace_.reset();
  bool restoreFailed = false;
  if (auto w = inPlace.Write(token, &restoreFailed); !w) {
    tell(failure, Step::kInPlace, 0);
    if (failure != nullptr) failure->fileChanged = restoreFailed;
    return w;
  }
  return {};
}

Result<std::string> ResolvedTokenFilePath(const std::string& path) {
  auto cannot = [&](int err) {
    return Fail("cannot resolve the token file {}: {}", strconv::EscapeUnprintable(path), fsutil::ErrnoText(err));
  };
  if (path.empty()) return cannot(ENOENT);
  // The file itself where it is there (a link to it followed), else its
  // folder's resolved path and its name.
  if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
    std::string out(real);
    ::free(real);
    return out;
  }
  if (errno != ENOENT) return cannot(errno);
  std::string dir = ".", base = path;
  if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  if (base.empty() || base == "." || base == "..") return cannot(EISDIR);
  // A link to nothing: the file will be made where it leads.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return cannot(errno);
    target.resize(static_cast<size_t>(n));
    if (target == path) return cannot(ELOOP);
    return ResolvedTokenFilePath(target.starts_with("/") ? target : dir + "/" + target);
  }
  char* realDir = ::realpath(dir.c_str(), nullptr);
  if (realDir == nullptr) return cannot(errno);
  std::string out(realDir);
  ::free(realDir);
  return (out == "/" ? out : out + "/") + base;
}

bool SameTokenFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const auto pa = std::filesystem::absolute(a, ea).lexically_normal(), pb = std::filesystem::absolute(b, eb).lexically_normal();
  return !ea && !eb && pa == pb;
}

std::string PathBesideTokenFile(const std::string& file, std::string_view prefix, std::string_view suffix,
                                size_t room) {
  const size_t kNameMax = 255 - std::min<size_t>(room, 128);
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (prefix.size() + name.size() + suffix.size() > kNameMax) {
    // FNV-1a, 64 bits: the same digest in every run.
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digest = "~";
    for (int i = 15; i >= 0; --i) digest += kHex[(h >> (i * 4)) & 0xf];
    size_t keep = kNameMax - prefix.size() - suffix.size() - digest.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep) + digest;
  }
  return folder + std::string(prefix) + name + std::string(suffix);
}

namespace {
// The name of the token kept beside the resolved file `resolved`, written
// through a temporary of its own name.
std::string keptBeside(const std::string& resolved) {
  return PathBesideTokenFile(resolved, ".", ".morvelin-kept-token",
                             kTokenFileTemporary.lead.size() + kTokenFileTemporary.tail.size());
}
}  // namespace

Result<std::string> KeptOldTokenPath(const std::string& path) {
  MORVELIN_TRY(resolved, ResolvedTokenFilePath(path));
  // Written through a temporary of its own name.
  return keptBeside(resolved);
}

namespace {

constexpr std::string_view kKeptSuffix = ".morvelin-kept-token";

// The folder of the entries: in the per-user folder of the home the
// account database names for the running account (fsutil::AccountFolder),
// where every run of the account looks whatever its HOME (a root job and a
// run under sudo, two HOMEs of one account), so that a pair left through
// one name is found through another by any of them.
Result<std::string> keptRecordsFolder() {
  MORVELIN_TRY(folder, fsutil::AccountFolder());
  return folder + "kept-tokens";
}

// The name of the entry of the file `st` describes.
std::string entryName(const struct stat& st) {
  return fmt::format("{:x}-{:x}", static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// What an entry holds: the kept file's path, then the name of the token
// file the rotation went through, each ended by a NUL (which no path
// holds).
struct Entry {
  std::string kept, name;
};

std::string entryText(const std::string& kept, const std::string& name) {
  std::string text = kept;
  text += '\0';
  text += name;
  text += '\0';
  return text;
}

std::optional<Entry> readEntry(const std::string& entry) {
  auto text = fsutil::ReadOwnFile(entry, 16384);
  if (!text) return std::nullopt;
  const size_t end = text->find('\0');
  if (end == std::string::npos || text->size() < end + 2 || text->back() != '\0') return std::nullopt;
  Entry e{text->substr(0, end), text->substr(end + 1, text->size() - end - 2)};
  if (!e.kept.starts_with("/") || !e.name.starts_with("/") || e.name.find('\0') != std::string::npos)
    return std::nullopt;
  return e;
}

// Whether the kept file an entry of the file `st` describes names still
// passes for the kept token of that file.
bool keptFilePasses(const Entry& e, const struct stat& file) {
  // Of the kept token's naming, beside the name the rotation went through.
  if (e.kept != keptBeside(e.name) || !e.kept.ends_with(kKeptSuffix)) return false;
  // That name is still this file: the kept file is seen from here only
  // where its folder, and so the name beside it, is; a name gone or made
  // anew (the file removed, its inode another file's since) names no kept
  // token of this one.
  struct stat named {};
  if (::stat(e.name.c_str(), &named) != 0 || named.st_dev != file.st_dev || named.st_ino != file.st_ino) return false;
  // The file itself: reached without following a link at its name, in
  // folders the own-file rule passes, this account's and owner-only.
  auto fd = fsutil::OpenFoundFile(e.kept, O_NOFOLLOW);
  if (!fd) return false;
  struct stat kept {};
  const bool passes = ::fstat(*fd, &kept) == 0 && S_ISREG(kept.st_mode) && kept.st_uid == ::geteuid() &&
                      (kept.st_mode & 077) == 0;
  ::close(*fd);
  return passes;
}

}  // namespace

Result<void> RecordKeptToken(const TokenFileAt& file, const std::string& keptPath) {
  auto cannot = [&](const Error& err) {
    return Fail(Wrapf(err, "cannot record the kept token of {}: {}", strconv::EscapeUnprintable(file.path)));
  };
  const std::string resolved = file.folder.PathOf(file.name);
  struct stat st {};
  if (::fstatat(file.folder.fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A file not made yet has no other name.
    if (errno == ENOENT) return {};
    return cannot(Error(fsutil::PathError("stat", resolved, errno)));
  }
  if (!S_ISREG(st.st_mode)) return cannot(Error(fsutil::PathError("stat", resolved, EINVAL)));
  const auto records = keptRecordsFolder();
  if (!records) return cannot(records.error());
  const std::string& folder = *records;
  std::error_code ec;
  const std::string kept = std::filesystem::absolute(keptPath, ec).lexically_normal().string();
  if (ec) return cannot(Error(ec.message()));
  // The account's folder is made where it is missing (its leaf alone,
  // never the home), then the records' folder in it.
  if (auto account = fsutil::MakeAccountFolder(); !account) return cannot(account.error());
  if (auto made = fsutil::MkdirAll(folder); !made) return cannot(made.error());
  // What writes of any record cut short left there goes as the program's
  // marked temporaries go (a record's own write sweeps only its own name's).
  (void)fsutil::RemoveStaleTemporaries(folder);
  if (auto w = fsutil::WriteRegularFile(folder + "/" + entryName(st), entryText(kept, resolved), 0600); !w)
    return cannot(w.error());
  return {};
}

namespace {

// The entry of the token file `file` names, looked at in its folder.
std::optional<std::string> entryAt(const TokenFileAt& file, struct stat* st = nullptr) {
  struct stat own {};
  if (::fstatat(file.folder.fd(), file.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(own.st_mode))
    return std::nullopt;
  if (st != nullptr) *st = own;
  auto folder = keptRecordsFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + entryName(own);
}

}  // namespace

std::optional<TokenFileAt> FindKeptToken(const TokenFileAt& file) {
  // Beside the file, in the folder resolved.
  const std::string keptName = keptBeside(file.name);
  struct stat there {};
  if (::fstatat(file.folder.fd(), keptName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
    return TokenFileAt{file.folder, keptName, file.folder.PathOf(keptName)};
  struct stat st {};
  const auto entry = entryAt(file, &st);
  if (!entry || !fsutil::PathExists(*entry)) return std::nullopt;
  const auto e = readEntry(*entry);
  if (e && keptFilePasses(*e, st)) {
    // Its folder opened once: what was judged is what is read and removed.
    auto folder = fsutil::OpenedFolder::Open(e->kept);
    if (folder && e->kept.ends_with("/" + folder->Name())) return TokenFileAt{*folder, folder->Name(), e->kept};
    return std::nullopt;
  }
  (void)fsutil::RemoveOwnFile(*entry);
  return std::nullopt;
}

void ForgetKeptToken(const TokenFileAt& file, const std::string& keptPath) {
  const auto entry = entryAt(file);
  if (!entry || !fsutil::PathExists(*entry)) return;
  const auto e = readEntry(*entry);
  std::error_code ec;
  const std::string kept = std::filesystem::absolute(keptPath, ec).lexically_normal().string();
  if (e && e->kept != kept && fsutil::PathExists(e->kept)) return;
  (void)fsutil::RemoveOwnFile(*entry);
}

namespace {

// The token file at `path` in its folder, opened once by the gate's walk.
Result<TokenFileAt> tokenFileAt(const std::string& path) {
  MORVELIN_TRY(folder, fsutil::OpenedFolder::Open(path));
  std::string name = folder.Name();
  return TokenFileAt{std::move(folder), std::move(name), path};
}

}  // namespace

Result<void> RecordKeptToken(const std::string& path, const std::string& keptPath) {
  auto file = tokenFileAt(path);
  if (!file) return Fail(Wrapf(file.error(), "cannot record the kept token of {}: {}", strconv::EscapeUnprintable(path)));
  return RecordKeptToken(*file, keptPath);
}

std::optional<std::string> FindKeptToken(const std::string& path) {
  const auto file = tokenFileAt(path);
  if (!file) return std::nullopt;
  auto found = FindKeptToken(*file);
  if (!found) return std::nullopt;
  return found->path;
}

void ForgetKeptToken(const std::string& path, const std::string& keptPath) {
  if (const auto file = tokenFileAt(path)) ForgetKeptToken(*file, keptPath);
}

namespace {

// An exclusive flock without waiting on the open file: false while another
// holds it.
Result<bool> tryFlock(int fd, const std::string& path, const std::string& name) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Fail("cannot lock the token file {}: flock {}: {}", strconv::EscapeUnprintable(path),
                strconv::EscapeUnprintable(name), fsutil::ErrnoText(errno));
  }
}

// The folder of the token file at `path`, opened once by the gate's walk.
Result<fsutil::OpenedFolder> openTokenFolder(const std::string& path) {
  auto cannot = [&](const std::string& why) {
    return Fail("cannot resolve the token file {}: {}", strconv::EscapeUnprintable(path), why);
  };
  if (path.empty()) return cannot(fsutil::ErrnoText(ENOENT));
  auto folder = fsutil::OpenedFolder::Open(path);
  if (!folder) return cannot(folder.error().Message());
  return std::move(*folder);
}

}  // namespace

TokenFileAt TokenFileLock::Kept() const {
  const std::string name = keptBeside(file_.name);
  return TokenFileAt{file_.folder, name, file_.folder.PathOf(name)};
}

Result<std::optional<TokenFileLock>> TokenFileLock::TryTake(const std::string& path) {
  std::string lockShown;
  return tryTake(path, &lockShown);
}

Result<std::optional<TokenFileLock>> TokenFileLock::tryTake(const std::string& path, std::string* lockShown) {
  // Resolved once: the folder that holds the file is opened by the gate's
  // walk, and the lock file, the file locked, the temporaries swept and
  // every later step of the rotation (File, Kept) are reached in it.
  MORVELIN_TRY(folder, openTokenFolder(path));
  const std::string lockName = PathBesideTokenFile(folder.Name(), "", ".lock");
  const std::string name = folder.PathOf(lockName);
  *lockShown = name;
  TokenFileLock lock;
  lock.file_ = TokenFileAt{folder, folder.Name(), path};
  // The file itself, where it is there, is judged (opened as a file the
  // program found) before its lock file is made: a file refused gets no
  // lock file beside it. Every name of it (a hard link, a bind mount of the
  // file on another name, whose lock file is another) reaches the one
  // file, which is written in place and so stays the one that is locked.
  const std::string resolved = folder.PathOf(folder.Name());
  auto openFile = [&]() -> Result<bool> {
    struct stat st {};
    if (::fstatat(folder.fd(), folder.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return false;
    auto file = fsutil::OpenFoundFileIn(folder, folder.Name(), resolved);
    if (!file) return Fail(Wrapf(file.error(), "cannot lock the token file {}: {}", strconv::EscapeUnprintable(path)));
    lock.fileFd_ = *file;
    return true;
  };
  MORVELIN_TRY(fileOpened, openFile());
  auto opened = fsutil::OpenOwnFileToWriteIn(folder, lockName, name, O_RDWR | O_CREAT, 0600);
  if (!opened) return Fail(Wrapf(opened.error(), "cannot lock the token file {}: {}", strconv::EscapeUnprintable(path)));
  lock.fd_ = *opened;
  // The lock file is the guarded file's account's: one this run made for
  // another account's file (root's run on a user's token file) is given to
  // that account, or the file's runs could not take it again.
  struct stat guarded {}, made {};
  if (fileOpened && ::fstat(lock.fileFd_, &guarded) == 0 && ::fstat(lock.fd_, &made) == 0 &&
      made.st_uid != guarded.st_uid && (::geteuid() == 0 || made.st_uid == ::geteuid()) &&
      ::fchown(lock.fd_, guarded.st_uid, guarded.st_gid) != 0)
    return Fail("cannot lock the token file {}: chown {}: {}", strconv::EscapeUnprintable(path),
                strconv::EscapeUnprintable(name), fsutil::ErrnoText(errno));
  MORVELIN_TRY(held, tryFlock(lock.fd_, path, name));
  if (!held) return std::optional<TokenFileLock>();
  // A file made meanwhile (by the run that held the lock) is locked too.
  if (!fileOpened) MORVELIN_TRY_VOID(openFile());
  if (lock.fileFd_ >= 0) {
    MORVELIN_TRY(fileHeld, tryFlock(lock.fileFd_, path, resolved));
    if (!fileHeld) return std::optional<TokenFileLock>();
  }
  // What a write of the file cut short left beside it (a temporary
  // holding a token) goes once the lock is held, on every road that
  // takes it (the client's rotations, the gateway's).
  // The token kept beside it is written through a temporary too.
  for (const std::string& written : {folder.Name(), keptBeside(folder.Name())})
    (void)fsutil::RemoveStaleTemporariesIn(folder, kTokenFileTemporary, written);
  return std::optional<TokenFileLock>(std::move(lock));
}

Result<TokenFileLock> TokenFileLock::Take(const std::string& path, Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait.ns);
  for (;;) {
    std::string name;
    MORVELIN_TRY(got, tryTake(path, &name));
    if (got) return std::move(*got);
    if (std::chrono::steady_clock::now() >= deadline)
      return Fail("a rotation of the token file {} is under way: its lock {} is still held after {}",
                  strconv::EscapeUnprintable(path), strconv::EscapeUnprintable(name), wait.String());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TokenFileLock::TokenFileLock(TokenFileLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), fileFd_(std::exchange(o.fileFd_, -1)), file_(std::move(o.file_)) {}

TokenFileLock& TokenFileLock::operator=(TokenFileLock&& o) noexcept {
  if (this != &o) {
    if (fileFd_ >= 0) ::close(fileFd_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    fileFd_ = std::exchange(o.fileFd_, -1);
    file_ = std::move(o.file_);
  }
  return *this;
}

TokenFileLock::~TokenFileLock() {
  // Closing the last descriptor lets the lock go.
  if (fileFd_ >= 0) ::close(fileFd_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace morvelin::universal_identity
