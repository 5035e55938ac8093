#include "infra/authentication/universal_identity/token_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "infra/fsutil/fsutil.h"

namespace morvelin::universal_identity {

namespace {

void tell(PreparedTokenFile::Failure* failure, PreparedTokenFile::Step step, int err) {
  if (failure != nullptr) *failure = {step, err};
}

}  // namespace

Result<PreparedTokenFile> PreparedTokenFile::Prepare(const std::string& path, Judged judged) {
  const unsigned judgement =
      judged == Judged::kAsOwn ? fsutil::OutputFile::kJudgedAsOwn : fsutil::OutputFile::kJudgedAsSystem;
  // The temporary is removed by the object on every failure and whenever
  // it is not written.
  MORVELIN_TRY(out, fsutil::OutputFile::Open(
                        path, {"", ".tmp.XXXXXX"}, 0600, nullptr,
                        fsutil::OutputFile::kRegularOnly | fsutil::OutputFile::kThroughLink | judgement));
  PreparedTokenFile file;
  file.out_.emplace(std::move(out));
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
  if (auto done = out.Commit(true, &committed); !done) {
    tell(failure, committed.op == "rename" ? Step::kRename : Step::kClose, committed.err);
    return done;
  }
  return {};
}

}  // namespace morvelin::universal_identity
