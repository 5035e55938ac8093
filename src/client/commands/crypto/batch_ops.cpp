#include "client/commands/crypto/batch_ops.h"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <set>
#include <thread>

#include "cli/context.h"
#include "client/config/fsutil.h"
#include "client/config/helpers.h"
#include "client/handed_over.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

Result<void> BatchOpParams::preRun(bool curl) {
  if (!curl && !BatchDataFilePath.empty()) {
    MORVELIN_TRY(data, config::ReadNamedFile(BatchDataFilePath, utils::kDataFileMaxSize));
    BatchData = std::move(data);
    BatchDataFilePath.clear();
  }
  if (BatchData.empty()) return Fail("empty batch data");
  return {};
}

Result<types::Bytes> performBatchCryptoOp(sdk::Client* client, batchKeyFactsTable& facts, const batchCryptoOp& op,
                                          const BatchEncryptionRequestLine& req) {
  const auto key = std::make_pair(req.ItemId, req.ItemVersion);
  auto it = facts.find(key);
  if (it == facts.end()) {
    batchKeyFacts f;
    sdk::DescribeItemInput d;
    d.ID = req.ItemId;
    auto described = client->DescribeItem(d);
    const types::Item item = described ? described->Item.value_or(types::Item{}) : types::Item{};
    if (!described) {
      f.err = described.error();
    } else if (item.ItemType.str() != "CLASSIC_KEY") {
      f.err = Error(fmt::format("itemId {} is not classic key", req.ItemId));
    } else {
      f.input.ItemName = item.ItemName;
      f.input.Version = req.ItemVersion;
      f.input.IsEncryptionOperation = true;
      f.keyType = item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str();
    }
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
  types::ClassicKeyActionsInput in = f.input;
  in.InputData = types::Bytes(data->begin(), data->end());
  std::vector<types::Bytes> aad;
  for (const auto& s : config::EncryptionContextToBytes(req.EncContext)) aad.emplace_back(s.begin(), s.end());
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

namespace {

// Entries of keys already in use are worked by this many threads at most.
constexpr size_t kBatchWorkers = 4;
constexpr size_t kBatchSlice = 256;  // entries a worker takes at a time

// Runs work(w) for w in [0, workers), the first on this thread; a worker
// the system grants no thread is run on this thread too, in turn.
template <class Work>
void onWorkers(size_t workers, Work&& work) {
  std::vector<std::jthread> pool;
  std::vector<size_t> inTurn;
  for (size_t w = 1; w < workers; ++w) {
    if (auto t = StartThread<std::jthread>([&work, w] { work(w); })) {
      pool.push_back(std::move(*t));
    } else {
      inTurn.push_back(w);
    }
  }
  if (workers > 0) work(0);
  for (size_t w : inTurn) work(w);
}

// Every entry is worked once and its result kept at its input position.
// Entries are worked in input order until one of their key succeeds: that
// first use finds the key (one description, one value fetch) exactly as a
// single worker would. Later entries of such a key need nothing more from
// the platform, and with `keyOf` they are worked by a few threads meanwhile.
// Fails only when the batch data cannot be read.
template <class Request, class Response, class Perform, class KeyOf>
Result<std::vector<Response>> runBatch(std::string batchData, Perform&& perform, KeyOf&& keyOf, bool parallel) {
  std::vector<Response> results;
  // Anything but a list or an object holds no entries (it must still be
  // JSON); a list is read into the entries directly, without a tree of the
  // whole data in between.
  const auto first = batchData.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (batchData[first] != '[' && batchData[first] != '{')) {
    MORVELIN_TRY_VOID(json::Validate(batchData));
    return results;
  }
  std::vector<Request> requests;
  MORVELIN_TRY_VOID(json::Unmarshal(batchData, requests));
  batchData = std::string();
  results.resize(requests.size());
  auto work = [&](size_t i) {
    Request& req = requests[i];
    Response& line = results[i];
    req.Idx = static_cast<int>(i) + 1;
    line.Idx = req.Idx;
    auto err = perform(req, line);
    if (err) line.Error = err->Message();
    // Each entry's data is freed once worked, so its memory serves the
    // results that follow instead of new pages.
    req = Request{};
    return !err;
  };
  std::set<decltype(keyOf(requests.front()))> ready;
  std::vector<size_t> later;
  for (size_t i = 0; i < requests.size(); ++i) {
    auto key = keyOf(requests[i]);
    if (parallel && ready.contains(key)) {
      later.push_back(i);
    } else if (work(i)) {
      ready.insert(std::move(key));
    }
  }
  const size_t workers = std::min(kBatchWorkers, (later.size() + kBatchSlice - 1) / kBatchSlice);
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t at; (at = next.fetch_add(kBatchSlice)) < later.size();) {
      for (size_t j = at; j < std::min(at + kBatchSlice, later.size()); ++j) (void)work(later[j]);
    }
  };
  onWorkers(std::max<size_t>(workers, 1), [&](size_t) { drain(); });
  return results;
}

}  // namespace

