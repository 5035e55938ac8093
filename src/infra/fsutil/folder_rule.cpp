#include "infra/fsutil/folder_rule.h"

#include <unistd.h>

#include <utility>

namespace morvelin::fsutil {

bool OnlyOwnAccountCanChange(int dir) {
  struct stat d {};
  if (::fstat(dir, &d) != 0 || !S_ISDIR(d.st_mode)) return false;
  return (d.st_mode & (S_IWGRP | S_IWOTH)) == 0 && OwnOrRoot(d);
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
    const bool othersWrite = (s.folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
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
                           (s.entry.st_mode & (S_IWGRP | S_IWOTH)) == 0)) {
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
    if (bits == FileBits::kOwnerOnlyWrite && !S_ISDIR(s.entry.st_mode) && (s.entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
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
