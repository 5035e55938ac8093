// Moving file-item content between the local disk and the platform: content
// intake from a path or base64 data, and output files that appear only
// complete (a temporary file beside the output, renamed over it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/stream.h"
#include "infra/fsutil/output_file.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/items.h"
#include "sdk/client.h"

namespace morvelin::commands {

// Buffers the size of a file go straight to the system and back to it when
// freed, so that the copies a transfer makes one after another never add up
// in the process (the allocator otherwise keeps freed large blocks).
void keepFileBuffersOutOfTheHeap();

// The plaintext of an upload after intake: bytes held in memory, or a
// regular file opened at intake and read piece by piece as it is encrypted,
// so that a file of the size limit is never held whole.
class FilePlain {
 public:
  FilePlain() = default;
  explicit FilePlain(std::string bytes);
  // Takes `fd`, a regular file of `size` bytes at intake, named `path` in
  // messages.
  static FilePlain File(int fd, size_t size, std::string path);
  FilePlain(FilePlain&& other) noexcept;
  FilePlain& operator=(FilePlain&& other) noexcept;
  FilePlain(const FilePlain&) = delete;
  FilePlain& operator=(const FilePlain&) = delete;
  ~FilePlain();

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // The whole content; a file is read now.
  Result<std::string> ReadAll() const;
  // The `n` bytes at `offset`: a view of the bytes held, or read from the
  // file into `buf` (at least n bytes). A file shorter than at intake is
  // "failed to read <path>: unexpected EOF".
  Result<crypto_ex::ByteView> Piece(size_t offset, size_t n, uint8_t* buf) const;

 private:
  std::string bytes_, path_;
  int fd_ = -1;
  size_t size_ = 0;
};

// Checks and normalises the content flags of file-item create and update.
// Afterwards content given as data is in fileData (standard base64), the
// content of a file at filePath is in filePlain (a file is not encoded only
// to be decoded again), fileName is the cleaned name and filePath is empty.
Result<void> resolveFileItemContent(bool relay, bool contentRequired, std::string& filePath,
                                    std::string& fileData, std::string& fileName, FilePlain& filePlain);
// The plaintext bytes, kept in a string: decoded once, not copied again.
Result<std::string> decodeFileItemPlainData(std::string_view fileData);

// A local file taken for a create or update, with the checks of its size and
// name done.
struct FileItemFile {
  FilePlain bytes;
  std::string fileName;
};
Result<FileItemFile> readFileItemFile(const std::string& path);

struct GatewayFileItemValue {
  std::string value;  // standard base64
  std::string fileName;
  int64_t size = 0;
};
Result<GatewayFileItemValue> gatewayFileItemValueFromPlainBytes(crypto_ex::ByteView content,
                                                                std::string_view fileName);
// The content after intake as the gateway takes it: the data as given, or
// the file's bytes in standard base64.
Result<std::string> fileItemBase64Value(const std::string& fileData, const FilePlain& filePlain);
// The last element of a path, trimmed; empty when there is no file name.
std::string ensureFileName(std::string_view path);

// A temporary file "<base>.morvelin-tmp-*.tmp" (0600) beside an output path, an
// fsutil::OutputFile (a device or FIFO output is written in place). It
// becomes the output only through Commit; otherwise it is removed when
// dropped, so a failed write leaves an existing output untouched.
class TempOutputFile final : public crypto_ex::ByteWriter {
 public:
  // Failure: "failed to create temporary output file: ...".
  static Result<TempOutputFile> Create(const std::string& outPath);
  TempOutputFile(TempOutputFile&& other) noexcept = default;
  TempOutputFile& operator=(TempOutputFile&&) = delete;

  Result<void> Write(crypto_ex::ByteView data) override;
  // Flushes, closes and renames over the output path, with the messages
  // "failed to sync/close temporary output file" and "failed to write output
  // file".
  Result<void> Commit();
  const std::string& path() const { return file_.Path(); }

