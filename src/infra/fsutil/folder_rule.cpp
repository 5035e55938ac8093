#include "infra/fsutil/folder_rule.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvelin::fsutil {

namespace {

// What the rule takes of an entry of the password database.
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};
// And of the group database.
struct Group {
  std::string name;
  std::vector<std::string> members;
};

// Runs a reentrant lookup (getpwuid_r and its kind) with a buffer grown
// while it is too small; `take` copies out what is kept. Whether an entry
// was found.
template <typename Entry, typename Look, typename Take>
bool LookUp(Look look, Take take) {
  Entry e{};
  Entry* out = nullptr;
  std::vector<char> buf;
  for (size_t size = 4096; size <= (size_t{1} << 24); size *= 4) {
    buf.resize(size);
    const int err = look(&e, buf.data(), buf.size(), &out);
    if (err == ERANGE) continue;
    if (err != 0 || out == nullptr) return false;
    take(*out);
    return true;
  }
  return false;
}

Account FromPasswd(const passwd& pw) { return {pw.pw_name != nullptr ? pw.pw_name : "", pw.pw_uid, pw.pw_gid}; }

std::optional<Account> AccountOf(uid_t uid) {
  Account a;
  if (!LookUp<passwd>([&](passwd* e, char* b, size_t n, passwd** o) { return ::getpwuid_r(uid, e, b, n, o); },
                      [&](const passwd& pw) { a = FromPasswd(pw); }))
    return std::nullopt;
  return a;
}

std::optional<Account> AccountNamed(const std::string& name) {
  Account a;
  if (!LookUp<passwd>(
          [&](passwd* e, char* b, size_t n, passwd** o) { return ::getpwnam_r(name.c_str(), e, b, n, o); },
          [&](const passwd& pw) { a = FromPasswd(pw); }))
    return std::nullopt;
  return a;
}

std::optional<Group> GroupOf(gid_t gid) {
  Group g;
  if (!LookUp<group>([&](group* e, char* b, size_t n, group** o) { return ::getgrgid_r(gid, e, b, n, o); },
                     [&](const group& gr) {
                       g.name = gr.gr_name != nullptr ? gr.gr_name : "";
                       for (char** m = gr.gr_mem; m != nullptr && *m != nullptr; ++m) g.members.emplace_back(*m);
                     }))
    return std::nullopt;
  return g;
}

// Whether an account of the password database other than `owner` has
// `group` as its primary group; also where the database cannot be read to
// its end. The enumeration is the process's one: taken under a lock.
bool AnotherAccountsPrimary(uid_t owner, gid_t group) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  ::setpwent();
  bool found = false;
  std::vector<char> buf(16384);
  for (;;) {
    passwd e{};
    passwd* out = nullptr;
    const int err = ::getpwent_r(&e, buf.data(), buf.size(), &out);
    if (err == ERANGE && buf.size() < (size_t{1} << 24)) {
      buf.resize(buf.size() * 4);
      continue;
    }
    if (err == ENOENT || (err == 0 && out == nullptr)) break;
    if (err != 0 || (out->pw_gid == group && out->pw_uid != owner)) {
      found = true;
      break;
    }
  }
  ::endpwent();
  return found;
}

}  // namespace

Acl AclOf(int fd, const struct stat& st) {
  if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWGRP) == 0) return Acl::kNone;
  if (fd < 0) return Acl::kUnknown;
  // An O_PATH descriptor takes no fgetxattr; its link under /proc leads the
  // lookup to the very object it holds.
  const std::string at = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  const ssize_t n = ::getxattr(at.c_str(), "system.posix_acl_access", buf, sizeof buf);
  if (n < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return Acl::kNone;
    // Past the buffer: hundreds of entries, far beyond the mode's three.
    return errno == ERANGE ? Acl::kExtended : Acl::kUnknown;
  }
  // A version word, then entries of 8 bytes (tag, permissions, id): more
  // than the owner's, the group's and the others' is an ACL beyond the mode.
  if (n < 4 || (n - 4) % 8 != 0) return Acl::kUnknown;
  return (n - 4) / 8 > 3 ? Acl::kExtended : Acl::kNone;
}

Acl AclAt(int dir, const std::string& name, const struct stat& seen) {
  if (S_ISLNK(seen.st_mode) || (seen.st_mode & S_IWGRP) == 0) return Acl::kNone;
  const int fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Acl::kUnknown;
  struct stat now {};
  const Acl acl = ::fstat(fd, &now) == 0 && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino
                      ? AclOf(fd, now)
                      : Acl::kUnknown;
  ::close(fd);
  return acl;
}

bool OwnersPrivateGroup(uid_t owner, gid_t group) {
  const auto account = AccountOf(owner);
  if (!account || account->gid != group) return false;
  const auto members = GroupOf(group);
  if (!members) return false;
  for (const std::string& m : members->members) {
    if (m == account->name) continue;
    // Another name of the same account (its uid) lends nothing to another.
    const auto other = AccountNamed(m);
    if (!other || other->uid != owner) return false;
  }
  return !AnotherAccountsPrimary(owner, group);
}

bool OthersCanWriteByMode(const struct stat& st, Acl acl) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  return acl != Acl::kNone || !OwnersPrivateGroup(st.st_uid, st.st_gid);
}

std::string GroupWriteWords(const struct stat& st, Acl acl) {
  if ((st.st_mode & S_IWOTH) != 0 || (st.st_mode & S_IWGRP) == 0) return "";
  if (!OwnersPrivateGroup(st.st_uid, st.st_gid)) {
    const auto g = GroupOf(st.st_gid);
    const std::string name = g && !g->name.empty() ? g->name : std::to_string(st.st_gid);
    return ", and group " + name +
           ", which is not the private group of its owner (a group write bit passes only where the group is its "
           "owner's primary group and no other account is in it)";
  }
  if (acl == Acl::kUnknown) return ", and an ACL that cannot be read";
  return ", and an ACL that may let other accounts write it";
}

