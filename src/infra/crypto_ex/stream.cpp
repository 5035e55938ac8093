#include "infra/crypto_ex/stream.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace morvelin::crypto_ex {
namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kFlushSize = 64 * 1024;

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutU32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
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

// The writer loop shared by every chunked form: full blocks, and an empty
// closing chunk after a full last block.
Result<void> WriteChunks(ByteReader& in, ByteWriter& out,
                         const std::function<Result<void>(ByteView block, Bytes& out)>& appendChunk) {
  Bytes block(kStreamBlockSize), pending;
  pending.reserve(kFlushSize + 2 * kStreamBlockSize);
  size_t last = 0;
  for (;;) {
    MORVELIN_TRY(n, ReadBlock(in, block));
    if (n == 0) break;
    MORVELIN_TRY_VOID(appendChunk(ByteView(block).first(n), pending));
    last = n;
    if (pending.size() >= kFlushSize) {
      MORVELIN_TRY_VOID(out.Write(pending));
      pending.clear();
    }
    if (n < kStreamBlockSize) break;
  }
  if (last == kStreamBlockSize) MORVELIN_TRY_VOID(appendChunk(ByteView(), pending));
  if (!pending.empty()) MORVELIN_TRY_VOID(out.Write(pending));
  return {};
}

enum class ChunkKind { Qmx, Classic };

// The reader loop shared by every chunked form. `decrypt` gets one whole
// chunk, size prefix included.
Result<void> ReadChunks(ByteReader& in, ByteWriter& out, ChunkKind kind, StreamReadOptions opts,
                        const std::function<Result<Bytes>(ByteView chunk)>& decrypt) {
  Bytes buf;
  size_t start = 0;
  std::optional<size_t> lastPlain;
  Bytes readBuf(kReadSize);
  for (;;) {
    MORVELIN_TRY(n, in.Read(readBuf));
    buf.insert(buf.end(), readBuf.begin(), readBuf.begin() + static_cast<std::ptrdiff_t>(n));
    while (buf.size() - start >= 4) {
      uint32_t size = GetU32(buf.data() + start);
      if (kind == ChunkKind::Classic && size < 4)
        return Fail("invalid ciphertext: chunk size {} is smaller than header", size);
      // Chunks are a few KiB; a larger prefix is damage, and honouring it
      // would let one header claim unbounded memory.
      if (size > kMaxStreamChunkSize) return Fail("invalid ciphertext: chunk size {} exceeds maximum", size);
      if (buf.size() - start < size) break;
      MORVELIN_TRY(plain, decrypt(ByteView(buf).subspan(start, size)));
      if (!plain.empty()) MORVELIN_TRY_VOID(out.Write(plain));
      lastPlain = plain.size();
      start += size;
    }
    if (start > 0 && start >= buf.size() / 2) {
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
    }
    if (n == 0) {
      if (buf.size() != start) return Fail(ErrUnexpectedEOF());
      if (lastPlain == kStreamBlockSize && !opts.AcceptUnterminated)
        return Fail(Wrapf(ErrUnexpectedEOF(), "stream ends without its final block: {}"));
      return {};
    }
  }
}

Result<CiphertextView> ParseChunk(ByteView chunk) {
  if (chunk.size() < 4) return Fail("not enough bytes to parse cipher version");
  return ParseCiphertextView(chunk.subspan(4));
}

Result<Bytes> DecryptQmxChunk(AesHandler& handler, ByteView chunk) {
  auto v = ParseChunk(chunk);
  if (!v) return Fail(Wrapf(v.error(), "invalid ciphertext: {}"));
  return handler.Decrypt(v->EncryptedData);
}

