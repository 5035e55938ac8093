// Fuzzes the readers of the versioned ciphertext, its chunks, the stream
// header reader and the stream decryptors (over a fixed key). Checks that the
// parser's accepted records re-encode to the same bytes, that the header
// reader's replay gives back the input unchanged, and that nothing readable
// decrypts to more bytes than came in.
#include <cstddef>
#include <cstdint>
#include <span>

#include "infra/crypto_ex/ciphertext.h"
#include "infra/crypto_ex/stream.h"

using namespace morvelin::crypto_ex;

namespace {

class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(ByteView d) : d_(d) {}
  morvelin::Result<size_t> Read(std::span<uint8_t> out) override {
    // Short reads on purpose: readers must cope with any split.
    size_t n = std::min({out.size(), d_.size(), size_t{977}});
    std::copy_n(d_.begin(), n, out.begin());
    d_ = d_.subspan(n);
    return n;
  }

 private:
  ByteView d_;
};
class CountingWriter final : public ByteWriter {
 public:
  morvelin::Result<void> Write(ByteView d) override {
    total += d.size();
    return {};
  }
  size_t total = 0;
};

StreamKeyInfo Key(const char* type) {
  StreamKeyInfo k;
  k.ItemType = type;
  k.ClassicKeyType = type;
  k.ItemVersion = 1;
  k.DerivedKey = Bytes(std::string_view(type) == "AES256SIV" ? 64 : 32, 0x42);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView in(data, size);

  if (auto c = NewCiphertextFromBytes(in)) {
    if (c->Bytes().size() != size) __builtin_trap();
    size_t s = c->DerivationsData.empty() ? 0 : c->DerivationsData[0].size();
    if (!c->DerivationsData.empty()) {
      if (7 + s * c->DerivationsData.size() > 255 || c->EncryptedData.empty()) __builtin_trap();
      // Whatever the reader accepts, the writer writes back byte for byte.
      Bytes record = {static_cast<uint8_t>(s), static_cast<uint8_t>(c->DerivationsData.size())};
      for (const auto& e : c->DerivationsData) record.insert(record.end(), e.begin(), e.end());
      if (!CheckHeaderRecord(record, c->EncryptedData.size())) __builtin_trap();
      Bytes chunk;
      AppendChunk(chunk, c->KeyVersion, record, c->EncryptedData);
      if (!std::equal(chunk.begin() + 5, chunk.end(), in.begin() + 1, in.end())) __builtin_trap();
    }
  }
  (void)NewCiphertextFromStreamBytes(in);

  {
    SpanReader r(in);
    auto hdr = GetDecryptionCyphertextHeader(r);
    if (hdr) {
      Bytes replay, buf(4096);
      for (;;) {
        auto n = hdr->Replay->Read(buf);
        if (!n || *n == 0) break;
        replay.insert(replay.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      if (replay.size() != size || !std::equal(replay.begin(), replay.end(), in.begin())) __builtin_trap();
    }
  }

  for (const char* type : {"AES256GCM", "AES256SIV"}) {
    SpanReader r(in);
    CountingWriter w;
    if (DecryptStreamWithQmxKey(Key(type), r, w, {}) && w.total > size) __builtin_trap();
    SpanReader r3(in);
    CountingWriter w3;
    if (DecryptStreamWithClassicKey(Key(type), r3, w3) && w3.total > size) __builtin_trap();
  }
  return 0;
}
