#include "infra/crypto_ex/stream.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "infra/crypto_ex/pgp_stream.h"
#include "infra/crypto_ex/symmetric.h"

namespace morvelin::crypto_ex {
namespace {

// Streams read and write 256 KiB at a time: larger pieces save little and
// would count against the memory a stream may hold.
constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kBlocksPerPass = kReadSize / kStreamBlockSize;

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Go's io.ReadFull: EOF when nothing came, unexpected EOF when part did.
Result<void> ReadFull(ByteReader& in, std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    MORVELIN_TRY(n, in.Read(out.subspan(got)));
    if (n == 0) return Fail(got == 0 ? ErrEOF() : ErrUnexpectedEOF());
    got += n;
  }
  return {};
}

// Fills a whole block unless the input ends first; 0 at the end.
Result<size_t> ReadBlock(ByteReader& in, std::span<uint8_t> block) {
  size_t got = 0;
  while (got < block.size()) {
    MORVELIN_TRY(n, in.Read(block.subspan(got)));
    if (n == 0) break;
    got += n;
  }
  return got;
}

Result<void> WriteByte(ByteWriter& out, uint8_t b) {
  auto r = out.Write(ByteView(&b, 1));
  if (!r) return Fail(Wrapf(r.error(), "failed to write data: {}"));
  return {};
}

// What a writer puts between a chunk's size prefix and the sealed block.
// An error here is reported at the first block, when a chunk is due.
struct ChunkHeader {
  Result<Bytes> bytes;
  // Whether a chunk with this much sealed data can be read back.
  std::function<Result<void>(size_t sealedSize)> check;
};

// The writer loop shared by every chunked form: full blocks, and an empty
// closing chunk after a full last block. Input is read many blocks at a
// time and the chunks of those blocks are built in one buffer that is
// written out whole: a file stream then costs one read and one write per
// 256 KiB, not per block. AES-GCM seals each block straight into its place.
Result<void> WriteChunks(ByteReader& in, ByteWriter& out, AesHandler& handler, const ChunkHeader& header) {
  GcmInPlace* gcm = InPlaceGcm(handler);
  const size_t headSize = header.bytes ? header.bytes->size() : 0;
  const size_t sealAt = 4 + headSize;  // the handler's output, within a chunk
  const size_t chunkMax = sealAt + GcmInPlace::kNonceSize + kStreamBlockSize + GcmInPlace::kTagSize;
  Bytes plain(kBlocksPerPass * kStreamBlockSize);
  Bytes pending((kBlocksPerPass + 1) * chunkMax);
  size_t used = 0;
  std::optional<size_t> checked;  // the sealed size last found readable
  auto seal = [&](ByteView block) -> Result<void> {
    if (!header.bytes) return Fail(header.bytes.error());
    size_t sealedSize;
    if (gcm) {
      sealedSize = GcmInPlace::kNonceSize + block.size() + GcmInPlace::kTagSize;
      MORVELIN_TRY_VOID(gcm->SealTo(block, std::span<uint8_t>(pending).subspan(used + sealAt, sealedSize)));
    } else {
      MORVELIN_TRY(enc, handler.Encrypt(block));
      sealedSize = enc.size();
      if (pending.size() < used + sealAt + sealedSize) pending.resize(used + sealAt + sealedSize);
      std::memcpy(pending.data() + used + sealAt, enc.data(), sealedSize);
    }
    if (header.check && checked != sealedSize) {
      MORVELIN_TRY_VOID(header.check(sealedSize));
      checked = sealedSize;
    }
    PutU32(pending.data() + used, static_cast<uint32_t>(sealAt + sealedSize));
    if (headSize > 0) std::memcpy(pending.data() + used + 4, header.bytes->data(), headSize);
    used += sealAt + sealedSize;
    return {};
  };
  bool any = false;  // some input came
  for (;;) {
    MORVELIN_TRY(n, ReadBlock(in, plain));
    const bool end = n < plain.size();
    size_t off = 0;
    for (; off + kStreamBlockSize <= n; off += kStreamBlockSize)
      MORVELIN_TRY_VOID(seal(ByteView(plain).subspan(off, kStreamBlockSize)));
    // The last chunk is short: the rest of the input, or empty after a
    // full block; an empty input has no chunks.
    if (end && (any || n > 0)) MORVELIN_TRY_VOID(seal(ByteView(plain).subspan(off, n - off)));
    any = any || n > 0;
    if (used > 0) MORVELIN_TRY_VOID(out.Write(ByteView(pending).first(used)));
    used = 0;
    if (end) return {};
  }
}

// The header of every chunk of a QMX stream: version 1, key version and the
// combined derivation-data record.
ChunkHeader QmxChunkHeader(const StreamKeyInfo& info) {
  ChunkHeader h;
  auto combined = combineDerivationsData(info.ItemType, "", info.DerivationsData);
  if (!combined) {
    h.bytes = Fail(combined.error());
    return h;
  }
  Bytes bytes(5);
  bytes[0] = 1;
  PutU32(bytes.data() + 1, static_cast<uint32_t>(info.ItemVersion));
  bytes.insert(bytes.end(), combined->Record.begin(), combined->Record.end());
  h.bytes = std::move(bytes);
  h.check = [record = std::move(combined->Record)](size_t sealedSize) {
    return CheckHeaderRecord(record, sealedSize);
  };
  return h;
}

enum class ChunkKind { Qmx, Classic };

// Opens one whole chunk (size prefix included, which the callee may change
// in place) and returns its plaintext: written at `room` (which holds as
// many bytes as the chunk) or elsewhere, valid until the next call.
using ChunkOpener = std::function<Result<ByteView>(std::span<uint8_t> chunk, uint8_t* room)>;

// The reader loop shared by every chunked form. Input is read straight into
// one buffer that holds at most one chunk plus one read; chunks are opened
// where they lie, and their plaintexts gathered in order into one output
// buffer that is written out when full and at the end.
Result<void> ReadChunks(ByteReader& in, ByteWriter& out, ChunkKind kind, StreamReadOptions opts,
                        const ChunkOpener& open) {
  Bytes buf(2 * kReadSize);
  Bytes plain(kReadSize);
  size_t start = 0, end = 0, held = 0;
  std::optional<size_t> lastPlain;
  auto flush = [&]() -> Result<void> {
    if (held > 0) MORVELIN_TRY_VOID(out.Write(ByteView(plain).first(held)));
    held = 0;
    return {};
  };
  for (;;) {
    if (buf.size() - end < kReadSize) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      start = 0;
      if (buf.size() - end < kReadSize) buf.resize(end + kReadSize);
    }
    MORVELIN_TRY(n, in.Read(std::span<uint8_t>(buf).subspan(end, kReadSize)));
    end += n;
    while (end - start >= 4) {
      uint32_t size = GetU32(buf.data() + start);
      if (kind == ChunkKind::Classic && size < 4)
        return Fail("invalid ciphertext: chunk size {} is smaller than header", size);
      // Chunks are a few KiB; a larger prefix is damage, and honouring it
      // would let one header claim unbounded memory.
      if (size > kMaxStreamChunkSize) return Fail("invalid ciphertext: chunk size {} exceeds maximum", size);
      if (end - start < size) break;
      if (plain.size() - held < size) {
        MORVELIN_TRY_VOID(flush());
        if (plain.size() < size) plain.resize(size);
      }
      MORVELIN_TRY(got, open(std::span<uint8_t>(buf).subspan(start, size), plain.data() + held));
      if (!got.empty() && got.data() != plain.data() + held) std::memcpy(plain.data() + held, got.data(), got.size());
      held += got.size();
      lastPlain = got.size();
      start += size;
    }
    if (start == end) start = end = 0;
    if (n == 0) {
      if (end != start) return Fail(ErrUnexpectedEOF());
      if (lastPlain == kStreamBlockSize && !opts.AcceptUnterminated)
        return Fail(Wrapf(ErrUnexpectedEOF(), "stream ends without its final block: {}"));
      return flush();
    }
  }
}

