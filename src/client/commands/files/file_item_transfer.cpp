#include "client/commands/files/file_item_transfer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <thread>
#include <mutex>

#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/commands/common/state.h"
#include "core/gofmt.h"
#include "core/received_text.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/crypto_ex/symmetric.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/http_ex/retry.h"
#include "infra/utils/utils.h"
#include "infra/utils/validators.h"
#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::commands {
namespace {

bool Given(std::string_view s) { return !utils::TrimSpace(s).empty(); }

// The last element of a path as a path-base function gives it: trailing
// separators ignored, "." for an empty path, "/" for only separators.
std::string PathBase(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Writes all of data; 0 or the errno of the failing write.
int WriteAll(int fd, crypto_ex::ByteView data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data = data.subspan(static_cast<size_t>(n));
  }
  return 0;
}

Result<void> CheckPlainSize(size_t size) {
  if (size == 0) return Fail("file size must be greater than zero");
  return utils::ValidatePlainSize(static_cast<int64_t>(size));
}

// The checks content read or given with a name must pass; the cleaned name.
Result<std::string> CheckPlainContent(size_t size, std::string_view fileName) {
  MORVELIN_TRY_VOID(CheckPlainSize(size));
  std::string name = ensureFileName(fileName);
  if (name.empty()) return Fail("file name is required");
  return name;
}

}  // namespace

void keepFileBuffersOutOfTheHeap() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

std::string ensureFileName(std::string_view path) {
  std::string name = utils::TrimSpace(PathBase(path));
  if (name == "." || name == "\\") return "";
  return name;
}

Result<std::string> decodeFileItemPlainData(std::string_view fileData) {
  // Trimming copies the text; only data with something to trim pays for it.
  auto edge = [](char c) { return static_cast<unsigned char>(c) >= 0x80 || std::isspace(static_cast<unsigned char>(c)); };
  std::string trimmed;
  if (!fileData.empty() && (edge(fileData.front()) || edge(fileData.back()))) fileData = trimmed = utils::TrimSpace(fileData);
  auto plain = urlx::Base64StdDecode(fileData);
  if (!plain) return Fail(Wrapf(plain.error(), "failed to decode file data: {}"));
  MORVELIN_TRY_VOID(CheckPlainSize(plain->size()));
  return plain;
}

Result<GatewayFileItemValue> gatewayFileItemValueFromPlainBytes(crypto_ex::ByteView content,
                                                                std::string_view fileName) {
  MORVELIN_TRY(name, CheckPlainContent(content.size(), fileName));
  return GatewayFileItemValue{crypto_ex::Base64Encode(content), name, static_cast<int64_t>(content.size())};
}

