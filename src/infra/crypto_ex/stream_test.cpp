#include "infra/crypto_ex/stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace morvelin::crypto_ex {
namespace {

class MemReader final : public ByteReader {
 public:
  explicit MemReader(Bytes data, size_t step = SIZE_MAX) : data_(std::move(data)), step_(step) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    size_t n = std::min({out.size(), data_.size() - pos_, step_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes data_;
  size_t pos_ = 0, step_;
};
class MemWriter final : public ByteWriter {
 public:
  Result<void> Write(ByteView d) override {
    data.insert(data.end(), d.begin(), d.end());
    return {};
  }
  Bytes data;
};

StreamKeyInfo Info(std::string type = "AES256GCM") {
  StreamKeyInfo info;
  info.ItemType = type;
  info.ItemVersion = 3;
  std::string dd = Base64Encode(Bytes(8, 9));
  info.DerivationsData = {dd, dd};
  info.DerivedKey = Bytes(type == "AES256SIV" ? 64 : 32, 0x42);
  info.ClassicKeyType = type;
  return info;
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

Result<Bytes> EncryptQmx(const Bytes& plain, const StreamKeyInfo& info = Info()) {
  MemReader in(plain);
  MemWriter out;
  MORVELIN_TRY_VOID(EncryptStreamWithQmxKey(info, in, out));
  return out.data;
}
Result<Bytes> DecryptQmx(const Bytes& enc, StreamReadOptions opts = {}, size_t step = SIZE_MAX) {
  MemReader in(enc, step);
  MemWriter out;
  MORVELIN_TRY_VOID(DecryptStreamWithQmxKey(Info(), in, out, {}, opts));
  return out.data;
}

// AES-256-GCM straight from OpenSSL, without associated data: nonce |
// ciphertext | tag.
Bytes RawGcm(ByteView key, ByteView nonce, ByteView plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(nonce.begin(), nonce.end());
  out.resize(nonce.size() + plain.size() + 16);
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
  EVP_EncryptUpdate(ctx, out.data() + nonce.size(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + nonce.size() + n, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + nonce.size() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

void PutBE32(Bytes& out, size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A stream built by hand: the stream byte, then per block of `blocks` one
// chunk of size prefix, `header` and the raw AES-GCM output under nonce i.
Bytes HandBuiltStream(uint8_t form, const Bytes& header, const Bytes& plain, const std::vector<size_t>& blocks,
                      const std::vector<Bytes>& nonces) {
  Bytes out{form};
  size_t at = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Bytes sealed = RawGcm(Info().DerivedKey, nonces[i], ByteView(plain).subspan(at, blocks[i]));
    at += blocks[i];
    PutBE32(out, 4 + header.size() + sealed.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), sealed.begin(), sealed.end());
  }
  return out;
}

// The header of every chunk of Info()'s QMX streams: version 1, key version
// 3, one derivation entry of 8 bytes.
const Bytes kQmxHeader = {1, 0, 0, 0, 3, 8, 1, 9, 9, 9, 9, 9, 9, 9, 9};

// The nonces of a stream's chunks, in order (after `header` in each chunk).
std::vector<Bytes> Nonces(const Bytes& enc, size_t headerSize) {
  std::vector<Bytes> nonces;
  for (size_t pos = 1; pos + 4 <= enc.size();) {
    size_t n = static_cast<size_t>(enc[pos]) << 24 | enc[pos + 1] << 16 | enc[pos + 2] << 8 | enc[pos + 3];
    auto at = enc.begin() + static_cast<std::ptrdiff_t>(pos + 4 + headerSize);
    nonces.emplace_back(at, at + 12);
    pos += n;
  }
  return nonces;
}

// Plaintext sizes of the chunks of a form-2 stream.
std::vector<size_t> ChunkSizes(const Bytes& enc) {
  std::vector<size_t> sizes;
  for (size_t pos = 1; pos + 4 <= enc.size();) {
    uint32_t n =
        static_cast<uint32_t>(enc[pos]) << 24 | enc[pos + 1] << 16 | enc[pos + 2] << 8 | enc[pos + 3];
    sizes.push_back(n - 4 - 15 - 28);  // header of one 8-byte entry, GCM nonce and tag
    pos += n;
  }
  return sizes;
}

TEST(Stream, QmxRoundTripsAndChunking) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{10000}, size_t{3 * 4096 + 5}}) {
    Bytes plain = Pattern(n);
    auto enc = EncryptQmx(plain);
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    EXPECT_EQ((*enc)[0], 2);
    // A reader handed the input a few bytes at a time sees the same stream.
    EXPECT_EQ(*DecryptQmx(*enc, {}, 7), plain) << n;
  }
  EXPECT_EQ(ChunkSizes(*EncryptQmx(Pattern(10000))), (std::vector<size_t>{4096, 4096, 1808}));
}

// An empty input is one empty chunk: the stream carries its key's header,
// which a reader needs to fetch the key, and reads back as no bytes.
TEST(Stream, EmptyInputIsOneEmptyChunkWithTheHeader) {
  Bytes enc = *EncryptQmx({});
  EXPECT_EQ(ChunkSizes(enc), std::vector<size_t>{0});
  MemReader in(enc);
  auto hdr = GetDecryptionCyphertextHeader(in);
  ASSERT_TRUE(hdr.has_value()) << hdr.error().Message();
  ASSERT_TRUE(hdr->Header.has_value());
  EXPECT_EQ(hdr->Header->KeyVersion, 3);
  MemWriter out;
  ASSERT_TRUE(DecryptStreamWithQmxKey(Info(), *hdr->Replay, out, {}).has_value());
  EXPECT_TRUE(out.data.empty());

  for (const char* type : {"AES256GCM", "AES256SIV"}) {
    MemReader none(Bytes{});
    MemWriter classic;
    ASSERT_TRUE(EncryptStreamWithClassicKey(Info(type), none, classic).has_value()) << type;
    EXPECT_GT(classic.data.size(), 1u) << type;
    MemReader back(classic.data);
    MemWriter plain;
    ASSERT_TRUE(DecryptStreamWithClassicKey(Info(type), back, plain).has_value()) << type;
    EXPECT_TRUE(plain.data.empty()) << type;
  }
}

// Streams are read and written many blocks at a time, AES-GCM passes by a
// few threads; sizes around those passes (1 MiB written, 768 KiB read) and
// the plaintext pieces written (one block less than a read) chunk as any
// other and read back, for in-place and copying ciphers alike.
TEST(Stream, SizesAroundReadPasses) {
  std::vector<size_t> lengths;
  for (size_t pass : {size_t{768} * 1024, size_t{1024} * 1024})
    for (size_t n : {pass - 4097, pass - 4096, pass - 1, pass, pass + 1, pass + 4096, 3 * pass + 17})
      lengths.push_back(n);
  lengths.push_back(5 * 1024 * 1024);
  for (size_t n : lengths) {
    Bytes plain = Pattern(n);
    auto enc = EncryptQmx(plain);
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    std::vector<size_t> sizes(n / 4096, 4096);
    sizes.push_back(n % 4096);
    EXPECT_EQ(ChunkSizes(*enc), sizes) << n;
    EXPECT_EQ(*DecryptQmx(*enc), plain) << n;
    EXPECT_EQ(*DecryptQmx(*enc, {}, 4099), plain) << n;
    for (const char* type : {"AES256GCM", "AES256SIV"}) {
      MemReader in(plain);
      MemWriter classic;
      ASSERT_TRUE(EncryptStreamWithClassicKey(Info(type), in, classic).has_value());
      MemReader back(classic.data);
      MemWriter dec;
      ASSERT_TRUE(DecryptStreamWithClassicKey(Info(type), back, dec).has_value()) << type << " " << n;
      EXPECT_EQ(dec.data, plain) << type << " " << n;
    }
  }
}

// A damaged chunk anywhere in a long stream, whose passes are opened by a
// few threads at once, fails the stream as it would alone, and nothing
// after it is written.
TEST(Stream, DamageInsideAThreadedPassFailsTheStream) {
  const size_t n = 3 * 1024 * 1024 + 100;
  Bytes plain = Pattern(n);
  MemReader src(plain);
  MemWriter classic;
  ASSERT_TRUE(EncryptStreamWithClassicKey(Info(), src, classic).has_value());
  auto qmx = EncryptQmx(plain);
  ASSERT_TRUE(qmx.has_value());
  const size_t classicChunk = 4 + 12 + 4096 + 16;
  const size_t qmxChunk = size_t{(*qmx)[1]} << 24 | size_t{(*qmx)[2]} << 16 | size_t{(*qmx)[3]} << 8 | (*qmx)[4];
  for (size_t chunk : {0, 7, 63, 189, 190, 191, 255, 256, 381, 382, 500, 767}) {
    Bytes c = classic.data;
    c[1 + chunk * classicChunk + 20] ^= 1;
    MemReader in(c);
    MemWriter out;
    auto r = DecryptStreamWithClassicKey(Info(), in, out);
    ASSERT_FALSE(r.has_value()) << chunk;
    EXPECT_EQ(r.error().Message(), "cipher: message authentication failed") << chunk;
    EXPECT_LE(out.data.size(), chunk * 4096) << chunk;
    EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), plain.begin())) << chunk;

