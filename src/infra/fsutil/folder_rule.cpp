#include "infra/fsutil/folder_rule.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/opened_folder.h"
#include "infra/fsutil/own_file.h"

namespace morvelin::fsutil {

namespace {

using Account = AccountsView::Account;
using Group = AccountsView::Group;

// The local group file, read directly: the one source that tells a group
// of this machine's own from a group of a directory service.
constexpr const char* kLocalGroupFile = "/etc/group";
// The local accounts, whose primary groups the listing shows.
constexpr const char* kLocalPasswdFile = "/etc/passwd";
// Far above any machine's own groups; a larger file is not read, and no
// group of it is private.
constexpr size_t kLocalGroupFileMaxSize = size_t{16} << 20;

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

// The listing of accounts, walked to its end or until `each` has seen
// enough. The enumeration is the process's one: taken under a lock.
bool ListAccounts(const std::function<bool(const Account&)>& each) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  ::setpwent();
  bool whole = true;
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
    if (err != 0) {
      whole = false;
      break;
    }
    if (!each(FromPasswd(*out))) break;
  }
  ::endpwent();
  return whole;
}

const AccountsView& SystemView() {
  static const AccountsView view{
      AccountOf,
      GroupOf,
      [] { return ReadSystemFile(kLocalGroupFile, kLocalGroupFileMaxSize); },
      ListAccounts,
      [] { return FilesStamp({kLocalGroupFile, kLocalPasswdFile}); },
      [] { return std::chrono::steady_clock::now(); },
  };
  return view;
}