FilePlain::FilePlain(std::string bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

FilePlain FilePlain::File(int fd, size_t size, std::string path) {
  FilePlain f;
  f.fd_ = fd;
  f.size_ = size;
  f.path_ = std::move(path);
  return f;
}

FilePlain::FilePlain(FilePlain&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

FilePlain& FilePlain::operator=(FilePlain&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    bytes_ = std::move(other.bytes_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FilePlain::~FilePlain() {
  if (fd_ >= 0) ::close(fd_);
}

Result<crypto_ex::ByteView> FilePlain::Piece(size_t offset, size_t n, uint8_t* buf) const {
  if (fd_ < 0) return crypto_ex::AsBytes(bytes_).subspan(offset, n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(Wrapf(config::PathError("read", path_, errno), "failed to read {}: {}", path_));
    if (r == 0) return Fail("failed to read {}: unexpected EOF", path_);
    got += static_cast<size_t>(r);
  }
  return crypto_ex::ByteView(buf, n);
}

Result<std::string> FilePlain::ReadAll() const {
  if (fd_ < 0) return bytes_;
  std::string out(size_, '\0');
  MORVELIN_TRY_VOID(Piece(0, size_, reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

Result<std::string> fileItemBase64Value(const std::string& fileData, const FilePlain& filePlain) {
  if (filePlain.empty()) return fileData;
  MORVELIN_TRY(bytes, filePlain.ReadAll());
  return crypto_ex::Base64Encode(crypto_ex::AsBytes(bytes));
}

Result<FileItemFile> readFileItemFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(Wrapf(config::PathError("stat", path, errno), "failed to stat {}: {}", path));
  if (S_ISDIR(st.st_mode)) return Fail("file path {} must point to a file", Q(path));
  std::string name = ensureFileName(path);
  if (name.empty()) return Fail("file path must point to a file");
  int fd = fsutil::OpenNamedFile(path);
  if (fd < 0) return Fail(Wrapf(config::PathError("open", path, errno), "failed to read {}: {}", path));
  // A regular file is kept open and read as it is encrypted; anything else
  // (a pipe, a file that tells no size) is read whole now.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    FilePlain plain = FilePlain::File(fd, static_cast<size_t>(st.st_size), path);
    MORVELIN_TRY(checked, CheckPlainContent(plain.size(), name));
    return FileItemFile{std::move(plain), std::move(checked)};
  }
  // Such a stream is taken in only up to the limit.
  bool tooLarge = false;
  auto content = fsutil::ReadAndClose(fd, path, static_cast<size_t>(utils::kFileItemMaxSize), &tooLarge);
  if (!content && tooLarge) return Fail(utils::ValidatePlainSize(utils::kFileItemMaxSize + 1).error());
  if (!content) return Fail(Wrapf(content.error(), "failed to read {}: {}", path));
  MORVELIN_TRY(checked, CheckPlainContent(content->size(), name));
  return FileItemFile{FilePlain(std::move(*content)), std::move(checked)};
}

Result<void> resolveFileItemContent(bool relay, bool contentRequired, std::string& filePath,
                                    std::string& fileData, std::string& fileName, FilePlain& filePlain) {
  bool hasPath = Given(filePath), hasData = Given(fileData);
  if (relay && hasPath)
    return Fail("file path is not available in curl context; use file-data and file-name");
  if (hasPath && hasData) return Fail("file-path and file-data are mutually exclusive");
  if (!hasPath && !hasData) {
    if (contentRequired) return Fail("file content is required: use file-path or file-data with file-name");
    return {};
  }
  if (!hasPath) {
    MORVELIN_TRY_VOID(decodeFileItemPlainData(fileData));
    fileName = ensureFileName(fileName);
    if (fileName.empty()) return Fail("file-name is required when file-data is provided");
    return {};
  }
  MORVELIN_TRY(read, readFileItemFile(filePath));
  filePlain = std::move(read.bytes);
  fileName = std::move(read.fileName);
  filePath.clear();
  return {};
}

namespace {

// Pieces of the plaintext go round a few slots: this thread reads a piece
// into its slot, encrypts it into the slot's other buffer and writes that
// out, while one helper hashes the plaintext pieces and another the
// ciphertext; a slot is taken again once both hashes are past it. The
// buffers are the same few megabytes whatever the file's size.
class PieceRing {
 public:
  static constexpr size_t kPiece = size_t{1} << 18, kSlots = 4;

  struct Slot {
    std::unique_ptr<uint8_t[]> plainBuf{new uint8_t[kPiece]}, cipherBuf{new uint8_t[kPiece]};
    crypto_ex::ByteView plain, cipher;
  };

  explicit PieceRing(size_t pieces) : pieces_(pieces) {}

  Slot& slot(size_t i) { return slots_[i % kSlots]; }

  // Waits until the slot of piece i is free.
  void Claim(size_t i) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return i < kSlots || (plainDone_ + kSlots > i && cipherDone_ + kSlots > i); });
  }
  // Piece i is in its slot, both as plaintext and ciphertext.
  void Publish(size_t i) {
    {
      std::lock_guard lock(mu_);
      made_ = i + 1;
    }
    cv_.notify_all();
  }
  // Ends the run early: the helpers stop at the next piece.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

  // A helper's loop over the pieces in order; false when stopped first.
  bool EachPiece(bool plainSide, const std::function<void(Slot&)>& hash) {
    size_t& done = plainSide ? plainDone_ : cipherDone_;
    for (size_t i = 0; i < pieces_; i++) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopped_ || made_ > i; });
        if (stopped_) return false;
      }
      hash(slot(i));
      {
        std::lock_guard lock(mu_);
        done = i + 1;
      }
      cv_.notify_all();
    }
    return true;
  }

 private:
  const size_t pieces_;
  Slot slots_[kSlots];
  std::mutex mu_;
  std::condition_variable cv_;
  size_t made_ = 0, plainDone_ = 0, cipherDone_ = 0;
  bool stopped_ = false;
};

}  // namespace