// Opens sealed data with one handler: AES-GCM straight into the caller's
// room, otherwise into a buffer of its own. The plaintext stays valid until
// the next call.
class SealedOpener {
 public:
  explicit SealedOpener(AesHandler& handler) : handler_(handler), gcm_(InPlaceGcm(handler)) {}
  Result<ByteView> Open(std::span<uint8_t> sealed, uint8_t* room) {
    if (gcm_ != nullptr && sealed.size() >= GcmInPlace::kNonceSize + GcmInPlace::kTagSize) {
      std::span<uint8_t> to(room, sealed.size() - GcmInPlace::kNonceSize - GcmInPlace::kTagSize);
      MORVELIN_TRY_VOID(gcm_->OpenTo(sealed, to));
      return ByteView(to);
    }
    if (gcm_ != nullptr) {
      MORVELIN_TRY(plain, gcm_->OpenInPlace(sealed));
      return ByteView(plain);
    }
    MORVELIN_TRY(plain, handler_.Decrypt(sealed));
    scratch_ = std::move(plain);
    return ByteView(scratch_);
  }

 private:
  AesHandler& handler_;
  GcmInPlace* gcm_;
  Bytes scratch_;
};

Result<CiphertextView> ParseChunk(ByteView chunk) {
  if (chunk.size() < 4) return Fail("not enough bytes to parse cipher version");
  return ParseCiphertextView(chunk.subspan(4));
}

