/*
 * Builds the Sumo Logic target: a configured hook, a wrapper that reduces each entry's fields to a
 * timestamp, and a closer that flushes. Logger and closer share the same hook.
 */
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {
namespace {

// Keeps empty pieces: "a,,b" gives three, and an empty text gives one empty piece.
std::vector<std::string> SplitComma(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t c = s.find(',', start);
    out.emplace_back(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (c == std::string_view::npos) return out;
    start = c + 1;
  }
}

class sumologicHook : public Hook {
 public:
  explicit sumologicHook(std::shared_ptr<sumo_logic::SumoLogicHook> hook) : hook_(std::move(hook)) {}
  std::vector<Level> Levels() const override { return hook_->Levels(); }
  Result<void> Fire(Entry& e) override {
    // Replaces the fields on the caller's entry itself, before the inner hook reads it.
    e.data = {{"timestamp", Any::Of(e.time.UnixNano())}};
    auto r = hook_->Fire(e);
    if (!r) log::Errorf("Failed to send log: {}", r.error().Message());
    return r;
  }

 private:
  std::shared_ptr<sumo_logic::SumoLogicHook> hook_;
};

}  // namespace

Result<TargetLogger> NewSumologicLog(std::string_view endpoint, std::string_view tags, std::string_view host,
                                     const sumo_logic::Config* tuning) {
  sumo_logic::Config cfg;
  // Copied first, so the assignments below override the tuning; RetryAfter survives if it is set.
  if (tuning) cfg = *tuning;
  cfg.EndPointURL = std::string(endpoint);
  cfg.Tags = SplitComma(tags);
  // Undoes the single empty piece of an empty text; "," still gives two empty tags.
  if (cfg.Tags.size() == 1 && cfg.Tags[0].empty()) cfg.Tags.clear();
  cfg.Host = std::string(host);
  cfg.Level = Level::Info;
  cfg.Verbose = false;
  cfg.GZip = true;
  cfg.MaxConcurrentRequests = 1000;
  if (!tuning || !tuning->RetryAfter) cfg.RetryAfter = sumo_logic::DefaultRetryAfter;
  MORVELIN_TRY(hook, sumo_logic::NewWithConfig(std::move(cfg)));
  CloseTargetFunc closer = [hook] { return hook->Flush(); };
  return TargetLogger{NewHookedLogger(std::make_shared<sumologicHook>(hook)), std::move(closer)};
}

}  // namespace morvelin::log