Result<FileItemEncryptedBlob> encryptPlainBytesToTempFile(sdk::Client& client,
                                                          const duz::DerivationCredsReplyObj* creds,
                                                          const FilePlain& plain, const std::string& keyName) {
  MORVELIN_TRY_VOID(CheckPlainSize(plain.size()));
  MORVELIN_TRY(enc, sdk::beginSecretEncryptionWithUploadCreds(client, creds, plain.size(), keyName, false));
  auto sealFailed = [](const Error& err) { return Wrapf(err, "failed to encrypt secret value: {}"); };
  crypto_ex::GcmInPlace* gcm = crypto_ex::InPlaceGcm(*enc.handler);
  if (gcm == nullptr) return Fail(sealFailed(Error("cipher: encryption failed")));
  constexpr size_t kNonce = crypto_ex::GcmInPlace::kNonceSize, kTag = crypto_ex::GcmInPlace::kTagSize;
  FileItemEncryptedBlob blob;
  blob.PlainSize = static_cast<int64_t>(plain.size());
  blob.KeyVersion = enc.keyVersion;
  blob.EncryptedSize = static_cast<int64_t>(enc.header.size() + kNonce + plain.size() + kTag);

  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string prefix = (dir.back() == '/' ? dir : dir + "/") + "morvelin-file-item-";
  std::string path = prefix + "XXXXXX.enc";
  int fd = fsutil::CreateTempFile(path, 4);  // mode 0600
  if (fd < 0)
    return Fail(Wrapf(config::PathError("createtemp", prefix + "*.enc", errno),
                      "failed to create temporary file: {}"));
  fsutil::TempFileRegistration registration(path);
  auto fail = [&](const Error& err) -> Result<FileItemEncryptedBlob> {
    ::close(fd);
    (void)fsutil::RemoveTempFile(path);
    return Fail(err);
  };
  auto writeFailed = [&](int err) { return Wrapf(config::PathError("write", path, err), "failed to write encrypted file: {}"); };

  // The header and the nonce lead the ciphertext, the tag ends it.
  crypto_ex::Bytes head = std::move(enc.header);
  head.resize(head.size() + kNonce);
  if (auto r = gcm->SealBegin(head.data() + head.size() - kNonce); !r) return fail(sealFailed(r.error()));
  uint8_t tag[kTag];

  const size_t pieces = (plain.size() + PieceRing::kPiece - 1) / PieceRing::kPiece;
  PieceRing ring(pieces);
  config::Sha256Stream plainHash, cipherHash;
  using crypto_ex::AsString;
  bool sealed = false;  // the tag is written
  std::optional<Error> failure;
  {
    auto plainSide = StartThread<std::jthread>([&] {
      ring.EachPiece(true, [&](PieceRing::Slot& s) { plainHash.Update(AsString(s.plain)); });
    });
    auto cipherSide = StartThread<std::jthread>([&] {
      cipherHash.Update(AsString(head));
      ring.EachPiece(false, [&](PieceRing::Slot& s) { cipherHash.Update(AsString(s.cipher)); });
    });
    // Without both helpers the pieces would wait for a hash nobody takes.
    if (!plainSide || !cipherSide) failure = Error(!plainSide ? plainSide.error() : cipherSide.error());
    if (int err = failure ? 0 : WriteAll(fd, head); err != 0) failure = writeFailed(err);
    for (size_t i = 0; i < pieces && !failure; i++) {
      ring.Claim(i);
      PieceRing::Slot& s = ring.slot(i);
      const size_t at = i * PieceRing::kPiece, n = std::min(PieceRing::kPiece, plain.size() - at);
      auto piece = plain.Piece(at, n, s.plainBuf.get());
      if (!piece) {
        failure = piece.error();
        break;
      }
      if (auto r = gcm->SealPiece(*piece, s.cipherBuf.get()); !r) {
        failure = sealFailed(r.error());
        break;
      }
      s.plain = *piece;
      s.cipher = crypto_ex::ByteView(s.cipherBuf.get(), n);
      ring.Publish(i);
      if (int err = WriteAll(fd, s.cipher); err != 0) failure = writeFailed(err);
    }
    if (!failure) {
      if (auto r = gcm->SealEnd(tag); !r)
        failure = sealFailed(r.error());
      else if (int err = WriteAll(fd, crypto_ex::ByteView(tag, kTag)); err != 0)
        failure = writeFailed(err);
      else
        sealed = true;
    }
    if (failure) ring.Stop();
    // Both helpers are done with the slots before they go.
    if (plainSide) plainSide->join();
    if (cipherSide) cipherSide->join();
  }
  if (!sealed) return fail(*failure);
  cipherHash.Update(AsString(crypto_ex::ByteView(tag, kTag)));
  blob.PlainHash = plainHash.Hex();
  blob.EncryptedHash = cipherHash.Hex();
  // No flush to disk: this process reads the file back for the upload and
  // removes it when it ends, so nothing ever depends on its surviving a
  // crash, and on a busy disk the flush cost more than the whole transfer.
  // Read back for the upload through a descriptor of its own, never by its
  // name again.
  const int readBack = fsutil::OpenDevice("/proc/self/fd/" + std::to_string(fd), O_RDONLY | O_CLOEXEC);
  if (readBack < 0) return fail(Wrapf(config::PathError("open", path, errno), "failed to write encrypted file: {}"));
  if (::close(fd) != 0) {
    int err = errno;
    ::close(readBack);
    (void)fsutil::RemoveTempFile(path);
    return Fail(Wrapf(config::PathError("close", path, err), "failed to write encrypted file: {}"));
  }
  blob.File = std::shared_ptr<const int>(new int(readBack), [](const int* held) {
    ::close(*held);
    delete held;
  });
  blob.TempPath = std::move(path);
  blob.Registration = std::move(registration);
  return blob;
}

