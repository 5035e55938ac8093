// The V2 API's records on the fake gateway: items, auth methods, roles,
// targets, groups, gateway clusters and the secrets of outside-store
// connectors, kept in memory and answered as the platform answers the V2
// operations. Every operation needs a "token" in its body (401 without).
// A listing longer than the page size answers its first page with
// "next_page" set ("page-2", ...) and the next page for that
// "pagination-token".
//
//   gw->V2().AddItem(R"({"item_name":"/a","item_type":"STATIC_SECRET","item_tags":["x"]})");
//   ... morvelin mcp, tools/call list_items ...
//   EXPECT_EQ(gw->V2().Value("/a"), "new value");
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/any.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

class FakeV2Store {
 public:
  // Records as the platform's JSON objects; each is named by its own key
  // ("item_name", "auth_method_name", "role_name", "target_name",
  // "group_name", "cluster_name").
  void AddItem(const std::string& json);
  void AddAuthMethod(const std::string& json);
  void AddRole(const std::string& json);
  void AddTarget(const std::string& json);
  void AddGroup(const std::string& json);
  void AddGateway(const std::string& json);
  void AddQjnSecret(const std::string& qjnName, const std::string& json);
  void SetPageSize(size_t n);
  void Activate() { active_ = true; }
  bool Active() const { return active_; }

  // The kept item's JSON ("" when none) and its value.
  std::string Item(const std::string& name) const;
  std::string Value(const std::string& name) const;

  // The answer of one V2 operation (by its name in the client's table).
  Reply Answer(const std::string& operation, const RecordedRequest& req);

 private:
  mutable std::mutex mu_;
  std::vector<AnyMap> items_, authMethods_, roles_, targets_, groups_, gateways_;
  std::map<std::string, std::vector<AnyMap>> qjnSecrets_;
  std::map<std::string, std::string> values_;
  size_t pageSize_ = 100;
  std::atomic<bool> active_{false};
  int64_t nextId_ = 1000;

  Reply List(const std::vector<AnyMap>& records, const AnyMap& body, const std::string& listKey,
             const std::string& nameKey, const std::string& filter);
};

}  // namespace morvelin::fake
