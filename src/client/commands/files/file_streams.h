// Byte streams of the file commands: a file read in blocks, a standard
// base64 decoder that skips line breaks, a base64 encoder, and an output
// file written under a temporary name in the target's folder that replaces
// the target only when the whole stream was written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "infra/crypto_ex/stream.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::commands {

class FileReader final : public crypto_ex::ByteReader {
 public:
  // "open <path>: <reason>"
  static Result<std::unique_ptr<FileReader>> Open(const std::string& path);
  ~FileReader() override;
  Result<size_t> Read(std::span<uint8_t> out) override;
  // The size of a regular file, else 0.
  uint64_t Size() const;

 private:
  explicit FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Result<size_t> readInto(std::span<uint8_t> out);
  int fd_;
  std::string path_;
  // Read ahead in large blocks: the streams ask for 4 KiB at a time.
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

// Standard base64 with padding; "\r" and "\n" anywhere are skipped.
class Base64DecodeReader final : public crypto_ex::ByteReader {
 public:
  explicit Base64DecodeReader(std::unique_ptr<crypto_ex::ByteReader> in) : in_(std::move(in)) {}
  Result<size_t> Read(std::span<uint8_t> out) override;

 private:
  Result<void> fill();
  std::unique_ptr<crypto_ex::ByteReader> in_;
  std::string pending_;           // base64 characters not yet decoded
  std::vector<uint8_t> decoded_;  // decoded bytes not yet handed out
  size_t pos_ = 0;
  size_t consumed_ = 0;  // base64 characters decoded so far (for error offsets)
  bool eof_ = false;
};

// A writer that can be finished: Close flushes what it holds and makes the
// output final.
class ClosableWriter : public crypto_ex::ByteWriter {
 public:
  virtual Result<void> Close() = 0;
};

// An fsutil::OutputFile: the target is replaced by rename on Close; a writer
// destroyed unclosed removes its temporary file, so a failed run leaves any
// earlier target as it was. The file is created 0600. A device or FIFO is
// written in place.
class AtomicFileWriter final : public ClosableWriter {
 public:
  // "open <path>: <reason>"
  static Result<std::unique_ptr<AtomicFileWriter>> Create(const std::string& target);
  ~AtomicFileWriter() override;
  // Allocates room for about this many bytes up front: a write into room
  // already allocated costs the file system much less. The file's size
  // stays what was written; a reservation that fails changes nothing, and
  // room left unwritten is given back on Close.
  void Reserve(uint64_t bytes);
  Result<void> Write(crypto_ex::ByteView data) override;
  // A large buffer is queued as it is, and a spent one given back.
  Result<void> Give(crypto_ex::Bytes& data, size_t n) override;
  Result<void> Close() override;

 private:
  explicit AtomicFileWriter(fsutil::OutputFile file);
  Result<void> flush();
  Result<void> hand(crypto_ex::ByteView data);
  Result<void> queue(std::vector<uint8_t> block);
  std::vector<uint8_t> spare();
  Result<void> writeAll(crypto_ex::ByteView data);
  Result<void> stopWriter();
  fsutil::OutputFile file_;
  int fd_;
  bool done_ = false;
  bool reserved_ = false;
  size_t written_ = 0;
  size_t synced_ = 0;  // written data whose writeback has been started
  // Written in large blocks: the streams write one chunk at a time.
  std::vector<uint8_t> buf_;
  // Blocks are written out by a thread of their own while the stream works
  // on the next ones.
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

// Standard base64 with padding, no line breaks, in front of another writer.
class Base64EncodeWriter final : public ClosableWriter {
 public:
  explicit Base64EncodeWriter(std::unique_ptr<ClosableWriter> out) : out_(std::move(out)) {}
  Result<void> Write(crypto_ex::ByteView data) override;
  Result<void> Close() override;

 private:
  std::unique_ptr<ClosableWriter> out_;
  std::vector<uint8_t> rest_;  // fewer than 3 bytes waiting for their group
};

}  // namespace morvelin::commands
