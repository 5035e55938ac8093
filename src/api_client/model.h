// The model pattern of the V2 REST client: every record is declared once, as
// rows of a .def table (models_*.def), and this header turns the rows into
//   - the struct: a required field is a plain value, an optional one a
//     std::optional (absent = nullopt), in declaration order;
//   - the accessors GetX, GetXOk, HasX (optional fields only) and SetX;
//   - MarshalJSON: required fields always, optional ones when present, keys
//     sorted, the encoder's standard escapes;
//   - Reflect, through which json::Unmarshal reads a reply (exact key, else
//     one that differs in letter case; unknown members dropped; null leaves an
//     optional field absent; the first value that does not fit is reported
//     while the rest is still read);
//   - the field table (Go name, JSON key, type word, presence) that the tests
//     hold against the records' published tables.
//
// A row of a .def:
//   MV_MODEL(Name)                        starts a record
//   MV_REQ(Field, "json-key", Type)       a required field
//   MV_OPT(Field, "json-key", Type)       an optional field
//   MV_END(Name)                          ends it
// Types: Text, Bool, Int32, Int64, DateTime, AnyValue, ListOf<T>, MapOf<T>,
// or a record (qualified as api_client::X where a field of the same name
// would hide it). A record must be declared before a record that holds it
// by value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::api_client {

using Text = std::string;
using Bool = bool;
using Int32 = int32_t;
using Int64 = int64_t;
using AnyValue = Any;
template <class T>
using ListOf = std::vector<T>;
template <class T>
using MapOf = std::map<std::string, T>;

// A date-time member: RFC 3339 text with the fraction trimmed and the offset
// kept. Text that is not RFC 3339 is a type error of its member, so the rest
// of the record is still read.
struct DateTime : Time {
  DateTime() = default;
  DateTime(const Time& t) : Time(t) {}  // NOLINT: a DateTime is a Time
  Result<void> UnmarshalJSON(std::string_view data);
  // Hides Time's text hooks: a member is read through UnmarshalJSON alone.
  void Decode(std::string_view) = delete;
  friend bool operator==(const DateTime& a, const DateTime& b) = default;
};

// One row of a record's field table.
struct FieldRow {
  std::string_view field;
  std::string_view key;
  std::string type;  // "text", "list of `Role`", ...
  bool required;
};
struct RecordTable {
  std::string_view name;
  const std::vector<FieldRow>* rows;
};
// Every record of the client, in declaration order.
std::vector<RecordTable> AllRecordTables();

// The type words of the field tables.
template <class T>
struct TypeWord;
template <>
struct TypeWord<Text> {
  static std::string Get() { return "text"; }
};
template <>
struct TypeWord<Bool> {
  static std::string Get() { return "boolean"; }
};
template <>
struct TypeWord<Int32> {
  static std::string Get() { return "32-bit integer"; }
};
template <>
struct TypeWord<Int64> {
  static std::string Get() { return "64-bit integer"; }
};
template <>
struct TypeWord<DateTime> {
  static std::string Get() { return "date-time"; }
};
template <>
struct TypeWord<AnyValue> {
  static std::string Get() { return "any JSON value"; }
};
template <class T>
struct TypeWord<std::vector<T>> {
  static std::string Get() { return "list of " + TypeWord<T>::Get(); }
};
template <class T>
struct TypeWord<std::map<std::string, T>> {
  static std::string Get() { return "map of text to " + TypeWord<T>::Get(); }
};
template <class T>
  requires requires { T::kModelName; }
struct TypeWord<T> {
  static std::string Get() { return std::string("`") + std::string(T::kModelName) + "`"; }
};

namespace detail {

// The value of one member as the record writer hands it to the encoder.
// Lists and maps are wrapped so that a present empty one is written as []
// or {} rather than null.
template <class T>
Any ToAny(const T& v) {
  return Any::Of(v);
}
inline Any ToAny(const Any& v) { return v; }
template <class T>
Any ToAny(const std::vector<T>& v) {
  return Any::Of(std::optional<std::vector<T>>(v));
}
template <class T>
Any ToAny(const std::map<std::string, T>& v) {
  return Any::Of(std::optional<std::map<std::string, T>>(v));
}

// What the getter of an absent field gives.
template <class T>
const T& ZeroOf() {
  static const T zero{};
  return zero;
}

}  // namespace detail