Result<std::vector<BatchEncryptionResponseLine>> runEncryptBatchOperations(sdk::Client* client,
                                                                           std::string batchData,
                                                                           const batchCryptoOp& op) {
  batchKeyFactsTable facts;
  return runBatch<BatchEncryptionRequestLine, BatchEncryptionResponseLine>(
      std::move(batchData),
      [&](const BatchEncryptionRequestLine& req, BatchEncryptionResponseLine& line) -> std::optional<Error> {
        auto res = performBatchCryptoOp(client, facts, op, req);
        if (!res) return res.error();
        line.DataBase64 = crypto_ex::Base64Encode(*res);
        return std::nullopt;
      },
      [](const BatchEncryptionRequestLine& req) { return std::make_pair(req.ItemId, req.ItemVersion); }, true);
}

Result<types::EncryptWithTokenizerOutput> performBatchTokenizeOp(sdk::Client* client, batchTokenizerFactsTable& facts,
                                                                 const batchTokOp& op, bool tokenize,
                                                                 const BatchTokenizationRequestLine& req) {
  auto it = facts.find(req.ItemId);
  if (it == facts.end()) {
    batchTokenizerFacts f;
    sdk::DescribeItemInput d;
    d.ID = req.ItemId;
    auto described = client->DescribeItem(d);
    const types::Item item = described ? described->Item.value_or(types::Item{}) : types::Item{};
    const std::string type = item.ItemType.str();
    const auto& tok = item.ItemGeneralInfo->TokenizerInfo;
    if (!described) {
      f.err = described.error();
    } else if ((type == "VAULTLESS_TOK" || type == "VAULT_TOK") && tok && tok->VaultlessTokenizerInfo) {
      types::EncryptDecryptWithTokenizerInput in;
      in.ItemName = item.ItemName;
      auto data = client->GetVaultlessTokenizerData(in);
      if (!data) {
        f.err = data.error();
      } else {
        f.itemName = item.ItemName;
        f.info = data->Info;
        f.key = data->Key;
      }
    } else {
      f.err = Error(fmt::format("itemId {} is not a tokenizer item", req.ItemId));
    }
    facts.emplace(req.ItemId, f);
    if (f.err) return Fail(*f.err);
    it = facts.find(req.ItemId);
  }
  const batchTokenizerFacts& f = it->second;
  if (f.err) return Fail("failed to fetch info for item {}", req.Idx);
  types::EncryptDecryptWithTokenizerInput in;
  in.ItemName = f.itemName;
  in.Text = req.Data;
  if (!req.TweakBase64.empty()) {
    auto t = urlx::Base64StdDecode(req.TweakBase64);
    if (!t) return Fail("failed decode tweak for item {}: {}", req.Idx, t.error().Message());
    in.Tweak.assign(t->begin(), t->end());
  }
  auto out = op(in, f.info, f.key);
  if (!out) return Fail("failed tokenize data for item {}: {}", req.Idx, out.error().Message());
  if (!out->EncodedText) {
    return Fail("failed tokenize data for item {}: {}", req.Idx,
                client::HoldsNo(tokenize ? "token" : "plaintext").Message());
  }
  // A supplied tweak goes back with its token; a generated one comes from
  // the operation itself.
  if (tokenize && f.info.TweakType.str() == "Supplied") out->Tweak = in.Tweak;
  return out;
}