// The entries of the local group file of number `gid`, in its order, as
// the system's own reader takes them: a line "name:password:number:members"
// (members split at commas); empty lines, comments and the "+"/"-" lines
// that bring in a directory service's groups are none.
std::vector<Group> LocalEntriesOf(std::string_view text, gid_t gid) {
  std::vector<Group> out;
  // The number as the system's reader takes it: decimal digits, leading
  // zeros and all.
  auto isGid = [&](std::string_view n) {
    while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
    return !n.empty() && n == std::to_string(gid);
  };
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
      const size_t colon = line.find(':', at);
      fields.push_back(line.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
    if (fields.size() < 3 || !isGid(fields[2])) continue;
    Group g{std::string(fields[0]), {}};
    if (fields.size() > 3) {
      for (std::string_view m = fields[3]; !m.empty();) {
        const size_t comma = std::min(m.find(','), m.size());
        if (comma > 0) g.members.emplace_back(m.substr(0, comma));
        m.remove_prefix(std::min(comma + 1, m.size()));
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// A name from the account or group databases as a message gives it: as it
// stands where it is a short plain name, else quoted and bounded.
std::string Shown(const std::string& name) {
  const bool plain = !name.empty() && name.size() <= kReceivedQuotedBytes &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' ||
                              c == '-' || c == '@' || c == '$' || c == '\\';
                     });
  return plain ? name : QuoteReceived(name);
}

// A member that is no other account than the owner: its name.
std::optional<std::string> AnotherMember(const std::vector<std::string>& members, const std::string& owner) {
  for (const std::string& m : members)
    if (m != owner) return m;
  return std::nullopt;
}

// A verdict, with the stamp of the files it was made from and when.
struct KeptWhy {
  std::string why;
  std::string stamp;
  std::chrono::steady_clock::time_point at;
};

std::mutex gVerdictsMu;
std::map<std::pair<uid_t, gid_t>, KeptWhy> gVerdicts;
const AccountsView* gTestView = nullptr;
// Held while a verdict is made, so that threads asking at once about one
// owner and group make it once (a listing walked once).
std::mutex gJudgingMu;
// Set on a thread while it judges a group: the local group file is read
// through the gate, whose walk judges its folders again. A group asked
// about meanwhile is no private group (and the file's read is refused
// where that matters).
thread_local bool tJudging = false;

const AccountsView& CurrentView() {
  std::lock_guard lock(gVerdictsMu);
  return gTestView != nullptr ? *gTestView : SystemView();
}

// The stamp and the time of the view: its own, else the system's.
std::string StampOf(const AccountsView& view) {
  return view.filesStamp ? view.filesStamp() : SystemView().filesStamp();
}
std::chrono::steady_clock::time_point NowOf(const AccountsView& view) {
  return view.now ? view.now() : std::chrono::steady_clock::now();
}

// The verdict kept for an owner and group, while it was made from files
// of this stamp and is younger than its life.
std::optional<std::string> Kept(uid_t owner, gid_t gid, const std::string& stamp,
                                std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(gVerdictsMu);
  auto at = gVerdicts.find({owner, gid});
  if (at == gVerdicts.end()) return std::nullopt;
  const KeptWhy& kept = at->second;
  if (kept.stamp != stamp || now < kept.at || now - kept.at >= kPrivateGroupVerdictLife) return std::nullopt;
  return kept.why;
}

// WhyNotPrivateGroup of the view in force, kept while the local account
// files stay as they were and for at most the verdict's life.
std::string KeptVerdict(uid_t owner, gid_t gid) {
  if (tJudging) return "it cannot be judged while the local group file is read";
  const AccountsView* view = nullptr;
  {
    std::lock_guard lock(gVerdictsMu);
    view = gTestView;
  }
  const AccountsView& seen = view != nullptr ? *view : SystemView();
  // Looked at before the verdict is made: a change while it is made makes
  // the next one anew.
  const std::string stamp = StampOf(seen);
  if (auto kept = Kept(owner, gid, stamp, NowOf(seen))) return *kept;
  std::lock_guard judging(gJudgingMu);
  const auto now = NowOf(seen);
  if (auto kept = Kept(owner, gid, stamp, now)) return *kept;
  tJudging = true;
  std::string why = WhyNotPrivateGroup(owner, gid, seen);
  tJudging = false;
  std::lock_guard lock(gVerdictsMu);
  if (gTestView == view) gVerdicts[std::pair{owner, gid}] = KeptWhy{why, stamp, now};
  return why;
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

std::string WhyNotPrivateGroup(uid_t owner, gid_t gid, const AccountsView& view) {
  const auto account = view.accountOf(owner);
  if (!account) return "its owner, uid " + std::to_string(owner) + ", is no account the system knows";
  const auto file = view.localGroupFile();
  if (!file) return std::string("the local group file ") + kLocalGroupFile + " cannot be read (" + file.error().Message() + ")";
  const std::vector<Group> local = LocalEntriesOf(*file, gid);
  if (local.empty())
    return std::string("it is not in the local group file ") + kLocalGroupFile +
           " (a group of a directory service is never taken for private)";
  if (local[0].name != account->name) return "its name is not its owner's (" + Shown(account->name) + ")";
  for (size_t i = 1; i < local.size(); ++i)
    if (local[i].name != local[0].name)
      return std::string("its number is also group ") + Shown(local[i].name) + "'s in " + kLocalGroupFile;
  for (const Group& g : local)
    if (auto other = AnotherMember(g.members, account->name))
      return "it has a member other than its owner (" + Shown(*other) + ")";
  // The group the system gives the number: where a directory service comes
  // first, its group of that number is the one accounts are given.
  const auto system = view.groupOf(gid);
  if (!system || system->name != account->name)
    return std::string("the system gives its number to ") +
           (system ? "another group (" + Shown(system->name) + ")" : "no group") + ", not the one in " +
           kLocalGroupFile;
  if (auto other = AnotherMember(system->members, account->name))
    return "it has a member other than its owner (" + Shown(*other) + ")";
  if (account->gid != gid) return "it is not its owner's primary group";
  bool any = false, ownerShown = false;
  std::optional<std::string> other;
  const bool whole = view.listAccounts([&](const Account& a) {
    any = true;
    if (a.gid != gid) return true;
    if (a.uid == owner) {
      ownerShown = true;
      return true;
    }
    other = a.name;
    return false;
  });
  if (other) return "another account (" + Shown(*other) + ") has it as primary group";
  if (!whole) return "the listing of accounts ended in an error";
  if (!any) return "the listing of accounts shows no account";
  if (!ownerShown) return "the listing of accounts does not show its owner with it as primary group";
  return "";
}

std::string FilesStamp(const std::vector<std::string>& paths) {
  std::string stamp;
  for (const std::string& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      stamp += p + ": errno " + std::to_string(errno) + ";";
      continue;
    }
    stamp += fmt::format("{}: {}:{} {} {}.{} {}.{};", p, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                         st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
  return stamp;
}

void SetAccountsViewForTests(const AccountsView* view) {
  std::lock_guard lock(gVerdictsMu);
  gTestView = view;
  gVerdicts.clear();
}

bool OwnersPrivateGroup(uid_t owner, gid_t group) { return KeptVerdict(owner, group).empty(); }

bool OthersCanWriteByMode(const struct stat& st, Acl acl) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  return acl != Acl::kNone || !OwnersPrivateGroup(st.st_uid, st.st_gid);
}

std::string GroupWriteWords(const struct stat& st, Acl acl) {
  if ((st.st_mode & S_IWOTH) != 0 || (st.st_mode & S_IWGRP) == 0) return "";
  if (const std::string why = KeptVerdict(st.st_uid, st.st_gid); !why.empty()) {
    const auto g = CurrentView().groupOf(st.st_gid);
    const std::string name = g && !g->name.empty() ? Shown(g->name) : std::to_string(st.st_gid);
    return ", and group " + name + ", which is not the private group of its owner: " + why;
  }
  if (acl == Acl::kUnknown) return ", and an ACL that cannot be read";
  return ", and an ACL that may let other accounts write it";
}

bool GroupWriteBitIsTheFault(const struct stat& st) {
  return (st.st_mode & S_IWOTH) == 0 && (st.st_mode & S_IWGRP) != 0 && !OwnersPrivateGroup(st.st_uid, st.st_gid);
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

// The walk of a path one name at a time, and the judged reads of the files
// the program finds (own_file.h; ReadOwnFile, ReadSystemFile, OpenedFolder).
// They stand beside the rule because the two call each other: the rule reads
// the local group file through ReadSystemFile, whose walk the rule judges.

namespace detail {

// Whether an account other than this process's own and root may change the
// names in an opened folder (folder_rule.h).
bool OthersMayWrite(int dir) { return !OnlyOwnAccountCanChange(dir); }

// Whether an object belongs to an account other than this process's own
// and root.
bool OtherAccounts(const struct stat& st) { return !OwnOrRoot(st); }

// A folder another account can write, as refusals name it.
std::string FolderWords(int dir) {
  struct stat d {};
  if (::fstat(dir, &d) == 0 && (d.st_mode & (S_ISVTX | S_IWOTH)) != 0) return "a sticky or world-writable folder";
  return "a folder another account can write";
}

// The folder of a path and its last element.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace detail

using detail::FolderWords;
using detail::Locate;
using detail::OtherAccounts;
using detail::OthersMayWrite;
using detail::ownedFd;
using detail::Place;
using detail::SplitPath;

namespace {

// The elements of a path, the first one last, for Locate to take from the
// back ("" and "." left out).
void PushElements(std::string_view path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The path of a folder reached from `at` by the name `name`, for messages.
std::string StepPath(const std::string& at, const std::string& name) {
  if (name == "..") {
    if (at == "/") return at;
    const auto slash = at.find_last_of('/');
    if (slash == std::string::npos || at.substr(slash + 1) == "..") return at + "/..";
    return slash == 0 ? "/" : at.substr(0, slash);
  }
  return at.ends_with('/') ? at + name : at + "/" + name;
}

// The steps above an opened working folder, up to "/", each taken by ".."
// on the descriptors: for the judgement of a relative path's walk.
int WalkUp(int from, std::vector<WalkStep>* steps) {
  struct stat below {};
  if (::fstat(from, &below) != 0) return errno;
  ownedFd cur(::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) return errno;
  std::string path = "..";
  for (int depth = 0; depth < 4096; ++depth) {
    ownedFd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (up.get() < 0 || ::fstat(up.get(), &above) != 0) return errno;
    if (above.st_dev == below.st_dev && above.st_ino == below.st_ino) return 0;
    steps->push_back(WalkStep{above, below, path, "", "", AclOf(up.get(), above), AclOf(cur.get(), below)});
    below = above;
    cur = std::move(up);
    path += "/..";
  }
  return ELOOP;
}

}  // namespace

namespace detail {

// Finds `path` one name at a time, from "/" or the working folder: every
// folder on the way is opened without following a link, and every link met
// (the last name's too when `followLast`) is opened itself and judged before
// its text is followed. A link that belongs to another account (neither this
// process's nor root's) in a folder another account can write is refused:
// that account could point it anywhere at any time. Returns 0 with `at`
// filled (its name need not exist), an errno, or -1 with `refused` set.
// `steps` (when given) gets every step taken, on the descriptors opened
// (folder_rule.h), a relative path's working folder's parents first.
int Locate(const std::string& path, bool followLast, Place* at, std::string* refused,
           std::vector<WalkStep>* steps) {
  std::vector<std::string> todo;
  PushElements(path, todo);
  const bool absolute = path.starts_with('/');
  ownedFd dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  if (steps != nullptr && !absolute && WalkUp(dir.get(), steps) != 0)
    steps->push_back(WalkStep{{}, {}, "..", "", "a parent of the working folder cannot be opened"});
  std::string walked = absolute ? "/" : ".";
  // A step from the folder now open to `entry` in it (open at `entryFd`
  // where it is a folder, for its ACL).
  auto step = [&](const std::string& name, const struct stat& entry, bool opaque, int entryFd = -1) {
    if (steps == nullptr) return true;
    struct stat folder {};
    if (::fstat(dir.get(), &folder) != 0) return false;
    steps->push_back(WalkStep{folder, entry, walked, name, opaque ? "a link of /proc on its way" : "",
                              AclOf(dir.get(), folder), AclOf(entryFd, entry)});
    return true;
  };
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last || errno != ENOENT) return errno;
    } else if (S_ISLNK(st.st_mode) && (!last || followLast)) {
      if (++links > 40) return ELOOP;
      ownedFd link(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (link.get() < 0 || ::fstat(link.get(), &st) != 0) return errno;
      if (!S_ISLNK(st.st_mode)) {
        // Replaced by something else since the look: looked at again.
        todo.push_back(std::move(name));
        continue;
      }
      if (OtherAccounts(st) && OthersMayWrite(dir.get())) {
        *refused = "refusing to follow a link owned by another account (uid " + std::to_string(st.st_uid) + ") in " +
                   FolderWords(dir.get());
        return -1;
      }
      if (struct statfs fs {}; ::fstatfs(dir.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
        if (last) {
          *at = Place{std::move(dir), std::move(name), true, walked};
          return 0;
        }
        ownedFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0) return errno;
        // A link that leads within /proc itself (/proc/self to the process's
        // own folder there) is the kernel's, and what it reached is judged
        // as any folder; one that leads out of it cannot be told.
        struct statfs to {};
        const bool within = ::fstatfs(next.get(), &to) == 0 && to.f_type == PROC_SUPER_MAGIC;
        if (!step(name, st, !within)) return errno;
        dir = std::move(next);
        walked = StepPath(walked, name);
        continue;
      }
      std::string text(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(link.get(), "", text.data(), text.size());
      if (n < 0) return errno;
      text.resize(static_cast<size_t>(n));
      if (!step(name, st, false)) return errno;
      if (text.starts_with('/')) {
        ownedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0) return errno;
        dir = std::move(root);
        walked = "/";
      }
      PushElements(text, todo);
      // A link to a folder itself ("/", ".") names that folder.
      if (todo.empty()) todo.emplace_back(".");
      continue;
    }
    if (last) {
      *at = Place{std::move(dir), std::move(name), false, walked};
      return 0;
    }
    ownedFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    if (steps != nullptr) {
      struct stat entry {};
      if (::fstat(next.get(), &entry) != 0 || !step(name, entry, false, next.get())) return errno;
    }
    dir = std::move(next);
    walked = StepPath(walked, name);
  }
  // The path names a folder itself.
  *at = Place{std::move(dir), ".", false, walked};
  return 0;
}

}  // namespace detail

Result<WalkedName> WalkToName(const std::string& path) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, false, &at, &refused, &out.steps); located != 0)
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

Result<WalkedName> WalkThroughName(const std::string& path, std::string* folderPath) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, true, &at, &refused, &out.steps); located != 0)
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  if (folderPath != nullptr) *folderPath = at.folder;
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

