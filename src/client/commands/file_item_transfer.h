// Moving file-item content between the local disk and the platform: content
// intake from a path or base64 data, and output files that appear only
// complete (a temporary file beside the output, renamed over it).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/stream.h"

namespace morvelin::commands {

// Checks and normalises the content flags of file-item create and update.
// Afterwards any content is in fileData as standard base64, fileName is the
// cleaned name and filePath is empty.
Result<void> resolveFileItemContent(bool relay, bool contentRequired, std::string& filePath, std::string& fileData,
                                    std::string& fileName);
Result<crypto_ex::Bytes> decodeFileItemPlainData(std::string_view fileData);

struct GatewayFileItemValue {
  std::string value;  // standard base64
  std::string fileName;
  int64_t size = 0;
};
Result<GatewayFileItemValue> readFileAsGatewayFileItemValue(const std::string& path);
Result<GatewayFileItemValue> gatewayFileItemValueFromPlainBytes(crypto_ex::ByteView content,
                                                                std::string_view fileName);
// The last element of a path, trimmed; empty when there is no file name.
std::string ensureFileName(std::string_view path);

// A temporary file "<base>.*.tmp" (0600) beside an output path. It becomes
// the output only through Commit; otherwise it is removed when dropped, so a
// failed write leaves an existing output untouched.
class TempOutputFile final : public crypto_ex::ByteWriter {
 public:
  // Failure: "failed to create temporary output file: ...".
  static Result<TempOutputFile> Create(const std::string& outPath);
  TempOutputFile(TempOutputFile&& other) noexcept;
  TempOutputFile& operator=(TempOutputFile&&) = delete;
  ~TempOutputFile() override;

  Result<void> Write(crypto_ex::ByteView data) override;
  // Flushes, closes and renames over the output path, with the messages
  // "failed to sync/close temporary output file" and "failed to write output
  // file".
  Result<void> Commit();
  const std::string& path() const { return tmp_; }

 private:
  TempOutputFile(int fd, std::string tmp, std::string out) : fd_(fd), tmp_(std::move(tmp)), out_(std::move(out)) {}
  int fd_ = -1;
  std::string tmp_, out_;
  bool committed_ = false;
};

// Decodes a gateway-owned value and writes it to outPath through a
// temporary file.
Result<void> writeGatewayFileItemValue(const std::string& outPath, std::string_view value);

}  // namespace morvelin::commands
