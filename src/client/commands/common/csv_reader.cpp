#include "client/commands/common/csv_reader.h"

namespace morvelin::commands {

Result<std::optional<std::vector<std::string>>> CsvReader::Read() {
  // Blank lines between records are skipped.
  while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  if (pos_ >= text_.size()) return std::optional<std::vector<std::string>>();
  recordLine_ = line_;
  std::vector<std::string> fields;
  size_t lineStart = pos_;
  auto column = [&](size_t at) { return static_cast<int>(at - lineStart) + 1; };
  auto atEndOfLine = [&](size_t at) {
    return at >= text_.size() || text_[at] == '\n' || (text_[at] == '\r' && (at + 1 >= text_.size() || text_[at + 1] == '\n'));
  };
  for (;;) {
    std::string field;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          return Fail("parse error on line {}, column {}: extraneous or missing \" in quoted-field", line_,
                      column(pos_));
        }
        char c = text_[pos_];
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          if (pos_ < text_.size() && text_[pos_] != ',' && !atEndOfLine(pos_)) {
            return Fail("parse error on line {}, column {}: extraneous or missing \" in quoted-field", line_,
                        column(pos_));
          }
          break;
        }
        if (c == '\n') {
          ++line_;
          lineStart = pos_ + 1;
        }
        field += c;
        ++pos_;
      }
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && !atEndOfLine(pos_)) {
        if (text_[pos_] == '"') {
          return Fail("parse error on line {}, column {}: bare \" in non-quoted-field", line_, column(pos_));
        }
        field += text_[pos_++];
      }
    }
    fields.push_back(std::move(field));
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    // End of the record.
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') {
      ++pos_;
      ++line_;
    }
    break;
  }
  if (!width_) width_ = fields.size();
  if (fields.size() != *width_) return Fail("record on line {}: wrong number of fields", recordLine_);
  return std::optional<std::vector<std::string>>(std::move(fields));
}

}  // namespace morvelin::commands
