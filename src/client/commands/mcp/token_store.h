// The platform token of the MCP tools: the in-memory token store (one token
// and its expiry, process-wide), the re-login hook, and the rule by which a
// tool call finds the token it sends.
//
//   StoreToken(ctx, "t-abc", expiryUnix);          // after a login
//   SetMorvelinTokenFunc([&] { return Login(); }); // a login that saves its token
//   auto base = AuthFromStore(ctx);                // once, when serving starts
//   MORVELIN_TRY(token, TokenFromContext(callCtx));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/mcp/server.h"

namespace morvelin::commands::mcptools {

// Context keys of a call's token.
inline constexpr std::string_view kTokenFromRequestKey = "MorvelinTokenFromRequest";
inline constexpr std::string_view kSessionTokenKey = "MorvelinToken";

struct TokenRecord {
  std::string accessToken;
  int64_t expiry = 0;  // Unix seconds; 0 never expires
  bool Expired() const;
};

// The stored token: "no token available" when none was saved, the
// context's error when it is done.
Result<TokenRecord> ReadStoredToken(const mcp::Context& ctx);
// Replaces the stored token; fails only when the context is done.
Result<void> StoreToken(const mcp::Context& ctx, std::string accessToken, int64_t expiry);
// Empties the store (tests).
void ClearStoredToken();

// The re-login hook: returns a fresh token (and saves it itself). The
// initial hook returns the empty token.
using MorvelinTokenFunc = std::function<Result<std::string>()>;
void SetMorvelinTokenFunc(MorvelinTokenFunc hook);
void ResetMorvelinTokenFunc();

// A text of at least two characters beginning with "t-".
bool IsPlatformToken(std::string_view s);

// The stored token while unexpired, else the hook's. Logins through the
// hook run one at a time; a caller that waited for another's login takes
// the token that login saved.
Result<std::string> getTokenfromStoreOrAuth(const mcp::Context& ctx);

// The token a tool call sends: a request's own token, then the session's
// token while the store still holds it unexpired, else the store or the
// hook.
Result<std::string> TokenFromContext(const mcp::Context& ctx);

// The context with the token of this moment under "MorvelinToken" (the
// empty token when none can be had).
mcp::Context AuthFromStore(mcp::Context ctx);

}  // namespace morvelin::commands::mcptools