std::atomic<void (*)(const std::string&)> gBeforeSeenOpen{nullptr};
void SetBeforeSeenOpenForTests(void (*hook)(const std::string& path)) { gBeforeSeenOpen.store(hook); }

namespace {

// A file replaced between the look at it and its open (another run of the
// program renaming its new copy into place) is looked at again, the new
// file judged as the first was; only one replaced at every look fails.
constexpr int kLooksAtAReplacedFile = 8;

// Opens `name` in `dir` (AT_FDCWD: a path) for reading, as the regular file
// `seen` describes, looked at before: without waiting (a FIFO put there
// meanwhile holds nothing up) and never as a terminal, refused where what
// was opened is another file or no regular one.
// Where `replaced` is given, a file replaced meanwhile sets it and fails
// with no message of its own: the caller looks again.
Result<int> OpenSeenRegular(int dir, const std::string& name, int extraFlags, const struct stat& seen,
                            const std::string& path, bool* replaced) {
  if (!S_ISREG(seen.st_mode)) return Fail("open {}: not a regular file", strconv::EscapeUnprintable(path));
  if (auto hook = gBeforeSeenOpen.load()) hook(path);
  ownedFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(PathError("open", path, errno));
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    if (replaced != nullptr) {
      *replaced = true;
      return Fail("");
    }
    return Fail("open {}: the file was replaced while it was being opened", strconv::EscapeUnprintable(path));
  }
  if (!S_ISREG(st.st_mode)) return Fail("open {}: not a regular file", strconv::EscapeUnprintable(path));
  // Reads of a regular file wait on the disk as before.
  (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

// An account's name from the password database, else its number.
std::string AccountName(uid_t uid) {
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && pw.pw_name != nullptr &&
      *pw.pw_name != '\0')
    return pw.pw_name;
  return std::to_string(uid);
}

std::string ModeText(mode_t mode) { return fmt::format("{:04o}", static_cast<unsigned>(mode & 07777)); }

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t limit, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  for (int look = 1;; ++look) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return Fail(PathError("open", path, errno));
    bool replaced = false;
    auto fd = OpenSeenRegular(AT_FDCWD, path, 0, seen, path, look < kLooksAtAReplacedFile ? &replaced : nullptr);
    if (replaced) continue;
    if (!fd) return Fail(fd.error());
    return ReadAndClose(*fd, path, limit, tooLarge);
  }
}

