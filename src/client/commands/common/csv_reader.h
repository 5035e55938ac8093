// A strict CSV reader over a stream, one record at a time: "," between
// fields, fields in double quotes may hold commas, line breaks and doubled
// quotes, a quote anywhere else is an error, and every record must have as
// many fields as the first. A UTF-8 byte-order mark at the start is skipped.
// A record may take at most a bound of bytes, so an endless or binary input
// fails instead of filling the memory. Errors name the line (and column)
// where reading stopped.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvelin::commands {

// The default bound of one record, line breaks inside quoted fields included.
inline constexpr size_t kMaxCsvRecordBytes = 1 << 20;

class CsvReader {
 public:
  explicit CsvReader(std::istream& in, size_t maxRecordBytes = kMaxCsvRecordBytes)
      : in_(in), maxRecordBytes_(maxRecordBytes) {}
  // The next record; nullopt at the end of the input.
  Result<std::optional<std::vector<std::string>>> Read();
  // The line the last record started on (from 1).
  int RecordLine() const { return recordLine_; }

 private:
  // The byte at the reading position, refilling the buffer; -1 at the end of
  // the input or after a read error (readFailed_).
  int peek();
  int peekNext();
  void advance() { ++pos_; }
  bool fill();

  std::istream& in_;
  size_t maxRecordBytes_;
  std::string buf_;
  size_t pos_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool readFailed_ = false;
  int line_ = 1;
  int recordLine_ = 0;
  std::optional<size_t> width_;
};

}  // namespace morvelin::commands
