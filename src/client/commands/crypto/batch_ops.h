// encrypt-batch, decrypt-batch, tokenize-batch and detokenize-batch: one
// operation over a JSON list of entries, each naming its classic key (by item
// id and version) or its tokenizer (by item id). Every entry succeeds or fails
// by itself, and the list shows each; a run with any entry that failed ends
// with status 1. Each key or tokenizer is described once per run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/classic_keys.h"
#include "infra/types/tokenizers.h"
#include "sdk/client.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct BatchOpParams {
  std::string BatchData;
  std::string BatchDataFilePath;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BatchData", BatchData, R"(cli:"batch-data" usage:"Batch data in json array format" json:"batch-data")");
    f("BatchDataFilePath", BatchDataFilePath,
      R"(cli:"batch-data-file-path" usage:"Path to the file to the batch data" json:"-")");
  }
  // Outside relay context the file's content replaces the batch data.
  Result<void> preRun(bool curl);
};

struct BatchEncryptionRequestLine {
  int Idx = 0;
  int64_t ItemId = 0;
  int32_t ItemVersion = 0;
  std::string DataBase64;
  std::map<std::string, std::string> EncContext;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Idx", Idx, R"(json:"-")");
    f("ItemId", ItemId, R"(json:"item_id")");
    f("ItemVersion", ItemVersion, R"(json:"item_version")");
    f("DataBase64", DataBase64, R"(json:"data")");
    f("EncContext", EncContext, R"(json:"context")");
  }
};

struct BatchEncryptionResponseLine {
  int Idx = 0;
  std::string DataBase64;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Idx", Idx, R"(json:"-")");
    f("DataBase64", DataBase64, R"(json:"data,omitempty")");
    f("Error", Error, R"(json:"error,omitempty")");
  }
};

// What the worker knows of one key and version: the input to build on and
// the key's type, or the error met while finding them.
struct batchKeyFacts {
  types::ClassicKeyActionsInput input;
  std::string keyType;
  std::optional<Error> err;
};
using batchKeyFactsTable = std::map<std::pair<int64_t, int32_t>, batchKeyFacts>;
using batchCryptoOp = std::function<Result<types::ClassicKeyActionsOutput>(const types::ClassicKeyActionsInput&)>;

Result<types::Bytes> performBatchCryptoOp(sdk::Client* client, batchKeyFactsTable& facts, const batchCryptoOp& op,
                                          const BatchEncryptionRequestLine& req);
// Every entry of the batch data through op, in input order. Fails only when
// the batch data cannot be read. The data is handed over (the commands move
// theirs in) so that it is freed before the results are printed.
Result<std::vector<BatchEncryptionResponseLine>> runEncryptBatchOperations(sdk::Client* client,
                                                                           std::string batchData,
                                                                           const batchCryptoOp& op);

struct BatchTokenizationRequestLine {
  int Idx = 0;
  int64_t ItemId = 0;
  std::string Data;
  std::string TweakBase64;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Idx", Idx, R"(json:"-")");
    f("ItemId", ItemId, R"(json:"item_id")");
    f("Data", Data, R"(json:"data")");
    f("TweakBase64", TweakBase64, R"(json:"tweak")");
  }
};

struct BatchTokenizationResponseLine {
  int Idx = 0;
  std::string Data;
  std::string TweakBase64;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Idx", Idx, R"(json:"-")");
    f("Data", Data, R"(json:"data,omitempty")");
    f("TweakBase64", TweakBase64, R"(json:"tweak,omitempty")");
    f("Error", Error, R"(json:"error,omitempty")");
  }
};

// What the worker knows of one tokenizer: its name, settings and key, or the
// error met while finding them.
struct batchTokenizerFacts {
  std::string itemName;
  types::VaultlessTokenizerInfo info;
  types::Bytes key;
  std::optional<Error> err;
};
using batchTokenizerFactsTable = std::map<int64_t, batchTokenizerFacts>;
using batchTokOp = std::function<Result<types::EncryptWithTokenizerOutput>(
    const types::EncryptDecryptWithTokenizerInput&, const types::VaultlessTokenizerInfo&, const types::Bytes&)>;

Result<types::EncryptWithTokenizerOutput> performBatchTokenizeOp(sdk::Client* client, batchTokenizerFactsTable& facts,
                                                                 const batchTokOp& op, bool tokenize,
                                                                 const BatchTokenizationRequestLine& req);
Result<std::vector<BatchTokenizationResponseLine>> runTokenizeBatchOperations(sdk::Client* client,
                                                                              std::string batchData,
                                                                              const batchTokOp& op, bool tokenize);

// The results of a batch printed as the runner prints any result (indented
// JSON), one entry at a time: a large batch's whole document would be
// hundreds of megabytes held twice. Fails (and the runner prints the result
// itself) when the command did not run here.
Result<void> printBatchLines(const Any& lines, cli::Context& fctx);

template <class Self, class Line = BatchEncryptionResponseLine>
struct batchCommand : client::Command<Self>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      BatchOpParams,
                      client::Profile,
                      client::Cmd {
  // The result list, shared with the run's result.
  Any out;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("BatchOpParams", static_cast<BatchOpParams&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Endpoint() const { return this->Name(); }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override { return preRun(curl); }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return printBatchLines(out, fctx);
  }
  // Hands the lines to the run's result, without a copy: nothing reads them
  // here but Output. The list is shown whole either way; a batch with an
  // entry that failed fails the run: "<failed> of <entries> entries failed".
  client::RunResult result(std::vector<Line> lines) {
    const auto failed = std::ranges::count_if(lines, [](const Line& l) { return !l.Error.empty(); });
    const size_t entries = lines.size();
    out = Any::Of(std::move(lines));
    if (failed > 0) return client::RunResult(out, Errorf("{} of {} entries failed", failed, entries));
    return client::RunResult(out);
  }
};

struct encryptBatch : batchCommand<encryptBatch> {
  std::string Name() const override { return "encrypt-batch"; }
  std::string Desc() const override { return "Encrypts a batch of plaintext using AES classic keys"; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct decryptBatch : batchCommand<decryptBatch> {
  std::string Name() const override { return "decrypt-batch"; }
  std::string Desc() const override { return "Decrypts a batch of ciphertext using AES classic keys"; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct tokenizeBatch : batchCommand<tokenizeBatch, BatchTokenizationResponseLine>, client::Hidden {
  std::string Name() const override { return "tokenize-batch"; }
  std::string Desc() const override { return "Encrypts a batch of plaintext using tokenizers"; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct detokenizeBatch : batchCommand<detokenizeBatch, BatchTokenizationResponseLine>, client::Hidden {
  std::string Name() const override { return "detokenize-batch"; }
  std::string Desc() const override { return "Decryptes a batch of plaintext using tokenizers"; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

void RegisterBatchCommands(client::Registry& r);

}  // namespace morvelin::commands