 private:
  explicit TempOutputFile(fsutil::OutputFile file) : file_(std::move(file)) {}
  fsutil::OutputFile file_;
};

// Decodes a gateway-owned value and writes it to outPath through a
// temporary file.
Result<void> writeGatewayFileItemValue(const std::string& outPath, std::string_view value);

// A file encrypted for upload. The command that made it removes TempPath
// when it ends; a terminating signal removes it before (Registration).
struct FileItemEncryptedBlob {
  std::string TempPath;
  // The file, held open from its making to its upload (read from its
  // start), so that it is never opened again by its name, which a shared
  // temporary folder such as /tmp holds where any account can put one.
  std::shared_ptr<const int> File;
  fsutil::TempFileRegistration Registration;
  int64_t PlainSize = 0;
  int64_t EncryptedSize = 0;
  std::string PlainHash;      // SHA-256, lower-case hex
  std::string EncryptedHash;  // SHA-256, lower-case hex
  int32_t KeyVersion = 0;
};
// Encrypts the whole content under the upload credentials into a 0600
// "morvelin-file-item-*.enc" in the temporary folder. It is read, encrypted
// and written a piece at a time, the two hashes taken on helper threads
// while this one reads, encrypts and writes.
Result<FileItemEncryptedBlob> encryptPlainBytesToTempFile(sdk::Client& client,
                                                          const duz::DerivationCredsReplyObj* creds,
                                                          const FilePlain& plain, const std::string& keyName);

// Both transfers are bounded by this, the upload also by a deadline on its
// context.
inline constexpr Duration kFileTransferTimeout = Seconds(120);

// PUTs the ciphertext file to the storage location with exactly the
// non-empty required headers (canonical names, one value each), and returns
// the ETag it answered with (trimmed; possibly empty). The body is read from
// the file as it is sent, with encryptedSize as its Content-Length.
Result<std::string> uploadEncryptedFile(const http_ex::CancelContext& ctx, const std::string& uploadUrl,
                                        const std::map<std::string, std::string>& requiredHeaders,
                                        const std::string& tempPath, int64_t encryptedSize);
// The same from the open file `file` (FileItemEncryptedBlob::File), read
// from its start; the descriptor stays open.
Result<std::string> uploadEncryptedFile(const http_ex::CancelContext& ctx, const std::string& uploadUrl,
                                        const std::map<std::string, std::string>& requiredHeaders, int file,
                                        int64_t encryptedSize);
// GETs the ciphertext from a download location; a status outside 2xx is
// "failed to download file item: <body>".
Result<http_ex::HttpResponse> downloadEncryptedBlob(const http_ex::CancelContext& ctx,
                                                    const std::string& downloadUrl);

// Upload and access credentials of a file item, with their own messages.
Result<duz::DerivationCredsReplyObj> getFileUploadCreds(sdk::Client& client, const std::string& itemName,
                                                        const std::string& keyName,
                                                        types::ItemAccessibility accessibility);
Result<duz::SecretAccessCredsReplyObj> getFileAccessCreds(sdk::Client& client, const std::string& itemName,
                                                          int64_t itemId, types::ItemAccessibility accessibility);

// What the platform needs to mark an opened upload as failed.
struct FileItemUploadFailure {
  bool isCreate = false;
  std::string ItemName;
  std::string ProtectionKey;
  std::string Description;
  std::vector<std::string> Tags;
  std::optional<bool> ItemProtected;
  types::ItemAccessibility ItemAccessibility;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  std::string FileID;
  std::string BlobStorageKey;
};
// Best effort: the report's own outcome never replaces the error being
// returned.
void reportFileItemUploadFailed(sdk::Client& client, const FileItemUploadFailure& f);

// The inputs of an encrypted create (isCreate) or update: the content after
// intake, filePlain when a file was read, else fileData; it is consumed.
struct FileItemUpload {
  bool isCreate = false;
  std::string name;     // the item's current name
  std::string newName;  // update only
  std::string keyName;
  types::ItemAccessibility accessibility;
  std::string fileData;
  FilePlain filePlain;
  std::string fileName;
  std::string metadata;
  std::vector<std::string> tags;
  std::optional<bool> itemProtected;
  std::vector<types::ItemCustomFieldsDetails> customFields;
};
// Encrypts the content to a temporary file, opens the upload at the
// platform, PUTs the ciphertext to the storage location and completes the
// upload; failures after the opening are reported to the platform. The
// temporary file is gone when this returns.
Result<void> uploadEncryptedFileItem(const http_ex::CancelContext& ctx, sdk::Client& client, FileItemUpload in);

// Fetches the ciphertext from the item's download location and decrypts it
// into outPath through a temporary file beside it.
Result<void> downloadEncryptedFileItem(const http_ex::CancelContext& ctx, sdk::Client& client,
                                       const types::Item& item, const std::string& name,
                                       const std::string& outPath, types::ItemAccessibility accessibility);

}  // namespace morvelin::commands