// Reads a reply body into a record (or any reflected value).
template <class T>
Result<void> DecodeJSON(std::string_view body, T& out) {
  return json::Unmarshal(body, out);
}

}  // namespace morvelin::api_client

// ---- expansion of the rows ----

// Declaration: the struct with its members and accessors.
#define MV_API_DECLARE_BEGIN(N)                                   \
  struct N {                                                      \
    static constexpr std::string_view kModelName = #N;            \
    void Reflect(::morvelin::reflect::Fields& f);                 \
    ::morvelin::Result<std::string> MarshalJSON() const;          \
    static const std::vector<::morvelin::api_client::FieldRow>& Table(); \
    friend bool operator==(const N&, const N&) = default;

#define MV_API_DECLARE_REQ(F, K, ...)                               \
  __VA_ARGS__ F{};                                                \
  const __VA_ARGS__& Get##F() const { return F; }                 \
  std::pair<const __VA_ARGS__*, bool> Get##F##Ok() const { return {&F, true}; } \
  void Set##F(__VA_ARGS__ v) { F = std::move(v); }

#define MV_API_DECLARE_OPT(F, K, ...)                                                     \
  std::optional<__VA_ARGS__> F;                                                         \
  const __VA_ARGS__& Get##F() const {                                                   \
    return F ? *F : ::morvelin::api_client::detail::ZeroOf<__VA_ARGS__>();              \
  }                                                                                     \
  std::pair<const __VA_ARGS__*, bool> Get##F##Ok() const {                              \
    return F ? std::pair<const __VA_ARGS__*, bool>{&*F, true}                           \
             : std::pair<const __VA_ARGS__*, bool>{nullptr, false};                     \
  }                                                                                     \
  bool Has##F() const { return F.has_value(); }                                         \
  void Set##F(__VA_ARGS__ v) { F = std::move(v); }

#define MV_API_DECLARE_END(N) \
  }                           \
  ;

// Reflect: the members under their keys, for the reader.
#define MV_API_REFLECT_BEGIN(N) void N::Reflect(::morvelin::reflect::Fields& f) {
#define MV_API_REFLECT_REQ(F, K, ...) f(#F, F, "json:\"" K "\"");
#define MV_API_REFLECT_OPT(F, K, ...) f(#F, F, "json:\"" K "\"");
#define MV_API_REFLECT_END(N) }

// MarshalJSON: the present members into a map, written sorted.
#define MV_API_MARSHAL_BEGIN(N)                                \
  ::morvelin::Result<std::string> N::MarshalJSON() const {     \
    ::morvelin::AnyMap m;
#define MV_API_MARSHAL_REQ(F, K, ...) m[K] = ::morvelin::api_client::detail::ToAny(F);
#define MV_API_MARSHAL_OPT(F, K, ...) \
  if (F) m[K] = ::morvelin::api_client::detail::ToAny(*F);
#define MV_API_MARSHAL_END(N)                     \
  if (m.empty()) return std::string("{}");          \
  return ::morvelin::json::Marshal(m);              \
  }

// The field table.
#define MV_API_TABLE_BEGIN(N)                                    \
  const std::vector<::morvelin::api_client::FieldRow>& N::Table() { \
    static const std::vector<::morvelin::api_client::FieldRow> rows = {
#define MV_API_TABLE_REQ(F, K, ...) {#F, K, ::morvelin::api_client::TypeWord<__VA_ARGS__>::Get(), true},
#define MV_API_TABLE_OPT(F, K, ...) {#F, K, ::morvelin::api_client::TypeWord<__VA_ARGS__>::Get(), false},
#define MV_API_TABLE_END(N) \
  }                         \
  ;                         \
  return rows;              \
  }
