#include "client/uid_auto_rotate/token_file.h"

#include "core/gofmt.h"
#include "infra/fsutil/fsutil.h"
#include "infra/utils/utils.h"

namespace morvelin::uid_auto_rotate {

namespace {
// A token is far below this; a larger file is no token file.
constexpr size_t kMaxTokenFileBytes = 1 << 20;
}  // namespace

Result<std::string> ReadTokenFile(const std::string& path) {
  auto data = fsutil::ReadFile(path, kMaxTokenFileBytes);
  if (!data) return std::unexpected(Wrapf(data.error(), "failed to read token file {}: {}", Q(path)));
  std::string token = utils::TrimSpace(*data);
  if (token.empty()) return Fail("token file {} is empty", Q(path));
  return token;
}

}  // namespace morvelin::uid_auto_rotate
