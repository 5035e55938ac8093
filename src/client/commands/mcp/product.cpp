#include "client/commands/mcp/product.h"

#include "core/urlx.h"

namespace morvelin::commands::mcptools {

sdk::Header productHTTPHeaders(const std::string& code) { return sdk::Header{{kProductHeader, {code}}}; }

client::RunContext contextWithProduct(const client::RunContext* ctx, const std::string& code) {
  client::RunContext base = ctx != nullptr ? *ctx : client::RunContext();
  sdk::Header merged = productHTTPHeaders(code);
  if (const sdk::Header* inherited = client::CustomHeadersFromContext(base)) {
    for (const auto& [name, values] : *inherited) {
      std::string key = urlx::CanonicalHeaderKey(name);
      if (!merged.contains(key)) merged[key] = values;
    }
  }
  return client::ContextWithCustomHeaders(base, std::move(merged));
}

}  // namespace morvelin::commands::mcptools
