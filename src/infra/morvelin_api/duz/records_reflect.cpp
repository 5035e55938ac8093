// The type descriptions of the records of records.h, compiled once for every
// unit. A unit that morvelin_units writes (see CMakeLists.txt) compiles the
// records whose place in MORVELIN_DUZ_RECORDS is MORVELIN_UNIT modulo
// MORVELIN_UNITS.
#ifndef MORVELIN_UNIT
#error "compiled through the units morvelin_units writes"
#endif

#include <string>
#include <type_traits>

#include "infra/morvelin_api/duz/records.h"

namespace morvelin::duz {
namespace {

// Stands in for a record of another unit: a type of this unit alone whose
// description costs next to nothing.
template <int Place>
struct OfAnotherUnit {
  std::string GoString() const { return {}; }
};
template <int Place, class Record>
using InThisUnit = std::conditional_t<Place % MORVELIN_UNITS == MORVELIN_UNIT, Record, OfAnotherUnit<Place>>;

constexpr int kFirstPlace = __COUNTER__ + 1;

}  // namespace
}  // namespace morvelin::duz

#define MORVELIN_DUZ_DESCRIBE(...)                                          \
  template const ::morvelin::reflect::TypeInfo* ::morvelin::reflect::TypeOf< \
      ::morvelin::duz::InThisUnit<__COUNTER__ - ::morvelin::duz::kFirstPlace, __VA_ARGS__>>();
MORVELIN_DUZ_RECORDS(MORVELIN_DUZ_DESCRIBE)
#undef MORVELIN_DUZ_DESCRIBE
