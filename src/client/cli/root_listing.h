// The top-level commands as the root's help lists them, as static data: the
// root's help then makes no command object and no node. The table is made at
// build time from the registry (root_listing_gen.cpp) and linked into the
// program (mv_root_listing).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvelin::clientcli {

struct RootListingRow {
  std::string_view name;
  std::string_view desc;
  std::span<const std::string_view> aliases;
  // The command's own mark; SHOW_HIDDEN_CLI_COMMANDS is applied when listed.
  bool hidden;
  // The families whose registration steps make its entry (a
  // client::FamilySet): a run of this command registers these alone.
  uint64_t families;
};

// The table made from the registry of this build.
std::span<const RootListingRow> GeneratedRootListing();

// The root's help lists rows instead of building the command tree; empty
// (the default) builds it.
void UseRootListing(std::span<const RootListingRow> rows);

}  // namespace morvelin::clientcli