namespace {

// A step of a walk by what it opened: the folder and the entry taken.
struct StepKey {
  dev_t folderDev, entryDev;
  ino_t folderIno, entryIno;
  bool operator==(const StepKey&) const = default;
};

StepKey KeyOf(const WalkStep& s) { return {s.folder.st_dev, s.entry.st_dev, s.folder.st_ino, s.entry.st_ino}; }

// The steps that walking `home` itself takes, down to the home folder and
// through every link on the way: the way to the home wherever it really is
// (a /home that is a link to /data/home is passed by its link and the real
// folders it leads through, and nothing is judged by the text of a path).
std::vector<StepKey> WayToHome(const std::string& home) {
  std::vector<StepKey> way;
  if (home.empty()) return way;
  std::string folder;
  auto walked = WalkThroughName(home, &folder);
  if (!walked) return way;
  for (const auto& s : walked->steps) way.push_back(KeyOf(s));
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) == 0 && ::fstatat(walked->dir, walked->name.c_str(), &entry, 0) == 0)
    way.push_back(KeyOf(WalkStep{holder, entry, folder, walked->name, ""}));
  return way;
}

// Whether the folder of step `at` is the home or one the walk went down to
// from it, folder by folder (a link followed leaves it).
bool InHome(const std::vector<WalkStep>& steps, size_t at, dev_t homeDev, ino_t homeIno) {
  if (homeIno == 0) return false;
  bool in = false;
  for (size_t i = 0; i <= at && i < steps.size(); ++i) {
    const WalkStep& s = steps[i];
    if (s.folder.st_dev == homeDev && s.folder.st_ino == homeIno) in = true;
    if (i == at) return in;
    const WalkStep& next = steps[i + 1];
    in = in && S_ISDIR(s.entry.st_mode) && s.name != ".." && next.folder.st_dev == s.entry.st_dev &&
         next.folder.st_ino == s.entry.st_ino;
  }
  return false;
}

