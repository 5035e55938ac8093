/*
 * Splits a byte stream into CSV records through a buffer refilled in 64 KiB reads. Read looks
 * ahead with peek and peekNext, which call fill when the buffer runs out, and consumes through its
 * step lambda, which keeps the line, column and size counts. The end of the input and a read error
 * both appear as -1, so Read checks readFailed_ to tell them apart.
 */
#include "client/commands/common/csv_reader.h"

#include <string_view>

namespace morvelin::commands {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool CsvReader::fill() {
  if (ended_) return false;
  // Drops only consumed bytes, so the byte under peek survives when peekNext refills to see the
  // one after it.
  buf_.erase(0, pos_);
  pos_ = 0;
  const size_t kept = buf_.size();
  buf_.resize(kept + kReadChunk);
  // The stream's own read turns a failing read into its bad state.
  in_.read(buf_.data() + kept, static_cast<std::streamsize>(kReadChunk));
  const auto got = static_cast<size_t>(in_.gcount());
  buf_.resize(kept + got);
  if (in_.bad()) readFailed_ = true;
  // A short last read also ends the stream, but its bytes are still served from the buffer first.
  if (got == 0 || !in_) ended_ = true;
  if (!started_) {
    started_ = true;
    if (std::string_view(buf_).starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
  }
  return got > 0;
}

int CsvReader::peek() {
  while (pos_ >= buf_.size()) {
    if (!fill()) return -1;
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

int CsvReader::peekNext() {
  if (pos_ + 1 >= buf_.size()) fill();
  return pos_ + 1 < buf_.size() ? static_cast<unsigned char>(buf_[pos_ + 1]) : -1;
}

Result<std::optional<std::vector<std::string>>> CsvReader::Read() {
  int col = 0;      // bytes read on the current line
  size_t used = 0;  // bytes of the record read so far
  auto step = [&](int c) {
    advance();
    ++used;
    if (c == '\n') {
      ++line_;
      col = 0;
    } else {
      ++col;
    }
  };
  // Blank lines between records are skipped.
  for (int c; (c = peek()) == '\n' || c == '\r';) step(c);
  if (readFailed_) return Fail("reading failed after line {}", line_);
  if (peek() < 0) return std::optional<std::vector<std::string>>();
  recordLine_ = line_;
  used = 0;
  auto take = [&](std::string& field, int c) -> Result<void> {
    // Separators and quotes count towards the bound, though it is tested only when a content byte
    // is added. With a bound of 5, 12,34 passes and 12,345 fails at the 5.
    if (used >= maxRecordBytes_) {
      return Fail("record on line {} is larger than {} bytes", recordLine_, maxRecordBytes_);
    }
    field += static_cast<char>(c);
    step(c);
    return {};
  };
  // A carriage return ends the line only before a line feed or the end of the input; elsewhere it
  // is field text.
  auto atEndOfLine = [&](int c) { return c < 0 || c == '\n' || (c == '\r' && (peekNext() < 0 || peekNext() == '\n')); };
  auto quoteError = [&] {
    return Fail("parse error on line {}, column {}: extraneous or missing \" in quoted-field", line_, col + 1);
  };
  std::vector<std::string> fields;
  for (;;) {
    std::string field;
    if (peek() == '"') {
      step('"');
      for (;;) {
        const int c = peek();
        if (c < 0) {
          if (readFailed_) return Fail("reading failed on line {}", line_);
          return quoteError();
        }
        if (c == '"') {
          // For a doubled quote the first is skipped and the second stored, so "" yields one
          // quote.
          if (peekNext() == '"') {
            step('"');
            MORVELIN_TRY_VOID(take(field, '"'));
            continue;
          }
          step('"');
          const int after = peek();
          if (after >= 0 && after != ',' && !atEndOfLine(after)) return quoteError();
          break;
        }
        MORVELIN_TRY_VOID(take(field, c));
      }
    } else {
      for (int c; (c = peek()) >= 0 && c != ',' && !atEndOfLine(c);) {
        if (c == '"') return Fail("parse error on line {}, column {}: bare \" in non-quoted-field", line_, col + 1);
        MORVELIN_TRY_VOID(take(field, c));
      }
    }
    if (readFailed_) return Fail("reading failed on line {}", line_);
    fields.push_back(std::move(field));
    if (peek() == ',') {
      step(',');
      continue;
    }
    // End of the record.
    if (peek() == '\r') step('\r');
    if (peek() == '\n') step('\n');
    break;
  }
  if (!width_) width_ = fields.size();
  if (fields.size() != *width_) return Fail("record on line {}: wrong number of fields", recordLine_);
  return std::optional<std::vector<std::string>>(std::move(fields));
}

}  // namespace morvelin::commands