    Bytes q = *qmx;
    q[1 + chunk * qmxChunk + qmxChunk - 20] ^= 1;
    MemReader qin(q);
    MemWriter qout;
    auto qr = DecryptStreamWithQmxKey(Info(), qin, qout, {});
    ASSERT_FALSE(qr.has_value()) << chunk;
    EXPECT_EQ(qr.error().Message(), "cipher: message authentication failed") << chunk;
    EXPECT_LE(qout.data.size(), chunk * 4096) << chunk;
    EXPECT_TRUE(std::equal(qout.data.begin(), qout.data.end(), plain.begin())) << chunk;
  }
}

TEST(Stream, FullLastBlockGetsAnEmptyClosingChunk) {
  auto enc = EncryptQmx(Pattern(8192));
  EXPECT_EQ(ChunkSizes(*enc), (std::vector<size_t>{4096, 4096, 0}));
  EXPECT_EQ(*DecryptQmx(*enc), Pattern(8192));
}

// The exact bytes of the stream forms: apart from the random nonces, every
// byte a writer produces is fixed, and a stream built by hand reads back.
TEST(Stream, ExactBytesOfTheChunkedForms) {
  struct Case {
    size_t size;
    std::vector<size_t> blocks;
  } cases[] = {{10000, {4096, 4096, 1808}}, {8192, {4096, 4096, 0}}, {1, {1}}};
  for (const auto& c : cases) {
    Bytes plain = Pattern(c.size);
    Bytes enc = *EncryptQmx(plain);
    auto nonces = Nonces(enc, kQmxHeader.size());
    ASSERT_EQ(nonces.size(), c.blocks.size()) << c.size;
    if (nonces.size() > 1) { EXPECT_NE(nonces[0], nonces[1]) << c.size; }
    EXPECT_EQ(enc, HandBuiltStream(2, kQmxHeader, plain, c.blocks, nonces)) << c.size;

    MemReader in(plain);
    MemWriter classic;
    ASSERT_TRUE(EncryptStreamWithClassicKey(Info(), in, classic).has_value());
    EXPECT_EQ(classic.data, HandBuiltStream(3, {}, plain, c.blocks, Nonces(classic.data, 0))) << c.size;
  }

  std::vector<Bytes> fixed;
  for (uint8_t i = 0; i < 3; ++i) fixed.push_back(Bytes(12, static_cast<uint8_t>(0xa0 + i)));
  Bytes plain = Pattern(10000);
  EXPECT_EQ(*DecryptQmx(HandBuiltStream(2, kQmxHeader, plain, {4096, 4096, 1808}, fixed)), plain);
  MemReader in(HandBuiltStream(3, {}, plain, {4096, 4096, 1808}, fixed));
  MemWriter out;
  ASSERT_TRUE(DecryptStreamWithClassicKey(Info(), in, out).has_value());
  EXPECT_EQ(out.data, plain);
}

