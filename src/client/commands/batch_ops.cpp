/*
 * Encrypts or decrypts a JSON list of entries with classic keys, one entry at a time. Both
 * commands share runEncryptBatchOperations and differ only in the client call they pass as op.
 * Facts about a key are looked up once for each item and version and kept in a table that lives
 * for one run. A failing entry puts its message in its own result line and the rest go on; only
 * data that cannot be parsed fails the whole command.
 */
#include "client/commands/batch_ops.h"

#include <algorithm>

#include "client/config/fsutil.h"
#include "client/config/helpers.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {

// Outside curl mode a file takes the place of any inline data, and its path is then cleared. In
// curl mode the path is left alone and only BatchData counts.
Result<void> BatchOpParams::preRun(bool curl) {
  if (!curl && !BatchDataFilePath.empty()) {
    MORVELIN_TRY(data, config::ReadFile(BatchDataFilePath));
    BatchData = std::move(data);
    BatchDataFilePath.clear();
  }
  if (BatchData.empty()) return Fail("empty batch data");
  return {};
}

Result<types::Bytes> performBatchCryptoOp(sdk::Client* client, batchKeyFactsTable& facts, const batchCryptoOp& op,
                                          const BatchEncryptionRequestLine& req) {
  // The version is part of the key because it is stored in the prepared input, so two versions of
  // one item are looked up separately.
  const auto key = std::make_pair(req.ItemId, req.ItemVersion);
  auto it = facts.find(key);
  if (it == facts.end()) {
    batchKeyFacts f;
    sdk::DescribeItemInput d;
    d.ID = req.ItemId;
    auto described = client->DescribeItem(d);
    // A reply without an item becomes a default one, which then goes through the type check below.
    const types::Item item = described ? described->Item.value_or(types::Item{}) : types::Item{};
    if (!described) {
      f.err = described.error();
    } else if (item.ItemType.str() != "CLASSIC_KEY") {
      f.err = Error(fmt::format("itemId {} is not classic key", req.ItemId));
    } else {
      f.input.ItemName = item.ItemName;
      f.input.Version = req.ItemVersion;
      f.input.IsEncryptionOperation = true;
      f.keyType = item.ItemGeneralInfo.ClassicKeyInfo.KeyType.str();
    }
    // Failures are stored too, before the return, so a bad item is not asked for again. With three
    // entries for the same unknown item and version, DescribeItem is called once: the first entry
    // gets the original error and the other two the shorter "failed to fetch info" message.
    facts.emplace(key, f);
    if (f.err) return Fail(*f.err);
    it = facts.find(key);
  }
  const batchKeyFacts& f = it->second;
  if (f.err) return Fail("failed to fetch info for item {} version {}", req.ItemId, req.ItemVersion);
  auto data = urlx::Base64StdDecode(req.DataBase64);
  if (!data) {
    return Fail("failed decode data for item {} version {}: {}", req.ItemId, req.ItemVersion,
                data.error().Message());
  }
  // Works on a copy, because the stored input serves later entries with the same key and must not
  // pick up this entry's data or context.
  types::ClassicKeyActionsInput in = f.input;
  in.InputData = types::Bytes(data->begin(), data->end());
  std::vector<types::Bytes> aad;
  for (const auto& s : config::EncryptionContextToBytes(req.EncContext)) aad.emplace_back(s.begin(), s.end());
  // GCM takes a single byte string, so the context parts are joined in order: "a" and "bc" become
  // "abc". SIV and CBC keep the parts as a list.
  if (f.keyType == "AES128GCM" || f.keyType == "AES256GCM") {
    for (const auto& b : aad) in.GcmAad.insert(in.GcmAad.end(), b.begin(), b.end());
  } else if (f.keyType == "AES128SIV" || f.keyType == "AES256SIV") {
    in.SivAad = std::move(aad);
  } else if (f.keyType == "AES128CBC" || f.keyType == "AES256CBC") {
    in.CbcAad = std::move(aad);
  } else {
    return Fail("cannot perform encryption with classic key type {} failed decode data for item {} version {}",
                f.keyType, req.ItemId, req.ItemVersion);
  }
  auto res = op(in);
  if (!res) {
    return Fail("failed encrypt data for item {} version {}: {}", req.ItemId, req.ItemVersion,
                res.error().Message());
  }
  return std::move(res->Result);
}

// The entries are read, worked and collected one after another: a single
// worker handles them in input order, so the result order is the input
// order without a hand-over between tasks.
Result<std::vector<BatchEncryptionResponseLine>> runEncryptBatchOperations(sdk::Client* client,
                                                                           const std::string& batchData,
                                                                           const batchCryptoOp& op) {
  std::vector<BatchEncryptionResponseLine> results;
  results.reserve(1000);
  // Anything but a list or an object holds no entries (it must still be
  // JSON); a list is read into the entries directly, without a tree of the
  // whole data in between.
  const auto first = batchData.find_first_not_of(" \t\r\n");
  // The test for npos comes first, so blank data is never indexed.
  if (first == std::string::npos || (batchData[first] != '[' && batchData[first] != '{')) {
    MORVELIN_TRY_VOID(json::Validate(batchData));
    return results;
  }
  std::vector<BatchEncryptionRequestLine> requests;
  MORVELIN_TRY_VOID(json::Unmarshal(batchData, requests));
  batchKeyFactsTable facts;
  int idx = 0;
  for (auto& req : requests) {
    // Numbering starts at 1 and overwrites any index read from the input, so a result line always
    // refers to a position in the list. If the second of three entries fails, the results are 1
    // with data, 2 with an error and 3 with data.
    req.Idx = ++idx;
    BatchEncryptionResponseLine line;
    line.Idx = req.Idx;
    auto res = performBatchCryptoOp(client, facts, op, req);
    // The view points into res, which lives until the end of this pass, so the bytes are encoded
    // without a copy.
    if (res) line.DataBase64 = urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(res->data()), res->size()));
    else line.Error = res.error().Message();
    results.push_back(std::move(line));
  }
  std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.Idx < b.Idx; });
  return results;
}

client::RunResult encryptBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runEncryptBatchOperations(client, BatchData,
                                     [client](const auto& in) { return client->EncryptWithClassicKey(in); });
  // Reached when the batch data itself cannot be read as entries; errors of single entries are
  // inside the list instead.
  if (!r) return r.error();
  out = std::move(*r);
  return client::RunResult::Of(*out);
}

client::RunResult decryptBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runEncryptBatchOperations(client, BatchData,
                                     [client](const auto& in) { return client->DecryptWithClassicKey(in); });
  if (!r) return r.error();
  out = std::move(*r);
  return client::RunResult::Of(*out);
}

void RegisterBatchCommands(client::Registry& r) {
  // The factory makes a new object on each call, so the data and results of one run do not carry
  // over to another.
  r.Register("encrypt-batch", [] { return std::make_unique<encryptBatch>(); });
  r.Register("decrypt-batch", [] { return std::make_unique<decryptBatch>(); });
}

}  // namespace morvelin::commands
