// A reader of server-sent events: fed the body in pieces as they arrive,
// it hands over each complete event (its "event" name and the "data" lines
// joined by line feeds). Comments and unknown fields are skipped; a final
// event without its blank line is dropped, as a cut stream would leave it.
//
//   llm::EventStreamReader r([&](const llm::StreamEvent& e) { ... });
//   req.onBody = [&](std::string_view piece) { r.Feed(piece); };
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morvelin::llm {

struct StreamEvent {
  std::string Event;
  std::string Data;
};

class EventStreamReader {
 public:
  // Lines longer than this end the stream as malformed.
  static constexpr size_t kMaxLine = 4 << 20;
  explicit EventStreamReader(std::function<void(const StreamEvent&)> onEvent) : onEvent_(std::move(onEvent)) {}
  void Feed(std::string_view piece);
  // Whether a line went over kMaxLine.
  bool Overflowed() const { return overflow_; }

 private:
  void line(std::string_view l);
  std::function<void(const StreamEvent&)> onEvent_;
  std::string pending_;
  StreamEvent cur_;
  bool hasData_ = false;
  bool overflow_ = false;
};

}  // namespace morvelin::llm
