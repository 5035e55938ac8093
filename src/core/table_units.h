// The rows of a table that one of the units morvelin_units writes
// (cmake/units.cmake) compiles: a unit holds a share of consecutive rows, so
// neighbouring rows, which mostly name the same records, are compiled
// together, and a row added anywhere moves the shares' edges by at most one.
#pragma once

namespace morvelin {

// The unit, of `units`, that holds the row at `place` of a table of `rows`.
constexpr int UnitOfRow(int place, int rows, int units) {
  return static_cast<int>(static_cast<long long>(place) * units / rows);
}

}  // namespace morvelin
