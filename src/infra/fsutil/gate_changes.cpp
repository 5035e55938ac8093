#include "infra/fsutil/gate_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strconv.h"
#include "infra/fsutil/folder_rule.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/own_file.h"

namespace morvelin::fsutil {

namespace {

// Closes the descriptor when the scope ends, keeping errno.
struct Closer {
  int fd;
  ~Closer() {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
};

void (*afterMove)(const std::string& to) = nullptr;

// Where a file whose name is changed lies, and so whom its folder trusts.
enum class Place {
  // A file of the program's own: root, this account and the owner of the
  // home of the own files.
  kOwn,
  // A file of the system: root and this account.
  kSystem,
  // What the program made in a temporary folder: as kSystem, a sticky
  // folder passing for this account's own entry.
  kMadeHere,
};

// What stands at the name the judgement is asked for.
enum class Entry {
  // Only the folder is judged, where something stands at the name: what
  // stands there is removed (a missing name is missing, whatever its
  // folder).
  kRemoved,
  // Only the folder is judged, whether anything stands at the name or not:
  // what stands there is replaced.
  kReplaced,
  // What stands there is judged as an own file is (a link by its owner).
  kJudged,
};

// A name walked to, its folder judged.
struct JudgedName {
  WalkedName walked;
  struct stat entry {};
  bool there = false;
};

// The text of the folder `path` names its last name in, for messages.
std::string FolderText(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` walked to the folder that holds its last name (never following a
// link there; through it where `through`), and that folder judged for a
// change of the name by the rule of `place`, and what stands at the name
// too where `judged` asks. `op` words a failure ("remove <path>: ...");
// `err` gets the errno that stands for it (EACCES for a refusal). Whether
// anything stands at the name: `there`.
Result<JudgedName> WalkAndJudge(std::string_view op, const std::string& path, Place place, Entry judged,
                                bool through, int* err, const detail::InFolder* held = nullptr) {
  JudgedName out;
  std::string folder;
  // In an opened folder: the name there, its folder as the walk to it opened it.
  auto walked = held != nullptr ? held->folder->At(held->name) : detail::WalkKeepingErrno(path, through, &folder, err);
  if (!walked) {
    if (held != nullptr) *err = errno != 0 ? errno : EBADF;
    return Fail("{} {}: {}", op, strconv::EscapeUnprintable(path), walked.error().Message());
  }
  out.walked = std::move(*walked);
  WalkedName& w = out.walked;
  if (held != nullptr) folder = held->folder->WalkedPath();
  else if (!through) folder = FolderText(path);
  if (w.name.empty() || w.name == "." || w.name == "..") {
    *err = EINVAL;
    return Fail("{} {}: not a file", op, strconv::EscapeUnprintable(path));
  }
  struct stat holder {};
  if (::fstat(w.dir, &holder) != 0) {
    *err = errno;
    return Fail(PathError(op, path, *err));
  }
  out.there = ::fstatat(w.dir, w.name.c_str(), &out.entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (!out.there) {
    *err = errno;
    if (*err != ENOENT) return Fail(PathError(op, path, *err));
    if (judged != Entry::kReplaced) return out;
  }
  Acl holderAcl = AclOf(w.dir, holder);
  // What the rule judges at the name: the entry itself, a link by its owner
  // alone (its mode bits mean nothing), or, where only the folder matters,
  // a file of this account's own.
  struct stat judgedEntry {};
  Acl entryAcl = Acl::kNone;
  if (judged == Entry::kJudged && S_ISREG(out.entry.st_mode)) {
    judgedEntry = out.entry;
    entryAcl = AclAt(w.dir, w.name, out.entry);
  } else {
    judgedEntry.st_mode = S_IFREG | 0600;
    judgedEntry.st_uid = judged == Entry::kJudged ? out.entry.st_uid : ::geteuid();
  }
  // In a sticky folder of root's or this account's, this account's own
  // entry can be removed or renamed by no other account: the folder's
  // write bits lend them nothing over it.
  if (place == Place::kMadeHere && out.there && (holder.st_mode & S_ISVTX) != 0 && OwnOrRoot(holder) &&
      out.entry.st_uid == ::geteuid()) {
    holder.st_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    holderAcl = Acl::kNone;
    judgedEntry = out.entry;
    judgedEntry.st_mode = S_IFREG | 0600;
  }
  std::vector<WalkStep> steps = w.steps;
  steps.push_back(WalkStep{holder, judgedEntry, folder, w.name, "", holderAcl, entryAcl});
  const std::string home = place == Place::kOwn ? HomeOfOwnFiles().value_or("") : "";
  if (auto verdict = detail::JudgeOwnWalk(path, std::move(steps), home, nullptr, nullptr, nullptr, op); !verdict) {
    *err = EACCES;
    return Fail(verdict.error());
  }
  return out;
}

Result<void> RemoveIn(Place place, const std::string& path, bool* notExist, const detail::InFolder* held = nullptr) {
  detail::CountedWrite counted;
  if (notExist != nullptr) *notExist = false;
  int err = 0;
  auto judged = WalkAndJudge("remove", path, place, Entry::kRemoved, false, &err, held);
  if (judged && !judged->there) err = ENOENT;
  if (notExist != nullptr) *notExist = err == ENOENT;
  if (!judged) return Fail(judged.error());
  if (!judged->there) return Fail(PathError("remove", path, ENOENT));
  const int flags = S_ISDIR(judged->entry.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(judged->walked.dir, judged->walked.name.c_str(), flags) != 0) {
    err = errno;
    if (notExist != nullptr) *notExist = err == ENOENT;
    return Fail(PathError("remove", path, err));
  }
  return {};
}

}  // namespace

// The sweep's rule of names: a temporary of `naming` (for `target`, where
// given) carries its lead, the target's name as its writes cut it, and its
// tail, whose six random characters are letters or digits.
bool OutputFile::IsTemporaryName(std::string_view name, Naming naming, std::string_view target) {
  const size_t x = naming.tail.rfind("XXXXXX");
  if (x == std::string_view::npos || !name.starts_with(naming.lead) ||
      name.size() < naming.lead.size() + naming.tail.size())
    return false;
  const std::string_view middle =
      name.substr(naming.lead.size(), name.size() - naming.lead.size() - naming.tail.size());
  if (naming.withoutName ? !middle.empty() : middle.empty()) return false;
  // A target's name as the temporary carries it: shortened where the
  // whole would pass the limit on names.
  if (!naming.withoutName && !target.empty() &&
      middle != detail::CutName(target, NAME_MAX - naming.lead.size() - naming.tail.size()))
    return false;
  const std::string_view tail = name.substr(name.size() - naming.tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const bool random = i >= x && i < x + 6;
    const char c = tail[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (random ? !letter : c != naming.tail[i]) return false;
  }
  return true;
}

namespace {

// The sweep's rule of what goes, and its loop: the temporaries of `naming`
// for `target` among `names` removed where
// stale (regular, one link, this account's, older than a minute), each
// judged, looked at and removed in the folder the walk opened (or the one
// held), so that what is removed is what was judged stale. `at` gives a
// name's path and, where the folder is held, the folder.
template <class At>
Result<void> RemoveStaleOf(const std::vector<std::string>& names, OutputFile::Naming naming, std::string_view target,
                           std::optional<int64_t> now, const At& at) {
  if (!now) {
    struct timespec ts {};
    (void)::clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  std::optional<Error> first;
  for (const auto& name : names) {
    if (!OutputFile::IsTemporaryName(name, naming, target)) continue;
    const auto [path, held] = at(name);
    int err = 0;
    auto judged = WalkAndJudge("remove", path, Place::kOwn, Entry::kRemoved, false, &err,
                               held.folder != nullptr ? &held : nullptr);
    if (!judged) {
      if (!first) first = judged.error();
      continue;
    }
    const struct stat& st = judged->entry;
    if (!judged->there || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    if (*now - static_cast<int64_t>(st.st_mtim.tv_sec) <= kStaleTemporarySeconds) continue;
    detail::CountedWrite counted;
    if (::unlinkat(judged->walked.dir, judged->walked.name.c_str(), 0) != 0 && errno != ENOENT && !first)
      first = PathError("remove", path, errno);
  }
  if (first) return Fail(*first);
  return {};
}

}  // namespace

void SetAfterMoveForTests(void (*hook)(const std::string& to)) { afterMove = hook; }

Result<void> RemoveOwnFile(const std::string& path, bool* notExist) {
  return RemoveIn(Place::kOwn, path, notExist);
}

Result<void> RemoveStaleTemporaries(const std::string& folder, OutputFile::Naming naming, std::string_view target,
                                    std::optional<int64_t> now) {
  auto names = ListDir(folder);
  if (!names) {
    if (!PathExists(folder)) return {};
    return Fail(names.error());
  }
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return RemoveStaleOf(*names, naming, target, now,
                       [&](const std::string& name) { return std::make_pair(prefix + name, detail::InFolder{}); });
}

Result<void> RemoveSystemFile(const std::string& path, bool* notExist) {
  return RemoveIn(Place::kSystem, path, notExist);
}

Result<void> RemoveOwnFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                             bool* notExist) {
  const detail::InFolder held{&folder, name};
  return RemoveIn(Place::kOwn, path, notExist, &held);
}

Result<void> RemoveSystemFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                bool* notExist) {
  const detail::InFolder held{&folder, name};
  return RemoveIn(Place::kSystem, path, notExist, &held);
}

Result<void> RemoveStaleTemporariesIn(const OpenedFolder& folder, OutputFile::Naming naming, std::string_view target,
                                      std::optional<int64_t> now) {
  // The names in the folder held, listed by its descriptor.
  std::vector<std::string> names;
  {
    const int listed = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return Fail(PathError("open", folder.Path(), errno));
    DIR* d = ::fdopendir(listed);
    if (d == nullptr) {
      const int err = errno;
      ::close(listed);
      return Fail(PathError("open", folder.Path(), err));
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
  }
  return RemoveStaleOf(names, naming, target, now, [&](const std::string& name) {
    return std::make_pair(folder.PathOf(name), detail::InFolder{&folder, name});
  });
}

Result<void> RemoveTempFile(const std::string& path, bool* notExist) {
  return RemoveIn(Place::kMadeHere, path, notExist);
}

Result<void> RenameOwnFile(const std::string& from, const std::string& to) {
  detail::CountedWrite counted;
  int err = 0;
  MORVELIN_TRY(source, WalkAndJudge("rename", from, Place::kOwn, Entry::kJudged, false, &err));
  if (!source.there)
    return Fail("rename {} {}: {}", strconv::EscapeUnprintable(from), strconv::EscapeUnprintable(to),
                ErrnoText(ENOENT));
  if (!S_ISREG(source.entry.st_mode) && !S_ISLNK(source.entry.st_mode))
    return Fail("rename {}: not a regular file", strconv::EscapeUnprintable(from));
  MORVELIN_TRY(target, WalkAndJudge("rename", to, Place::kOwn, Entry::kReplaced, true, &err));
  // A link at `to` is kept and the file it leads to replaced, which a
  // rename does only within that file's folder: from another folder it
  // would cross to another file system, or change an entry of a folder the
  // caller does not flush. The write through a link makes its temporary
  // there (WriteRegularFile, OutputFile with kThroughLink).
  struct stat sourceFolder {}, targetFolder {};
  if (::fstat(source.walked.dir, &sourceFolder) != 0 || ::fstat(target.walked.dir, &targetFolder) != 0)
    return Fail("rename {} {}: {}", strconv::EscapeUnprintable(from), strconv::EscapeUnprintable(to),
                ErrnoText(errno));
  if (sourceFolder.st_dev != targetFolder.st_dev || sourceFolder.st_ino != targetFolder.st_ino) {
    auto named = detail::WalkKeepingErrno(to, false, nullptr, &err);
    struct stat atName {};
    if (named && ::fstatat(named->dir, named->name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(atName.st_mode))
      return Fail("rename {} {}: {} is a link, and {} lies in another folder than the file it leads to: write "
                  "through the link (a temporary beside that file), never a rename from another folder",
                  strconv::EscapeUnprintable(from), strconv::EscapeUnprintable(to), strconv::EscapeUnprintable(to),
                  strconv::EscapeUnprintable(from));
  }
  if (::renameat(source.walked.dir, source.walked.name.c_str(), target.walked.dir,
                 target.walked.name.c_str()) != 0)
    return Fail("rename {} {}: {}", strconv::EscapeUnprintable(from), strconv::EscapeUnprintable(to),
                ErrnoText(errno));
  return {};
}

Result<void> MoveFileAndSet(const std::string& from, const std::string& to, uint32_t mode,
                            const std::optional<FileOwner>& owner) {
  detail::CountedWrite counted;
  int err = 0;
  auto source = detail::WalkKeepingErrno(from, false, nullptr, &err);
  if (!source) return Fail("open {}: {}", strconv::EscapeUnprintable(from), source.error().Message());
  const int fd =
      ::openat(source->dir, source->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A link at the name: refused as no regular file, as what it leads to is
    // not what is moved.
    if (errno == ELOOP)
      return Fail(Error("open " + strconv::EscapeUnprintable(from) + ": not a regular file"));
    return Fail(PathError("open", from, errno));
  }
  Closer closer{fd};
  struct stat moved {};
  if (::fstat(fd, &moved) != 0) return Fail(PathError("open", from, errno));
  if (!S_ISREG(moved.st_mode))
    return Fail(Error("open " + strconv::EscapeUnprintable(from) + ": not a regular file"));
  MORVELIN_TRY(target, WalkAndJudge("move", to, Place::kOwn, Entry::kReplaced, false, &err));
  if (::renameat(source->dir, source->name.c_str(), target.walked.dir, target.walked.name.c_str()) != 0)
    return Fail(PathError("rename", from, errno));
  if (afterMove != nullptr) afterMove(to);
  struct stat there {};
  if (::fstatat(target.walked.dir, target.walked.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      there.st_dev != moved.st_dev || there.st_ino != moved.st_ino)
    return Fail(
        Error("move " + strconv::EscapeUnprintable(to) + ": the file was replaced while it was being moved"));
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return Fail(PathError("chmod", to, errno));
  if (owner && (owner->uid != moved.st_uid || owner->gid != moved.st_gid) &&
      ::fchown(fd, static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid)) != 0)
    return Fail(PathError("chown", to, errno));
  return {};
}

Result<void> MakeOwnerOnlyFolder(const std::string& path) {
  MORVELIN_TRY_VOID(MkdirAll(path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(PathError("open", path, errno));
  // Another account's folder is not this run's to use: refused in words
  // now, not at a later open. The account's whose home holds it (under
  // sudo, the invoking user's) keeps it as it is.
  if (st.st_uid != ::geteuid()) {
    if (detail::MadeFor(st)) return {};
    return Fail("mkdir {}: the folder belongs to uid {}, another account than this one (uid {}): it is not used",
                strconv::EscapeUnprintable(path), st.st_uid, ::geteuid());
  }
  if ((st.st_mode & 07777) == 0700) return {};
  if (::fchmod(fd, 0700) != 0) return Fail(PathError("chmod", path, errno));
  return {};
}

}  // namespace morvelin::fsutil
