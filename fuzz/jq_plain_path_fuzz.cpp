// Fuzzes the look-up of a plain path (".", ".a.b") that the jq filter
// answers without libjq: wherever it answers (no child ran), its answer or
// failure is the engine's own for the same expression and data. Input: an
// expression, a NUL byte, the data's JSON text (without NUL the whole input
// is the data, under ".").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/testing/child_watch.h"
#include "infra/utils/jq.h"
#include "infra/utils/jq_engine.h"

using namespace morvelin;

namespace {

std::string Said(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + r.error().Message(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view expr = ".";
  std::string_view json = in;
  if (size_t nul = in.find('\0'); nul != std::string_view::npos) {
    expr = in.substr(0, nul);
    json = in.substr(nul + 1);
  }
  const test_env::ChildWatch watch;
  const auto filtered = utils::ParseJQueryExpressionText(json, expr);
  if (watch.AChildRan()) return 0;  // the engine answered
  const utils::jqengine::Limits engineAlways;
  const auto engine = utils::ParseJQueryExpressionTextWithin(json, expr, engineAlways);
  if (Said(filtered) != Said(engine)) __builtin_trap();
  return 0;
}
