// AES key wrap in its two modes: without padding (RFC 3394, the default
// initial value A6A6A6A6A6A6A6A6, data a multiple of 8 bytes) and with
// padding (RFC 5649). The key-encryption key is 16, 24 or 32 bytes.
#pragma once

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

// RFC 3394: at least 16 bytes, a multiple of 8; the output is 8 bytes longer.
Result<Bytes> AesKeyWrap(ByteView kek, ByteView data);
// The reverse of AesKeyWrap; a wrong key or altered data fails the
// integrity check.
Result<Bytes> AesKeyUnwrap(ByteView kek, ByteView wrapped);

// RFC 5649: any non-empty data; the output is 8 bytes longer than the data
// rounded up to a multiple of 8.
Result<Bytes> WrapPad(ByteView kek, ByteView data);

}  // namespace morvelin::crypto_ex
