// The item-metadata cache of TrevanicCache: describe-item replies per caller
// and request shape, served while fresh and while the item's generation in
// Redis (or, without Redis, the local fences) says nothing changed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvelin::cache {

// (access id, sub-claims, item name) -> (applies, allowed).
using ItemMetadataRBACGate = std::function<std::pair<bool, bool>(
    const std::string&, const std::map<std::string, std::vector<std::string>>&, const std::string&)>;

// Installs the gate that decides whether a caller may see an item; an empty
// function removes it. Without a gate nothing is cached.
void SetItemMetadataRBACGate(ItemMetadataRBACGate gate);

// "/" put in front of a name that lacks it; an empty name stays empty.
std::string itemMetadataPath(const std::string& name);

// Waits until every hit report started so far has ended (tests).
void WaitItemMetadataHitReportsForTest();

}  // namespace morvelin::cache
