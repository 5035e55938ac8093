// The replies of a MongoDB server, checked before the driver reads them.
// The driver trusts what a reply says of itself (a document without its
// final zero byte is read past its end; a value in a cursor's batch that is
// not a document is passed over), so every reply frame is read whole and
// checked first: its length, its operation code, every document in it well
// formed and bounded in depth, and a cursor's batch holding documents only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace morvelin::targets::mongo {

// Standard types only: the checks are built into the driver's module.
using ReplyCheck = std::expected<void, std::string>;

// A server's default maxMessageSizeBytes.
inline constexpr int32_t kMaxMessageBytes = 48000000;

// The length of the message whose first four bytes are `p`, when it is one
// a server may send.
std::expected<size_t, std::string> ReplyLength(const uint8_t* p);

// The whole message (`n` bytes, as its length says): an OP_MSG of one body
// section, or an OP_REPLY, every document well formed. Compression is never
// negotiated, so a compressed message is refused as any other operation.
ReplyCheck CheckReply(const uint8_t* frame, size_t n);

}  // namespace morvelin::targets::mongo
