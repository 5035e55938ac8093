#!/usr/bin/env bash
# scripts/check-declared-replies on small trees of its own: it passes the
# repository and a clean tree (a command that writes its reply's file and
# prints its member, and declares it; one whose PostRun writes nothing and
# whose Output tells a member after words of its own; test code), and
# fails, naming the file, the line and the command, on a PostRun that
# writes a file from its reply for a command whose ledger row declares
# nothing (or that has no row, or whose word is not found), on a PostRun or
# an Output that prints a member of its record as the value it shows (or
# the record whole) for such a command, and on one that checks what it
# decoded only after its write. A command's row is the one of its type, so
# that two commands of one word ("esm get", "other get") are judged apart.
#   declared_replies_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
. "$root/tests/tree_checks/expect.sh"
check() { python3 "$root/scripts/check-declared-replies" "$1"; }
closing="every command that writes or prints a field of its reply declares what the reply hands over"

expect "the repository" 0 "$closing" check "$root"

tree=$work/tree
mkdir -p "$tree/src/client/commands/certs"
ledger=$tree/src/client/registration_ledger.inc
cat >"$ledger" <<'X'
    {"get-cert", "", "", "get-cert", "", kShown, kNode, {{"data", Form::PemCertificate, "certificate"}}},
    {"list-certs", "", "", "list-certs", "", kShown, kNode, "nothing"},
    {"group save-cert", "", "group-save-cert", "save-cert", "", kShown, kNode, {{"data", Form::PemCertificate, "certificate"}}},
    {"other get", "", "other-get", "get", "", kShown, kNode, "nothing"},
    {"esm get", "esmGetCmd", "esm-get", "get", "", kShown, kNode, {{"value", Form::SecretValue, "value"}}},
X
cat >"$tree/src/client/commands/certs/certs.h" <<'X'
struct getCert : client::Command<getCert>, client::PostRunner {
  std::string Name() const override { return "get-cert"; }
};
struct listCerts : client::Command<listCerts>, client::PostRunner {
  std::string Name() const override { return "list-certs"; }
};
struct saveCert : base {
  saveCert() : base("save-cert") {}
};
struct otherGet : client::Command<otherGet>, client::PostRunner {
  std::string Name() const override { return "get"; }
};
struct esmGetCmd : client::Command<esmGetCmd>, client::PostRunner {
  std::string Name() const override { return "get"; }
};
X
cat >"$tree/src/client/commands/certs/certs.cpp" <<'X'
client::RunResult getCert::PostRun(const client::CurlOutput* reply) {
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (auto w = writeOwnerOnlyFile(path, out->Data); !w) return w.error();
  return {};
}
Result<void> getCert::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("{}\n", fctx.Color().BoldText(out->Data));
  fctx.String(strconv::EscapeUnprintableKeepingLines(out->Data));
  return {};
}
client::RunResult listCerts::PostRun(const client::CurlOutput* reply) {
  // writeOwnerOnlyFile(path, data) in a comment writes nothing; nor does
  // fctx.Printf("{}\n", out->Data) print.
  const char* text = "fsutil::WriteNamedFile(";
  return {};
}
Result<void> listCerts::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("certificates listed: {}\n", strconv::EscapeUnprintable(out->Status));
  fctx.Printf("{}\n", "listed");
  fctx.String(kListed);
  return {};
}
client::RunResult esmGetCmd::PostRun(const client::CurlOutput*) {
  if (auto w = fsutil::WriteNamedFile(path, out->Value, 0600); !w) return w.error();
  return {};
}
client::RunResult saveCert::PostRun(const client::CurlOutput*) {
  if (auto w = fsutil::WriteNamedFile(path, out->Data, 0600); !w) return w.error();
  return {};
}
X
cat >"$tree/src/client/commands/certs/certs_test.cpp" <<'X'
client::RunResult listCerts::PostRun(const client::CurlOutput* reply) { writeOwnerOnlyFile(p, d); return {}; }
X
expect "a clean tree" 0 "$closing" check "$tree"

unit=$tree/src/client/commands/certs/planted.cpp
planted=(
  "client::RunResult listCerts::PostRun(const client::CurlOutput* reply) { writeCertToFile(p, d, true); return {}; }|src/client/commands/certs/planted.cpp:1: listCerts::PostRun writes a file from its reply; \"list-certs\" declares nothing it hands over"
  "client::RunResult unnamed::PostRun(const client::CurlOutput* reply) { fsutil::WriteNamedFile(p, d, 0600); return {}; }|src/client/commands/certs/planted.cpp:1: unnamed::PostRun writes a file from its reply; its command (no Name() found) declares nothing it hands over"
  "client::RunResult getCert::PostRun(const client::CurlOutput* reply) { writeOwnerOnlyFile(p, d); client::CheckDecodedHandOver(Name(), r); return {}; }|src/client/commands/certs/planted.cpp:1: getCert::PostRun checks what it decoded after it writes a file"
  "Result<void> listCerts::Output(const client::RunContext&, cli::Context& fctx) { fctx.Printf(\"{}\\n\", out->Data); return {}; }|src/client/commands/certs/planted.cpp:1: listCerts::Output prints a field of its reply; \"list-certs\" declares nothing it hands over"
  "Result<void> listCerts::Output(const client::RunContext& ctx, cli::Context& fctx) { fctx.String(fctx.Color().Bold(strconv::EscapeUnprintable(out->Pem))); return {}; }|src/client/commands/certs/planted.cpp:1: listCerts::Output prints a field of its reply; \"list-certs\" declares nothing it hands over"
  "Result<void> listCerts::Output(const client::RunContext&, cli::Context& fctx) { auto t = json::MarshalIndent(*out, \"\", \"  \"); fctx.Printf(\"{}\\n\", *t); return {}; }|src/client/commands/certs/planted.cpp:1: listCerts::Output prints a field of its reply; \"list-certs\" declares nothing it hands over"
  "client::RunResult unnamed::PostRun(const client::CurlOutput* reply) { std::cout << 1; fctx.Print(\"{}\", (*out).Token); return {}; }|src/client/commands/certs/planted.cpp:1: unnamed::PostRun prints a field of its reply; its command (no Name() found) declares nothing it hands over"
)
for p in "${planted[@]}"; do
  printf '%s\n' "${p%%|*}" >"$unit"
  expect "planted: ${p%%|*}" 1 "${p#*|}" check "$tree"
done
rm "$unit"
# A row that no longer declares what the command's reply hands over.
sed -i 's/"group-save-cert", "save-cert", "", kShown, kNode, {{"data", Form::PemCertificate, "certificate"}}/"group-save-cert", "save-cert", "", kShown, kNode, "nothing"/' "$ledger"
expect "a row declaring nothing" 1 \
  "src/client/commands/certs/certs.cpp:27: saveCert::PostRun writes a file from its reply; \"save-cert\" declares nothing it hands over" \
  check "$tree"
# A command is judged by its own row (its type), not by another row that
# ends in the same word: "other get" declares nothing, "esm get" its value.
printf '%s\n' 'client::RunResult otherGet::PostRun(const client::CurlOutput* reply) { writeOwnerOnlyFile(p, d); return {}; }' >"$unit"
expect "a command whose word another row shares" 1 \
  "src/client/commands/certs/planted.cpp:1: otherGet::PostRun writes a file from its reply; \"get\" declares nothing it hands over" \
  check "$tree"
rm "$unit"

[ "$fail" = 0 ] || exit 1
echo "the declared-replies check passes clean trees and names each planted write and print"
