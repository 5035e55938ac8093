// The libjq engine (see jq_engine.h). This file is built into
// libmorvelin_jq.so and into mv_utils_jq_obj; it must call nothing of ours
// that is not inline.
#include "infra/utils/jq_engine.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <mutex>
#include <new>

namespace morvelin::utils::jqengine {
namespace {

std::string JvText(jv v) {  // consumes v
  if (jv_get_kind(v) == JV_KIND_STRING) {
    std::string out(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v))));
    jv_free(v);
    return out;
  }
  jv dumped = jv_dump_string(v, 0);
  std::string out = jv_string_value(dumped);
  jv_free(dumped);
  return out;
}

// The deepest result taken: a deeper one is refused rather than copied by
// a recursion that could overrun the stack.
constexpr int kMostResultDepth = 1000;

// Copies a jq result into out (borrows v); false when it is nested deeper
// than kMostResultDepth.
bool ToValue(jv v, int depth, Value& out) {
  if (depth > kMostResultDepth) return false;
  switch (jv_get_kind(v)) {
    case JV_KIND_TRUE:
      out.kind = Value::Kind::True;
      return true;
    case JV_KIND_FALSE:
      out.kind = Value::Kind::False;
      return true;
    case JV_KIND_NUMBER:
      out.kind = Value::Kind::Number;
      out.number = jv_number_value(v);
      return true;
    case JV_KIND_STRING:
      out.kind = Value::Kind::String;
      out.text.assign(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v))));
      return true;
    case JV_KIND_ARRAY: {
      out.kind = Value::Kind::Array;
      const int n = jv_array_length(jv_copy(v));
      out.items.resize(static_cast<size_t>(n));
      bool ok = true;
      for (int i = 0; i < n && ok; ++i) {
        jv e = jv_array_get(jv_copy(v), i);
        ok = ToValue(e, depth + 1, out.items[static_cast<size_t>(i)]);
        jv_free(e);
      }
      return ok;
    }
    case JV_KIND_OBJECT: {
      out.kind = Value::Kind::Object;
      jv ks = jv_keys_unsorted(jv_copy(v));
      const int n = jv_array_length(jv_copy(ks));
      out.items.resize(static_cast<size_t>(n));
      bool ok = true;
      for (int i = 0; i < n && ok; ++i) {
        jv k = jv_array_get(jv_copy(ks), i);
        jv val = jv_object_get(jv_copy(v), jv_copy(k));
        out.keys.push_back(JvText(k));
        ok = ToValue(val, depth + 1, out.items[static_cast<size_t>(i)]);
        jv_free(val);
      }
      jv_free(ks);
      return ok;
    }
    default:
      return true;  // null (and jq's invalid, never a result)
  }
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// jq's own text of a failure, without the line end its compile errors end with.
void CollectError(void* data, jv msg) {
  static_cast<std::vector<std::string>*>(data)->push_back(WithoutLineEnd(JvText(msg)));
}

// The input callback: the one input is the value the run starts with, so
// `input` and `inputs` find none after it, with jq's own error.
jv NoMoreInputs(jq_state*, void*) { return jv_invalid_with_msg(jv_string("No more inputs")); }

// `debug` passes its input on; the filter prints results only.
void IgnoreDebug(void*, jv msg) { jv_free(msg); }

// An allocation that failed inside jq ends where every other failed
// allocation of the program ends (its own out-of-memory report), not with
// jq's abort.
[[noreturn]] void OutOfMemory(void*) { throw std::bad_alloc(); }

struct JqState {
  jq_state* jq = nullptr;
  std::vector<std::string> errors;
  ~JqState() {
    if (jq != nullptr) jq_teardown(&jq);
  }
  // After an allocation failed within jq its state is no longer sound to
  // tear down; the process is ending, the state is left.
  void Abandon() { jq = nullptr; }
};

