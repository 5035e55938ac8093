/*
 * Turns body pieces into events: Feed gathers bytes in pending_ and cuts whole lines, and line()
 * builds cur_ until a blank line delivers it.
 */
#include "llm/sse.h"

namespace morvelin::llm {

void EventStreamReader::Feed(std::string_view piece) {
  if (overflow_) return;
  pending_.append(piece);
  size_t start = 0;
  for (;;) {
    const size_t nl = pending_.find_first_of("\r\n", start);
    if (nl == std::string::npos) break;
    std::string_view l(pending_.data() + start, nl - start);
    size_t next = nl + 1;
    if (pending_[nl] == '\r') {
      if (nl + 1 == pending_.size()) break;  // wait: "\r\n" may be split
      if (pending_[nl + 1] == '\n') ++next;
    }
    line(l);
    start = next;
  }
  // Keeps just the unfinished line; the views given to line() point into pending_, so erasing
  // waits until the loop ends.
  pending_.erase(0, start);
  if (pending_.size() > kMaxLine) {
    overflow_ = true;
    pending_.clear();
  }
}

void EventStreamReader::line(std::string_view l) {
  if (l.empty()) {
    // An event without a data line is not delivered, yet its name is still cleared.
    if (hasData_ && onEvent_) onEvent_(cur_);
    cur_ = {};
    hasData_ = false;
    return;
  }
  if (l.front() == ':') return;
  std::string_view field = l, value;
  if (auto colon = l.find(':'); colon != std::string_view::npos) {
    field = l.substr(0, colon);
    value = l.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "event") {
    cur_.Event = std::string(value);
  } else if (field == "data") {
    // Joins "a" and "b" as "a\nb", with no trailing line feed.
    if (hasData_) cur_.Data += '\n';
    cur_.Data.append(value);
    hasData_ = true;
  }
}

}  // namespace morvelin::llm
