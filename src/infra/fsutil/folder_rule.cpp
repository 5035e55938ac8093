#include "infra/fsutil/folder_rule.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/received_text.h"
#include "infra/fsutil/fsutil.h"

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

}  // namespace morvelin::fsutil
