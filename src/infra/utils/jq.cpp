#include "infra/utils/jq.h"

#include <algorithm>
#include <vector>

#include "core/strconv.h"
#include "infra/plugin/plugin.h"
#include "infra/utils/jq_engine.h"

// Set when jq_engine.cpp is linked into the program (mv_utils_linked);
// otherwise the engine comes from the module libmorvelin_jq.so.
extern "C" __attribute__((weak)) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v1();

namespace morvelin::utils {
namespace {

using jqengine::Outcome;
using jqengine::Value;

Result<jqengine::Engine*> JqEngine() {
  static plugin::Module module("morvelin_jq", "morvelin_jq_engine_v1",
                               reinterpret_cast<void*>(&morvelin_jq_engine_v1));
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

// Runs the expression over the object given as valid JSON object text.
Result<std::string> Run(std::string_view objectJson, std::string_view expression,
                        const std::string& dataText) {
  MORVELIN_TRY(engine, JqEngine());
  Outcome out = engine->Run(objectJson, expression);
  switch (out.status) {
    case Outcome::Status::Ok:
      break;
    case Outcome::Status::CompileError:
      return Fail("failed to parse JQuery expression: {}, Error: {}", expression, out.message);
    case Outcome::Status::InputError:
    case Outcome::Status::RuntimeError:
      return Fail("error parse data value for jq format, data: {}, JQuery expression: {}, Error: {}",
                  dataText, expression, out.message);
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

// Fails early on a bad expression, before the data is looked at.
Result<void> CheckExpression(std::string_view expression) {
  MORVELIN_TRY(engine, JqEngine());
  Outcome out = engine->Check(expression);
  if (out.status != Outcome::Status::Ok) {
    return Fail("failed to parse JQuery expression: {}, Error: {}", expression, out.message);
  }
  return {};
}

}  // namespace

Result<std::string> ParseJQueryExpressionText(std::string_view jsonText, std::string_view expression) {
  MORVELIN_TRY_VOID(CheckExpression(expression));
  MORVELIN_TRY(obj, ObjectText(jsonText));
  return Run(obj, expression, std::string(jsonText));
}

Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression) {
  if (const auto* s = data.As<std::string>()) return ParseJQueryExpressionText(*s, expression);
  MORVELIN_TRY_VOID(CheckExpression(expression));
  std::string text;
  if (const auto* m = data.As<AnyMap>()) {
    MORVELIN_TRY(t, json::Marshal(*m));
    text = m->empty() ? std::string("{}") : std::move(t);
  } else {
    MORVELIN_TRY(encoded, json::Marshal(data));
    MORVELIN_TRY(t, ObjectText(encoded));
    text = std::move(t);
  }
  return Run(text, expression, gofmt::FormatV(data));
}

}  // namespace morvelin::utils
