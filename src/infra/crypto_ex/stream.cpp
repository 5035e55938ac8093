#include "infra/crypto_ex/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/thread_start.h"
#include "infra/crypto_ex/pgp_stream.h"
#include "infra/crypto_ex/symmetric.h"

namespace morvelin::crypto_ex {
namespace {

// A chunked stream is written a pass of 1 MiB of plaintext at a time, and
// read 768 KiB of ciphertext at a time; a whole ciphertext is read 256 KiB at
// a time. Each pass wakes the crew once, and on a virtual machine a wake
// costs tens of microseconds: half as large a pass costs a file stream about
// a quarter more time. Larger pieces would count against the memory a stream
// may hold (the reader holds about eight of its reads at once).
constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kPassSize = 1024 * 1024;
constexpr size_t kChunkReadSize = 768 * 1024;
constexpr size_t kBlocksPerPass = kPassSize / kStreamBlockSize;
// AES-GCM chunks of a pass are sealed or opened by this many threads at most
// (the calling one included), once a stream has a whole pass of them.
constexpr size_t kMaxCrew = 4;
// The chunks a thread takes at a time.
constexpr size_t kChunksPerSlice = 8;

// A few threads that help the calling thread with the work of one pass, kept
// for the whole stream. The work is taken in slices: the calling thread
// takes them from the start, and every helper that wakes while some are left
// takes them too. A helper slow to wake (on a busy machine) finds nothing
// left, so a pass never waits for a helper that has not begun. Each thread
// has an index of its own (0 for the calling one), for state of its own.
//
// The crew is driven by two atomics the threads wait on (futexes), not by
// condition variables: a notify never blocks the calling thread, and costs
// no system call when nobody waits. `state_` holds the round and whether it
// is open (round << 1 | open); a helper counts itself in `active_` before it
// looks whether the round it saw is still open, so the calling thread, which
// closes the round and then waits for `active_` to drop to 0, never returns
// while a helper still uses the round's work.
class Crew {
 public:
  using Work = std::function<void(size_t k, size_t begin, size_t end)>;
  static size_t Wanted() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxCrew); }
  explicit Crew(size_t size) {
    // As many helpers as the system grants: this thread works too.
    helpers_.reserve(size);
    for (size_t k = 1; k < size; ++k) {
      auto t = StartThread([this, k] { help(k); });
      if (!t) break;
      helpers_.push_back(std::move(*t));
    }
  }
  ~Crew() {
    stop_.store(true);
    state_.store(++round_ << 1);
    state_.notify_all();
    for (auto& t : helpers_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  size_t size() const { return helpers_.size() + 1; }

  // Runs work over [0, n) in slices and returns when every slice is done.
  void Run(size_t n, const Work& work) {
    Start(n, work);
    Finish();
  }
  // The same in two steps, so that this thread can do something else while
  // the helpers begin: Start hands the work to them, Finish takes what they
  // left and waits for the slices they took. `work` lives until Finish.
  void Start(size_t n, const Work& work) {
    work_ = &work;
    n_ = n;
    next_.store(0, std::memory_order_relaxed);
    state_.store(++round_ << 1 | 1);
    if (n > kChunksPerSlice && !helpers_.empty()) state_.notify_all();
  }
  void Finish() {
    take(0, *work_, n_);
    state_.store(round_ << 1);  // no helper joins any more
    for (uint32_t a; (a = active_.load()) != 0;) active_.wait(a);
    work_ = nullptr;
  }

 private:
  void take(size_t k, const Work& work, size_t n) {
    for (size_t at; (at = next_.fetch_add(kChunksPerSlice, std::memory_order_relaxed)) < n;)
      work(k, at, std::min(n, at + kChunksPerSlice));
  }
  void help(size_t k) {
    uint32_t done = 0;  // the state of the round last worked on
    for (;;) {
      const uint32_t s = state_.load();
      if (stop_.load()) return;
      if ((s & 1) == 0 || s == done) {
        state_.wait(s);
        continue;
      }
      active_.fetch_add(1);
      if (state_.load() == s) {
        done = s;
        take(k, *work_, n_);
      }
      if (active_.fetch_sub(1) == 1) active_.notify_one();
    }
  }

  std::atomic<uint32_t> state_{0}, active_{0};
  std::atomic<bool> stop_{false};
  uint32_t round_ = 0;  // the calling thread's count of rounds
  const Work* work_ = nullptr;
  size_t n_ = 0;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> helpers_;
};

// The AES-GCM handles of a crew: the stream's own for the calling thread,
// forks of it for the helpers, made as the crew starts.
struct GcmCrew {
  explicit GcmCrew(GcmInPlace& first) : crew(Crew::Wanted()) {
    handles.push_back(&first);
    for (size_t k = 1; k < crew.size(); ++k) {
      forks.push_back(first.Fork());
      handles.push_back(forks.back().get());
    }
  }
  // Runs work(handle, begin, end) over slices of [0, n).
  template <class Work>
  void Split(size_t n, Work&& work) {
    crew.Run(n, [&](size_t k, size_t begin, size_t end) { work(*handles[k], begin, end); });
  }
  // The same begun by Start, which keeps `work` until Finish.
  void Start(size_t n, std::function<void(GcmInPlace&, size_t, size_t)> work) {
    started = std::move(work);
    adapted = [this](size_t k, size_t begin, size_t end) { started(*handles[k], begin, end); };
    crew.Start(n, adapted);
  }
  void Finish() { crew.Finish(); }
  std::function<void(GcmInPlace&, size_t, size_t)> started;
  Crew::Work adapted;
  Crew crew;
  std::vector<GcmInPlace*> handles;
  std::vector<std::unique_ptr<GcmInPlace>> forks;
};

// The failure of the earliest chunk among those a crew worked on.
struct FirstFailure {
  void Note(size_t index, const Error& e) {
    std::lock_guard lock(mu);
    if (!err || index < at) {
      at = index;
      err = e;
    }
  }
  std::mutex mu;
  size_t at = 0;
  std::optional<Error> err;
};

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
// closing chunk after a full last block or for an empty input (so that
// such a stream still carries its key's header). Input is read many blocks at a
// time and the chunks of those blocks are built in one buffer that is
// handed to the writer whole: a file stream then costs one read and one
// write per pass, not per block. AES-GCM seals each block straight into its
// place, and once the input fills a pass, the blocks of each pass are
// sealed by a few threads at once.
Result<void> WriteChunks(ByteReader& in, ByteWriter& out, AesHandler& handler, const ChunkHeader& header) {
  GcmInPlace* gcm = InPlaceGcm(handler);
  const size_t headSize = header.bytes ? header.bytes->size() : 0;
  const size_t sealAt = 4 + headSize;  // the handler's output, within a chunk
  const size_t chunkMax = sealAt + GcmInPlace::kNonceSize + kStreamBlockSize + GcmInPlace::kTagSize;
  const size_t pendingSize = (kBlocksPerPass + 1) * chunkMax;
  Bytes plain(kBlocksPerPass * kStreamBlockSize);
  Bytes pending(pendingSize);
  size_t used = 0;
  std::optional<size_t> checked;  // the sealed size last found readable
  auto check = [&](size_t sealedSize) -> Result<void> {
    if (header.check && checked != sealedSize) {
      MORVELIN_TRY_VOID(header.check(sealedSize));
      checked = sealedSize;
    }
    return {};
  };
  // The size prefix and header of the chunk at `at`.
  auto frame = [&](size_t at, size_t sealedSize) {
    PutU32(pending.data() + at, static_cast<uint32_t>(sealAt + sealedSize));
    if (headSize > 0) std::memcpy(pending.data() + at + 4, header.bytes->data(), headSize);
  };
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
    MORVELIN_TRY_VOID(check(sealedSize));
    frame(used, sealedSize);
    used += sealAt + sealedSize;
    return {};
  };
  // Whole passes of full blocks are sealed by a crew while this thread
  // reads the next pass into the other plaintext buffer; the first failure
  // in input order is the pass's.
  std::optional<GcmCrew> crew;
  Bytes next;
  auto sealPassReadingNext = [&](size_t blocks) -> Result<size_t> {
    if (!header.bytes) return Fail(header.bytes.error());
    const size_t sealedSize = GcmInPlace::kNonceSize + kStreamBlockSize + GcmInPlace::kTagSize;
    const size_t chunkSize = sealAt + sealedSize;
    if (!crew) {
      crew.emplace(*gcm);
      next.resize(plain.size());
    }
    FirstFailure failed;
    crew->Start(blocks, [&](GcmInPlace& h, size_t begin, size_t end) {
      for (size_t b = begin; b < end; ++b) {
        const size_t at = used + b * chunkSize;
        auto r = h.SealTo(ByteView(plain).subspan(b * kStreamBlockSize, kStreamBlockSize),
                          std::span<uint8_t>(pending).subspan(at + sealAt, sealedSize));
        if (!r) return failed.Note(b, r.error());
        frame(at, sealedSize);
      }
    });
    auto n = ReadBlock(in, next);
    crew->Finish();
    if (failed.err) return Fail(*failed.err);
    MORVELIN_TRY_VOID(check(sealedSize));
    used += blocks * chunkSize;
    return n;
  };
  MORVELIN_TRY(n, ReadBlock(in, plain));
  for (;;) {
    const bool end = n < plain.size();
    size_t off = 0;
    std::optional<size_t> ahead;  // the size of the next pass, read already
    if (gcm && !end) {
      MORVELIN_TRY(got, sealPassReadingNext(n / kStreamBlockSize));
      ahead = got;
      off = n;
    }
    for (; off + kStreamBlockSize <= n; off += kStreamBlockSize)
      MORVELIN_TRY_VOID(seal(ByteView(plain).subspan(off, kStreamBlockSize)));
    // The last chunk is short: the rest of the input, or empty after a
    // full block or for an empty input, so that every stream carries its
    // key's header and ends with its final chunk.
    if (end) MORVELIN_TRY_VOID(seal(ByteView(plain).subspan(off, n - off)));
    if (used > 0) {
      MORVELIN_TRY_VOID(out.Give(pending, used));
      if (pending.size() < pendingSize) pending.resize(pendingSize);
    }
    used = 0;
    if (end) return {};
    if (ahead) {
      std::swap(plain, next);
      n = *ahead;
    } else {
      MORVELIN_TRY(got, ReadBlock(in, plain));
      n = got;
    }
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

// How a reader finds the AES-GCM sealed data of a whole chunk, so that the
// chunks of a pass can be opened by a crew: nothing for a chunk the opener
// must handle (it then gives the chunk's error, or its plaintext).
struct GcmChunks {
  GcmInPlace* gcm = nullptr;
  std::function<std::optional<std::span<uint8_t>>(std::span<uint8_t> chunk)> sealedOf;
};

// The reader loop shared by every chunked form. Input is read straight into
// one buffer that holds at most one chunk plus one read; chunks are opened
// where they lie, and their plaintexts gathered in order into one output
// buffer that is handed to the writer once it holds a pass, and at the end.
// With `gcmChunks`, the chunks of each read are opened together, by a crew
// once a read holds enough of them, while this thread reads the next pass;
// the output buffer has room for what it holds below a pass plus a whole
// read's plaintext, so that it is handed over only between passes and
// never stops a pass in the middle. The first failure in input order is the
// stream's, as if the chunks had been opened one by one.
Result<void> ReadChunks(ByteReader& in, ByteWriter& out, ChunkKind kind, StreamReadOptions opts,
                        const ChunkOpener& open, const GcmChunks& gcmChunks = {}) {
  constexpr size_t kSealedExtra = GcmInPlace::kNonceSize + GcmInPlace::kTagSize;
  // A read of a pass, after what is left of the last chunk of the one
  // before (a larger chunk makes room for itself).
  constexpr size_t kChunkRead = kChunkReadSize;
  Bytes buf(kChunkRead + 4 * kStreamBlockSize);
  // Plaintext goes out once at least one block short of a read is held:
  // writes of whole aligned 512 KiB pieces are several times slower on some
  // file systems (the page cache then takes memory in pieces as large,
  // which can be slow to find).
  constexpr size_t kPlainOut = kChunkRead - kStreamBlockSize;
  constexpr size_t kPlainRoom = kPlainOut + kChunkRead + 4 * kStreamBlockSize;
  Bytes plain(kPlainOut);
  size_t start = 0, end = 0, held = 0;
  std::optional<size_t> lastPlain;
  auto flush = [&]() -> Result<void> {
    if (held > 0) MORVELIN_TRY_VOID(out.Give(plain, held));
    held = 0;
    return {};
  };
  // Room for `more` plaintext bytes after `used` (those held and those due):
  // what is held goes out first when the room would grow past its bound.
  // The buffer grows as it is filled, so that a buffer given back by the
  // writer is cleared only where it is short.
  auto roomFor = [&](size_t used, size_t more) -> Result<void> {
    if (used + more > kPlainRoom && held > 0) {
      used -= held;
      MORVELIN_TRY_VOID(flush());
    }
    if (plain.size() < used + more) plain.resize(std::max(used + more, kPlainOut));
    return {};
  };
  // Chunks found but not yet opened: sealed data in buf, plaintext due in
  // plain after what is held.
  struct Job {
    size_t from, size, to;
  };
  std::vector<Job> jobs;
  size_t ahead = 0;  // the plaintext bytes of the jobs
  std::optional<GcmCrew> crew;
  FirstFailure failed;
  auto work = [&](GcmInPlace& h, size_t begin, size_t stop) {
    for (size_t j = begin; j < stop; ++j) {
      const Job& job = jobs[j];
      auto r = h.OpenTo(ByteView(buf).subspan(job.from, job.size),
                        std::span<uint8_t>(plain).subspan(job.to, job.size - kSealedExtra));
      if (!r) return failed.Note(j, r.error());
    }
  };
  auto jobsOpened = [&]() -> Result<void> {
    jobs.clear();
    if (failed.err) return Fail(*failed.err);
    held += ahead;
    ahead = 0;
    return {};
  };
  auto openJobs = [&]() -> Result<void> {
    if (jobs.empty()) return {};
    if (!crew && jobs.size() < 2 * kChunksPerSlice) {
      work(*gcmChunks.gcm, 0, jobs.size());
    } else {
      if (!crew) crew.emplace(*gcmChunks.gcm);
      crew->Split(jobs.size(), work);
    }
    return jobsOpened();
  };
  // With a crew, the chunks of one read are opened while this thread reads
  // on into the other buffer, after what is left of the last chunk.
  Bytes other;
  std::optional<size_t> readAhead;
  for (;;) {
    size_t n;
    if (readAhead) {
      n = *readAhead;
      readAhead.reset();
    } else {
      if (buf.size() - end < kChunkRead) {
        std::memmove(buf.data(), buf.data() + start, end - start);
        end -= start;
        start = 0;
        if (buf.size() - end < kChunkRead) buf.resize(end + kChunkRead);
      }
      MORVELIN_TRY(got, in.Read(std::span<uint8_t>(buf).subspan(end, kChunkRead)));
      n = got;
      end += n;
    }
    while (end - start >= 4) {
      uint32_t size = GetU32(buf.data() + start);
      if (kind == ChunkKind::Classic && size < 4) {
        MORVELIN_TRY_VOID(openJobs());
        return Fail("invalid ciphertext: chunk size {} is smaller than header", size);
      }
      // Chunks are a few KiB; a larger prefix is damage, and honouring it
      // would let one header claim unbounded memory.
      if (size > kMaxStreamChunkSize) {
        MORVELIN_TRY_VOID(openJobs());
        return Fail("invalid ciphertext: chunk size {} exceeds maximum", size);
      }
      if (end - start < size) break;
      const std::span<uint8_t> chunk = std::span<uint8_t>(buf).subspan(start, size);
      if (gcmChunks.gcm != nullptr) {
        if (auto sealed = gcmChunks.sealedOf(chunk)) {
          const size_t p = sealed->size() - kSealedExtra;
          if (held + ahead + p > kPlainRoom) MORVELIN_TRY_VOID(openJobs());
          MORVELIN_TRY_VOID(roomFor(held + ahead, p));
          jobs.push_back({static_cast<size_t>(sealed->data() - buf.data()), sealed->size(), held + ahead});
          ahead += p;
          lastPlain = p;
          start += size;
          continue;
        }
        MORVELIN_TRY_VOID(openJobs());
      }
      MORVELIN_TRY_VOID(roomFor(held, size));
      MORVELIN_TRY(got, open(chunk, plain.data() + held));
      if (!got.empty() && got.data() != plain.data() + held) std::memcpy(plain.data() + held, got.data(), got.size());
      held += got.size();
      lastPlain = got.size();
      start += size;
    }
    if (n > 0 && !jobs.empty() && (crew || jobs.size() >= 2 * kChunksPerSlice)) {
      if (!crew) crew.emplace(*gcmChunks.gcm);
      crew->Start(jobs.size(), work);
      const size_t left = end - start;
      if (other.size() < left + kChunkRead) other.resize(left + kChunkRead);
      std::memcpy(other.data(), buf.data() + start, left);
      auto got = in.Read(std::span<uint8_t>(other).subspan(left, kChunkRead));
      crew->Finish();
      MORVELIN_TRY_VOID(jobsOpened());
      if (!got) return Fail(got.error());
      if (held >= kPlainOut) MORVELIN_TRY_VOID(flush());
      std::swap(buf, other);
      start = 0;
      end = left + *got;
      readAhead = *got;
      continue;
    }
    MORVELIN_TRY_VOID(openJobs());
    if (held >= kPlainOut) MORVELIN_TRY_VOID(flush());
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
  GcmChunks gcm{InPlaceGcm(handler), [](std::span<uint8_t> chunk) -> std::optional<std::span<uint8_t>> {
                  auto v = ParseChunk(chunk);
                  if (!v || v->EncryptedData.size() < GcmInPlace::kNonceSize + GcmInPlace::kTagSize) return {};
                  return chunk.subspan(static_cast<size_t>(v->EncryptedData.data() - chunk.data()),
                                       v->EncryptedData.size());
                }};
  return ReadChunks(
      in, out, ChunkKind::Qmx, opts,
      [&](std::span<uint8_t> chunk, uint8_t* room) { return DecryptQmxChunk(opener, chunk, room); }, gcm);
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
  GcmChunks gcm{InPlaceGcm(*handler), [](std::span<uint8_t> chunk) -> std::optional<std::span<uint8_t>> {
                  if (chunk.size() < 4 + GcmInPlace::kNonceSize + GcmInPlace::kTagSize) return {};
                  return chunk.subspan(4);
                }};
  return ReadChunks(
      in, out, ChunkKind::Classic, opts,
      [&](std::span<uint8_t> chunk, uint8_t* room) { return opener.Open(chunk.subspan(4), room); }, gcm);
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