Result<std::unique_ptr<AesHandler>> ClassicHandler(const StreamKeyInfo& info) {
  const std::string& t = info.ClassicKeyType;
  const CryptoAdapter& a = SharedCryptoAdapter();
  if (t == "AES128GCM" || t == "AES256GCM") return a.AesGcm()->NewHandler(info.DerivedKey, {});
  if (t == "AES128SIV" || t == "AES256SIV") {
    MORVELIN_TRY(siv, a.AesSiv());
    return siv->NewHandler(info.DerivedKey, {});
  }
  if (t == "GPGRSA1024" || t == "GPGRSA2048" || t == "GPGRSA3072" || t == "GPGRSA4096" || t == "GPGEd25519" ||
      t == "GPG")
    return Fail("gpg: OpenPGP streams are not available in this build");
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
  std::optional<Bytes> record;
  return WriteChunks(in, out, [&](ByteView block, Bytes& pending) -> Result<void> {
    if (!record) {
      MORVELIN_TRY(c, combineDerivationsData(info.ItemType, "", info.DerivationsData));
      record = std::move(c.Record);
    }
    MORVELIN_TRY(enc, handler->Encrypt(block));
    MORVELIN_TRY_VOID(CheckHeaderRecord(*record, enc.size()));
    AppendChunk(pending, info.ItemVersion, *record, enc);
    return {};
  });
}

Result<void> decryptByChunks(AesHandler& handler, ByteReader& in, ByteWriter& out, StreamReadOptions opts) {
  return ReadChunks(in, out, ChunkKind::Qmx, opts,
                    [&](ByteView chunk) { return DecryptQmxChunk(handler, chunk); });
}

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
  auto v = ParseCiphertextView(all);
  if (!v) return Fail(Wrapf(v.error(), "invalid ciphertext: {}"));
  auto plain = handler->Decrypt(v->EncryptedData);
  if (!plain) return Fail(Wrapf(plain.error(), "error decrypting: {}"));
  auto w = out.Write(*plain);
  if (!w) return Fail(Wrapf(w.error(), "failed to write data: {}"));
  return {};
}

Result<void> EncryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out) {
  MORVELIN_TRY(handler, ClassicHandler(info));
  MORVELIN_TRY_VOID(WriteByte(out, 3));
  return WriteChunks(in, out, [&](ByteView block, Bytes& pending) -> Result<void> {
    MORVELIN_TRY(enc, handler->Encrypt(block));
    PutU32(pending, static_cast<uint32_t>(enc.size() + 4));
    pending.insert(pending.end(), enc.begin(), enc.end());
    return {};
  });
}

Result<void> DecryptStreamWithClassicKey(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out,
                                         StreamReadOptions opts) {
  MORVELIN_TRY(handler, ClassicHandler(info));
  uint8_t first = 0;
  auto r = ReadFull(in, std::span<uint8_t>(&first, 1));
  if (!r) return Fail(Wrapf(r.error(), "failed to read crypto version: {}"));
  return ReadChunks(in, out, ChunkKind::Classic, opts,
                    [&](ByteView chunk) { return handler->Decrypt(chunk.subspan(4)); });
}

Result<void> EncryptBareChunks(AesHandler& handler, const StreamKeyInfo& info, ByteReader& in,
                               ByteWriter& out) {
  std::optional<Bytes> record;
  return WriteChunks(in, out, [&](ByteView block, Bytes& pending) -> Result<void> {
    if (!record) {
      MORVELIN_TRY(c, combineDerivationsData(info.ItemType, "", info.DerivationsData));
      record = std::move(c.Record);
    }
    MORVELIN_TRY(enc, handler.Encrypt(block));
    MORVELIN_TRY_VOID(CheckHeaderRecord(*record, enc.size()));
    AppendChunk(pending, info.ItemVersion, *record, enc);
    return {};
  });
}

Result<void> DecryptBareChunks(
    const std::function<Result<std::unique_ptr<AesHandler>>(const Ciphertext&)>& handlerFor, ByteReader& in,
    ByteWriter& out, StreamReadOptions opts) {
  std::unique_ptr<AesHandler> handler;
  return ReadChunks(in, out, ChunkKind::Qmx, opts, [&](ByteView chunk) -> Result<Bytes> {
    if (!handler) {
      auto first = NewCiphertextFromStreamBytes(chunk);
      if (!first) return Fail(Wrapf(first.error(), "invalid ciphertext: {}"));
      MORVELIN_TRY(h, handlerFor(first->Cipher));
      handler = std::move(h);
    }
    return DecryptQmxChunk(*handler, chunk);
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