bool OnlyOwnAccountCanChange(int dir) {
  struct stat d {};
  if (::fstat(dir, &d) != 0 || !S_ISDIR(d.st_mode)) return false;
  return !OthersCanWriteByMode(d, AclOf(dir, d)) && OwnOrRoot(d);
}

bool OwnOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

namespace {

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

bool OnlyTrustedCanChangeWalk(const std::vector<WalkStep>& walk, Trusted trusted, std::string* why) {
  WalkVerdict verdict = JudgeWalk(walk, trusted);
  if (!verdict && why != nullptr) *why = std::move(verdict.why);
  return static_cast<bool>(verdict);
}

WalkVerdict JudgeWalk(const std::vector<WalkStep>& walk, Trusted trusted, std::optional<uid_t> alsoTrusted,
                      FileBits bits) {
  size_t i = 0;
  auto fail = [&](WalkFault fault, std::string reason) { return WalkVerdict{fault, i, std::move(reason)}; };
  // The account that owns the folder holding the name, where it is trusted:
  // it can remove or replace whatever stands there, and its own folders on
  // the way lend it nothing it did not have.
  const bool ownerTrusted = trusted == Trusted::kAlsoTheLastFoldersOwner && !walk.empty();
  const uid_t holder = ownerTrusted ? walk.back().folder.st_uid : 0;
  auto ownRootOrAlso = [&](const struct stat& st) {
    return OwnOrRoot(st) || (alsoTrusted.has_value() && st.st_uid == *alsoTrusted);
  };
  auto trustedOwner = [&](const struct stat& st) {
    return ownRootOrAlso(st) || (ownerTrusted && st.st_uid == holder);
  };
  for (; i < walk.size(); ++i) {
    const WalkStep& s = walk[i];
    const bool last = i + 1 == walk.size();
    if (!s.unknown.empty()) return fail(WalkFault::kUnknown, s.unknown);
    const bool othersWrite = OthersCanWriteByMode(s.folder, s.folderAcl);
    const bool sticky = (s.folder.st_mode & S_ISVTX) != 0;
    if (!last) {
      // A folder on the way: whoever can rename its entries can put any
      // folder or link of theirs, or a folder of root's, in the walk. In a
      // sticky one another account can still add an entry under a free name,
      // by a rename from a folder of its own: only a folder of root's or
      // this account's that no other account can write is passed there, as
      // a folder cannot be moved to another parent without write on itself
      // (a link or a file can, whoever owns it). Never a folder of the
      // trusted folder owner's: any account can make a folder of its own
      // there under the name, and so own the folder that holds the file.
      const std::string at = "the folder " + s.path + " on its way can be changed by another account";
      if (!S_ISDIR(s.folder.st_mode) || !trustedOwner(s.folder)) return fail(WalkFault::kFolderOwner, at);
      if (othersWrite && !(sticky && S_ISDIR(s.entry.st_mode) && ownRootOrAlso(s.entry) &&
                           !OthersCanWriteByMode(s.entry, s.entryAcl))) {
        // A folder of an account not trusted, made in a sticky one (/tmp):
        // that folder is what fails, as the next step sees it.
        if (sticky && S_ISDIR(s.entry.st_mode) && !ownRootOrAlso(s.entry) && trusted == Trusted::kRootAndOwnAccount &&
            i + 1 < walk.size() && walk[i + 1].unknown.empty() && walk[i + 1].folder.st_dev == s.entry.st_dev &&
            walk[i + 1].folder.st_ino == s.entry.st_ino) {
          return WalkVerdict{WalkFault::kFolderOwner, i + 1, at};
        }
        return fail(WalkFault::kFolderWritable, at);
      }
      if (S_ISLNK(s.entry.st_mode) && !ownRootOrAlso(s.entry))
        return fail(WalkFault::kLinkOwner, "the link " + Joined(s.path, s.name) +
                                               " on its way belongs to another account (uid " +
                                               std::to_string(s.entry.st_uid) + ")");
      continue;
    }
    // The folder that holds the name, and what stands at it. Where another
    // account can write that folder, sticky or not, whatever is found at
    // the name may be its doing, whoever owns it: a file of root's moved in
    // from a folder of that account's, or a hard link to one it may write.
    if (!S_ISDIR(s.folder.st_mode) || !trustedOwner(s.folder))
      return fail(WalkFault::kFolderOwner, "its folder can be changed by another account");
    if (othersWrite) return fail(WalkFault::kFolderWritable, "its folder can be changed by another account");
    if (!trustedOwner(s.entry))
      return fail(WalkFault::kFileOwner, "owned by another account (uid " + std::to_string(s.entry.st_uid) + ")");
    if (bits == FileBits::kOwnerOnlyWrite && !S_ISDIR(s.entry.st_mode) && OthersCanWriteByMode(s.entry, s.entryAcl))
      return fail(WalkFault::kFileMode, "other accounts can write it");
  }
  return {};
}

WalkedName::WalkedName(WalkedName&& o) noexcept
    : dir(std::exchange(o.dir, -1)), name(std::move(o.name)), steps(std::move(o.steps)) {}

WalkedName& WalkedName::operator=(WalkedName&& o) noexcept {
  if (this != &o) {
    if (dir >= 0) ::close(dir);
    dir = std::exchange(o.dir, -1);
    name = std::move(o.name);
    steps = std::move(o.steps);
  }
  return *this;
}

WalkedName::~WalkedName() {
  if (dir >= 0) ::close(dir);
}

}  // namespace morvelin::fsutil
