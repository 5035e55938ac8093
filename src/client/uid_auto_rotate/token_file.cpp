#include "client/uid_auto_rotate/token_file.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "client/config/fsutil.h"
#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/output_file.h"
#include "infra/utils/utils.h"

namespace morvelin::uid_auto_rotate {

namespace {
// A token is far below this; a larger file is no token file.
constexpr size_t kMaxTokenFileBytes = 1 << 20;

// The token of what was read from the file at `path`.
Result<std::string> tokenOf(const std::string& path, const Result<std::string>& data) {
  if (!data) return std::unexpected(Wrapf(data.error(), "failed to read token file {}: {}", Q(path)));
  std::string token = utils::TrimSpace(*data);
  if (token.empty()) return Fail("token file {} is empty", Q(path));
  return token;
}

}  // namespace

Result<std::string> ReadTokenFile(const std::string& path) {
  return tokenOf(path, config::ReadOwnFile(path, kMaxTokenFileBytes));
}

Result<std::string> ReadNamedTokenFile(const std::string& path) {
  return tokenOf(path, fsutil::ReadNamedFile(path, kMaxTokenFileBytes));
}

Result<NewTokenFile> NewTokenFile::Prepare(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    if (auto made = fsutil::MkdirAll(dir); !made)
      return Fail(Wrapf(made.error(), "failed to create directory {}: {}", Q(dir)));
  }
  // Written as the program's own files are, judged as ReadTokenFile judges
  // the read; the temporary is removed by the object on every failure and
  // whenever it is not written.
  auto out = fsutil::OutputFile::Open(path, {"", ".tmp.XXXXXX"}, 0600, nullptr,
                                      fsutil::OutputFile::kRegularOnly | fsutil::OutputFile::kThroughLink |
                                          fsutil::OutputFile::kJudgedAsOwn);
  if (!out) return Fail(Wrapf(out.error(), "failed to create temp token file: {}"));
  NewTokenFile file;
  file.out_.emplace(std::move(*out));
  return file;
}

Result<void> NewTokenFile::Write(const std::string& token) {
  if (!out_) return Fail("failed to write temp token file: the token file was already written");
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
      return Fail(Wrapf(fsutil::PathError("write", out.Path(), err), "failed to write temp token file: {}"));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!out.InPlace() && ::fchmod(out.fd(), 0600) != 0) {
    return Fail(Wrapf(fsutil::PathError("chmod", out.Path(), errno), "failed to set temp file permissions: {}"));
  }
  fsutil::OutputFile::Failure failure;
  if (auto done = out.Commit(true, &failure); !done) {
    if (failure.op == "rename") return Fail(Wrapf(done.error(), "failed to rename temp token file: {}"));
    return Fail(Wrapf(done.error(), "failed to close temp token file: {}"));
  }
  return {};
}

Result<void> WriteTokenFile(const std::string& path, const std::string& token) {
  MORVELIN_TRY(file, NewTokenFile::Prepare(path));
  return file.Write(token);
}

std::string TokenFingerprint(const std::string& token) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (int i = 0; i < 6; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 0xf];
  }
  return out;
}

Result<std::string> DefaultTokenFilePath() {
  auto home = fsutil::CurrentUserHome();
  if (!home) return Fail(Wrapf(home.error(), "cannot determine home directory: {}"));
  return (std::filesystem::path(*home) / ".morvelin" / "uid_rotator" / "uid-token").string();
}

}  // namespace morvelin::uid_auto_rotate
