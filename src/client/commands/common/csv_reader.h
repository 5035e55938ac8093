// A strict CSV reader: "," between fields, fields in double quotes may hold
// commas, line breaks and doubled quotes, a quote anywhere else is an error,
// and every record must have as many fields as the first. Errors name the
// line (and column) where reading stopped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::commands {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  // The next record; nullopt at the end of the text.
  Result<std::optional<std::vector<std::string>>> Read();
  // The line the last record started on (from 1).
  int RecordLine() const { return recordLine_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int recordLine_ = 0;
  std::optional<size_t> width_;
};

}  // namespace morvelin::commands