Result<ByteView> DecryptQmxChunk(SealedOpener& opener, std::span<uint8_t> chunk, uint8_t* room) {
  auto v = ParseChunk(chunk);
  if (!v) return Fail(Wrapf(v.error(), "invalid ciphertext: {}"));
  size_t at = static_cast<size_t>(v->EncryptedData.data() - chunk.data());
  return opener.Open(chunk.subspan(at, v->EncryptedData.size()), room);
}

// The classic-key types whose streams are OpenPGP messages.
bool IsGpgKeyType(const std::string& t) {
  return t == "GPGRSA1024" || t == "GPGRSA2048" || t == "GPGRSA3072" || t == "GPGRSA4096" || t == "GPGEd25519" ||
         t == "GPG";
}

Result<std::unique_ptr<AesHandler>> ClassicHandler(const StreamKeyInfo& info) {
  const std::string& t = info.ClassicKeyType;
  const CryptoAdapter& a = SharedCryptoAdapter();
  if (t == "AES128GCM" || t == "AES256GCM") return a.AesGcm()->NewHandler(info.DerivedKey, {});
  if (t == "AES128SIV" || t == "AES256SIV") {
    MORVELIN_TRY(siv, a.AesSiv());
    return siv->NewHandler(info.DerivedKey, {});
  }
  return Fail("specified key has type {} and cannot be used for encrypt operation", t);
}

class ReplayReader final : public ByteReader {
 public:
  ReplayReader(Bytes consumed, ByteReader& rest) : consumed_(std::move(consumed)), rest_(rest) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    if (pos_ < consumed_.size()) {
      size_t n = std::min(out.size(), consumed_.size() - pos_);
      std::copy_n(consumed_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
      pos_ += n;
      return n;
    }
    return rest_.Read(out);
  }

 private:
  Bytes consumed_;
  size_t pos_ = 0;
  ByteReader& rest_;
};

// Keeps a copy of everything read through it.
class RecordingReader {
 public:
  explicit RecordingReader(ByteReader& in) : in_(in) {}
  Result<void> Full(size_t n) {
    size_t at = seen_.size();
    seen_.resize(at + n);
    size_t got = 0;
    while (got < n) {
      MORVELIN_TRY(r, in_.Read(std::span<uint8_t>(seen_).subspan(at + got)));
      if (r == 0) {
        seen_.resize(at + got);
        return Fail(got == 0 ? ErrEOF() : ErrUnexpectedEOF());
      }
      got += r;
    }
    return {};
  }
  Bytes& seen() { return seen_; }

