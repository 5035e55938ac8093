// The run context of one command: the values the generic runner and the
// client layer hand to a command (custom headers, original client IP, client
// type, relay flag), matched by key kind and text, and the readers that turn
// them into client options and header values.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "infra/types/client_types.h"
#include "sdk/client.h"

namespace morvelin::client {

// Keys of different packages never match each other, even with one text.
enum class CtxKeyKind {
  Text,      // a plain text key
  Client,    // this package's key type
  Settings,  // the settings package's key type
};

struct CtxKey {
  CtxKeyKind kind = CtxKeyKind::Text;
  std::string text;
  auto operator<=>(const CtxKey&) const = default;
};

// An immutable bag of values; WithValue gives a new context.
class RunContext {
 public:
  RunContext() = default;
  RunContext WithValue(CtxKey key, Any value) const;
  // The value under key, or nullptr.
  const Any* Value(const CtxKey& key) const;
  // A text value, or nullopt when absent or not a text.
  std::optional<std::string> Text(const CtxKey& key) const;

 private:
  std::map<CtxKey, Any> values_;
};

extern const CtxKey kCustomHeadersKey;
extern const CtxKey kExtraInfoKey;
extern const CtxKey kClientTypeKey;
extern const CtxKey kIsCurlKey;

// Header names.
inline constexpr const char* kCallerProductHeader = "morvelinclicallerproduct";
inline constexpr const char* kCodeSigningHeader = "kms-signer-transaction";
inline constexpr const char* kTdeHeader = "kms-tde-transaction";
inline const std::vector<std::string>& kTvxHeaders = types::kTvxHeaders;

// First value of a header (looked up by its canonical name), "" when none.
std::string HeaderGet(const sdk::Header& h, const std::string& name);
// Replaces a header's values with one value, under the canonical name.
void HeaderSet(sdk::Header& h, const std::string& name, std::string value);
// Appends a value under the canonical name.
void HeaderAdd(sdk::Header& h, const std::string& name, std::string value);
// A copy with every name in canonical form.
sdk::Header cloneHeaders(const sdk::Header& h);

RunContext ContextWithCustomHeaders(const RunContext& ctx, sdk::Header headers);
// The header map the context carries, or nullptr.
const sdk::Header* CustomHeadersFromContext(const RunContext& ctx);
// Carries the client-type header's value under "client-type" when not empty.
RunContext SetClientTypeInContext(const RunContext& ctx, const sdk::Header& headers);
RunContext ContextWithIsCURL(const RunContext& ctx, bool isCurl);
// The relay flag the context carries (false when none).
bool IsCurlFromContext(const RunContext& ctx);

// Client options for a relayed command: original client IP, client type and
// the caller's headers.
std::vector<sdk::ClientOption> SDKOptsFromContext(const RunContext& ctx);
// The remote-access session headers that carry a value; nullopt without a
// header map in the context.
std::optional<std::map<std::string, std::string>> TvxHeadersFromContext(const RunContext& ctx);
bool IsCodeSigningRequestFromContext(const RunContext& ctx);
std::string TdeInstanceIDFromContext(const RunContext& ctx);

}  // namespace morvelin::client
