/*
 * Each wrapper stands in front of one or more MCP connections and changes what passes through.
 * Listing prepares what calls rely on: the merging wrapper stores which server owns each tool
 * name, and the default-argument wrapper stores which arguments it may fill in for a tool, both
 * under mu_. A call to the merging wrapper lists first if no listing has succeeded yet, while the
 * default-argument wrapper passes arguments on untouched until then. The filtering wrapper keeps
 * no such state and checks its fixed set on listing and on calling.
 */
#include "gateway/kvt/mcp_multi.h"

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"
#include "llm/errors.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {

// ---- merging ----

Result<std::vector<MCPTool>> multiMCPServer::ListTools(const http_ex::CancelContext& ctx) {
  // A failed main listing fails the whole method and leaves the earlier route_ in place, whereas a
  // failed extra costs just its own tools.
  MORVELIN_TRY(tools, primary_->ListTools(ctx));
  std::map<std::string, MCPServerConn*> route;
  for (const auto& t : tools) route.emplace(t.name, primary_.get());
  for (const auto& extra : extras_) {
    const bool limited = extra.listTimeout > Duration{};
    // Extras are listed one after another, so their limits add up: two limits of 5s can hold the
    // caller for about 10s.
    const http_ex::CancelContext lctx = limited ? ctx.WithTimeout(extra.listTimeout) : ctx;
    auto listed = extra.server->ListTools(lctx);
    if (!listed) {
      Error err = listed.error();
      // Only when the extra's own limit ran out is the error replaced; if the caller's context
      // ended too, the server's error is kept.
      if (limited && lctx.Done() && !ctx.Done()) err = Errorf("tools/list did not finish within {}", extra.listTimeout.String());
      log::Warnf("KVT: listing tools of an optional MCP server failed, continuing without it: {}", llm::RedactErr(err));
      continue;
    }
    for (auto& t : *listed) {
      // emplace refuses a name that is already routed, so a later server's tool of the same name
      // is neither listed nor reachable.
      if (route.emplace(t.name, extra.server.get()).second) tools.push_back(std::move(t));
    }
  }
  // The lock covers just the swap, not the remote listings above. The raw pointers stay valid
  // because primary_ and extras_ keep the servers alive.
  std::lock_guard lock(mu_);
  route_ = std::move(route);
  return tools;
}

Result<MCPCallResult> multiMCPServer::CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                               const std::string& argumentsJson) {
  // No value means no listing has succeeded yet; an empty map means one has and found no tools.
  std::optional<std::map<std::string, MCPServerConn*>> route;
  {
    std::lock_guard lock(mu_);
    route = route_;
  }
  if (!route) {
    if (ListTools(ctx)) {
      std::lock_guard lock(mu_);
      route = route_;
    }
  }
  // Names without a route go to the main server, and so does every call when the listing above
  // failed.
  MCPServerConn* server = primary_.get();
  if (route) {
    if (auto it = route->find(name); it != route->end()) server = it->second;
  }
  auto res = server->CallTool(ctx, name, argumentsJson);
  if (server != primary_.get()) {
    if (!res) {
      log::Warnf("KVT: optional MCP server tool {} failed: {}", Q(name), llm::RedactErr(res.error()));
    } else if (res->isError) {
      log::Warnf("KVT: optional MCP server tool {} returned an error result", Q(name));
    }
  }
  return res;
}

Result<void> multiMCPServer::Close() {
  std::string joined;
  auto add = [&](Result<void> r) {
    if (!r && !r.error().Message().empty()) joined += (joined.empty() ? "" : "\n") + r.error().Message();
  };
  add(primary_->Close());
  for (const auto& e : extras_) add(e.server->Close());
  if (joined.empty()) return {};
  // The text is passed as an argument, so braces inside an error message are not read as format
  // placeholders.
  return Fail(Errorf("{}", joined));
}

// ---- filtering ----

Result<std::vector<MCPTool>> filteredMCPServer::ListTools(const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(tools, inner_->ListTools(ctx));
  std::erase_if(tools, [&](const MCPTool& t) { return hidden_.count(t.name) > 0; });
  return tools;
}

