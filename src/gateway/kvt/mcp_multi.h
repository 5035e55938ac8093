// Wrappers that make combinations of MCP servers look like one: a main
// server with extra ones (the first server to offer a tool name owns it), a
// server with tools hidden from a secret, and a server whose tools get
// default arguments the agent need not know.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/duration.h"
#include "gateway/kvt/mcp_client.h"

namespace morvelin::kvt {

struct extraMCPServer {
  std::shared_ptr<MCPServerConn> server;
  Duration listTimeout;  // 0 or less: the caller's context alone
};

class multiMCPServer : public MCPServerConn {
 public:
  multiMCPServer(std::shared_ptr<MCPServerConn> primary, std::vector<extraMCPServer> extras)
      : primary_(std::move(primary)), extras_(std::move(extras)) {}
  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) override;
  Result<MCPCallResult> CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                 const std::string& argumentsJson) override;
  // Closes every server, the main one first; their errors joined by newlines.
  Result<void> Close() override;

 private:
  std::shared_ptr<MCPServerConn> primary_;
  std::vector<extraMCPServer> extras_;
  std::mutex mu_;
  std::optional<std::map<std::string, MCPServerConn*>> route_;
};

class filteredMCPServer : public MCPServerConn {
 public:
  filteredMCPServer(std::shared_ptr<MCPServerConn> inner, std::set<std::string> hidden)
      : inner_(std::move(inner)), hidden_(std::move(hidden)) {}
  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) override;
  // "tool %q is not available for this secret" for a hidden name.
  Result<MCPCallResult> CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                 const std::string& argumentsJson) override;
  Result<void> Close() override { return inner_->Close(); }

 private:
  std::shared_ptr<MCPServerConn> inner_;
  std::set<std::string> hidden_;
};

class defaultArgsMCPServer : public MCPServerConn {
 public:
  defaultArgsMCPServer(std::shared_ptr<MCPServerConn> inner, std::map<std::string, std::string> defaults,
                       std::set<std::string> skip)
      : inner_(std::move(inner)), defaults_(std::move(defaults)), skip_(std::move(skip)) {}
  Result<std::vector<MCPTool>> ListTools(const http_ex::CancelContext& ctx) override;
  Result<MCPCallResult> CallTool(const http_ex::CancelContext& ctx, const std::string& name,
                                 const std::string& argumentsJson) override;
  Result<void> Close() override { return inner_->Close(); }

 private:
  std::shared_ptr<MCPServerConn> inner_;
  std::map<std::string, std::string> defaults_;
  std::set<std::string> skip_;
  std::mutex mu_;
  std::map<std::string, std::set<std::string>> toolArgs_;
};

// The schema with the defaulted properties described as optional and no
// longer required, and the names it relaxed (empty: schema unchanged).
struct relaxedSchema {
  Any schema;
  std::set<std::string> names;
};
relaxedSchema relaxSchema(const Any& schema, const std::map<std::string, std::string>& defaults);

}  // namespace morvelin::kvt
