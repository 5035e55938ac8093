// The generic callers of the table's operations, for api_test.cpp. Each
// operation's arguments and reply are compiled here, so the rows are spread
// over the units that morvelin_units writes (see CMakeLists.txt): a unit
// holds its share of consecutive rows of ops.def and adds their callers to
// the map Callers() returns.
#ifndef MORVELIN_UNIT
#error "compiled through the units morvelin_units writes"
#endif

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>

#include "core/table_units.h"
#include "infra/morvelin_api/voduv/api_test_fixture.h"

namespace morvelin::voduv::api_test {

using CallerMap = std::map<std::string, std::function<Result<void>(API&)>>;
// The callers every unit has added.
CallerMap& AddedCallers();

namespace {

// Argument values for an operation, made from its parameter types: the
// first text is the credentials, later texts "arg-2", "arg-3"...
struct Args {
  int texts = 0;
  template <class T>
  T Make() {
    if constexpr (std::is_same_v<T, std::string>) {
      return ++texts == 1 ? std::string(kCreds) : "arg-" + std::to_string(texts);
    } else if constexpr (std::is_same_v<T, ClusterIdentity>) {
      return kId;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      return {"name-a"};
    } else if constexpr (std::is_same_v<T, Creds>) {
      return Creds{kCreds, "user-creds"};
    } else if constexpr (std::is_same_v<T, http_ex::CancelContext>) {
      return http_ex::CancelContext::Background();
    } else {
      return T{};
    }
  }
};

template <class R, class... A>
std::function<Result<void>(API&)> Caller(Result<R> (API::*fn)(A...)) {
  return [fn](API& api) -> Result<void> {
    Args mk;
    std::tuple<std::decay_t<A>...> args{mk.template Make<std::decay_t<A>>()...};
    auto r = std::apply([&](auto&... xs) { return (api.*fn)(xs...); }, args);
    if (!r) return Fail(r.error());
    return {};
  };
}

// The rows that have a caller here.
#define VODUV_OP(...) +1
#define VODUV_HAND(...) +1
#define VODUV_INNER(...)
constexpr int kRows = 0
#include "infra/morvelin_api/voduv/ops.def"
    ;
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER

// Adds a row's caller when the row is of this unit; the other rows' callers
// are not compiled here.
template <int Row, class Make>
void AddInUnit(CallerMap& out, const char* name, Make make) {
  if constexpr (UnitOfRow(Row, kRows, MORVELIN_UNITS) == MORVELIN_UNIT) out.emplace(name, make());
}

bool AddCallersOfUnit(CallerMap& out) {
  constexpr int base = __COUNTER__ + 1;
#define VODUV_OP(Name, ...) \
  AddInUnit<__COUNTER__ - base>(out, #Name, [](auto...) { return Caller(&API::Name); });
#define VODUV_HAND(Name, ...) \
  AddInUnit<__COUNTER__ - base>(out, #Name, [](auto...) { return Caller(&API::Name); });
#define VODUV_INNER(...)
#include "infra/morvelin_api/voduv/ops.def"
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER
  return true;
}

[[maybe_unused]] const bool kAdded = AddCallersOfUnit(AddedCallers());

}  // namespace

#if MORVELIN_UNIT == 0
CallerMap& AddedCallers() {
  static CallerMap callers;
  return callers;
}

// One caller per operation of the table.
CallerMap Callers() {
  CallerMap out = AddedCallers();
  // The method comes first here.
  out["GetGatewayConfigChangeWithMethod"] = [](API& a) -> Result<void> {
    auto r = a.GetGatewayConfigChangeWithMethod("GET", kCreds, kId);
    if (!r) return Fail(r.error());
    return {};
  };
  return out;
}
#endif

}  // namespace morvelin::voduv::api_test
