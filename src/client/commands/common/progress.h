// One-line progress display for stream copies (the SFTP transfers): redraws
// a single line on standard error at most twice a second, then replaces it
// with a summary. Nothing of it goes to standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/crypto_ex/stream.h"

namespace morvelin::commands {

using ProgressClock = std::chrono::steady_clock;

// Where the display is drawn (standard error) and the clock it reads; tests
// replace both.
std::ostream*& ProgressOut();
std::function<ProgressClock::time_point()>& ProgressNow();

// What a source that is an open file says about itself.
struct SourceStat {
  std::string name;
  int64_t size = 0;
  uint32_t mode = 0;
  bool is_dir = false;
};
class StatSource {
 public:
  virtual ~StatSource() = default;
  virtual Result<SourceStat> Stat() = 0;
};

// What both wrappers count: the bytes moved and when the line was drawn.
class ProgressCounter {
 public:
  ProgressCounter(std::string verb, int64_t total);
  int64_t bytes() const { return bytes_; }
  ProgressClock::time_point start() const { return start_; }

 protected:
  // Adds n and redraws when half a second has passed since the last line.
  void Count(int64_t n);

 private:
  std::string verb_;
  int64_t total_;
  int64_t bytes_ = 0;
  ProgressClock::time_point start_, last_draw_;
};

class ProgressWriter final : public crypto_ex::ByteWriter, public ProgressCounter {
 public:
  ProgressWriter(crypto_ex::ByteWriter& w, std::string verb, int64_t total);
  Result<void> Write(crypto_ex::ByteView data) override;

 private:
  crypto_ex::ByteWriter& w_;
};

class ProgressReader final : public crypto_ex::ByteReader, public StatSource, public ProgressCounter {
 public:
  ProgressReader(crypto_ex::ByteReader& r, std::string verb, int64_t total);
  Result<size_t> Read(std::span<uint8_t> out) override;
  // The wrapped source's own answer, so a destination asking its source
  // still learns about the real file.
  Result<SourceStat> Stat() override;

 private:
  crypto_ex::ByteReader& r_;
};

// Copies all of src into dst, counting on the destination (or on the source
// for the FromReader form), prints the summary and returns the bytes copied;
// the copy's own error comes back unchanged.
Result<int64_t> CopyWithProgress(std::string_view verb, crypto_ex::ByteWriter& dst,
                                 crypto_ex::ByteReader& src, int64_t total);
Result<int64_t> CopyWithProgressFromReader(std::string_view verb, crypto_ex::ByteWriter& dst,
                                           crypto_ex::ByteReader& src, int64_t total);

void EmitProgressSummary(std::string_view verb, int64_t bytes, ProgressClock::time_point start,
                         const Error* err);
void PaintProgressLine(std::string_view verb, int64_t bytes, int64_t total, Duration elapsed);
std::string HumanBytes(int64_t n);

}  // namespace morvelin::commands