std::string JoinedName(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

namespace detail {

Result<void> JudgeOwnWalk(const std::string& path, std::vector<WalkStep> steps, const std::string& home,
                          std::string* why, WalkFault* fault, WalkStep* failed, std::string_view op) {
  std::string top = home;
  while (top.size() > 1 && top.ends_with('/')) top.pop_back();
  const std::vector<StepKey> way = WayToHome(top);
  std::erase_if(steps, [&](const WalkStep& s) {
    return s.unknown.empty() && std::find(way.begin(), way.end(), KeyOf(s)) != way.end();
  });
  std::optional<uid_t> homeOwner;
  dev_t homeDev = 0;
  ino_t homeIno = 0;
  if (struct stat h {}; !top.empty() && ::stat(top.c_str(), &h) == 0) {
    homeOwner = h.st_uid;
    homeDev = h.st_dev;
    homeIno = h.st_ino;
  }
  // The home and every folder on its way: none is ever offered to an
  // account by a fix.
  auto holdsHome = [&](const struct stat& folder) {
    if (homeIno != 0 && folder.st_dev == homeDev && folder.st_ino == homeIno) return true;
    return std::any_of(way.begin(), way.end(), [&](const StepKey& k) {
      return k.folderDev == folder.st_dev && k.folderIno == folder.st_ino;
    });
  };
  WalkVerdict verdict = JudgeWalk(steps, Trusted::kRootAndOwnAccount, homeOwner, FileBits::kOwnerOnlyWrite);
  if (verdict) return {};
  if (why != nullptr) *why = verdict.why;
  const WalkStep& s = steps[verdict.step];
  if (fault != nullptr) *fault = verdict.fault;
  if (failed != nullptr) *failed = s;
  const std::string you = AccountName(homeOwner.value_or(::geteuid()));
  const std::string prefix =
      fmt::format("{} {}: refused, another account can change it: ", op, strconv::EscapeUnprintable(path));
  const std::string entry = strconv::EscapeUnprintable(JoinedName(s.path, s.name));
  const std::string folder = strconv::EscapeUnprintable(s.path);
  switch (verdict.fault) {
    case WalkFault::kFolderWritable: {
      // A sticky folder outside the home (/tmp) is shared as it should be:
      // what is wrong is what was put there.
      if ((s.folder.st_mode & S_ISVTX) != 0 && !InHome(steps, verdict.step, homeDev, homeIno))
        return Fail("{}the folder {} has mode {}; fix: move {} into a folder of your own", prefix, folder,
                    ModeText(s.folder.st_mode), entry);
      return Fail("{}the folder {} has mode {}{}; fix: chmod {} {}", prefix, folder, ModeText(s.folder.st_mode),
                  GroupWriteWords(s.folder, s.folderAcl), GroupWriteBitIsTheFault(s.folder) ? "g-w" : "700",
                  folder);
    }
    case WalkFault::kFolderOwner:
      if (holdsHome(s.folder))
        return Fail("{}the folder {} belongs to uid {}; fix: move {} into a folder of your own", prefix, folder,
                    s.folder.st_uid, entry);
      return Fail("{}the folder {} belongs to uid {}; fix: chown {} {} && chmod 700 {}", prefix, folder,
                  s.folder.st_uid, you, folder, folder);
    case WalkFault::kLinkOwner:
      return Fail("{}the link {} belongs to uid {}; fix: rm {}", prefix, entry, s.entry.st_uid, entry);
    case WalkFault::kFileOwner:
      return Fail("{}the file {} belongs to uid {}; fix: chown {} {} && chmod 600 {}", prefix, entry,
                  s.entry.st_uid, you, entry, entry);
    case WalkFault::kFileMode:
      return Fail("{}the file {} has mode {}{}; fix: chmod {} {}", prefix, entry, ModeText(s.entry.st_mode),
                  GroupWriteWords(s.entry, s.entryAcl), GroupWriteBitIsTheFault(s.entry) ? "g-w" : "600", entry);
    default:
      return Fail("{}{}", prefix, verdict.why);
  }
}

}  // namespace detail

namespace detail {

Result<WalkedName> WalkKeepingErrno(const std::string& path, bool follow, std::string* folder, int* err) {
  Place at;
  std::string refused;
  WalkedName out;
  if (int located = Locate(path, follow, &at, &refused, &out.steps); located != 0) {
    *err = located < 0 ? EPERM : located;
    return Fail(Error(located < 0 ? refused : ErrnoText(located)));
  }
  if (folder != nullptr) *folder = at.folder;
  out.dir = at.dir.release();
  out.name = std::move(at.name);
  return out;
}

}  // namespace detail

namespace {

using detail::WalkKeepingErrno;

Result<int> OpenOwnFileOnce(const std::string& path, const std::string& home, detail::LastName last,
                            detail::OwnFileRefusal* refusal, bool* replaced, detail::JudgedFolder* in,
                            const detail::InFolder* held) {
  using Kind = detail::OwnFileRefusal::Kind;
  auto refuse = [&](Kind kind, std::string reason, Error error, int err) -> Result<int> {
    if (refusal != nullptr) *refusal = {kind, std::move(reason), err};
    return Fail(std::move(error));
  };
  std::string folder;
  // In an opened folder the name is never followed: the walk to it followed
  // the path's own link already.
  const bool follow = held == nullptr && last == detail::LastName::kFollowLink;
  int walkErr = 0;
  auto walked = held != nullptr ? held->folder->At(held->name) : WalkKeepingErrno(path, follow, &folder, &walkErr);
  if (!walked) {
    const std::string& why = walked.error().Message();
    if (held != nullptr) walkErr = errno != 0 ? errno : EBADF;
    return refuse(why.starts_with("refusing") ? Kind::kWalkRefused : Kind::kCannotOpen, why,
                  Errorf("open {}: {}", strconv::EscapeUnprintable(path), why), walkErr);
  }
  if (held != nullptr) folder = held->folder->WalkedPath();
  else if (!follow) folder = SplitPath(path).first;
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) != 0 ||
      ::fstatat(walked->dir, walked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err);
  }
  // The kind first: what is no regular file is never opened, nor judged.
  if (S_ISLNK(entry.st_mode) && !follow)
    return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)), ELOOP);
  if (!S_ISREG(entry.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  // Judged as it stands before it is opened (nothing is opened where another
  // account could have put it), then again on what was opened.
  auto judge = [&](const struct stat& file, Acl acl) -> Result<void> {
    std::vector<WalkStep> steps = walked->steps;
    steps.push_back(WalkStep{holder, file, folder, walked->name, "", AclOf(walked->dir, holder), acl});
    std::string why;
    WalkFault fault = WalkFault::kNone;
    WalkStep failed;
    auto verdict = detail::JudgeOwnWalk(path, std::move(steps), home, &why, &fault, &failed);
    if (!verdict && refusal != nullptr) *refusal = {Kind::kJudged, why, EACCES, fault, std::move(failed)};
    return verdict;
  };
  MORVELIN_TRY_VOID(judge(entry, AclAt(walked->dir, walked->name, entry)));
  // Opened in the very folder the walk opened and judged, by the name looked
  // at there, never through a link: the path is not walked again, so no
  // folder or link on it (above the home, where nothing is judged, included)
  // can lead the open elsewhere meanwhile, and what is opened must still be
  // the file judged.
  errno = 0;
  auto fd = OpenSeenRegular(walked->dir, walked->name, O_NOFOLLOW, entry, path, replaced);
  if (!fd) {
    const int openErr = errno != 0 ? errno : EIO;
    if (replaced != nullptr && *replaced) return Fail(fd.error());
    std::string reason = fd.error().Message();
    if (const std::string lead = "open " + path + ": "; reason.starts_with(lead)) reason.erase(0, lead.size());
    const Kind kind = reason.ends_with("replaced while it was being opened") ? Kind::kReplaced
                      : reason == "not a regular file"                      ? Kind::kNotRegular
                                                                            : Kind::kCannotOpen;
    const int err = kind == Kind::kReplaced ? EAGAIN : kind == Kind::kNotRegular ? EINVAL : openErr;
    return refuse(kind, std::move(reason), fd.error(), err);
  }
  ownedFd opened(*fd);
  struct stat now {};
  if (::fstat(opened.get(), &now) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err);
  }
  MORVELIN_TRY_VOID(judge(now, AclOf(opened.get(), now)));
  if (in != nullptr) {
    *in = {walked->dir, walked->name};
    walked->dir = -1;
  }
  return opened.release();
}

}  // namespace

