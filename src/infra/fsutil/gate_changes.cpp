#include "infra/fsutil/gate_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "infra/fsutil/fsutil.h"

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

}  // namespace

void SetAfterMoveForTests(void (*hook)(const std::string& to)) { afterMove = hook; }

Result<void> RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return Fail(Error("rename " + from + " " + to + ": " + ErrnoText(errno)));
  return {};
}

Result<void> MoveFileAndSet(const std::string& from, const std::string& to, uint32_t mode,
                            const std::optional<FileOwner>& owner) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A link at the name: refused as no regular file, as what it leads to is
    // not what is moved.
    if (errno == ELOOP) return Fail(Error("open " + from + ": not a regular file"));
    return Fail(PathError("open", from, errno));
  }
  Closer closer{fd};
  struct stat moved {};
  if (::fstat(fd, &moved) != 0) return Fail(PathError("open", from, errno));
  if (!S_ISREG(moved.st_mode)) return Fail(Error("open " + from + ": not a regular file"));
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(PathError("rename", from, errno));
  if (afterMove != nullptr) afterMove(to);
  struct stat there {};
  if (::lstat(to.c_str(), &there) != 0 || there.st_dev != moved.st_dev || there.st_ino != moved.st_ino)
    return Fail(Error("move " + to + ": the file was replaced while it was being moved"));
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
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0700) return {};
  if (::fchmod(fd, 0700) != 0) return Fail(PathError("chmod", path, errno));
  return {};
}

}  // namespace morvelin::fsutil