Result<MCPCallResult> filteredMCPServer::CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                                  const std::string& argumentsJson) {
  // Hiding a tool from the list is not enough, since a caller can name it without having listed
  // it.
  if (hidden_.count(name) > 0) return Fail("tool {} is not available for this secret", Q(name));
  return inner_->CallTool(ctx, name, argumentsJson);
}

// ---- default arguments ----

relaxedSchema relaxSchema(const Any& schema, const std::map<std::string, std::string>& defaults) {
  relaxedSchema out{schema, {}};
  // The round trip through JSON yields a separate tree to edit, so the early returns can still
  // hand back the schema as it came.
  auto reread = json::ParseAny(mcp::EncodeAny(schema));
  if (!reread || reread->As<AnyMap>() == nullptr) return out;
  Any copy = std::move(*reread);
  auto& top = *copy.As<AnyMap>();
  auto props = top.find("properties");
  if (props == top.end() || props->second.As<AnyMap>() == nullptr) return out;
  auto& properties = *props->second.As<AnyMap>();
  for (const auto& [name, value] : defaults) {
    auto p = properties.find(name);
    if (p == properties.end() || p->second.As<AnyMap>() == nullptr) continue;
    auto& prop = *p->second.As<AnyMap>();
    std::string old;
    if (auto d = prop.find("description"); d != prop.end() && d->second.As<std::string>() != nullptr)
      old = *d->second.As<std::string>();
    // Trimming matters when there was no description: "Optional; defaults to p1. " loses its
    // trailing space.
    prop["description"] = Any::Of(utils::TrimSpace(fmt::format("Optional; defaults to {}. {}", value, old)));
    out.names.insert(name);
  }
  if (out.names.empty()) return out;
  if (auto req = top.find("required"); req != top.end() && req->second.As<AnyList>() != nullptr) {
    AnyList kept;
    for (const auto& r : *req->second.As<AnyList>()) {
      const auto* s = r.As<std::string>();
      if (s != nullptr) {
        auto d = defaults.find(*s);
        // With projectId defaulting to "p1", ["projectId","q",7] becomes ["q",7]. A name whose
        // default is empty stays required, and entries that are not strings are kept.
        if (d != defaults.end() && !d->second.empty()) continue;
      }
      kept.push_back(r);
    }
    req->second = Any::Of(std::move(kept));
  }
  out.schema = std::move(copy);
  return out;
}

Result<std::vector<MCPTool>> defaultArgsMCPServer::ListTools(const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(tools, inner_->ListTools(ctx));
  std::map<std::string, std::set<std::string>> args;
  for (auto& t : tools) {
    // A skipped tool gets no entry in toolArgs_, so its calls are passed on unchanged as well.
    if (skip_.count(t.name) > 0) continue;
    auto r = relaxSchema(t.inputSchema, defaults_);
    t.inputSchema = std::move(r.schema);
    if (!r.names.empty()) args[t.name] = std::move(r.names);
  }
  std::lock_guard lock(mu_);
  toolArgs_ = std::move(args);
  return tools;
}

Result<MCPCallResult> defaultArgsMCPServer::CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                                     const std::string& argumentsJson) {
  std::set<std::string> names;
  {
    std::lock_guard lock(mu_);
    if (auto it = toolArgs_.find(name); it != toolArgs_.end()) names = it->second;
  }
  if (names.empty() || argumentsJson.empty()) return inner_->CallTool(ctx, name, argumentsJson);
  auto parsed = json::ParseAny(argumentsJson);
  if (!parsed || parsed->As<AnyMap>() == nullptr) return inner_->CallTool(ctx, name, argumentsJson);
  auto& m = *parsed->As<AnyMap>();
  for (const auto& n : names) {
    auto it = m.find(n);
    // Null and "" count as missing, but a value of another type, such as 5, is the caller's choice
    // and stays.
    const bool missing = it == m.end() || it->second.IsNil() ||
                         (it->second.As<std::string>() != nullptr && it->second.As<std::string>()->empty());
    // at() finds its key because the names were taken from this same defaults_ map during listing.
    if (missing) m[n] = Any::Of(std::string(defaults_.at(n)));
  }
  return inner_->CallTool(ctx, name, mcp::EncodeAny(*parsed));
}

}  // namespace morvelin::kvt