namespace detail {

Result<int> OpenOwnFileToWrite(const std::string& path, const std::string& home, int flags, mode_t mode,
                               OwnFileRefusal* refusal, JudgedFolder* onlyJudged, const InFolder* held) {
  using Kind = OwnFileRefusal::Kind;
  auto refuse = [&](Kind kind, std::string reason, Error error, int err) -> Result<int> {
    if (refusal != nullptr) *refusal = {kind, std::move(reason), err};
    return Fail(std::move(error));
  };
  auto cannot = [&](int err) { return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("open", path, err), err); };
  int walkErr = 0;
  auto walked = held != nullptr ? held->folder->At(held->name) : WalkKeepingErrno(path, false, nullptr, &walkErr);
  // An own file of the per-user folder whose folder is not there yet: its
  // folders are made now, by the write (a look-up makes none).
  if (!walked && held == nullptr && walkErr == ENOENT && (flags & O_CREAT) != 0 && MakeOwnFoldersFor(path))
    walked = WalkKeepingErrno(path, false, nullptr, &walkErr);
  if (!walked) {
    const std::string& why = walked.error().Message();
    if (held != nullptr) walkErr = errno != 0 ? errno : EBADF;
    return refuse(why.starts_with("refusing") ? Kind::kWalkRefused : Kind::kCannotOpen, why,
                  Errorf("open {}: {}", strconv::EscapeUnprintable(path), why), walkErr);
  }
  auto [folder, base] = held != nullptr ? std::pair(held->folder->WalkedPath(), held->name) : SplitPath(path);
  if (base.empty() || base == "." || base == ".." || walked->name == "." || walked->name == "..")
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  struct stat holder {}, entry {};
  if (::fstat(walked->dir, &holder) != 0) return cannot(errno);
  const bool there = ::fstatat(walked->dir, walked->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return cannot(errno);
  // The kind first: a link is never followed, and what is no regular file
  // is never opened, nor judged.
  if (there && S_ISLNK(entry.st_mode))
    return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)), ELOOP);
  if (there && !S_ISREG(entry.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  if (there && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return cannot(EEXIST);
  if (!there && (flags & O_CREAT) == 0) return cannot(ENOENT);
  if (!there) {
    // What will be made: a file of this account's own.
    entry = {};
    entry.st_mode = S_IFREG | 0600;
    entry.st_uid = ::geteuid();
  }
  auto judge = [&](const struct stat& file, Acl acl) -> Result<void> {
    std::vector<WalkStep> steps = walked->steps;
    steps.push_back(WalkStep{holder, file, folder, walked->name, "", AclOf(walked->dir, holder), acl});
    std::string why;
    auto verdict = JudgeOwnWalk(path, std::move(steps), home, &why);
    if (!verdict && refusal != nullptr) *refusal = {Kind::kJudged, why, EACCES};
    return verdict;
  };
  // A file still to be made has no ACL of its own yet.
  MORVELIN_TRY_VOID(judge(entry, there ? AclAt(walked->dir, walked->name, entry) : Acl::kNone));
  if (onlyJudged != nullptr) {
    const int held = ::fcntl(walked->dir, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return cannot(errno);
    *onlyJudged = JudgedFolder{held, walked->name};
    return 0;
  }
  // Opened in the folder the walk judged, by the name looked at there,
  // never through a link, without waiting and never as a terminal; O_TRUNC
  // waits for the look at what was opened.
  int fd;
  do {
    fd = ::openat(walked->dir, walked->name.c_str(),
                  (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP)
      return refuse(Kind::kLink, "a link", Errorf("open {}: a link", strconv::EscapeUnprintable(path)),
                    ELOOP);
    return cannot(err);
  }
  ownedFd opened(fd);
  struct stat now {};
  if (::fstat(opened.get(), &now) != 0) return cannot(errno);
  if (!S_ISREG(now.st_mode))
    return refuse(Kind::kNotRegular, "not a regular file",
                  Errorf("open {}: not a regular file", strconv::EscapeUnprintable(path)), EINVAL);
  // A file this open made (nothing stood there, and it is new, empty and
  // this account's) in a folder of the account whose home it is, run by
  // another (under sudo): that account's, or no file at all.
  if (!there && now.st_uid == ::geteuid() && now.st_size == 0 && now.st_nlink == 1) {
    if (auto given = detail::GiveMade(opened.get(), holder, path); !given) {
      struct stat atName {};
      if (::fstatat(walked->dir, walked->name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
          atName.st_dev == now.st_dev && atName.st_ino == now.st_ino)
        (void)::unlinkat(walked->dir, walked->name.c_str(), 0);
      return refuse(Kind::kCannotOpen, given.error().Message(), given.error(), EPERM);
    }
    if (::fstat(opened.get(), &now) != 0) return cannot(errno);
  }
  MORVELIN_TRY_VOID(judge(now, AclOf(opened.get(), now)));
  (void)::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
  if ((flags & O_TRUNC) != 0 && ::ftruncate(opened.get(), 0) != 0) {
    const int err = errno;
    return refuse(Kind::kCannotOpen, ErrnoText(err), PathError("truncate", path, err), err);
  }
  return opened.release();
}

Result<int> OpenOwnFile(const std::string& path, const std::string& home, LastName last, OwnFileRefusal* refusal,
                        JudgedFolder* folder, const InFolder* held) {
  for (int look = 1;; ++look) {
    bool replaced = false;
    auto got =
        OpenOwnFileOnce(path, home, last, refusal, look < kLooksAtAReplacedFile ? &replaced : nullptr, folder, held);
    if (!replaced) return got;
  }
}

}  // namespace detail

Result<std::string> ReadOwnFile(const std::string& path, size_t limit) {
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""), detail::LastName::kFollowLink));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadSystemFile(const std::string& path, size_t limit) {
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, "", detail::LastName::kFollowLink));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadOwnFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                  size_t limit) {
  const detail::InFolder held{&folder, name};
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, HomeOfOwnFiles().value_or(""), detail::LastName::kNoLink, nullptr,
                                       nullptr, &held));
  return ReadAndClose(fd, path, limit);
}