 private:
  ByteReader& in_;
  Bytes seen_;
};

}  // namespace

const Error& ErrEOF() {
  static const Error e("EOF");
  return e;
}
const Error& ErrUnexpectedEOF() {
  static const Error e("unexpected EOF");
  return e;
}

Result<size_t> IstreamReader::Read(std::span<uint8_t> out) {
  if (out.empty()) return size_t{0};
  in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  auto n = static_cast<size_t>(in_.gcount());
  if (n == 0 && in_.bad()) return Fail("read error");
  return n;
}

Result<size_t> ByteViewReader::Read(std::span<uint8_t> out) {
  size_t n = std::min(out.size(), data_.size());
  std::copy_n(data_.begin(), n, out.begin());
  data_ = data_.subspan(n);
  return n;
}

Result<void> OstreamWriter::Write(ByteView data) {
  out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out_) return Fail("short write");
  return {};
}

Result<void> EncryptStreamWithQmxKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  if (info.ItemType == "AES128CBC" || info.ItemType == "AES256CBC")
    return Fail("stream encryption not supported with CBC mode");
  MORVELIN_TRY(handler, cryptoHandlerByKeyType(info.ItemType, info.DerivedKey, {}));
  MORVELIN_TRY_VOID(WriteByte(out, 2));
  return WriteChunks(in, out, *handler, QmxChunkHeader(info));
}

Result<void> decryptByChunks(AesHandler& handler, ByteReader& in, ByteWriter& out, StreamReadOptions opts) {
  SealedOpener opener(handler);
  return ReadChunks(in, out, ChunkKind::Qmx, opts,
                    [&](std::span<uint8_t> chunk, uint8_t* room) { return DecryptQmxChunk(opener, chunk, room); });
}

namespace {
// Form 1: one ciphertext over the whole input.
Result<void> decryptWhole(AesHandler& handler, ByteView all, ByteWriter& out) {
  auto v = ParseCiphertextView(all);
  if (!v) return Fail(Wrapf(v.error(), "invalid ciphertext: {}"));
  auto plain = handler.Decrypt(v->EncryptedData);
  if (!plain) return Fail(Wrapf(plain.error(), "error decrypting: {}"));
  auto w = out.Write(*plain);
  if (!w) return Fail(Wrapf(w.error(), "failed to write data: {}"));
  return {};
}
}  // namespace

Result<void> DecryptStreamWithQmxKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out,
                                     const EncryptionContext& ctx, StreamReadOptions opts) {
  MORVELIN_TRY(handler, cryptoHandlerByKeyType(info.ItemType, info.DerivedKey, ctx));
  uint8_t first = 0;
  auto r = ReadFull(in, std::span<uint8_t>(&first, 1));
  if (!r) return Fail(Wrapf(r.error(), "failed to read crypto version: {}"));
  if (first == 2) return decryptByChunks(*handler, in, out, opts);
  // Form 1: one ciphertext over the whole input, read into memory.
  Bytes all{first};
  Bytes buf(kReadSize);
  for (;;) {
    auto n = in.Read(buf);
    if (!n) return Fail(Wrapf(n.error(), "failed to read cypherText: {}"));
    if (*n == 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return decryptWhole(*handler, all, out);
}

Result<void> DecryptWholeCiphertextWithQmxKey(const StreamKeyInfo& info, ByteView ciphertext, ByteWriter& out,
                                              const EncryptionContext& ctx) {
  MORVELIN_TRY(handler, cryptoHandlerByKeyType(info.ItemType, info.DerivedKey, ctx));
  return decryptWhole(*handler, ciphertext, out);
}

Result<void> EncryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  if (IsGpgKeyType(info.ClassicKeyType)) return EncryptStreamWithPGP(info, in, out);
  MORVELIN_TRY(handler, ClassicHandler(info));
  MORVELIN_TRY_VOID(WriteByte(out, 3));
  return WriteChunks(in, out, *handler, ChunkHeader{.bytes = Bytes{}});
}

Result<void> DecryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out,
                                         StreamReadOptions opts) {
  if (IsGpgKeyType(info.ClassicKeyType)) return DecryptStreamWithGPG(info, in, out);
  MORVELIN_TRY(handler, ClassicHandler(info));
  uint8_t first = 0;
  auto r = ReadFull(in, std::span<uint8_t>(&first, 1));
  if (!r) return Fail(Wrapf(r.error(), "failed to read crypto version: {}"));
  SealedOpener opener(*handler);
  return ReadChunks(in, out, ChunkKind::Classic, opts,
                    [&](std::span<uint8_t> chunk, uint8_t* room) { return opener.Open(chunk.subspan(4), room); });
}

