#!/usr/bin/env bash
# acts_under_path_planted_test.sh SRC: acts_under_path_callers_test.sh
# passes on a copy of the tree as it is, and fails, naming what was planted,
# on a copy where one road to an operation over everything under a path
# does not refuse a path that names everything, on either API layer: a new
# operation's row that does not refuse, a command of no such rule calling
# an operation that does (in a file that speaks of the rule), an MCP tool
# that sends a move without asking the rule first, the move's V2 path
# written by hand, and a layer's entry whose path rows refuse nothing.
# Closes with "a caller without the rule is named".
set -euo pipefail
src=${1:?source folder}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A fresh copy of what the check reads.
copy() {
  local tree=$scratch/$1
  mkdir -p "$tree/sdk/internal" "$tree/api_client"
  cp -r "$src/sdk/ops" "$tree/sdk/"
  cp "$src/sdk/internal/client_impl.cpp" "$tree/sdk/internal/"
  cp "$src/api_client/operations.def" "$src/api_client/operations.cpp" "$tree/api_client/"
  cp -r "$src/client" "$tree/"
  echo "$tree"
}

check() { bash "$here/acts_under_path_callers_test.sh" "$1"; }

# As it is, the copy passes.
tree=$(copy as-is)
check "$tree" >/dev/null

# planted NAME TREE WORDS...: the check fails on TREE and its output holds
# each of WORDS.
planted() {
  local name=$1 tree=$2 out
  shift 2
  if out=$(check "$tree" 2>&1); then
    echo "$name: the check passed: $out" >&2
    exit 1
  fi
  for words in "$@"; do
    grep -qF -- "$words" <<<"$out" || { echo "$name: the check did not say '$words': $out" >&2; exit 1; }
  done
}

# The account-service client's layer: a new delete in a path whose row
# does not refuse, called by a command of the rule.
tree=$(copy sdk-row)
echo 'CLIENT_OP(DeleteWidgetsInPath, void, (const int& in), (creds, in), DeleteWidgetsInPath)' >>"$tree/sdk/ops/items.def"
mkdir -p "$tree/client/commands/widgets"
printf 'struct deleteWidgets : client::Command<deleteWidgets>, client::ActsUnderAPath {\n};\n' \
  >"$tree/client/commands/widgets/widgets.h"
printf 'client::RunResult deleteWidgets::Run(const client::RunContext&, sdk::Client* client, bool) {\n  (void)client->DeleteWidgetsInPath(1);\n}\n' \
  >"$tree/client/commands/widgets/widgets.cpp"
planted "a row of sdk/ops" "$tree" \
  "items.def:" "DeleteWidgetsInPath is an operation over everything under a path and its row is no CLIENT_PATH_OP" \
  "widgets/widgets.cpp:2: deleteWidgets::Run calls DeleteWidgetsInPath, whose row does not refuse"

# A command of no such rule calling a delete in a path, in a file that
# names the rule in its words.
tree=$(copy sdk-caller)
mkdir -p "$tree/client/commands/widgets"
printf 'struct purgeRoles : client::Command<purgeRoles>, client::Outputter {\n};\n' \
  >"$tree/client/commands/widgets/purge.h"
printf '// Not a client::ActsUnderAPath command.\nclient::RunResult purgeRoles::Run(const client::RunContext&, sdk::Client* client, bool) {\n  (void)client->DeleteRolesInPath({.Path = Path});\n}\n' \
  >"$tree/client/commands/widgets/purge.cpp"
planted "a caller of the sdk layer" "$tree" \
  "widgets/purge.cpp:3: purgeRoles::Run calls DeleteRolesInPath, an operation over everything under a path, and purgeRoles is no command"

# The V2 API client's layer: a new delete in a path whose row does not
# refuse, sent by a tool.
tree=$(copy api-row)
echo 'MV_V2_OP(DeleteWidgetsInPath, "/delete-widgets-in-path", DeleteWidgets, AnyObject)' >>"$tree/api_client/operations.def"
printf 'Result<mcp::CallToolResult> DeleteWidgetsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {\n  if (whole_tree::NamesEverything(path)) return mcp::ErrorResult("no");\n  auto out = Send(ctx, body, &api_client::V2ApiService::DeleteWidgetsInPathExecute);\n}\n' \
  >"$tree/client/commands/mcp/widgets.cpp"
planted "a row of api_client/operations.def" "$tree" \
  "operations.def:" "DeleteWidgetsInPath is an operation over everything under a path and its row is no MV_V2_PATH_OP" \
  "mcp/widgets.cpp:3: DeleteWidgetsToolFunc calls DeleteWidgetsInPathExecute, whose row does not refuse"

# A tool that sends a move without asking the rule before its other steps,
# and one that posts to the move's path by hand.
tree=$(copy api-caller)
printf 'Result<mcp::CallToolResult> RenameToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {\n  auto pre = HookAndToken(ctx, "rename", call);\n  auto out = Send(ctx, body, &api_client::V2ApiService::MoveObjectsExecute);\n}\nResult<mcp::CallToolResult> RawMoveToolFunc(const mcp::Context& ctx) {\n  return post(ctx, "/move-objects", body);\n}\n' \
  >"$tree/client/commands/mcp/rename.cpp"
planted "a caller of the api layer" "$tree" \
  "mcp/rename.cpp:3: RenameToolFunc calls MoveObjectsExecute, an operation over everything under a path, and does not refuse" \
  "mcp/rename.cpp:6: sends to" "around the V2 API client's entry of MoveObjects"

# A layer whose path rows refuse nothing.
tree=$(copy entries)
sed -i 's/whole_tree::RefuseWholeTree(/whole_tree::Nothing(/' "$tree/sdk/internal/client_impl.cpp" "$tree/api_client/operations.cpp"
planted "the layers' entries" "$tree" \
  "client_impl.cpp: CLIENT_PATH_OP, the entry of the sdk layer's operations over a path, does not refuse" \
  "operations.cpp: MV_V2_PATH_OP, the entry of the api layer's operations over a path, does not refuse"

echo "a caller without the rule is named"
