/*
 * Builds a command's run context by copying and extending it, and turns what it carries back into
 * client options and header values. Setters such as ContextWithCustomHeaders return a new context,
 * so a caller must keep the result. The custom header map is the shared source: the client
 * options, the session headers, the code-signing check and the TDE id are all read from it through
 * CustomHeadersFromContext and HeaderGet.
 */
#include "client/run_context.h"

#include <cstdlib>

#include "core/urlx.h"

namespace morvelin::client {

RunContext RunContext::WithValue(CtxKey key, Any value) const {
  RunContext c = *this;
  c.values_[std::move(key)] = std::move(value);
  return c;
}

// The pointer leads into this context's own map, so it must not outlive the context it was read
// from.
const Any* RunContext::Value(const CtxKey& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> RunContext::Text(const CtxKey& key) const {
  const Any* v = Value(key);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = v->As<std::string>()) return *s;
  return std::nullopt;
}

// Only the name asked for is made canonical, not the keys of h. A header whose first value is
// empty reads the same as an absent one, and the readers below rely on that.
std::string HeaderGet(const sdk::Header& h, const std::string& name) {
  auto it = h.find(urlx::CanonicalHeaderKey(name));
  if (it == h.end() || it->second.empty()) return "";
  return it->second.front();
}

void HeaderSet(sdk::Header& h, const std::string& name, std::string value) {
  h[urlx::CanonicalHeaderKey(name)] = {std::move(value)};
}

void HeaderAdd(sdk::Header& h, const std::string& name, std::string value) {
  h[urlx::CanonicalHeaderKey(name)].push_back(std::move(value));
}

sdk::Header cloneHeaders(const sdk::Header& h) {
  sdk::Header out;
  for (const auto& [name, values] : h) {
    // Spellings that share a canonical form merge here: "x-a" with one value and "X-A" with
    // another become one entry holding both.
    auto& dst = out[urlx::CanonicalHeaderKey(name)];
    dst.insert(dst.end(), values.begin(), values.end());
  }
  return out;
}

RunContext ContextWithCustomHeaders(const RunContext& ctx, sdk::Header headers) {
  return ctx.WithValue(kCustomHeadersKey, Any::Of(std::move(headers)));
}

const sdk::Header* CustomHeadersFromContext(const RunContext& ctx) {
  const Any* v = ctx.Value(kCustomHeadersKey);
  return v == nullptr ? nullptr : v->As<sdk::Header>();
}

RunContext SetClientTypeInContext(const RunContext& ctx, const sdk::Header& headers) {
  std::string ct = HeaderGet(headers, sdk::kClientTypeHeader);
  if (ct.empty()) return ctx;
  return ctx.WithValue(kClientTypeKey, Any::Of(std::move(ct)));
}

RunContext ContextWithIsCURL(const RunContext& ctx, bool isCurl) {
  return ctx.WithValue(kIsCurlKey, Any::Of(isCurl));
}

bool IsCurlFromContext(const RunContext& ctx) {
  const Any* v = ctx.Value(kIsCurlKey);
  // An absent flag and a value of another type both read as false.
  const bool* b = v == nullptr ? nullptr : v->As<bool>();
  return b != nullptr && *b;
}

std::vector<sdk::ClientOption> SDKOptsFromContext(const RunContext& ctx) {
  std::vector<sdk::ClientOption> opts;
  if (auto ip = ctx.Text(kExtraInfoKey); ip && !ip->empty()) opts.push_back(sdk::WithOriginalClientIP(*ip));
  if (const auto* h = CustomHeadersFromContext(ctx)) {
    // The client type comes from the header map itself, not from kClientTypeKey.
    if (auto ct = HeaderGet(*h, sdk::kClientTypeHeader); !ct.empty()) opts.push_back(sdk::WithClientType(ct));
    opts.push_back(sdk::WithCustomHeaders(*h));
  }
  return opts;
}

std::optional<std::map<std::string, std::string>> TvxHeadersFromContext(const RunContext& ctx) {
  const auto* h = CustomHeadersFromContext(ctx);
  if (h == nullptr) return std::nullopt;
  // With a header map but no session header in it, the result is an empty map, not nullopt.
  std::map<std::string, std::string> out;
  for (const auto& name : kTvxHeaders) {
    if (auto v = HeaderGet(*h, name); !v.empty()) out[name] = v;
  }
  return out;
}

bool IsCodeSigningRequestFromContext(const RunContext& ctx) {
  const auto* h = CustomHeadersFromContext(ctx);
  return h != nullptr && !HeaderGet(*h, kCodeSigningHeader).empty();
}

std::string TdeInstanceIDFromContext(const RunContext& ctx) {
  const auto* h = CustomHeadersFromContext(ctx);
  // No header map and no such header both give "".
  return h == nullptr ? "" : HeaderGet(*h, kTdeHeader);
}

}  // namespace morvelin::client

namespace morvelin::client {

// Defined once here rather than in every unit that includes the header, and
// made before the objects of the other units, which may read them.
[[gnu::init_priority(101)]] const CtxKey kCustomHeadersKey{CtxKeyKind::Client, "custom-headers"};
[[gnu::init_priority(101)]] const CtxKey kExtraInfoKey{CtxKeyKind::Text, "extra-info"};
[[gnu::init_priority(101)]] const CtxKey kClientTypeKey{CtxKeyKind::Text, "client-type"};
[[gnu::init_priority(101)]] const CtxKey kIsCurlKey{CtxKeyKind::Settings, "is-curl"};

}  // namespace morvelin::client