Result<void> EncryptBareChunks(AesHandler& handler, const StreamKeyInfo& info, ByteReader& in,
                               ByteWriter& out) {
  return WriteChunks(in, out, handler, QmxChunkHeader(info));
}

Result<void> DecryptBareChunks(
    const std::function<Result<std::unique_ptr<AesHandler>>(const Ciphertext&)>& handlerFor, ByteReader& in,
    ByteWriter& out, StreamReadOptions opts) {
  std::unique_ptr<AesHandler> handler;
  std::optional<SealedOpener> opener;
  return ReadChunks(in, out, ChunkKind::Qmx, opts, [&](std::span<uint8_t> chunk, uint8_t* room) -> Result<ByteView> {
    if (!handler) {
      auto first = NewCiphertextFromStreamBytes(chunk);
      if (!first) return Fail(Wrapf(first.error(), "invalid ciphertext: {}"));
      MORVELIN_TRY(h, handlerFor(first->Cipher));
      handler = std::move(h);
      opener.emplace(*handler);
    }
    return DecryptQmxChunk(*opener, chunk, room);
  });
}

Result<StreamHeader> GetDecryptionCyphertextHeader(ByteReader& in) {
  RecordingReader rec(in);
  auto first = rec.Full(1);
  if (!first) return Fail(Wrapf(first.error(), "failed to read crypto version: {}"));
  StreamHeader out;
  uint8_t form = rec.seen()[0];
  auto header = [&]() -> Result<std::optional<Ciphertext>> {
    if (form == 1) {
      MORVELIN_TRY_VOID(rec.Full(6));
      size_t s = rec.seen()[5], n = rec.seen()[6];
      MORVELIN_TRY_VOID(rec.Full(s * n + 1));
      MORVELIN_TRY(c, NewCiphertextFromBytes(rec.seen()));
      return std::optional<Ciphertext>(std::move(c));
    }
    if (form == 2) {
      auto sz = rec.Full(4);
      if (!sz) return Fail(Is(sz.error(), ErrEOF()) ? ErrUnexpectedEOF() : sz.error());
      uint32_t size = GetU32(rec.seen().data() + 1);
      if (size < 4) return Fail("invalid ciphertext: chunk size {} is smaller than header", size);
      if (size > kMaxStreamChunkSize) return Fail("invalid ciphertext: chunk size {} exceeds maximum", size);
      MORVELIN_TRY_VOID(rec.Full(size - 4));
      MORVELIN_TRY(c, NewCiphertextFromStreamBytes(ByteView(rec.seen()).subspan(1)));
      return std::optional<Ciphertext>(std::move(c.Cipher));
    }
    return std::optional<Ciphertext>();
  }();
  if (!header) return Fail(Wrapf(header.error(), "invalid ciphertext: {}"));
  out.Header = std::move(*header);
  out.Replay = std::make_unique<ReplayReader>(std::move(rec.seen()), in);
  return out;
}

}  // namespace morvelin::crypto_ex