// Compiles into st; a failure's outcome otherwise.
bool Compile(JqState& st, std::string_view expression, Outcome& out) {
  st.jq = jq_init();
  if (st.jq == nullptr) {
    out.status = Outcome::Status::CompileError;
    out.message = "jq initialisation failed";
    return false;
  }
  jq_set_nomem_handler(st.jq, &OutOfMemory, nullptr);
  jq_set_error_cb(st.jq, &CollectError, &st.errors);
  // Every callback is set: one left unset may be called all the same.
  jq_set_input_cb(st.jq, &NoMoreInputs, nullptr);
  jq_set_debug_cb(st.jq, &IgnoreDebug, nullptr);
  // No module library: `import` and `include` find no module (unless the
  // directive names a folder of its own), and no search of jq's own
  // folder finds one: a path under /dev/null names no file.
  jq_set_attr(st.jq, jv_string("JQ_LIBRARY_PATH"), jv_array());
  jq_set_attr(st.jq, jv_string("JQ_ORIGIN"), jv_string("/dev/null"));
  std::string expr(expression);
  if (!jq_compile(st.jq, expr.c_str())) {
    out.status = Outcome::Status::CompileError;
    out.message = st.errors.empty() ? "invalid expression" : st.errors.front();
    return false;
  }
  return true;
}

// What a halted run leaves: none when it ended by `halt` (or by
// `halt_error` with exit code 0), else the failure `halt_error` gave.
bool HaltedWithError(jq_state* jq, Outcome& out) {
  jv code = jq_get_exit_code(jq);
  const bool failed = jv_get_kind(code) == JV_KIND_NUMBER && jv_number_value(code) != 0;
  jv_free(code);
  jv message = jq_get_error_message(jq);
  if (!failed || !jv_is_valid(message)) {
    jv_free(message);
    return false;
  }
  out.status = Outcome::Status::RuntimeError;
  out.message = WithoutLineEnd(JvText(message));
  out.results.clear();
  return true;
}

class JqEngine final : public Engine {
 public:
  Outcome Check(std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    Outcome out;
    JqState st;
    try {
      Compile(st, expression, out);
    } catch (const std::bad_alloc&) {
      st.Abandon();
      throw;
    }
    return out;
  }

  Outcome Run(std::string_view json, std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    Outcome out;
    JqState st;
    try {
      RunIn(st, json, expression, out);
    } catch (const std::bad_alloc&) {
      st.Abandon();
      throw;
    }
    return out;
  }

 private:
  static void RunIn(JqState& st, std::string_view json, std::string_view expression, Outcome& out) {
    if (!Compile(st, expression, out)) return;
    jv input = jv_parse_sized(json.data(), static_cast<int>(json.size()));
    if (!jv_is_valid(input)) {
      out.status = Outcome::Status::InputError;
      out.message = JvText(jv_invalid_get_msg(input));
      return;
    }
    jq_start(st.jq, input, 0);
    for (;;) {
      jv r = jq_next(st.jq);
      if (!jv_is_valid(r)) {
        if (jv_invalid_has_msg(jv_copy(r))) {
          out.status = Outcome::Status::RuntimeError;
          out.message = JvText(jv_invalid_get_msg(r));
          out.results.clear();
        } else {
          jv_free(r);
          if (jq_halted(st.jq)) HaltedWithError(st.jq, out);
        }
        return;
      }
      const bool null = jv_get_kind(r) == JV_KIND_NULL;
      Value& v = out.results.emplace_back();
      const bool within = ToValue(r, 0, v);
      jv_free(r);
      if (!within) {
        out.status = Outcome::Status::RuntimeError;
        out.message = "a result nested deeper than " + std::to_string(kMostResultDepth) + " levels";
        out.results.clear();
        return;
      }
      if (null) return;  // the caller stops at the first null anyway
    }
  }

  // libjq 1.6 keeps process-wide state (number formatting, allocators); one
  // evaluation at a time.
  std::mutex mu_;
};

}  // namespace
}  // namespace morvelin::utils::jqengine

extern "C" __attribute__((visibility("default"))) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v1() {
  static morvelin::utils::jqengine::JqEngine engine;
  return &engine;
}
