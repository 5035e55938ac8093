#include "infra/pki_utils/der.h"

#include <gtest/gtest.h>

namespace morvelin::pki_utils {
namespace {

// A SET OF holds its elements in the ascending order of their encodings,
// compared byte by byte, a shorter one first where one begins the other.
TEST(DerSetOf, HoldsItsElementsInTheOrderOfTheirEncodings) {
  const Bytes set = der::SetOf({
      {0x04, 0x00},              // OCTET STRING ''
      {0x02, 0x02, 0x01, 0x00},  // INTEGER 256
      {0x02, 0x01, 0x05},        // INTEGER 5
      {0x0c, 0x01, 0x61, 0x00},  // the next one and a byte more
      {0x02, 0x01, 0x03},        // INTEGER 3
      {0x0c, 0x01, 0x61},        // UTF8String 'a'
  });
  const Bytes want = {0x31, 0x13,                    // SET, 19 bytes
                      0x02, 0x01, 0x03,              //
                      0x02, 0x01, 0x05,              //
                      0x02, 0x02, 0x01, 0x00,        //
                      0x04, 0x00,                    //
                      0x0c, 0x01, 0x61,              //
                      0x0c, 0x01, 0x61, 0x00};
  EXPECT_EQ(set, want);
}

TEST(DerSetOf, OfNothingIsAnEmptySet) {
  EXPECT_EQ(der::SetOf({}), (Bytes{0x31, 0x00}));
  EXPECT_EQ(der::SetOf({{}, {0x05, 0x00}}), (Bytes{0x31, 0x02, 0x05, 0x00}));
}

}  // namespace
}  // namespace morvelin::pki_utils
