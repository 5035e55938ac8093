#include "client/commands/files/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "client/config/fsutil.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

namespace {
constexpr size_t kBlock = 64 * 1024;
// Blocks wait for the writing thread while they hold less than this (one
// always may): enough to keep it busy, little enough for the memory bound.
constexpr size_t kQueuedBytes = 1024 * 1024;
// Writeback is started for this much written data at a time: one call per
// block costs the writing thread more than it saves at the closing sync.
constexpr size_t kWritebackRange = 4 * 1024 * 1024;
}

Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd = fsutil::OpenNamedFile(path);
  if (fd < 0) return Fail(config::PathError("open", path, errno));
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

FileReader::~FileReader() { ::close(fd_); }

// Reads straight into `out`.
Result<size_t> FileReader::readInto(std::span<uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(config::PathError("read", path_, errno));
  }
}

uint64_t FileReader::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

Result<size_t> FileReader::Read(std::span<uint8_t> out) {
  // A large read needs no buffer of ours in between.
  if (pos_ >= buf_.size() && out.size() >= kBlock) return readInto(out);
  if (pos_ >= buf_.size()) {
    buf_.resize(kBlock);
    pos_ = 0;
    auto n = readInto(buf_);
    if (!n) {
      buf_.clear();
      return Fail(n.error());
    }
    buf_.resize(*n);
    if (buf_.empty()) return size_t{0};
  }
  size_t n = std::min(out.size(), buf_.size() - pos_);
  std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  return n;
}

Result<void> Base64DecodeReader::fill() {
  std::vector<uint8_t> raw(kBlock);
  while (!eof_ && pending_.size() < 4) {
    MORVELIN_TRY(n, in_->Read(raw));
    if (n == 0) {
      eof_ = true;
      break;
    }
    for (size_t i = 0; i < n; ++i) {
      if (raw[i] != '\r' && raw[i] != '\n') pending_.push_back(static_cast<char>(raw[i]));
    }
  }
  // Whole groups are decoded now; a short group only at the end.
  size_t take = eof_ ? pending_.size() : pending_.size() / 4 * 4;
  if (take == 0) return {};
  auto d = urlx::Base64StdDecode(std::string_view(pending_).substr(0, take));
  if (!d) {
    // The offset is counted over the whole input, as a one-shot decode would.
    size_t at = 0;
    for (size_t i = 0; i < take; i += 4) {
      if (!urlx::Base64StdDecode(std::string_view(pending_).substr(i, std::min<size_t>(4, take - i)))) {
        at = i;
        break;
      }
    }
    return Fail("illegal base64 data at input byte {}", consumed_ + at);
  }
  consumed_ += take;
  pending_.erase(0, take);
  decoded_.assign(d->begin(), d->end());
  pos_ = 0;
  return {};
}

Result<size_t> Base64DecodeReader::Read(std::span<uint8_t> out) {
  while (pos_ >= decoded_.size()) {
    if (eof_ && pending_.empty()) return size_t{0};
    MORVELIN_TRY_VOID(fill());
    if (eof_ && pending_.empty() && pos_ >= decoded_.size()) return size_t{0};
  }
  size_t n = std::min(out.size(), decoded_.size() - pos_);
  std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  return n;
}

Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::Create(const std::string& target) {
  MORVELIN_TRY(file, fsutil::OutputFile::Open(target, fsutil::kWholeFileTemporary));
  return std::unique_ptr<AtomicFileWriter>(new AtomicFileWriter(std::move(file)));
}

void AtomicFileWriter::Reserve(uint64_t bytes) {
  if (bytes == 0 || file_.InPlace()) return;
  // Whatever part of the room was allocated is given back by Close.
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  reserved_ = true;
}

struct AtomicFileWriter::Writer {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::vector<uint8_t>> queued;  // in file order
  size_t queuedBytes = 0;
  std::vector<std::vector<uint8_t>> spare;
  bool closing = false;
  std::optional<Error> err;
  std::thread thread;
};

AtomicFileWriter::AtomicFileWriter(fsutil::OutputFile file) : file_(std::move(file)), fd_(file_.fd()) {}

// The writing thread ends before the file closes (and, unfinished, goes).
AtomicFileWriter::~AtomicFileWriter() { (void)stopWriter(); }

Result<void> AtomicFileWriter::Write(crypto_ex::ByteView data) {
  // A large piece goes out as it is, after what is held.
  if (data.size() >= kBlock) {
    MORVELIN_TRY_VOID(flush());
    return hand(data);
  }
  buf_.insert(buf_.end(), data.begin(), data.end());
  if (buf_.size() >= kBlock) return flush();
  return {};
}

Result<void> AtomicFileWriter::Give(crypto_ex::Bytes& data, size_t n) {
  if (n < kBlock) return Write(crypto_ex::ByteView(data).first(n));
  MORVELIN_TRY_VOID(flush());
  data.resize(n);
  MORVELIN_TRY_VOID(queue(std::move(data)));
  data = spare();
  return {};
}