namespace {
constexpr fsutil::OutputFile::Naming kTempOutputNaming{"", ".morvelin-tmp-XXXXXX.tmp"};
}  // namespace

Result<TempOutputFile> TempOutputFile::Create(const std::string& outPath) {
  fsutil::OutputFile::Failure failure;
  auto file = fsutil::OutputFile::Open(outPath, kTempOutputNaming, 0600, &failure);
  if (!file && failure.op == "createtemp")
    return Fail(Wrapf(config::PathError("createtemp", fsutil::OutputFile::TempPattern(outPath, kTempOutputNaming),
                                        failure.err),
                      "failed to create temporary output file: {}"));
  if (!file) return Fail(Wrapf(file.error(), "failed to write output file: {}"));
  return TempOutputFile(std::move(*file));
}

Result<void> TempOutputFile::Write(crypto_ex::ByteView data) {
  if (int err = WriteAll(file_.fd(), data); err != 0) return Fail(config::PathError("write", path(), err));
  return {};
}

Result<void> TempOutputFile::Commit() {
  fsutil::OutputFile::Failure failure;
  if (file_.Commit(false, &failure)) return {};
  if (failure.op == "sync")
    return Fail(Wrapf(config::PathError("sync", path(), failure.err), "failed to sync temporary output file: {}"));
  if (failure.op == "close")
    return Fail(Wrapf(config::PathError("close", path(), failure.err), "failed to close temporary output file: {}"));
  return Fail(Wrapf(Errorf("rename {} {}: {}", path(), file_.Target(), config::ErrnoText(failure.err)),
                    "failed to write output file: {}"));
}

