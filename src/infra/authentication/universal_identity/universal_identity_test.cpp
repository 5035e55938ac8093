/*
 * Builds tokens from raw payloads and checks, in one table, both the ids read from them and the
 * exact error texts.
 */
#include "infra/authentication/universal_identity/universal_identity.h"

#include <gtest/gtest.h>

#include "core/urlx.h"

namespace morvelin::universal_identity {
namespace {

std::string Uid(std::string payload) { return "u-" + urlx::Base64StdEncode(payload); }

TEST(UidToken, AccessIdByVersion) {
  struct Case {
    // The length 2 keeps the zero byte, at which a plain C string would end. In the version-2 rows
    // "123456" fills the header up to byte eight, so "xyz.123" starts the fields.
    std::string token, want;
  } cases[] = {
      {Uid(std::string("\x01\x00", 2) + "ab.cd.xyz"), "p-xyz"},
      {Uid(std::string("\x02\x00", 2) + "123456" + "xyz.123"), "p-xyz"},
      {Uid(std::string("\x03\x00", 2) + "ab.cd"), "invalid uid-token "},
      {Uid(std::string("\x01\x00", 2) + "nodots"), "invalid uid-token "},
      {Uid(std::string("\x02\x00", 2) + "1234"), "invalid uid-token "},  // shorter than its header
      {Uid(std::string("\x02\x00", 2) + "123456" + "nodot"), "invalid uid-token "},
      {Uid("\x01"), "invalid uid-token "},  // shorter than its version
      {Uid(""), "invalid uid-token "},
      {"u-***", "invalid UID token"},
      {"p-abc", "invalid UID token"},
      {"", "Empty UID token"},
  };
  for (const Case& c : cases) {
    auto r = ExtractAccessIdFromUid(c.token);
    // A row's want is the id or the message, whichever the result holds.
    EXPECT_EQ(r ? *r : r.error().Message(), c.want) << c.token;
  }
}

}  // namespace
}  // namespace morvelin::universal_identity
