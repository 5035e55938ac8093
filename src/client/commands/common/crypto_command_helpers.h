// Small steps that the encryption and signature commands share: input files
// (refused in relay context), the result file, and the result that a relayed
// run gives back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/context.h"
#include "client/interfaces.h"
#include "core/error.h"
#include "core/strconv.h"
#include "infra/types/keys.h"

namespace morvelin::commands {

std::string lowerText(std::string s);
inline types::Bytes bytesOf(std::string_view s) { return types::Bytes(s.begin(), s.end()); }
inline std::string textOf(const types::Bytes& b) { return std::string(b.begin(), b.end()); }

// "Files are not availiable in curl context" when a file is named in relay
// context.
Result<void> checkNoFilesInRelay(bool curl, const std::string& in, const std::string& out);
// The whole file: "Failed to read input file :%v".
Result<std::string> readInput(const std::string& path);
// Written 0600 through a temporary file: "failed to write file, error: %v".
Result<void> writeResultFile(const std::string& path, const std::string& text);
// A relayed reply's response: an object with "result", or a list of texts.
Result<std::string> parseCryptoCurlOut(const client::CurlOutput& reply);

// The result from a relayed reply, then the --out file.
template <class O>
client::RunResult postRunCrypto(const client::CurlOutput* reply, std::optional<O>& out, const std::string& path) {
  if (reply != nullptr) {
    auto r = parseCryptoCurlOut(*reply);
    if (!r) return r.error();
    out = O{*r};
  }
  if (!out) return client::ErrCommandNotExecuted();
  if (!path.empty()) {
    if (auto w = writeResultFile(path, out->Result); !w) return w.error();
  }
  return client::RunResult::Of(*out);
}

// "output written to %s\n" with --out, else the result and a line end.
template <class O>
Result<void> outputCrypto(const std::optional<O>& out, const std::string& path, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!path.empty())
    fctx.Printf("output written to {}\n", strconv::EscapeUnprintable(path));
  else fctx.Printf("{}\n", out->Result);
  return {};
}

}  // namespace morvelin::commands