Result<std::string> ReadSystemFileIn(const OpenedFolder& folder, const std::string& name, const std::string& path,
                                     size_t limit) {
  const detail::InFolder held{&folder, name};
  MORVELIN_TRY(fd, detail::OpenOwnFile(path, "", detail::LastName::kNoLink, nullptr, nullptr, &held));
  return ReadAndClose(fd, path, limit);
}

struct OpenedFolder::State {
  WalkedName walked;
  std::string path, walkedPath;
};

Result<OpenedFolder> OpenedFolder::Open(const std::string& path) {
  // A path that names a folder itself ("x/", "x/.", "x/..") names no file.
  if (const std::string base = SplitPath(path).second; base.empty() || base == "." || base == "..")
    return Fail(Error(ErrnoText(EISDIR)));
  std::string folder;
  MORVELIN_TRY(walked, WalkThroughName(path, &folder));
  if (walked.name.empty() || walked.name == "." || walked.name == "..") return Fail(Error(ErrnoText(EISDIR)));
  auto state = std::make_shared<State>();
  // The folder's own path, as the system names what was opened.
  std::string real(PATH_MAX, '\0');
  const std::string self = "/proc/self/fd/" + std::to_string(walked.dir);
  const ssize_t n = ::readlink(self.c_str(), real.data(), real.size());
  if (n > 0 && real[0] == '/' && static_cast<size_t>(n) < real.size()) {
    real.resize(static_cast<size_t>(n));
    state->path = std::move(real);
  } else {
    state->path = folder;
  }
  state->walkedPath = std::move(folder);
  state->walked = std::move(walked);
  OpenedFolder out;
  out.state_ = std::move(state);
  return out;
}

int OpenedFolder::fd() const { return state_->walked.dir; }
const std::string& OpenedFolder::Name() const { return state_->walked.name; }
const std::string& OpenedFolder::Path() const { return state_->path; }
const std::string& OpenedFolder::WalkedPath() const { return state_->walkedPath; }

std::string OpenedFolder::PathOf(std::string_view name) const {
  return (state_->path.ends_with('/') ? state_->path : state_->path + "/") + std::string(name);
}

Result<WalkedName> OpenedFolder::At(const std::string& name) const {
  WalkedName out;
  out.dir = ::fcntl(state_->walked.dir, F_DUPFD_CLOEXEC, 0);
  if (out.dir < 0) return Fail(Error(ErrnoText(errno)));
  out.name = name;
  out.steps = state_->walked.steps;
  return out;
}

}  // namespace morvelin::fsutil
