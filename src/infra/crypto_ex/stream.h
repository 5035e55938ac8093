// Streaming encryption of files: chunked forms over a key the caller already
// holds. Forms by first byte: 2 = chunks of versioned ciphertexts, 3 =
// classic-key chunks (AES output only), anything else read by the QMX reader
// = one whole versioned ciphertext; bare chunk streams have no first byte.
//
// Every chunk holds at most 4096 plaintext bytes. Writers fill each block
// completely, and when the last block is full they add one chunk with an
// empty plaintext, so a complete stream always ends with a short chunk;
// readers refuse a stream whose last chunk is full, since it was cut at a
// chunk boundary. Peers read the extra chunk as empty data.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ciphertext.h"
#include "infra/crypto_ex/derivation.h"

namespace morvelin::crypto_ex {

// The end of input (Go's io.EOF) and an input that ends inside a record
// (io.ErrUnexpectedEOF); compare with Is().
const Error& ErrEOF();
const Error& ErrUnexpectedEOF();

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to out.size() bytes; 0 means end of input.
  virtual Result<size_t> Read(std::span<uint8_t> out) = 0;
};
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of data or fails.
  virtual Result<void> Write(ByteView data) = 0;
  // Writes the first n bytes of data as Write does, but may keep the buffer
  // itself and leave another in its place (of any size and content): a
  // writer that holds what it writes is spared a copy.
  virtual Result<void> Give(Bytes& data, size_t n) { return Write(ByteView(data).first(n)); }
};

class IstreamReader final : public ByteReader {
 public:
  explicit IstreamReader(std::istream& in) : in_(in) {}
  Result<size_t> Read(std::span<uint8_t> out) override;

 private:
  std::istream& in_;
};
// Reads bytes the caller keeps alive, without copying them.
class ByteViewReader final : public ByteReader {
 public:
  explicit ByteViewReader(ByteView data) : data_(data) {}
  Result<size_t> Read(std::span<uint8_t> out) override;

 private:
  ByteView data_;
};
class OstreamWriter final : public ByteWriter {
 public:
  explicit OstreamWriter(std::ostream& out) : out_(out) {}
  Result<void> Write(ByteView data) override;

 private:
  std::ostream& out_;
};

// The key facts of one stream (the fields of the SDK's EncryptInfoOutput that
// streams read).
struct StreamKeyInfo {
  std::string ItemType;  // QMX key type, e.g. "AES256GCM"
  int32_t ItemVersion = 0;
  std::vector<std::string> DerivationsData;
  Bytes DerivedKey;
  std::string ClassicKeyType;
};

struct StreamReadOptions {
  // Accept a stream whose last chunk holds a full block. Older writers end
  // such streams that way, but so does a stream cut at a chunk boundary.
  bool AcceptUnterminated = false;
};

inline constexpr size_t kStreamBlockSize = 4096;
inline constexpr uint32_t kMaxStreamChunkSize = 0x1000000;

// Form 2.
Result<void> EncryptStreamWithQmxKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out);
// Form 2 by chunks; any other first byte: form 1, read whole.
Result<void> DecryptStreamWithQmxKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out,
                                     const EncryptionContext& ctx, StreamReadOptions opts = {});
// Form 1 already held whole in memory, decrypted without another copy; the
// same result and messages as DecryptStreamWithQmxKey gives it.
Result<void> DecryptWholeCiphertextWithQmxKey(const StreamKeyInfo& info, ByteView ciphertext, ByteWriter& out,
                                              const EncryptionContext& ctx);
// The chunk loop of form 2 and of bare streams (input after the stream byte).
Result<void> decryptByChunks(AesHandler& handler, ByteReader& in, ByteWriter& out,
                             StreamReadOptions opts = {});

// Form 3 (AES-GCM and AES-SIV classic keys, no associated data).
Result<void> EncryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out);
Result<void> DecryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out,
                                         StreamReadOptions opts = {});

// Bare chunk streams (no stream byte) over a handler and header the caller
// prepared; the reader asks `handlerFor` once, with the first chunk's header.
Result<void> EncryptBareChunks(AesHandler& handler, const StreamKeyInfo& info, ByteReader& in,
                               ByteWriter& out);
Result<void> DecryptBareChunks(
    const std::function<Result<std::unique_ptr<AesHandler>>(const Ciphertext&)>& handlerFor, ByteReader& in,
    ByteWriter& out, StreamReadOptions opts = {});

// Reads the header of an encrypted stream without losing what it read:
// Replay yields every consumed byte, then the rest of `in`.
struct StreamHeader {
  std::optional<Ciphertext> Header;
  std::unique_ptr<ByteReader> Replay;
};
Result<StreamHeader> GetDecryptionCyphertextHeader(ByteReader& in);

}  // namespace morvelin::crypto_ex
