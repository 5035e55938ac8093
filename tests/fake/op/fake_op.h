// A stand-in for the password manager's "op" tool, first on PATH for the
// fixture's lifetime. It appends what it was given (arguments, the session
// and secret-key variables, its standard input) to "calls" in its folder and
// answers by the scenario written to "mode". A test can give it data files
// in its folder: "vaults.json" answers "vault list", "vault-NAME.json"
// answers "vault get NAME", "items-ID.json" answers "item list --vault ID"
// and "item-ID.json" answers "item get ID" (an item without a file fails
// with "[ERROR] item ID isn't an item").
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::fake {

inline constexpr const char* kFakeOp = R"SH(#!/bin/bash
dir="$(dirname "$0")"
mode="$(cat "$dir/mode" 2>/dev/null)"
input=""
case "$1 $2" in "account add"|"signin --account") IFS= read -r input ;; esac
# Under a lock, so that the records of parallel workers do not interleave.
{
  flock 9
  printf 'ARGS:%s\nSESSION:%s\nSECRET:%s\nSTDIN:%s\n' "$*" "${OP_SESSION-}" "${OP_SECRET_KEY-}" "$input" >> "$dir/calls"
} 9>> "$dir/calls.lock"
case "$1 $2" in
  "account add")
    [ "$mode" = known ] && { echo "[ERROR] account already added: run 'eval \$(op signin)' to sign in" >&2; exit 1; }
    [ "$mode" = badkey ] && { echo "[ERROR] invalid secret key" >&2; exit 1; }
    exit 0 ;;
  "signin --account") [ "$mode" = notoken ] && exit 0; printf 'sess-token-9' ;;
  "vault list")
    [ "$mode" = warn ] && echo "[WARN] a newer version is available" >&2
    [ "$mode" = hang ] && exec sleep 60
    [ "$mode" = fail ] && { echo "[ERROR] session expired" >&2; exit 6; }
    [ "$mode" = none ] && { echo '[]'; exit 0; }
    [ "$mode" = garbage ] && { echo 'not json'; exit 0; }
    [ -f "$dir/vaults.json" ] && exec cat "$dir/vaults.json"
    echo '[{"id":"v1","name":"Private","type":"PERSONAL","items":2,"createdAt":"2024-05-01T14:00:00Z"},{"id":"v2","name":"Shared"}]' ;;
  "vault get")
    [ -f "$dir/vault-$3.json" ] && exec cat "$dir/vault-$3.json"
    [ -f "$dir/vaults.json" ] && { echo "[ERROR] \"$3\" isn't a vault in this account" >&2; exit 1; }
    echo "{\"id\":\"v9\",\"name\":\"$3\",\"content_version\":7}" ;;
  "item list")
    [ -f "$dir/items-$4.json" ] && exec cat "$dir/items-$4.json"
    [ -f "$dir/vaults.json" ] && { echo "[ERROR] vault $4 cannot be listed" >&2; exit 1; }
    echo '[{"id":"i1","title":"One","vault":{"id":"v1"},"category":"LOGIN","lastEditedBy":"me","fields":[{"id":"username","value":"u"}]}]' ;;
  "item get")
    [ -f "$dir/item-$3.json" ] && exec cat "$dir/item-$3.json"
    [ -f "$dir/vaults.json" ] && { echo "[ERROR] item $3 isn't an item" >&2; exit 1; }
    echo "{\"id\":\"$3\",\"title\":\"T\",\"vault\":{\"id\":\"$5\"},\"category\":\"PASSWORD\",\"last_edited_by\":\"me\",\"fields\":[{\"id\":\"password\",\"type\":\"CONCEALED\",\"value\":\"pw\",\"password_details\":{\"history\":[\"old\"]}}]}" ;;
  "signout --all") [ "$mode" = signoutfail ] && { echo "[ERROR] not signed in" >&2; exit 1; }; echo "signed out" ;;
  "account forget") echo "forgotten" ;;
  *) echo "unknown command $*" >&2; exit 2 ;;
esac
)SH";

// The fake tool in a fresh folder, first on PATH, with a fresh HOME.
class FakeOp {
 public:
  FakeOp()
      : path_("PATH", (bin_.path() + ":" + std::string(std::getenv("PATH"))).c_str()),
        home_("HOME", home_dir_.path().c_str()) {
    const std::string script = bin_.Write("op", kFakeOp);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  void Mode(const std::string& mode) { bin_.Write("mode", mode); }
  // A data file of the tool's folder (see above).
  void Write(const std::string& name, const std::string& content) { bin_.Write(name, content); }
  const std::string& Dir() const { return bin_.path(); }
  const std::string& Home() const { return home_dir_.path(); }
  // Each call's recorded lines, in order.
  std::vector<std::map<std::string, std::string>> Calls() const {
    std::vector<std::map<std::string, std::string>> calls;
    std::ifstream in(bin_.path() + "/calls");
    std::string line;
    while (std::getline(in, line)) {
      auto colon = line.find(':');
      if (line.starts_with("ARGS:")) calls.emplace_back();
      if (!calls.empty()) calls.back()[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return calls;
  }
  std::vector<std::string> Args() const {
    std::vector<std::string> out;
    for (auto& c : Calls()) out.push_back(c["ARGS"]);
    return out;
  }

 private:
  pki_testing::TempDir bin_, home_dir_;
  ::morvelin::testing::ScopedEnv path_, home_;
};

}  // namespace morvelin::fake
