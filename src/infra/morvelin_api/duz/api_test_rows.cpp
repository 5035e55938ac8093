// The cases of the table tests of api_test.cpp (see api_test_table.h). A
// unit that morvelin_units writes holds its share of consecutive rows of
// ops.def.
#ifndef MORVELIN_UNIT
#error "compiled through the units morvelin_units writes"
#endif

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json.h"
#include "core/table_units.h"
#include "core/urlx.h"
#include "infra/morvelin_api/duz/api_test_table.h"
#include "infra/morvelin_api/duz/ops_build.h"

namespace morvelin::duz::table_test {

#if MORVELIN_UNIT == 0
namespace {
std::vector<TableCase>& Registry() {
  static std::vector<TableCase> cases;
  return cases;
}
}  // namespace

std::vector<TableCase> AllCases() {
  std::vector<TableCase> out = Registry();
  std::sort(out.begin(), out.end(), [](const TableCase& a, const TableCase& b) { return a.row < b.row; });
  return out;
}

bool RegisterCases(std::vector<TableCase> cases) {
  for (auto& c : cases) Registry().push_back(c);
  return true;
}
#endif

namespace {

// Arguments filled so that every operation sends something recognisable:
// texts "v", numbers 1, flags set, records empty (credentials records "v").
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
T Filled() {
  if constexpr (IsOptional<T>::value) {
    return T(Filled<typename T::value_type>());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "v";
  } else if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return 1;
  } else if constexpr (std::is_same_v<T, http_ex::CancelContext>) {
    return http_ex::CancelContext::Background();
  } else if constexpr (std::is_same_v<T, SystemAccessCredentialsReplyObj>) {
    T t;
    t.DUZAccessCredentials = "v";
    return t;
  } else if constexpr (std::is_same_v<T, GetItemDerivationCredsReqParams> ||
                       std::is_same_v<T, GetRSAKeyDecryptCredsReqParams>) {
    T t;
    t.ItemName = "v";
    return t;
  } else if constexpr (std::is_same_v<T, GetJwksURLForGwInput> || std::is_same_v<T, UpdateJwksFromGwInput> ||
                       std::is_same_v<T, GwAuthEligibilityInput>) {
    T t;
    t.GwJWT = "v";
    return t;
  } else {
    return T{};
  }
}

template <class R, class... A>
Result<void> CallFilled(API& api, Result<R> (API::*m)(A...)) {
  std::tuple<std::decay_t<A>...> args{Filled<std::decay_t<A>>()...};
  auto r = std::apply([&](auto&... a) { return (api.*m)(a...); }, args);
  if (!r) return Fail(r.error());
  return {};
}

// ---- the exact query and body of every table operation ----
//
// The expectation of each row comes from its own Build column, evaluated
// over a recorder instead of the request: the keys and values it names in
// the query and the record it names as the body. What reaches the fake
// service must be exactly that, whatever lies between.
struct RowRecorder : RowWire {
  template <class V>
  RowRecorder& Add(std::string_view k, const V& v) {
    query[std::string(k)].push_back(QueryText(v));
    return *this;
  }
  RowRecorder& AddEach(std::string_view k, const std::vector<std::string>& vs) {
    for (const auto& v : vs) query[std::string(k)].push_back(v);
    return *this;
  }
  RowRecorder& Header(std::string_view, const std::string&) { return *this; }
  void Headers(const common::Headers&) {}
  void InternalUse(const std::string&, bool, std::string_view = {}) {}
  Result<void> Segment(const std::string&) { return {}; }
  Result<void> ObjectPath(const std::string&) { return {}; }
  void SetMethod(const std::string&) {}
  void SetContext(const http_ex::CancelContext&) {}
  void MarkEmptyQuery() {}
  const std::string& Description() const { return desc; }
  template <class T>
  Result<void> Body(const T& rec, std::string_view) {
    MORVELIN_TRY(b, json::Marshal(rec));
    body = std::move(b);
    return {};
  }
  template <class T>
  Result<void> BodyPlain(const T& rec) {
    return Body(rec, "");
  }
  template <class T>
  Result<void> BodyOpt(const std::optional<T>& rec, std::string_view) {
    if (rec) return Body(*rec, "");
    return {};
  }
};

#undef CSRQUERY
#undef PKIQUERY
#undef TVXFILTERS
#undef KVTFILTERS
#undef EVENTLIST
#undef SESSIONLIST
#define CSRQUERY(p) c.helperQuery = true;
#define PKIQUERY(p) c.helperQuery = true;
#define TVXFILTERS(in) c.helperQuery = true;
#define KVTFILTERS(in) c.helperQuery = true;
#define EVENTLIST c.helperQuery = true;
#define SESSIONLIST c.helperQuery = true;

// Templates, so that a unit compiles only the rows it holds.
#define DUZ_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, AuthKind, Build, Send) \
  template <class W = RowRecorder>                                                           \
  Result<RowWire> Expect##Name Params {                                                      \
    W c;                                                                                     \
    c.desc = std::string(Desc);                                                              \
    Build return static_cast<RowWire&&>(c);                                                  \
  }
#define DUZ_HAND(...)
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND

template <class... A>
Result<RowWire> ExpectFilled(Result<RowWire> (*f)(A...)) {
  std::tuple<std::decay_t<A>...> args{Filled<std::decay_t<A>>()...};
  return std::apply([&](auto&... a) { return f(a...); }, args);
}

// The rows of ops.def.
#define DUZ_OP(...) +1
#define DUZ_HAND(...) +1
constexpr int kRows = 0
#include "infra/morvelin_api/duz/ops.def"
    ;
#undef DUZ_OP
#undef DUZ_HAND

// Adds a row's case when the row is of this unit; the other rows' cases are
// not compiled here.
template <int Row, class Call, class Expect>
void AddRow(std::vector<TableCase>& cases, std::string_view name, Call call, Expect expect) {
  if constexpr (UnitOfRow(Row, kRows, MORVELIN_UNITS) == MORVELIN_UNIT) {
    TableCase c{Row, name, static_cast<Result<void> (*)(API&)>(call), nullptr};
    if constexpr (!std::is_same_v<Expect, std::nullptr_t>)
      c.expect = static_cast<Result<RowWire> (*)()>(expect);
    cases.push_back(c);
  }
}

std::vector<TableCase> UnitCases() {
  std::vector<TableCase> v;
  constexpr int base = __COUNTER__ + 1;
#define DUZ_OP(Name, ...)                                          \
  AddRow<__COUNTER__ - base>(                                      \
      v, #Name, [](auto& a) { return CallFilled(a, &API::Name); }, \
      [](auto...) { return ExpectFilled(&Expect##Name<>); });
#define DUZ_HAND(Name, ...)   \
  AddRow<__COUNTER__ - base>( \
      v, #Name, [](auto& a) { return CallFilled(a, &API::Name); }, nullptr);
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND
  return v;
}

[[maybe_unused]] const bool kRegistered = RegisterCases(UnitCases());

}  // namespace
}  // namespace morvelin::duz::table_test
