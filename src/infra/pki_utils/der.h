// A small DER writer and reader for the X.509 structures this package builds
// byte for byte (certificates, requests and revocation lists around a
// signature made elsewhere) and for the few values it reads back out of
// extensions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"

namespace morvelin::pki_utils {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
// An object identifier: its arcs, each fitting a signed 32-bit integer.
using Oid = std::vector<int>;

namespace der {

// Universal tags and the class/constructed bits.
inline constexpr uint8_t kBoolean = 0x01, kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04,
                         kNull = 0x05, kOid = 0x06, kEnumerated = 0x0a, kUTF8String = 0x0c,
                         kNumericString = 0x12, kPrintableString = 0x13, kT61String = 0x14,
                         kIA5String = 0x16, kUTCTime = 0x17, kGeneralizedTime = 0x18,
                         kGeneralString = 0x1b, kUniversalString = 0x1c, kBMPString = 0x1e,
                         kSequence = 0x30, kSet = 0x31;
inline constexpr uint8_t kContext = 0x80, kConstructed = 0x20;

// Tag, length and content.
Bytes TLV(uint8_t tag, ByteView content);
inline Bytes TLV(uint8_t tag, std::string_view content) {
  return TLV(tag, ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}
// The concatenation of already encoded elements.
Bytes Concat(std::initializer_list<ByteView> parts);
void Append(Bytes& out, ByteView part);

Bytes Sequence(std::initializer_list<ByteView> parts);
Bytes Sequence(const std::vector<Bytes>& parts);
// SET OF: elements sorted by their encodings, as DER requires.
Bytes SetOf(std::vector<Bytes> parts);

Bytes Boolean(bool v);
Bytes Null();
Bytes Integer(int64_t v);
// An INTEGER from a big-endian magnitude (minimal two's complement, 00 added
// when the top bit is set; an empty magnitude is 0).
Bytes IntegerFromMagnitude(ByteView be, bool negative = false);
Bytes ObjectIdentifier(const Oid& oid);
Bytes OctetString(ByteView v);
Bytes BitString(ByteView v, int unusedBits = 0);
// UTCTime for the years 1950 to 2049, GeneralizedTime otherwise; whole
// seconds, in UTC.
Bytes Timestamp(const morvelin::Time& t);

// The algorithm identifier SEQUENCE { oid, params } (params left out when
// empty).
Bytes AlgorithmIdentifier(const Oid& oid, ByteView params = {});

// One element read from the front of `in`.
struct Element {
  uint8_t tag = 0;
  ByteView content;
  ByteView whole;  // tag, length and content
};
// Reads one element; `rest` gets what follows it.
Result<Element> Read(ByteView in, ByteView* rest = nullptr);
// Reads all elements of a content.
Result<std::vector<Element>> ReadAll(ByteView content);
// The arcs of an OBJECT IDENTIFIER content.
Result<Oid> ParseOidContent(ByteView content);

}  // namespace der

// Dotted text of an OID ("2.5.29.17").
std::string OidString(const Oid& oid);

}  // namespace morvelin::pki_utils