Result<void> writeGatewayFileItemValue(const std::string& outPath, std::string_view value) {
  auto plain = crypto_ex::Base64Decode(utils::TrimSpace(value));
  if (!plain) return Fail(Wrapf(plain.error(), "failed to decode gateway file item value: {}"));
  MORVELIN_TRY(out, TempOutputFile::Create(outPath));
  if (auto w = out.Write(*plain); !w)
    return Fail(Wrapf(w.error(), "failed to write temporary output file: {}"));
  return out.Commit();
}

namespace {

// One exchange with a storage location, on a client of its own whose only
// settings are the overall time-out and the bound on the reply's body; a
// status outside 2xx fails with the reply's text. The request layer's
// cleaning of URLs holds for both: a presigned location's query and user
// information never show.
Result<http_ex::HttpResponse> SendTransfer(const http_ex::CancelContext& ctx, const http_ex::HttpRequest& req,
                                           std::string_view failure,
                                           size_t maxBody = http_ex::ClientOptions{}.maxBodyBytes) {
  http_ex::ClientOptions opts;
  opts.timeout = kFileTransferTimeout;
  opts.maxBodyBytes = maxBody;
  http_ex::HttpClient client(opts);
  auto resp = client.Do(ctx, req);
  if (!resp) return Fail(Wrapf(http_ex::CleanHttpError(resp.error()), "{}: {}", failure));
  if (resp->status < 200 || resp->status > 299)
    return Fail("{}: {}", failure, CutServerText(http_ex::CleanHttpErrorText(utils::TrimSpace(resp->body))));
  return resp;
}

// The largest ciphertext of a file item: its plaintext limit in the chunked
// stream form, the larger of the two a download may hold (the stream byte,
// then per block and for a closing one a size prefix, a header of at most
// 255 bytes and at most 32 bytes of the cipher's own).
constexpr size_t kMaxFileItemPlain = static_cast<size_t>(utils::kFileItemMaxSize);
constexpr size_t kMaxFileItemBlocks = kMaxFileItemPlain / crypto_ex::kStreamBlockSize + 2;
constexpr size_t kMaxFileItemCiphertext = 1 + kMaxFileItemPlain + kMaxFileItemBlocks * (4 + 255 + 32);

}  // namespace

Result<std::string> uploadEncryptedFile(const http_ex::CancelContext& ctx, const std::string& uploadUrl,
                                        const std::map<std::string, std::string>& requiredHeaders,
                                        const std::string& tempPath, int64_t encryptedSize) {
  auto opened = fsutil::OpenFoundFile(tempPath);
  if (!opened) return Fail(Wrapf(opened.error(), "failed to open encrypted file: {}"));
  int fd = *opened;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeFile{fd};
  return uploadEncryptedFile(ctx, uploadUrl, requiredHeaders, fd, encryptedSize);
}

Result<std::string> uploadEncryptedFile(const http_ex::CancelContext& ctx, const std::string& uploadUrl,
                                        const std::map<std::string, std::string>& requiredHeaders, int fd,
                                        int64_t encryptedSize) {
  auto deadline = ctx.WithTimeout(kFileTransferTimeout);
  http_ex::HttpRequest req;
  req.method = "PUT";
  req.url = uploadUrl;
  req.bodyFile = fd;
  req.bodyFileSize = encryptedSize;
  std::map<std::string, std::string> headers;  // one value per canonical name
  for (const auto& [name, value] : requiredHeaders)
    if (!value.empty()) headers[urlx::CanonicalHeaderKey(name)] = value;
  req.headers.assign(headers.begin(), headers.end());
  MORVELIN_TRY(resp, SendTransfer(deadline, req, "file upload failed"));
  return utils::TrimSpace(resp.Get("ETag"));
}

