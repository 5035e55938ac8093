/*
 * Turns KMIP enumeration codes into the names shown in messages. Each table is positional, with
 * code 1 at index 0, and the four string functions pass their table to one shared lookup. The
 * tables are constant static data, so the spans handed out stay valid for the whole run.
 */
#include "kmip/protocol/enum_names.h"

namespace morvelin::kmip {
namespace {

// Position is the code, so inserting or removing an entry shifts the name of each later code.
// OPAQUE_DATA must stay eighth to agree with kObjectOpaqueData.
constexpr std::string_view kObjectTypes[] = {
    "CERTIFICATE", "SYMMETRIC_KEY", "PUBLIC_KEY", "PRIVATE_KEY", "SPLIT_KEY",
    "TEMPLATE",    "SECRET_DATA",   "OPAQUE_DATA", "PGP_KEY",   "CERTIFICATE_REQUEST",
};

// AES, RSA and EC must stay at positions 3, 4 and 26, the values of their kAlgorithm constants in
// the header.
constexpr std::string_view kAlgorithms[] = {
    "DES",          "TRIPLE_DES",        "AES",               "RSA",              "DSA",
    "ECDSA",        "HMAC_SHA1",         "HMAC_SHA224",       "HMAC_SHA256",      "HMAC_SHA384",
    "HMAC_SHA512",  "HMAC_MD5",          "DH",                "ECDH",             "ECMQV",
    "BLOWFISH",     "CAMELLIA",          "CAST5",             "IDEA",             "MARS",
    "RC2",          "RC4",               "RC5",               "SKIPJACK",         "TWOFISH",
    "EC",           "ONE_TIME_PAD",      "CHACHA20",          "POLY1305",         "CHACHA20_POLY1305",
    "SHA3_224",     "SHA3_256",          "SHA3_384",          "SHA3_512",         "HMAC_SHA3_224",
    "HMAC_SHA3_256", "HMAC_SHA3_384",    "HMAC_SHA3_512",     "SHAKE_128",        "SHAKE_256",
    "ARIA",         "SEED",              "SM2",               "SM3",              "SM4",
    "GOST_R_34_10_2012", "GOST_R_34_11_2012", "GOST_R_34_13_2015", "GOST_28147_89", "XMSS",
    "SPHINCS_256",  "MCELIECE",          "MCELIECE_6960119",  "MCELIECE_8192128", "ED25519",
    "ED448",
};

constexpr std::string_view kKeyFormats[] = {
    "RAW",
    "OPAQUE",
    "PKCS_1",
    "PKCS_8",
    "X_509",
    "EC_PRIVATE_KEY",
    "TRANSPARENT_SYMMETRIC_KEY",
    "TRANSPARENT_DSA_PRIVATE_KEY",
    "TRANSPARENT_DSA_PUBLIC_KEY",
    "TRANSPARENT_RSA_PRIVATE_KEY",
    "TRANSPARENT_RSA_PUBLIC_KEY",
    "TRANSPARENT_DH_PRIVATE_KEY",
    "TRANSPARENT_DH_PUBLIC_KEY",
    "TRANSPARENT_ECDSA_PRIVATE_KEY",
    "TRANSPARENT_ECDSA_PUBLIC_KEY",
    "TRANSPARENT_ECDH_PRIVATE_KEY",
    "TRANSPARENT_ECDH_PUBLIC_KEY",
    "TRANSPARENT_ECMQV_PRIVATE_KEY",
    "TRANSPARENT_ECMQV_PUBLIC_KEY",
    "TRANSPARENT_EC_PRIVATE_KEY",
    "TRANSPARENT_EC_PUBLIC_KEY",
    "PKCS_12",
};

constexpr std::string_view kKeyCompressionTypes[] = {
    "EC_PUBLIC_KEY_TYPE_UNCOMPRESSED",
    "EC_PUBLIC_KEY_TYPE_X9_62_COMPRESSED_PRIME",
    "EC_PUBLIC_KEY_TYPE_X9_62_COMPRESSED_CHAR2",
    "EC_PUBLIC_KEY_TYPE_X9_62_HYBRID",
};

// The lower bound must be tested before the subtraction: the code is unsigned, so 0 - 1 would wrap
// to a huge index. With kAlgorithms, code 3 reads names[2] and gives "AES", while 57 is past the
// 56 entries and gives "57".
std::string NameOf(std::span<const std::string_view> names, Enum e) {
  if (e.value >= 1 && e.value <= names.size()) return std::string(names[e.value - 1]);
  return std::to_string(e.value);
}

}  // namespace

// A caller that walks one of these spans must add 1 to the index to get the code.
std::span<const std::string_view> ObjectTypeNames() { return kObjectTypes; }
std::span<const std::string_view> CryptoAlgorithmNames() { return kAlgorithms; }
std::span<const std::string_view> KeyFormatNames() { return kKeyFormats; }
std::span<const std::string_view> KeyCompressionTypeNames() { return kKeyCompressionTypes; }

std::string objectTypeString(Enum e) { return NameOf(kObjectTypes, e); }
std::string cryptoAlgoString(Enum e) { return NameOf(kAlgorithms, e); }
std::string keyFormatString(Enum e) { return NameOf(kKeyFormats, e); }
std::string keyCompressionTypeString(Enum e) { return NameOf(kKeyCompressionTypes, e); }

}  // namespace morvelin::kmip