// Damaged streams, read in pieces of every size: the readers either fail or
// give back exactly the original data, never anything else.
TEST(Stream, DamagedStreamsNeverDecryptToOtherData) {
  Bytes plain = Pattern(9000);
  Bytes qmx = *EncryptQmx(plain);
  MemReader src(plain);
  MemWriter classic;
  ASSERT_TRUE(EncryptStreamWithClassicKey(Info(), src, classic).has_value());
  std::mt19937 rng(20261217);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int failed = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = round % 2 == 0 ? qmx : classic.data;
    switch (round % 5) {
      case 0:  // flipped bits
        for (size_t k = 0, flips = 1 + below(3); k < flips; ++k)
          damaged[below(damaged.size())] ^= static_cast<uint8_t>(1 + below(255));
        break;
      case 1:  // cut short
        damaged.resize(below(damaged.size()));
        break;
      case 2:  // bytes put in
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(below(damaged.size())), 1 + below(40),
                       static_cast<uint8_t>(below(256)));
        break;
      case 3:  // a size prefix changed
        damaged[1 + below(2) * (damaged[0] == 2 ? 4143 : 4128) + 3] += static_cast<uint8_t>(1 + below(255));
        break;
      default:  // bytes taken out
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(below(damaged.size())));
        break;
    }
    MemReader in(damaged, 1 + below(6000));
    MemWriter out;
    auto r = damaged[0] == 3 ? DecryptStreamWithClassicKey(Info(), in, out)
                             : DecryptStreamWithQmxKey(Info(), in, out, {});
    if (r.has_value()) {
      EXPECT_EQ(out.data, plain) << "round " << round;
    } else {
      ++failed;
      EXPECT_FALSE(r.error().Message().empty());
    }
  }
  EXPECT_GT(failed, 300);
}

