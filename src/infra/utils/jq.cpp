#include "infra/utils/jq.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/log/std_output_log.h"
#include "infra/plugin/plugin.h"
#include "infra/utils/jq_engine.h"

// Set when jq_engine.cpp is linked into the program (mv_utils_linked);
// otherwise the engine comes from the module libmorvelin_jq.so.
extern "C" __attribute__((weak)) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v2();

namespace morvelin::utils {
namespace {

using jqengine::Limits;
using jqengine::Outcome;
using jqengine::Value;

Result<jqengine::Engine*> JqEngine() {
  static plugin::Module module("morvelin_jq", "morvelin_jq_engine_v2",
                               reinterpret_cast<void*>(&morvelin_jq_engine_v2));
  MORVELIN_TRY(sym, module.Symbol());
  return reinterpret_cast<jqengine::Factory>(sym)();
}

// The default text form of a result (Go's %v of the decoded value).
std::string Render(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "<nil>";
    case Value::Kind::True:
      return "true";
    case Value::Kind::False:
      return "false";
    case Value::Kind::Number:
      return strconv::FormatFloat(v.number, 'g', -1, 64);
    case Value::Kind::String:
      return v.text;
    case Value::Kind::Array: {
      std::string out = "[";
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ' ';
        out += Render(v.items[i]);
      }
      return out + "]";
    }
    case Value::Kind::Object: {
      std::vector<size_t> order(v.keys.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v.keys[a] < v.keys[b]; });
      std::string out = "map[";
      for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0) out += ' ';
        out += v.keys[order[i]] + ":" + Render(v.items[order[i]]);
      }
      return out + "]";
    }
  }
  return "";
}

// A line of the expression's standard error as the program writes it: as
// jq gave it where it is printable text, else quoted, cut as a server's
// text is (its first 1 KiB and the whole line's length).
std::string LineText(std::string_view head, uint64_t length) {
  std::string_view shown = head;
  if (length > kServerTextQuotedBytes) shown = head.substr(0, CharacterCut(head, kServerTextQuotedBytes));
  bool printable = strconv::ValidUTF8(shown);
  for (size_t i = 0; printable && i < shown.size();) {
    size_t n = 1;
    printable = strconv::IsPrint(strconv::DecodeRune(shown.substr(i), &n));
    i += n;
  }
  std::string text = printable ? std::string(shown) : strconv::Quote(shown);
  if (length > shown.size()) text += "... (" + std::to_string(length) + " bytes)";
  return text;
}

std::string ToldDroppedLines(size_t dropped) {
  return dropped == 1 ? std::string(
                            "dropped 1 line of a jq expression's standard error: standard error had no room "
                            "for it\n")
                      : fmt::format(
                            "dropped {} lines of a jq expression's standard error: standard error had no "
                            "room for them\n",
                            dropped);
}

// The expressions' lines on standard error, which never wait for it.
constinit log::CountedLines gExpressionLines(STDERR_FILENO, ToldDroppedLines);

void WriteExpressionLine(std::string_view head, uint64_t length) {
  gExpressionLines.Write(LineText(head, length) + "\n");
}

// The filter's own bounds.
const Limits kFilterLimits{};

// An expression started before its data came (StartJQueryExpression), on
// the thread that started it (its child ends with that thread).
struct Started {
  const void* owner = nullptr;
  std::string expression;
  std::thread::id thread;
  std::unique_ptr<jqengine::Session> session;
};
std::mutex gStartedMu;
Started& StartedSlot() {
  static auto* slot = new Started;  // never destroyed: a session left in it ends with the process
  return *slot;
}

// The session of the expression: the one started for it, or a new one.
Result<std::unique_ptr<jqengine::Session>> Begin(std::string_view expression, const Limits& limits) {
  if (&limits == &kFilterLimits) {
    std::lock_guard<std::mutex> lk(gStartedMu);
    Started& s = StartedSlot();
    if (s.session && s.expression == expression && s.thread == std::this_thread::get_id()) {
      s.owner = nullptr;
      s.expression.clear();
      return std::move(s.session);
    }
  }
  MORVELIN_TRY(engine, JqEngine());
  return std::unique_ptr<jqengine::Session>(engine->Start(expression, limits, &WriteExpressionLine));
}

// The failure of an expression that went past a bound of its child; none
// for any other outcome.
std::optional<Error> BoundFailure(const Outcome& out, std::string_view expression) {
  switch (out.status) {
    case Outcome::Status::CpuBound:
      return Error(fmt::format("the jq expression {} used up its processor-time bound of {} s",
                               QuoteReceived(expression), out.bound));
    case Outcome::Status::MemoryBound:
      return Error(fmt::format("the jq expression {} went past its memory bound of {} bytes",
                               QuoteReceived(expression), out.bound));
    case Outcome::Status::ResultBound:
      return Error(fmt::format("the jq expression {} gave results past their bound of {} bytes",
                               QuoteReceived(expression), out.bound));
    default:
      return std::nullopt;
  }
}

