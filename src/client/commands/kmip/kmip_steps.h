// The steps every KMIP administration command shares: the one table of the
// nineteen commands (name, help line, request), the gateway request with its
// failure messages, the readers of a relayed reply, the output files and the
// time format of the text output.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/interfaces.h"
#include "core/any.h"
#include "core/error.h"
#include "core/gofmt.h"
#include "core/gotime.h"
#include "core/json.h"
#include "core/urlx.h"
#include "sdk/client.h"

namespace morvelin::commands {

// One request of the gateway's KMIP configuration API.
struct kmipRequest {
  const char* method;
  const char* path;
  int status;           // the one accepted status
  const char* action;   // the operation the status error names
  const char* failure;  // wraps the request's error
};

// One KMIP command: its word, its help line and its request.
struct kmipCommandRow {
  const char* name;
  const char* desc;
  kmipRequest request;
};

// The row of a command word (every KMIP word has one).
const kmipCommandRow& kmipRow(std::string_view name);
// Every row, in the table's order.
std::span<const kmipCommandRow> kmipRows();
// The read of one client's details (getKMIPClient).
const kmipRequest& kmipClientDetailsRequest();

// A reply that is not read.
struct kmipIgnoredReply {};

// Builds the header ("failed to authenticate: %w"), sends the request
// ("<failure>: %w") and reads the reply ("failed to unmarshal the response:
// %w"). The gateway URL was settled by validateGatewayUrl before.
Result<std::string> kmipSend(const kmipRequest& rq, sdk::Client* client, const std::string& gatewayUrl,
                             const urlx::Values* query, ReqBody body);
template <class Reply>
Result<Reply> kmipCall(const kmipRequest& rq, sdk::Client* client, const std::string& gatewayUrl,
                       const urlx::Values* query, ReqBody body) {
  MORVELIN_TRY(text, kmipSend(rq, client, gatewayUrl, query, body));
  Reply out;
  if constexpr (!std::is_same_v<Reply, kmipIgnoredReply>) {
    if (auto r = json::Unmarshal(text, out); !r) return Fail(Wrapf(r.error(), "failed to unmarshal the response: {}"));
  }
  return out;
}

// The lines of a relayed text reply as one text, PEM markers mended. A
// value that is not text is refused.
Result<std::string> kmipGetTextWithCerts(const AnyList& lines);

// The client id ("" when none), key and certificate of a relayed text reply.
struct kmipExtracted {
  std::string id, key, certificate;
};
Result<kmipExtracted> kmipExtractData(const AnyList& lines);
// The text from the last "-----BEGIN" to the end, with a line feed added.
Result<std::string> kmipLastCertificate(std::string_view text);

// A relayed reply whose response is an object, read by its JSON keys.
template <class Out>
Result<Out> kmipFromObject(const client::CurlOutput& reply) {
  Out out;
  MORVELIN_TRY_VOID(convertMapToStruct(reply.Response, out));
  return out;
}
// An object, or more than four lines of text given to fromText; anything
// else fails with the response printed in its default form.
template <class Out, class FromText>
Result<Out> kmipFromObjectOrText(const client::CurlOutput& reply, FromText fromText) {
  if (reply.Response.As<AnyMap>() != nullptr) return kmipFromObject<Out>(reply);
  const auto* lines = reply.Response.As<AnyList>();
  if (lines == nullptr || lines->size() <= 4) return Fail(Error(ReceivedV(reply.Response)));
  MORVELIN_TRY(text, kmipGetTextWithCerts(*lines));
  return fromText(text);
}

// One output file: its name below the output folder, its text, the failure
// that wraps a write error and its permissions.
struct kmipFile {
  std::string name;
  std::string content;
  const char* failure;
  uint32_t mode = 0644;
};
// The path of the output file `name` in `folder`.
std::string kmipFilePath(const std::string& folder, const std::string& name);
// Each file replaced whole (a temporary file in the folder, renamed), in
// order; the first failure stops and leaves the files written before it.
// A name that is absolute or holds a ".." segment is refused before anything
// is written.
Result<void> kmipWriteFiles(const std::string& folder, const std::vector<kmipFile>& files);

// "2025-03-04T05:06:07": the time in its own zone, without fraction or zone.
std::string kmipTime(const Time& t);

}  // namespace morvelin::commands