TEST(Stream, TruncationIsAnError) {
  Bytes enc = *EncryptQmx(Pattern(10000));
  // Inside a chunk: unexpected end.
  auto cut = DecryptQmx(Bytes(enc.begin(), enc.end() - 1));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Message(), "unexpected EOF");
  // At a chunk boundary: the last chunk left is a full block, so the end is
  // missing.
  size_t firstTwo = 1 + 2 * (4 + 15 + 28 + 4096);
  auto atBoundary = DecryptQmx(Bytes(enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(firstTwo)));
  ASSERT_FALSE(atBoundary.has_value());
  EXPECT_EQ(atBoundary.error().Message(), "stream ends without its final block: unexpected EOF");
  EXPECT_TRUE(Is(atBoundary.error(), ErrUnexpectedEOF()));
  // Streams of older writers that end on a full block can still be read.
  auto legacy = DecryptQmx(Bytes(enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(firstTwo)),
                           StreamReadOptions{.AcceptUnterminated = true});
  EXPECT_EQ(legacy->size(), 8192u);
  // Dropping the closing chunk of an exact multiple is caught the same way.
  Bytes exact = *EncryptQmx(Pattern(4096));
  EXPECT_FALSE(DecryptQmx(Bytes(exact.begin(), exact.end() - (4 + 15 + 28))).has_value());
}

TEST(Stream, CorruptAndMismatchedStreams) {
  Bytes enc = *EncryptQmx(Pattern(100));
  Bytes flipped = enc;
  flipped.back() ^= 1;
  EXPECT_EQ(DecryptQmx(flipped).error().Message(), "cipher: message authentication failed");
  StreamKeyInfo wrongKey = Info();
  wrongKey.DerivedKey[0] ^= 1;
  MemReader in(enc);
  MemWriter out;
  EXPECT_EQ(DecryptStreamWithQmxKey(wrongKey, in, out, {}).error().Message(),
            "cipher: message authentication failed");
  // Chunk prefixes of 4 or less fail in the parse.
  EXPECT_EQ(DecryptQmx(Bytes{2, 0, 0, 0, 4}).error().Message(),
            "invalid ciphertext: not enough bytes to parse cipher version");
  EXPECT_EQ(DecryptQmx(Bytes{2, 0x7f, 0, 0, 0, 1}).error().Message(),
            "invalid ciphertext: chunk size 2130706432 exceeds maximum");
  EXPECT_EQ(DecryptQmx({}).error().Message(), "failed to read crypto version: EOF");
  EXPECT_TRUE(DecryptQmx(Bytes{2})->empty());
}

TEST(Stream, SingleCiphertextForm) {
  auto h = cryptoHandlerByKeyType("AES256GCM", Info().DerivedKey, {});
  auto ct = NewCiphertext("AES256GCM", 3, Info().DerivationsData, *(*h)->Encrypt(AsBytes("whole")));
  EXPECT_EQ(AsString(*DecryptQmx(ct->Bytes())), "whole");
  // Any first byte but 2 is read as one whole ciphertext.
  EXPECT_EQ(DecryptQmx(Bytes{3, 0, 0}).error().Message(),
            "invalid ciphertext: not enough bytes to parse key version");
  Bytes bad = ct->Bytes();
  bad.back() ^= 1;
  EXPECT_EQ(DecryptQmx(bad).error().Message(), "error decrypting: cipher: message authentication failed");
}

