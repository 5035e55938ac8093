// The type descriptions of the records of records.h, compiled once for every
// unit. A unit that morvelin_units writes (see CMakeLists.txt) compiles its
// share of consecutive records of MORVELIN_DUZ_RECORDS (neighbours mostly
// reach the same records, whose descriptions it then builds once).
#ifndef MORVELIN_UNIT
#error "compiled through the units morvelin_units writes"
#endif

#include <string>
#include <type_traits>

#include "core/table_units.h"
#include "infra/morvelin_api/duz/records.h"

namespace morvelin::duz {
namespace {

// Stands in for a record of another unit: a type of this unit alone whose
// description costs next to nothing.
template <int Place>
struct OfAnotherUnit {
  std::string GoString() const { return {}; }
};
#define MORVELIN_DUZ_ONE(...) +1
constexpr int kRecords = 0 MORVELIN_DUZ_RECORDS(MORVELIN_DUZ_ONE);
#undef MORVELIN_DUZ_ONE
template <int Place, class Record>
using InThisUnit = std::conditional_t<UnitOfRow(Place, kRecords, MORVELIN_UNITS) == MORVELIN_UNIT, Record,
                                      OfAnotherUnit<Place>>;

constexpr int kFirstPlace = __COUNTER__ + 1;

}  // namespace
}  // namespace morvelin::duz

#define MORVELIN_DUZ_DESCRIBE(...)                                          \
  template const ::morvelin::reflect::TypeInfo* ::morvelin::reflect::TypeOf< \
      ::morvelin::duz::InThisUnit<__COUNTER__ - ::morvelin::duz::kFirstPlace, __VA_ARGS__>>();
MORVELIN_DUZ_RECORDS(MORVELIN_DUZ_DESCRIBE)
#undef MORVELIN_DUZ_DESCRIBE
