// Throughput of streaming file encryption and decryption against the raw
// AES-256-GCM rate of the same machine, and the peak memory of a stream.
//
//   crypto_bench --benchmark_counters_tabular=true
//
// StreamFile/* reads and writes real files in $TMPDIR; PeakRSS_MiB is the
// process's peak resident size after the run, which must not grow with the
// file size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "infra/crypto_ex/stream.h"
#include "infra/crypto_ex/symmetric.h"

using namespace morvelin::crypto_ex;

namespace {

StreamKeyInfo Key() {
  StreamKeyInfo k;
  k.ItemType = "AES256GCM";
  k.ItemVersion = 1;
  std::string dd = Base64Encode(Bytes(8, 9));
  k.DerivationsData = {dd, dd};
  k.DerivedKey = Bytes(32, 0x42);
  return k;
}

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::filesystem::path TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::filesystem::path(dir ? dir : "/tmp") / name;
}

void MakePlainFile(const std::filesystem::path& p, size_t size) {
  std::ofstream out(p, std::ios::binary);
  Bytes block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131);
  for (size_t done = 0; done < size; done += block.size())
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// The reference: AES-256-GCM over 16 KiB blocks, as `openssl speed -evp
// aes-256-gcm` measures it, and over one stream block (4 KiB), the most a
// stream of 4 KiB chunks can reach.
void BM_RawAesGcm(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Bytes key(32, 1), iv(12, 2), in(size, 3), out(size + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data());
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAesGcm)->Arg(16384)->Arg(kStreamBlockSize);

// One stream block through the key handler the streams use.
void BM_HandlerEncryptBlock(benchmark::State& state) {
  auto handler = SharedCryptoAdapter().AesGcm()->NewHandler(Bytes(32, 0x42), {});
  Bytes block(kStreamBlockSize, 7);
  for (auto _ : state) {
    auto enc = handler->Encrypt(block);
    benchmark::DoNotOptimize(enc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBlockSize));
}
BENCHMARK(BM_HandlerEncryptBlock);

// The same, sealed in place as the stream writer does it: no allocation, no
// copy; the gap to BM_RawAesGcm/4096 is the per-block cost of the handler.
void BM_HandlerSealBlockInPlace(benchmark::State& state) {
  auto handler = SharedCryptoAdapter().AesGcm()->NewHandler(Bytes(32, 0x42), {});
  GcmInPlace* gcm = InPlaceGcm(*handler);
  Bytes sealed(GcmInPlace::kNonceSize + kStreamBlockSize + GcmInPlace::kTagSize, 7);
  for (auto _ : state) {
    if (!gcm->SealInPlace(sealed)) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(sealed.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStreamBlockSize));
}
BENCHMARK(BM_HandlerSealBlockInPlace);

class NullWriter final : public ByteWriter {
 public:
  morvelin::Result<void> Write(ByteView d) override {
    benchmark::DoNotOptimize(d.data());
    return {};
  }
};
class MemReader final : public ByteReader {
 public:
  explicit MemReader(const Bytes& d) : d_(d) {}
  morvelin::Result<size_t> Read(std::span<uint8_t> out) override {
    size_t n = std::min(out.size(), d_.size() - pos_);
    std::copy_n(d_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  const Bytes& d_;
  size_t pos_ = 0;
};
class MemWriter final : public ByteWriter {
 public:
  morvelin::Result<void> Write(ByteView d) override {
    data.insert(data.end(), d.begin(), d.end());
    return {};
  }
  Bytes data;
};

// The stream code alone, memory to memory.
void BM_StreamEncryptMemory(benchmark::State& state) {
  Bytes plain(static_cast<size_t>(state.range(0)), 7);
  for (auto _ : state) {
    MemReader in(plain);
    NullWriter out;
    if (!EncryptStreamWithQmxKey(Key(), in, out)) state.SkipWithError("encrypt failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamEncryptMemory)->Arg(64 << 20);

void BM_StreamDecryptMemory(benchmark::State& state) {
  Bytes plain(static_cast<size_t>(state.range(0)), 7);
  MemReader src(plain);
  MemWriter enc;
  (void)EncryptStreamWithQmxKey(Key(), src, enc);
  for (auto _ : state) {
    MemReader in(enc.data);
    NullWriter out;
    if (!DecryptStreamWithQmxKey(Key(), in, out, {})) state.SkipWithError("decrypt failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamDecryptMemory)->Arg(64 << 20);

// Whole files: read plain file, write encrypted file, read it back and write
// the decrypted file.
void BM_StreamFile(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  auto plainPath = TempPath("morvelin_bench_plain"), encPath = TempPath("morvelin_bench_enc"),
       decPath = TempPath("morvelin_bench_dec");
  MakePlainFile(plainPath, size);
  for (auto _ : state) {
    {
      std::ifstream in(plainPath, std::ios::binary);
      std::ofstream out(encPath, std::ios::binary);
      IstreamReader r(in);
      OstreamWriter w(out);
      if (!EncryptStreamWithQmxKey(Key(), r, w)) state.SkipWithError("encrypt failed");
    }
    {
      std::ifstream in(encPath, std::ios::binary);
      std::ofstream out(decPath, std::ios::binary);
      IstreamReader r(in);
      OstreamWriter w(out);
      if (!DecryptStreamWithQmxKey(Key(), r, w, {})) state.SkipWithError("decrypt failed");
    }
  }
  // Both directions count: bytes processed = 2 x file size per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * size));
  state.counters["PeakRSS_MiB"] = PeakRssMiB();
  std::filesystem::remove(plainPath);
  std::filesystem::remove(encPath);
  std::filesystem::remove(decPath);
}
BENCHMARK(BM_StreamFile)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
// 1 GiB once: the file-to-file rate and the peak memory of a large stream.
BENCHMARK(BM_StreamFile)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
