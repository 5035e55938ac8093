// The cases of the table tests of api_test.cpp, one per row of ops.def. Each
// row's case compiles the operation's arguments, reply and request, so the
// rows are spread over the units of api_test_rows.cpp that morvelin_units
// writes (see CMakeLists.txt); the tests read every row here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/urlx.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::duz::table_test {

// What a row's Build column names: the query values and the body record.
struct RowWire {
  urlx::Values query;
  std::optional<std::string> body;
  bool helperQuery = false;  // the query comes from a helper shared by several rows
  std::string desc;
};

struct TableCase {
  int row = 0;  // the row's place in ops.def
  std::string_view name;
  // The operation called with arguments filled so that every operation sends
  // something recognisable: texts "v", numbers 1, flags set, records empty
  // (credentials records "v").
  Result<void> (*call)(API&) = nullptr;
  // The request the row's Build column makes of the same arguments; null for
  // a row written by hand.
  Result<RowWire> (*expect)() = nullptr;
};

// The cases of every row, in the order of ops.def.
std::vector<TableCase> AllCases();
// Adds a unit's cases; the row units call it as they start.
bool RegisterCases(std::vector<TableCase> cases);

}  // namespace morvelin::duz::table_test
