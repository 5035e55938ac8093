/*
 * Copies a stream while drawing its progress on one terminal line. A counting wrapper around the
 * writer or the reader adds up bytes and repaints at intervals; when the copy ends, well or not, a
 * summary replaces the line. Output and clock both go through replaceable globals.
 */
#include "client/commands/common/progress.h"

#include <fmt/format.h>

#include <iostream>
#include <vector>

namespace morvelin::commands {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(500);

Duration Since(ProgressClock::time_point from) {
  return Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(ProgressNow()() - from).count());
}

// Rounds half away from zero, as a duration rounded to the millisecond.
Duration RoundToMillisecond(Duration d) {
  int64_t ms = kMillisecond.ns;
  // The remainder has the sign of d, so down is cut toward zero. 1.5 ms leaves half a millisecond,
  // which is not below half, and gives 2 ms; -1.5 ms gives -2 ms.
  int64_t rem = d.ns % ms;
  int64_t down = d.ns - rem;
  if (rem < 0) rem = -rem;
  if (rem + rem < ms) return Duration(down);
  return Duration(d.ns >= 0 ? down + ms : down - ms);
}

int64_t Rate(int64_t bytes, Duration elapsed) {
  double seconds = elapsed.Seconds();
  // With no time elapsed the rate is 0, as the division would give a value that does not fit an
  // integer.
  return seconds > 0 ? static_cast<int64_t>(static_cast<double>(bytes) / seconds) : 0;
}

void Put(std::string_view text) {
  // A null stream turns the display off.
  if (std::ostream* out = ProgressOut()) {
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    out->flush();
    out->clear();  // a display that cannot be written never fails the copy
  }
}

Result<void> Copy(crypto_ex::ByteWriter& dst, crypto_ex::ByteReader& src) {
  std::vector<uint8_t> buf(32 * 1024);
  for (;;) {
    MORVELIN_TRY(n, src.Read(buf));
    // A read of zero bytes means the end of the source.
    if (n == 0) return {};
    MORVELIN_TRY_VOID(dst.Write(crypto_ex::ByteView(buf.data(), n)));
  }
}

Result<int64_t> Finish(std::string_view verb, const ProgressCounter& counted, Result<void> copied) {
  // The summary is printed for a failed copy too, before the error is returned.
  EmitProgressSummary(verb, counted.bytes(), counted.start(), copied ? nullptr : &copied.error());
  if (!copied) return Fail(copied.error());
  return counted.bytes();
}

}  // namespace

std::ostream*& ProgressOut() {
  static std::ostream* out = &std::cerr;
  return out;
}

std::function<ProgressClock::time_point()>& ProgressNow() {
  static std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
  return now;
}

// The last draw counts from the start, so a copy that ends within half a second paints only its
// summary.
ProgressCounter::ProgressCounter(std::string verb, int64_t total)
    : verb_(std::move(verb)), total_(total), start_(ProgressNow()()), last_draw_(start_) {}

void ProgressCounter::Count(int64_t n) {
  // Added before the time check, so bytes that arrive between redraws are still counted.
  bytes_ += n;
  auto now = ProgressNow()();
  if (now - last_draw_ < kRedrawEvery) return;
  PaintProgressLine(verb_, bytes_, total_,
                    Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count()));
  last_draw_ = now;
}

ProgressWriter::ProgressWriter(crypto_ex::ByteWriter& w, std::string verb, int64_t total)
    : ProgressCounter(std::move(verb), total), w_(w) {}

Result<void> ProgressWriter::Write(crypto_ex::ByteView data) {
  auto written = w_.Write(data);
  // A failed write counts as 0 bytes, even if part of it went out.
  Count(written ? static_cast<int64_t>(data.size()) : 0);
  return written;
}

ProgressReader::ProgressReader(crypto_ex::ByteReader& r, std::string verb, int64_t total)
    : ProgressCounter(std::move(verb), total), r_(r) {}

Result<size_t> ProgressReader::Read(std::span<uint8_t> out) {
  auto got = r_.Read(out);
  Count(got ? static_cast<int64_t>(*got) : 0);
  return got;
}

Result<SourceStat> ProgressReader::Stat() {
  // The wrapped reader need not be a StatSource, so this is asked at run time.
  if (auto* s = dynamic_cast<StatSource*>(&r_)) return s->Stat();
  return Fail("progressReader: underlying reader has no Stat");
}

Result<int64_t> CopyWithProgress(std::string_view verb, crypto_ex::ByteWriter& dst,
                                 crypto_ex::ByteReader& src, int64_t total) {
  ProgressWriter pw(dst, std::string(verb), total);
  auto copied = Copy(pw, src);
  return Finish(verb, pw, std::move(copied));
}

Result<int64_t> CopyWithProgressFromReader(std::string_view verb, crypto_ex::ByteWriter& dst,
                                           crypto_ex::ByteReader& src, int64_t total) {
  // Counting on the source includes a chunk that was read but then failed to write, so the aborted
  // total can exceed what reached dst.
  ProgressReader pr(src, std::string(verb), total);
  auto copied = Copy(dst, pr);
  return Finish(verb, pr, std::move(copied));
}

void EmitProgressSummary(std::string_view verb, int64_t bytes, ProgressClock::time_point start,
                         const Error* err) {
  Duration elapsed = Since(start);
  // Goes back to the line start and erases it, so a shorter text leaves no tail of the longer one.
  Put("\r\033[K");
  if (err) {
    Put(fmt::format("{} aborted after {} in {}\n", verb, HumanBytes(bytes),
                    RoundToMillisecond(elapsed).String()));
    return;
  }
  Put(fmt::format("{} complete: {} in {} ({}/s)\n", verb, HumanBytes(bytes),
                  RoundToMillisecond(elapsed).String(), HumanBytes(Rate(bytes, elapsed))));
}

void PaintProgressLine(std::string_view verb, int64_t bytes, int64_t total, Duration elapsed) {
  std::string rate = HumanBytes(Rate(bytes, elapsed));
  // Without a positive total there is no percentage to give, and zero would be a divisor below.
  if (total <= 0) {
    Put(fmt::format("\r\033[K{} {} at {}/s", verb, HumanBytes(bytes), rate));
    return;
  }
  double pct = 100.0 * static_cast<double>(bytes) / static_cast<double>(total);
  Put(fmt::format("\r\033[K{} {} / {} ({:.1f}%) at {}/s", verb, HumanBytes(bytes), HumanBytes(total), pct,
                  rate));
}

std::string HumanBytes(int64_t n) {
  constexpr int64_t kUnit = 1024;
  if (n < kUnit) return fmt::format("{} B", n);
  int64_t div = kUnit;
  int exp = 0;
  // Each round moves up one unit: 1536 needs none and gives "1.5 KiB", 1048576 needs one and gives
  // "1.0 MiB". The largest int64_t takes five, which ends on the last letter, so the index stays
  // in range.
  for (int64_t q = n / kUnit; q >= kUnit; q /= kUnit) {
    div *= kUnit;
    ++exp;
  }
  return fmt::format("{:.1f} {}iB", static_cast<double>(n) / static_cast<double>(div), "KMGTPE"[exp]);
}

}  // namespace morvelin::commands
