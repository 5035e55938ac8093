// The libjq engine (see jq_engine.h). This file is built into
// libmorvelin_jq.so and into mv_utils_jq_obj; it must call nothing of ours
// that is not inline.
#include "infra/utils/jq_engine.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <mutex>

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

Value ToValue(jv v) {  // borrows v
  Value out;
  switch (jv_get_kind(v)) {
    case JV_KIND_TRUE:
      out.kind = Value::Kind::True;
      break;
    case JV_KIND_FALSE:
      out.kind = Value::Kind::False;
      break;
    case JV_KIND_NUMBER:
      out.kind = Value::Kind::Number;
      out.number = jv_number_value(v);
      break;
    case JV_KIND_STRING:
      out.kind = Value::Kind::String;
      out.text.assign(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v))));
      break;
    case JV_KIND_ARRAY: {
      out.kind = Value::Kind::Array;
      int n = jv_array_length(jv_copy(v));
      for (int i = 0; i < n; ++i) {
        jv e = jv_array_get(jv_copy(v), i);
        out.items.push_back(ToValue(e));
        jv_free(e);
      }
      break;
    }
    case JV_KIND_OBJECT: {
      out.kind = Value::Kind::Object;
      jv ks = jv_keys_unsorted(jv_copy(v));
      int n = jv_array_length(jv_copy(ks));
      for (int i = 0; i < n; ++i) {
        jv k = jv_array_get(jv_copy(ks), i);
        jv val = jv_object_get(jv_copy(v), jv_copy(k));
        out.keys.push_back(JvText(k));
        out.items.push_back(ToValue(val));
        jv_free(val);
      }
      jv_free(ks);
      break;
    }
    default:
      break;  // null (and jq's invalid, never a result)
  }
  return out;
}

void CollectError(void* data, jv msg) {
  auto* errs = static_cast<std::vector<std::string>*>(data);
  errs->push_back(JvText(msg));
}

struct JqState {
  jq_state* jq = nullptr;
  std::vector<std::string> errors;
  ~JqState() {
    if (jq != nullptr) jq_teardown(&jq);
  }
};

// Compiles into st; a failure's outcome otherwise.
bool Compile(JqState& st, std::string_view expression, Outcome& out) {
  st.jq = jq_init();
  if (st.jq == nullptr) {
    out.status = Outcome::Status::CompileError;
    out.message = "jq initialisation failed";
    return false;
  }
  jq_set_error_cb(st.jq, &CollectError, &st.errors);
  std::string expr(expression);
  if (!jq_compile(st.jq, expr.c_str())) {
    out.status = Outcome::Status::CompileError;
    out.message = st.errors.empty() ? "invalid expression" : st.errors.front();
    return false;
  }
  return true;
}

class JqEngine final : public Engine {
 public:
  Outcome Check(std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    Outcome out;
    JqState st;
    Compile(st, expression, out);
    return out;
  }

  Outcome Run(std::string_view json, std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    Outcome out;
    JqState st;
    if (!Compile(st, expression, out)) return out;
    jv input = jv_parse_sized(json.data(), static_cast<int>(json.size()));
    if (!jv_is_valid(input)) {
      out.status = Outcome::Status::InputError;
      out.message = JvText(jv_invalid_get_msg(input));
      return out;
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
        }
        return out;
      }
      const bool null = jv_get_kind(r) == JV_KIND_NULL;
      out.results.push_back(ToValue(r));
      jv_free(r);
      if (null) return out;  // the caller stops at the first null anyway
    }
  }

 private:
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
