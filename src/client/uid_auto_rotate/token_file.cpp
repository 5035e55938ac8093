#include "client/uid_auto_rotate/token_file.h"

#include <openssl/sha.h>

#include <filesystem>

#include "client/config/fsutil.h"
#include "core/gofmt.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/fsutil/fsutil.h"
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

Result<std::string> ReadTokenFile(const universal_identity::TokenFileAt& file) {
  return tokenOf(file.path, fsutil::ReadOwnFileIn(file.folder, file.name, file.path, kMaxTokenFileBytes));
}

Result<NewTokenFile> NewTokenFile::Prepare(const universal_identity::TokenFileAt& at) {
  using universal_identity::PreparedTokenFile;
  return Made(PreparedTokenFile::Prepare(at, PreparedTokenFile::Judged::kAsOwn));
}

Result<NewTokenFile> NewTokenFile::Made(Result<universal_identity::PreparedTokenFile> out) {
  if (!out) return Fail(Wrapf(out.error(), "failed to create temp token file: {}"));
  NewTokenFile file;
  file.out_.emplace(std::move(*out));
  return file;
}

Result<NewTokenFile> NewTokenFile::Prepare(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    if (auto made = fsutil::MkdirAll(dir); !made)
      return Fail(Wrapf(made.error(), "failed to create directory {}: {}", Q(dir)));
  }
  // Judged as ReadTokenFile judges the read.
  using universal_identity::PreparedTokenFile;
  return Made(PreparedTokenFile::Prepare(path, PreparedTokenFile::Judged::kAsOwn));
}

Result<void> NewTokenFile::Write(const std::string& token, bool* fileChanged) {
  if (fileChanged != nullptr) *fileChanged = false;
  if (!out_) return Fail("failed to write temp token file: the token file was already written");
  using Step = universal_identity::PreparedTokenFile::Step;
  universal_identity::PreparedTokenFile::Failure failure;
  auto done = out_->Write(token, &failure);
  out_.reset();
  if (done) return {};
  if (fileChanged != nullptr) *fileChanged = failure.fileChanged;
  switch (failure.step) {
    case Step::kPermissions:
      return Fail(Wrapf(done.error(), "failed to set temp file permissions: {}"));
    case Step::kRename:
      return Fail(Wrapf(done.error(), "failed to rename temp token file: {}"));
    case Step::kClose:
      return Fail(Wrapf(done.error(), "failed to close temp token file: {}"));
    case Step::kSyncFolder:
      return Fail(Wrapf(done.error(), "failed to flush the token file's folder: {}"));
    case Step::kInPlace:
      return Fail(Wrapf(done.error(), "failed to write the token file in place: {}"));
    default:
      return Fail(Wrapf(done.error(), "failed to write temp token file: {}"));
  }
}

Result<void> WriteTokenFile(const std::string& path, const std::string& token) {
  MORVELIN_TRY(file, NewTokenFile::Prepare(path));
  return file.Write(token);
}

Result<void> WriteTokenFile(const universal_identity::TokenFileAt& at, const std::string& token) {
  MORVELIN_TRY(file, NewTokenFile::Prepare(at));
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