Result<std::vector<BatchTokenizationResponseLine>> runTokenizeBatchOperations(sdk::Client* client,
                                                                              std::string batchData,
                                                                              const batchTokOp& op, bool tokenize) {
  batchTokenizerFactsTable facts;
  return runBatch<BatchTokenizationRequestLine, BatchTokenizationResponseLine>(
      std::move(batchData),
      [&](const BatchTokenizationRequestLine& req, BatchTokenizationResponseLine& line) -> std::optional<Error> {
        auto res = performBatchTokenizeOp(client, facts, op, tokenize, req);
        if (!res) return res.error();
        line.Data = std::move(*res->EncodedText);
        if (!res->Tweak.empty()) line.TweakBase64 = crypto_ex::Base64Encode(res->Tweak);
        return std::nullopt;
      },
      [](const BatchTokenizationRequestLine& req) { return req.ItemId; }, false);
}

Result<void> printBatchLines(const Any& lines, cli::Context& fctx) {
  const reflect::TypeInfo* t = lines.Type();
  if (lines.IsNil() || t == nullptr || t->kind != reflect::Kind::List) return Fail(client::ErrCommandNotExecuted());
  void* list = const_cast<void*>(lines.Ptr());
  const size_t n = t->size(list);
  // What the runner's indented JSON of the whole list gives, element by
  // element: each entry one level in. A few thousand entries at a time are
  // rendered by the workers, each a slice into a piece of its own, and the
  // pieces written in order: a stream writes a piece of a kilobyte or more
  // with a system call of its own, so pieces are large.
  constexpr size_t kRound = kBatchWorkers * 1024;
  std::ostream& w = fctx.Writer();
  w << "[";
  for (size_t at = 0; at < n; at += kRound) {
    const size_t end = std::min(n, at + kRound);
    const size_t workers = std::min(kBatchWorkers, (end - at + kBatchSlice - 1) / kBatchSlice);
    const size_t per = (end - at + workers - 1) / workers;
    std::vector<std::string> pieces(workers);
    std::vector<std::optional<Error>> errs(workers);
    onWorkers(workers, [&](size_t k) {
      for (size_t i = at + k * per; i < std::min(end, at + (k + 1) * per); ++i) {
        auto entry = json::MarshalIndentValue(t->at(list, i), t->elem, "  ", "  ");
        if (!entry) {
          errs[k] = entry.error();
          return;
        }
        pieces[k] += i == 0 ? "\n  " : ",\n  ";
        pieces[k] += *entry;
      }
    });
    for (size_t k = 0; k < workers; ++k) {
      if (errs[k]) return Fail(*errs[k]);
      w << pieces[k];
    }
  }
  w << (n == 0 ? "]\n" : "\n]\n");
  return {};
}

client::RunResult encryptBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runEncryptBatchOperations(client, std::move(BatchData),
                                     [client](const auto& in) { return client->EncryptWithClassicKey(in); });
  if (!r) return r.error();
  return result(std::move(*r));
}

client::RunResult decryptBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runEncryptBatchOperations(client, std::move(BatchData),
                                     [client](const auto& in) { return client->DecryptWithClassicKey(in); });
  if (!r) return r.error();
  return result(std::move(*r));
}

client::RunResult tokenizeBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runTokenizeBatchOperations(
      client, std::move(BatchData),
      [client](const auto& in, const auto& info, const auto& key) { return client->EncryptTokenFF31WithKey(in, info, key); },
      true);
  if (!r) return r.error();
  return result(std::move(*r));
}

client::RunResult detokenizeBatch::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = runTokenizeBatchOperations(
      client, std::move(BatchData),
      [client](const auto& in, const auto& info, const auto& key) -> Result<types::EncryptWithTokenizerOutput> {
        auto d = client->DecryptTokenFF31WithKey(in, info, key);
        if (!d) return Fail(d.error());
        types::EncryptWithTokenizerOutput o;
        o.EncodedText = d->PlainText;
        return o;
      },
      false);
  if (!r) return r.error();
  return result(std::move(*r));
}

void RegisterBatchCommands(client::Registry& r) {
  r.Register("encrypt-batch", [] { return std::make_unique<encryptBatch>(); });
  r.Register("decrypt-batch", [] { return std::make_unique<decryptBatch>(); });
  r.Register("tokenize-batch", [] { return std::make_unique<tokenizeBatch>(); });
  r.Register("detokenize-batch", [] { return std::make_unique<detokenizeBatch>(); });
}

}  // namespace morvelin::commands