Result<http_ex::HttpResponse> downloadEncryptedBlob(const http_ex::CancelContext& ctx,
                                                    const std::string& downloadUrl) {
  http_ex::HttpRequest req;
  req.url = downloadUrl;
  MORVELIN_TRY(resp, SendTransfer(ctx, req, "failed to download file item", kMaxFileItemCiphertext));
  if (resp.bodyError)
    return Fail(Wrapf(http_ex::CleanHttpError(*resp.bodyError), "failed to download file item: {}"));
  return resp;
}

}  // namespace morvelin::commands

namespace morvelin::commands {

Result<duz::DerivationCredsReplyObj> getFileUploadCreds(sdk::Client& client, const std::string& itemName,
                                                        const std::string& keyName,
                                                        types::ItemAccessibility accessibility) {
  duz::GetUploadSecretCredsReqParams req;
  req.SecretName = itemName;
  req.ProtectionKeyName = keyName;
  req.ItemAccessibility = accessibility;
  auto creds = sdk::GetSecretUploadCredentials(client, req);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to get file upload credentials: {}"));
  // The platform answered without a body.
  if (creds->ItemName.empty() && creds->ItemId == 0 && creds->Creds.Credentials.empty() &&
      creds->ProtectionKeyType.empty() && !creds->ProtectionClassicKeyDetails)
    return Fail("missing file upload credentials");
  return creds;
}

Result<duz::SecretAccessCredsReplyObj> getFileAccessCreds(sdk::Client& client, const std::string& itemName,
                                                          int64_t itemId, types::ItemAccessibility accessibility) {
  auto creds = sdk::GetSecretAccessCredentials(client, itemName, itemId, 0, accessibility, "GET");
  if (!creds) return Fail(Wrapf(creds.error(), "failed to get file access credentials: {}"));
  if (creds->SecretName.empty() && creds->SecretId == 0 && creds->ProtectionKeyDerivationCreds.Credentials.empty() &&
      creds->ProtectionKeyType.empty() && !creds->ProtectionClassicKeyDetails)
    return Fail("missing file access credentials");
  return creds;
}

void reportFileItemUploadFailed(sdk::Client& client, const FileItemUploadFailure& f) {
  types::SetItemRequestBodyParams body;
  body.FileOp = "upload_failed";
  body.FileInfo.emplace();
  body.FileInfo->FileId = f.FileID;
  body.FileInfo->BlobStorageKey = f.BlobStorageKey;
  if (f.isCreate) {
    types::CreateItemInput in;
    in.Name = f.ItemName;
    in.ItemType = types::ItemType("STATIC_SECRET");
    in.SubType = types::ItemSubType("file");
    in.Metadata = f.Description;
    in.ProtectionKey = f.ProtectionKey;
    in.Tags = f.Tags;
    in.Body = std::move(body);
    in.ItemAccessibility = f.ItemAccessibility;
    in.ItemProtected = f.ItemProtected;
    in.ItemCustomFieldsDetails = f.ItemCustomFieldsDetails;
    (void)client.CreateFileItem(in);
    return;
  }
  types::UpdateItemInput in;
  in.Name = f.ItemName;
  in.NewName = f.ItemName;
  in.Metadata = f.Description;
  in.ProtectionKey = f.ProtectionKey;
  in.AddTags = f.Tags;
  in.ItemProtected = f.ItemProtected;
  in.Body = std::move(body);
  in.ItemAccessibility = f.ItemAccessibility;
  in.ItemCustomFieldsDetails = f.ItemCustomFieldsDetails;
  (void)client.UpdateItem(in);
}

namespace {

// Removes the ciphertext file when the command's upload ends, whatever the
// outcome.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) (void)fsutil::RemoveTempFile(path);
  }
};

