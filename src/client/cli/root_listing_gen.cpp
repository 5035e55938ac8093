// Writes the table of root_listing.h: the top-level commands of the registry
// as their nodes list them. Run by the build; its one argument is the source
// file to write.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "client/runner.h"

namespace {

// A C++ literal of s: a raw string, whose delimiter no text of ours holds
// (checked).
std::string Literal(std::string_view s) {
  if (s.find(")listing\"") != std::string_view::npos) {
    std::cerr << "root_listing_gen: a text holds the literal's delimiter: " << s << "\n";
    std::exit(1);
  }
  return "R\"listing(" + std::string(s) + ")listing\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: root_listing_gen <output.cpp>\n";
    return 2;
  }
  // The rows keep each command's own hidden mark, whatever the build's
  // environment says.
  ::unsetenv("SHOW_HIDDEN_CLI_COMMANDS");
  // The root's registration, with its checks of the command tables.
  morvelin::cli::Command root;
  morvelin::cli::MustRegisterTree(root, morvelin::client::RegisteredCommandTree());

  std::string aliases, rows;
  int n = 0;
  for (const auto& c : root.Children()) {
    std::string aliasRef = "{}";
    if (!c->Aliases.empty()) {
      aliasRef = "kAliases" + std::to_string(n++);
      aliases += "constexpr std::string_view " + aliasRef + "[] = {";
      for (size_t i = 0; i < c->Aliases.size(); ++i) aliases += (i > 0 ? ", " : "") + Literal(c->Aliases[i]);
      aliases += "};\n";
    }
    rows += "    {" + Literal(c->Name) + ", " + Literal(c->Desc) + ", " + aliasRef + ", " +
            (c->Hidden ? "true" : "false") + "},\n";
  }

  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Made by root_listing_gen from the command registry.\n"
         "#include \"client/cli/root_listing.h\"\n\n"
         "namespace morvelin::clientcli {\n\nnamespace {\n\n"
      << aliases << "constexpr RootListingRow kRows[] = {\n"
      << rows
      << "};\n\n}  // namespace\n\n"
         "std::span<const RootListingRow> GeneratedRootListing() { return kRows; }\n\n"
         "}  // namespace morvelin::clientcli\n";
  out.close();
  if (!out) {
    std::cerr << "root_listing_gen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
