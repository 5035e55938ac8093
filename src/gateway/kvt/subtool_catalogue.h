// The sub-tools an item offers to agents ("list-sub-tools"): the three
// remote sub-tools of items on remote hosts, and the fixed catalogue of the
// service MCP servers' tools, answered without starting a server.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "gateway/kvt/records.h"

namespace morvelin::kvt {

// "run", "upload" and "download" for the target types "ssh", "windows" and
// "ldap"; nothing for any other type. noCwd: the working directory is not
// offered (an RDP dynamic secret on an SSH target).
std::optional<std::vector<ListSubToolsTool>> RemoteSubTools(std::string_view targetType, bool noCwd);
// The three sub-tools; `extra` (property name -> schema) is added to each.
std::vector<ListSubToolsTool> remoteSubTools(std::string_view targetType, bool noCwd, const AnyMap& extra);

// The catalogue's tools of a service target type ("aws", "k8s", "eks",
// "gke", "github", "azure", "gcp"); nullptr for any other type. Built once,
// on first use, and never changed afterwards.
const std::vector<ListSubToolsTool>* StaticSubTools(std::string_view targetType);

}  // namespace morvelin::kvt