TEST(Stream, WriterRefusals) {
  EXPECT_EQ(EncryptQmx(Pattern(10), Info("AES256CBC")).error().Message(),
            "stream encryption not supported with CBC mode");
  StreamKeyInfo one = Info();
  one.DerivationsData.resize(1);
  MemReader in(Pattern(10));
  MemWriter out;
  EXPECT_EQ(EncryptStreamWithQmxKey(one, in, out).error().Message(), "invalid derivations data");
  EXPECT_EQ(out.data, Bytes{2});
}

TEST(Stream, ClassicKeyForm) {
  for (const char* type : {"AES256GCM", "AES256SIV"}) {
    Bytes plain = Pattern(9000);
    MemReader in(plain);
    MemWriter enc;
    ASSERT_TRUE(EncryptStreamWithClassicKey(Info(type), in, enc).has_value());
    EXPECT_EQ(enc.data[0], 3);
    MemReader back(enc.data);
    MemWriter dec;
    ASSERT_TRUE(DecryptStreamWithClassicKey(Info(type), back, dec).has_value()) << type;
    EXPECT_EQ(dec.data, plain);
  }
  MemReader in(Bytes{3, 0, 0, 0, 2, 9, 9});
  MemWriter out;
  EXPECT_EQ(DecryptStreamWithClassicKey(Info(), in, out).error().Message(),
            "invalid ciphertext: chunk size 2 is smaller than header");
  MemReader any(Bytes{});
  EXPECT_EQ(EncryptStreamWithClassicKey(Info("RSA2048"), any, out).error().Message(),
            "specified key has type RSA2048 and cannot be used for encrypt operation");
  EXPECT_EQ(DecryptStreamWithClassicKey(Info("RSA2048"), any, out).error().Message(),
            "specified key has type RSA2048 and cannot be used for encrypt operation");
}

TEST(Stream, BareChunks) {
  StreamKeyInfo info = Info();
  auto h = cryptoHandlerByKeyType(info.ItemType, info.DerivedKey, {});
  MemReader in(Pattern(5000));
  MemWriter enc;
  ASSERT_TRUE(EncryptBareChunks(**h, info, in, enc).has_value());
  int asked = 0;
  MemReader back(enc.data);
  MemWriter dec;
  auto r = DecryptBareChunks(
      [&](const Ciphertext& first) -> Result<std::unique_ptr<AesHandler>> {
        ++asked;
        EXPECT_EQ(first.KeyVersion, 3);
        return cryptoHandlerByKeyType(info.ItemType, info.DerivedKey, {});
      },
      back, dec);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dec.data, Pattern(5000));
}

TEST(Stream, HeaderReaderReplaysWhatItRead) {
  Bytes enc = *EncryptQmx(Pattern(5000));
  MemReader in(enc);
  auto hdr = GetDecryptionCyphertextHeader(in);
  ASSERT_TRUE(hdr.has_value()) << hdr.error().Message();
  ASSERT_TRUE(hdr->Header.has_value());
  EXPECT_EQ(hdr->Header->KeyVersion, 3);
  MemWriter out;
  ASSERT_TRUE(DecryptStreamWithQmxKey(Info(), *hdr->Replay, out, {}).has_value());
  EXPECT_EQ(out.data, Pattern(5000));

  struct Case {
    Bytes in;
    const char* err;
  } cases[] = {
      {{2, 0, 0, 0, 3}, "invalid ciphertext: invalid ciphertext: chunk size 3 is smaller than header"},
      {{2, 1, 0, 0, 1}, "invalid ciphertext: invalid ciphertext: chunk size 16777217 exceeds maximum"},
      {{2, 0, 0}, "invalid ciphertext: unexpected EOF"},
      {{}, "failed to read crypto version: EOF"},
  };
  for (const auto& c : cases) {
    MemReader r(c.in);
    EXPECT_EQ(GetDecryptionCyphertextHeader(r).error().Message(), c.err);
  }
  MemReader classic(Bytes{3, 1, 2, 3});
  auto none = GetDecryptionCyphertextHeader(classic);
  EXPECT_FALSE(none->Header.has_value());
  MemWriter replayed;
  Bytes buf(16);
  for (size_t n; (n = *none->Replay->Read(buf)) > 0;)
    ASSERT_TRUE(replayed.Write(ByteView(buf).first(n)).has_value());
  EXPECT_EQ(replayed.data, (Bytes{3, 1, 2, 3}));
}

}  // namespace
}  // namespace morvelin::crypto_ex