// One step of the upload at the platform: the opening (file_op "initiate" for
// an update, none for a create) or the completion.
Result<std::optional<types::FileUploadInstructions>> fileItemStep(sdk::Client& client, const FileItemUpload& in,
                                                                  types::SetItemRequestBodyParams body,
                                                                  bool opening) {
  if (in.isCreate) {
    types::CreateItemInput c;
    c.Name = in.name;
    c.ItemType = types::ItemType("STATIC_SECRET");
    c.SubType = types::ItemSubType("file");
    c.Metadata = in.metadata;
    c.ProtectionKey = in.keyName;
    c.Tags = in.tags;
    c.Size = body.FileInfo ? body.FileInfo->PlainSizeBytes : 0;
    c.Body = std::move(body);
    c.ItemAccessibility = in.accessibility;
    c.ItemProtected = in.itemProtected;
    c.ItemCustomFieldsDetails = in.customFields;
    if (opening) c.IdempotencyKey = NewUUIDv4();
    auto out = client.CreateFileItem(c);
    if (!out)
      return Fail(Wrapf(out.error(), "{}: {}",
                        opening ? "failed to initiate file item creation" : "failed to complete file item creation"));
    return std::move(out->FileUpload);
  }
  types::UpdateItemInput u;
  // The opening already renames; the completion addresses the new name.
  u.Name = opening ? in.name : in.newName;
  u.NewName = in.newName;
  u.Metadata = in.metadata;
  u.ProtectionKey = in.keyName;
  u.AddTags = in.tags;
  u.ItemProtected = in.itemProtected;
  u.Body = std::move(body);
  u.ItemAccessibility = in.accessibility;
  u.ItemCustomFieldsDetails = in.customFields;
  auto out = client.UpdateItem(u);
  if (!out)
    return Fail(Wrapf(out.error(), "{}: {}",
                      opening ? "failed to initiate file item update" : "failed to complete file item update"));
  return std::move(out->FileUpload);
}

}  // namespace

Result<void> uploadEncryptedFileItem(const http_ex::CancelContext& ctx, sdk::Client& client, FileItemUpload in) {
  // A terminating signal stops the upload instead of the process, so that
  // the platform hears of the failed upload before the signal ends the run.
  fsutil::SignalDeferral deferral;
  FilePlain plain;
  if (!in.filePlain.empty()) {
    plain = std::move(in.filePlain);
  } else {
    MORVELIN_TRY(decoded, decodeFileItemPlainData(in.fileData));
    plain = FilePlain(std::move(decoded));
    std::string().swap(in.fileData);  // the base64 text is not needed again
  }
  MORVELIN_TRY(creds, getFileUploadCreds(client, in.name, in.keyName, in.accessibility));
  MORVELIN_TRY(blob, encryptPlainBytesToTempFile(client, &creds, plain, in.keyName));
  RemoveOnExit removeBlob{blob.TempPath};
  plain = FilePlain();
  if (in.fileName.empty()) return Fail("file name is required");
  // Nothing is opened at the platform once a signal came.
  if (deferral.Pending() != 0) return Fail(http_ex::ErrCanceled());

  types::FileInfo info;
  info.FileName = in.fileName;
  info.PlainSizeBytes = blob.PlainSize;
  info.EncryptedSizeBytes = blob.EncryptedSize;
  info.ClientFileSha256 = blob.PlainHash;
  info.EncryptedBlobSha256 = blob.EncryptedHash;
  info.ProtectionKeyVersion = blob.KeyVersion;
  info.DerivationData = creds.Creds.RestrictedDerivationData;

  types::SetItemRequestBodyParams open;
  if (!in.isCreate) open.FileOp = "initiate";
  open.FileInfo = info;
  MORVELIN_TRY(instructions, fileItemStep(client, in, std::move(open), true));
  if (!instructions) return Fail("missing file upload instructions");
  const std::string storageKey = utils::TrimSpace(instructions->BlobStorageKey);
  if (storageKey.empty()) return Fail("missing file upload completion key");

  FileItemUploadFailure failure{in.isCreate, in.isCreate ? in.name : in.newName, in.keyName, in.metadata,
                                in.tags, in.itemProtected, in.accessibility, in.customFields,
                                instructions->FileID, storageKey};
  auto etag = uploadEncryptedFile(ctx.WithStop(deferral.Token()), instructions->UploadURL, instructions->RequiredHeaders, *blob.File,
                                  blob.EncryptedSize);
  if (!etag) {
    reportFileItemUploadFailed(client, failure);
    return Fail(etag.error());
  }
  if (etag->empty()) return Fail("file upload did not return an etag");

  types::SetItemRequestBodyParams complete;
  complete.FileOp = "complete";
  info.FileId = instructions->FileID;
  info.BlobStorageKey = storageKey;
  info.ETagAtComplete = *etag;
  complete.FileInfo = std::move(info);
  if (auto done = fileItemStep(client, in, std::move(complete), false); !done) {
    reportFileItemUploadFailed(client, failure);
    return Fail(done.error());
  }
  return {};
}

