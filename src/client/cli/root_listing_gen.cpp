// Writes the table of root_listing.h: the top-level commands of the registry
// as their nodes list them. Run by the build; its one argument is the source
// file to write.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "cli/command.h"
#include "client/registry.h"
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

using morvelin::client::CmdFactory;
using morvelin::client::FamilySet;
using morvelin::client::Registry;

// What a registry holds under one entry: its aliases, the type of the
// command object it makes, and its members by name, recursively.
void Describe(const CmdFactory& e, std::string& out) {
  for (const auto& a : e.AliasNames) out += "~" + a;
  if (e.CmdRunner) {
    auto r = e.CmdRunner();
    out += r ? std::string("=") + typeid(*r).name() : std::string("=null");
  }
  if (!e.SubCmd) return;
  std::vector<std::string> names;
  for (const auto& [w, _] : *e.SubCmd) names.push_back(w);
  std::sort(names.begin(), names.end());
  out += "{";
  for (const auto& w : names) {
    out += w;
    Describe(e.SubCmd->at(w), out);
    out += ";";
  }
  out += "}";
}

std::string Describe(const Registry& reg, const std::string& word) {
  const auto* entry = reg.Entry(word);
  if (entry == nullptr) return "-";
  std::string out;
  Describe(*entry, out);
  return out;
}

// The registries of every family but one, the i-th without FamilySteps()[i].
const std::vector<Registry>& WithoutOne() {
  static const std::vector<Registry> regs = [] {
    const auto steps = morvelin::client::FamilySteps();
    std::vector<Registry> out(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
      for (size_t j = 0; j < steps.size(); ++j)
        if (j != i) steps[j](out[i]);
    return out;
  }();
  return regs;
}

// The families a top-level word needs: those without which its entry is
// not what the whole registry holds. The registry of these alone must hold
// the same entry, or the build stops.
FamilySet FamiliesOf(const std::string& word) {
  const std::string whole = Describe(morvelin::client::GlobalRegistry(), word);
  FamilySet need = 0;
  for (size_t i = 0; i < WithoutOne().size(); ++i)
    if (Describe(WithoutOne()[i], word) != whole) need |= FamilySet{1} << i;
  if (Describe(morvelin::client::RegistryOf(need), word) != whole) {
    std::cerr << "root_listing_gen: the families of " << word << " alone do not make its entry\n";
    std::exit(1);
  }
  return need;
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
            (c->Hidden ? "true" : "false") + ", " + std::to_string(FamiliesOf(c->Name)) + "ULL},\n";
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