// Queues a copy of data for the writing thread.
Result<void> AtomicFileWriter::hand(crypto_ex::ByteView data) {
  if (data.empty()) return {};
  std::vector<uint8_t> block = spare();
  block.assign(data.begin(), data.end());
  return queue(std::move(block));
}

// A block the writing thread is done with, or an empty one.
std::vector<uint8_t> AtomicFileWriter::spare() {
  std::vector<uint8_t> block;
  if (!writer_) return block;
  std::lock_guard lock(writer_->mu);
  if (!writer_->spare.empty()) {
    block = std::move(writer_->spare.back());
    writer_->spare.pop_back();
  }
  return block;
}

// Queues a block for the writing thread (started on first use), once the
// blocks waiting are few enough. A failed write is reported here, or by
// Close.
Result<void> AtomicFileWriter::queue(std::vector<uint8_t> block) {
  if (block.empty()) return {};
  if (!writer_) {
    auto w = std::make_unique<Writer>();
    auto t = StartThread([this, w = w.get()] {
      std::unique_lock lock(w->mu);
      for (;;) {
        w->cv.wait(lock, [w] { return !w->queued.empty() || w->closing; });
        if (w->queued.empty()) return;
        std::vector<uint8_t> block = std::move(w->queued.front());
        w->queued.pop_front();
        w->queuedBytes -= block.size();
        const bool failed = w->err.has_value();
        lock.unlock();
        Result<void> r;
        if (!failed) r = writeAll(block);
        lock.lock();
        if (!r && !w->err) w->err = r.error();
        w->spare.push_back(std::move(block));
        w->cv.notify_all();
      }
    });
    // Without a writing thread the block is written here.
    if (!t) return writeAll(block);
    w->thread = std::move(*t);
    writer_ = std::move(w);
  }
  Writer& w = *writer_;
  {
    std::unique_lock lock(w.mu);
    w.cv.wait(lock, [&] { return w.queued.empty() || w.queuedBytes + block.size() <= kQueuedBytes || w.err; });
    if (w.err) return Fail(*w.err);
    w.queuedBytes += block.size();
    w.queued.push_back(std::move(block));
  }
  w.cv.notify_all();
  return {};
}

// Writes out what is queued and ends the writing thread; its first failure.
Result<void> AtomicFileWriter::stopWriter() {
  if (!writer_) return {};
  {
    std::lock_guard lock(writer_->mu);
    writer_->closing = true;
  }
  writer_->cv.notify_all();
  writer_->thread.join();
  // At -O3 (Release) GCC 12 reports the moved optional's error as "may be
  // used uninitialized" where it is copied out: a false report, as for the
  // strings moved out of a Result in config/install.cpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::optional<Error> err = std::move(writer_->err);
  writer_.reset();
  if (err) return Fail(*err);
#pragma GCC diagnostic pop
  return {};
}

Result<void> AtomicFileWriter::writeAll(crypto_ex::ByteView data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(config::PathError("write", file_.Target(), errno));
    }
    off += static_cast<size_t>(n);
  }
  written_ += data.size();
  // Writeback starts now, while the stream goes on, rather than all at the
  // closing sync; it waits for nothing.
  if (written_ - synced_ >= kWritebackRange) {
    (void)::sync_file_range(fd_, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                            SYNC_FILE_RANGE_WRITE);
    synced_ = written_;
  }
  return {};
}

Result<void> AtomicFileWriter::flush() {
  MORVELIN_TRY_VOID(hand(buf_));
  buf_.clear();
  return {};
}

Result<void> AtomicFileWriter::Close() {
  if (done_) return {};
  MORVELIN_TRY_VOID(flush());
  MORVELIN_TRY_VOID(stopWriter());
  // Room reserved past what was written goes back (the size stays).
  if (reserved_) (void)::ftruncate(fd_, static_cast<off_t>(written_));
  auto r = file_.Commit(false);
  done_ = r.has_value();
  return r;
}

Result<void> Base64EncodeWriter::Write(crypto_ex::ByteView data) {
  // A large piece is encoded a slice at a time, so that the text held at
  // once (here and queued for the file) stays small.
  constexpr size_t kSlice = 3 * kBlock;
  while (data.size() > kSlice) {
    MORVELIN_TRY_VOID(Write(data.first(kSlice)));
    data = data.subspan(kSlice);
  }
  rest_.insert(rest_.end(), data.begin(), data.end());
  const size_t whole = rest_.size() / 3 * 3;
  if (whole == 0) return {};
  std::string text = urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(rest_.data()), whole));
  rest_.erase(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(whole));
  return out_->Write(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<void> Base64EncodeWriter::Close() {
  if (!rest_.empty()) {
    std::string text = urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(rest_.data()), rest_.size()));
    rest_.clear();
    MORVELIN_TRY_VOID(out_->Write(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  }
  return out_->Close();
}

}  // namespace morvelin::commands