Result<void> downloadEncryptedFileItem(const http_ex::CancelContext& ctx, sdk::Client& client,
                                       const types::Item& item, const std::string& name,
                                       const std::string& outPath, types::ItemAccessibility accessibility) {
  if (!item.FileDownload || item.FileDownload->URL.empty())
    return Fail("file item {} is not available for download", name);
  // The key is fetched and derived while the ciphertext downloads: the two
  // wait on different servers. Errors still come in the order of the steps.
  auto keyStep = [&]() -> Result<crypto_ex::StreamKeyInfo> {
    MORVELIN_TRY(creds, getFileAccessCreds(client, name, item.ItemID, accessibility));
    MORVELIN_TRY(key, sdk::secretDecryptInfoFromAccessCreds(client, &creds, name, false));
    crypto_ex::StreamKeyInfo info;
    info.ItemType = std::string(key.ItemType);
    info.ItemVersion = key.ItemVersion;
    info.DerivationsData = key.DerivationsData;
    info.DerivedKey = key.DerivedKey;
    info.ClassicKeyType = std::string(key.ClassicKeyType);
    return info;
  };
  // Without a thread of its own the key is fetched after the download.
  std::optional<Result<crypto_ex::StreamKeyInfo>> fetched;
  auto keyTask = StartThread<std::jthread>([&] { fetched.emplace(keyStep()); });
  auto resp = downloadEncryptedBlob(ctx, item.FileDownload->URL);
  if (keyTask) {
    keyTask->join();
  } else {
    fetched.emplace(keyStep());
  }
  auto keyInfo = std::move(*fetched);
  if (!resp) return Fail(resp.error());
  MORVELIN_TRY(out, TempOutputFile::Create(outPath));
  const crypto_ex::ByteView cipher(reinterpret_cast<const uint8_t*>(resp->body.data()), resp->body.size());
  crypto_ex::ByteViewReader body(cipher);
  auto header = crypto_ex::GetDecryptionCyphertextHeader(body);
  if (!header) return Fail(Wrapf(header.error(), "failed to parse encrypted file header: {}"));
  if (!keyInfo) return Fail(keyInfo.error());
  const crypto_ex::StreamKeyInfo& info = *keyInfo;
  // A chunked stream is decrypted as it is read; a whole ciphertext straight
  // from the downloaded body, which spares a copy of the file.
  auto dec = cipher.front() == 2 ? crypto_ex::DecryptStreamWithQmxKey(info, *header->Replay, out, {})
                                 : crypto_ex::DecryptWholeCiphertextWithQmxKey(info, cipher, out, {});
  if (!dec) return Fail(Wrapf(dec.error(), "failed to decrypt file item: {}"));
  return out.Commit();
}

}  // namespace morvelin::commands