// jq's text of a failure, or the fault that stopped its child.
std::string FailureText(const Outcome& out) {
  if (out.status != Outcome::Status::Fault) return out.message;
  if (out.message.empty()) return "the jq engine stopped on a fault of its own";
  return "the jq engine stopped on a fault of its own (signal " + out.message + ")";
}

// Waits for the expression's compile.
Result<void> Compiled(jqengine::Session& session, std::string_view expression) {
  Outcome out = session.Compiled();
  if (out.status == Outcome::Status::Ok) return {};
  if (auto bound = BoundFailure(out, expression)) return Fail(*bound);
  return Fail("failed to parse JQuery expression: {}, Error: {}", expression, FailureText(out));
}

// Runs the compiled expression over the object given as valid JSON object
// text; `dataText` gives the caller's data as a failure shows it.
Result<std::string> Run(jqengine::Session& session, std::string_view objectJson, std::string_view expression,
                        const std::function<std::string()>& dataText) {
  Outcome out = session.Run(objectJson);
  switch (out.status) {
    case Outcome::Status::Ok:
      break;
    case Outcome::Status::CompileError:
      return Fail("failed to parse JQuery expression: {}, Error: {}", expression, out.message);
    case Outcome::Status::InputError:
    case Outcome::Status::RuntimeError:
    case Outcome::Status::Fault:
      return Fail("error parse data value for jq format, data: {}, JQuery expression: {}, Error: {}",
                  dataText(), expression, FailureText(out));
    case Outcome::Status::CpuBound:
    case Outcome::Status::MemoryBound:
    case Outcome::Status::ResultBound:
      return Fail(*BoundFailure(out, expression));
  }
  std::string acc;
  for (const auto& r : out.results) {
    if (r.kind == Value::Kind::Null)
      return Fail("could not find expression {} or the value is empty", expression);
    std::string text = Render(r);
    if (acc.empty()) {
      acc = std::move(text);
    } else {
      acc += "\n" + text;
    }
  }
  return acc;
}

// Checks that the text is a JSON object (null counts as an empty one) with
// the decoder's own error otherwise; returns the object text to run over.
Result<std::string> ObjectText(std::string_view text) {
  AnyMap obj;
  MORVELIN_TRY_VOID(json::Unmarshal(text, obj));
  if (obj.empty()) return std::string("{}");  // an empty map would encode as null
  return json::Marshal(obj);
}

}  // namespace

StartedJQueryExpression::StartedJQueryExpression(std::string_view expression) {
  {
    // One started earlier on this thread for the same expression, and not
    // taken yet, is this one's from now on.
    std::lock_guard<std::mutex> lk(gStartedMu);
    Started& s = StartedSlot();
    if (s.session && s.expression == expression && s.thread == std::this_thread::get_id()) {
      s.owner = this;
      return;
    }
  }
  auto engine = JqEngine();
  if (!engine) return;  // the filter itself says why
  std::unique_ptr<jqengine::Session> session(
      (*engine)->Start(expression, kFilterLimits, &WriteExpressionLine));
  std::unique_ptr<jqengine::Session> replaced;
  std::lock_guard<std::mutex> lk(gStartedMu);
  Started& s = StartedSlot();
  replaced = std::move(s.session);
  s.owner = this;
  s.expression = std::string(expression);
  s.thread = std::this_thread::get_id();
  s.session = std::move(session);
}

StartedJQueryExpression::~StartedJQueryExpression() {
  std::unique_ptr<jqengine::Session> left;
  std::lock_guard<std::mutex> lk(gStartedMu);
  Started& s = StartedSlot();
  if (s.owner != this) return;
  s.owner = nullptr;
  s.expression.clear();
  left = std::move(s.session);
}

Result<std::string> ParseJQueryExpressionTextWithin(std::string_view jsonText, std::string_view expression,
                                                    const jqengine::Limits& limits) {
  MORVELIN_TRY(session, Begin(expression, limits));
  MORVELIN_TRY_VOID(Compiled(*session, expression));
  MORVELIN_TRY(obj, ObjectText(jsonText));
  return Run(*session, obj, expression, [&] { return std::string(jsonText); });
}

Result<std::string> ParseJQueryExpressionText(std::string_view jsonText, std::string_view expression) {
  return ParseJQueryExpressionTextWithin(jsonText, expression, kFilterLimits);
}

Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression) {
  if (const auto* s = data.As<std::string>()) return ParseJQueryExpressionText(*s, expression);
  MORVELIN_TRY(session, Begin(expression, kFilterLimits));
  MORVELIN_TRY_VOID(Compiled(*session, expression));
  std::string text;
  if (const auto* m = data.As<AnyMap>()) {
    MORVELIN_TRY(t, json::Marshal(*m));
    text = m->empty() ? std::string("{}") : std::move(t);
  } else {
    MORVELIN_TRY(encoded, json::Marshal(data));
    MORVELIN_TRY(t, ObjectText(encoded));
    text = std::move(t);
  }
  return Run(*session, text, expression, [&] { return gofmt::FormatV(data); });
}

}  // namespace morvelin::utils
