// Whole-command timings of the batch and file encryption commands against
// the fake platform (3 key-fragment servers), with their goals:
//
//   encrypt-batch  N entries (default 100,000) of 1 KiB over 4 classic
//                  AES-256-GCM keys: throughput against `openssl speed -evp
//                  aes-256-gcm -bytes 1024`, goal at least 1/20; the requests
//                  the fake saw: descriptions by item id and key fetches
//                  (goal: one each per key and version), and the usage pings
//                  of cache hits (public part only), counted apart
//   encrypt-file / decrypt-file  a file of M MiB (default 1024) with a
//                  classic AES-256-GCM key, raw and base64: raw throughput
//                  against `openssl speed -evp aes-256-gcm -bytes 4096`, goal
//                  at least 0.5x; peak resident size under 32 MiB
//
// Usage: key_crypto_bench [entries] [file-MiB]   ($MORVELIN_BIN: the binary)
// Exit status 1 when a goal is missed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include "core/urlx.h"
#include "e2e/process.h"
#include "fake/platform/platform.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/auth/api.h"
#include "sdk/client.h"

using namespace morvelin;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// openssl speed's rate in bytes per second for the block size.
double OpensslRate(int bytes) {
  auto r = e2e::RunProcess("/usr/bin/openssl",
                           {"speed", "-evp", "aes-256-gcm", "-bytes", std::to_string(bytes), "-seconds", "2"});
  std::istringstream lines(r.out);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.starts_with("AES-256-GCM") || line.starts_with("aes-256-gcm")) last = line;
  }
  // "AES-256-GCM  1234567.89k": thousands of bytes per second.
  auto k = last.rfind('k');
  auto sp = last.rfind(' ', k);
  if (k == std::string::npos || sp == std::string::npos) return 0;
  return std::stod(last.substr(sp + 1, k - sp - 1)) * 1000;
}

struct Timed {
  e2e::ProcessResult r;
  double seconds = 0;
  long maxRssKb = 0;
};

// Writes back whatever earlier steps left dirty (the plaintext just made, the
// files of the last run), so that a timed command waits on the disk for its
// own output only.
void Settle() { ::sync(); }

Timed Morvelin(const std::vector<std::string>& args, const e2e::ProcessOptions& o) {
  Settle();
  std::vector<std::string> full{"-f", "%M", e2e::MorvelinBinary()};
  full.insert(full.end(), args.begin(), args.end());
  auto start = std::chrono::steady_clock::now();
  Timed t;
  t.r = e2e::RunProcess("/usr/bin/time", full, o);
  t.seconds = Seconds(std::chrono::steady_clock::now() - start);
  auto nl = t.r.err.find_last_not_of('\n');
  auto begin = t.r.err.rfind('\n', nl);
  t.maxRssKb = std::atol(t.r.err.substr(begin == std::string::npos ? 0 : begin + 1).c_str());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int fileMiB = argc > 2 ? std::atoi(argv[2]) : 1024;
  bool ok = true;

  e2e::TempDir home;
  auto p = fake::FakePlatform::Start({.kfmCount = 3});
  if (!p) {
    std::cerr << p.error().Message() << "\n";
    return 2;
  }
  auto& platform = **p;
  fake::WriteClientSettings(home.path(), platform.AccountUrl());
  e2e::ProcessOptions o;
  o.home = home.path();
  o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
  o.timeoutSeconds = 1800;
  auto conf = e2e::RunMorvelin(
      {"configure", "--access-id", platform.Access().accessId, "--access-key", platform.Access().accessKey}, o);
  if (conf.exitCode != 0) {
    std::cerr << conf.err;
    return 2;
  }

  // Four classic keys, made as the client makes them.
  auto seed = crypto_ex::Base64Decode(platform.Access().accessKey);
  auto key = crypto_ex::SharedCryptoAdapter().Ecdsa()->RestoreKeyFromSeed(*seed, crypto_ex::Curve::P256);
  auto sys = auth::NewAPI(platform.AuthUrl())
                 ->AuthenticateDuzAPIKeyAccess(platform.Access().accessId, auth::PrivateKey::FromPkey(key->pkey()),
                                               3600, true, std::nullopt);
  sdk::Credentials creds;
  creds.DUZAccessCredentials = sys->DUZAccessCredentials;
  creds.KFMsAccessCredentials = sys->KFMsAccessCredentials;
  creds.Expiry = sys->Expiry;
  auto client = sdk::NewClient(sdk::NewConfig(
      platform.AccountUrl(), {sdk::WithStaticCreds(creds, platform.Access().accessId), sdk::WithAuthURL(platform.AuthUrl())}));
  std::vector<int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    types::CreateClassicKeyInput in;
    in.Name = fmt::format("/bench-{}", i);
    in.KeyType = types::ClassicKeyType("AES256GCM");
    auto item = (*client)->CreateClassicKey(in);
    if (!item) {
      std::cerr << item.error().Message() << "\n";
      return 2;
    }
    sdk::DescribeItemInput d;
    d.Name = in.Name;
    ids.push_back((*client)->DescribeItem(d)->Item->ItemID);
  }

  // ---- encrypt-batch ----
  std::mt19937_64 rng(42);
  const std::string batchPath = home.path() + "/batch.json";
  {
    std::ofstream b(batchPath);
    b << "[";
    std::string block(1024, '\0');
    for (int i = 0; i < entries; ++i) {
      for (auto& c : block) c = static_cast<char>(rng());
      b << (i ? "," : "") << fmt::format(R"({{"item_id":{},"item_version":1,"data":"{}"}})", ids[i % 4],
                                         urlx::Base64StdEncode(block));
    }
    b << "]";
  }
  platform.ClearRequests();
  auto batch = Morvelin({"encrypt-batch", "--batch-data-file-path", batchPath}, o);
  // Key fetches and the usage pings of cache hits both ask for access
  // credentials; a ping asks for the public part only.
  int describes = 0, fetches = 0, pings = 0;
  for (const auto& r : platform.Account().Server().Requests()) {
    if (r.path == "/item" && r.target.find("item_id=") != std::string::npos) describes++;
    if (r.path != "/classic-key-access-creds") continue;
    if (r.target.find("classic_public_key_only=true") != std::string::npos) pings++;
    else fetches++;
  }
  const double rate1k = OpensslRate(1024);
  const double batchRate = entries * 1024.0 / batch.seconds;
  const bool batchOk = batch.r.exitCode == 0 && batchRate * 20 >= rate1k && describes == 4 && fetches == 4;
  ok = ok && batchOk;
  std::cout << fmt::format(
      "encrypt-batch  {} x 1 KiB: {:.2f} s, {:.1f} MB/s; openssl {:.1f} MB/s; ratio 1/{:.0f} (goal 1/20) exit {}\n"
      "               describes {} (goal 4), key fetches {} (goal 4), usage pings of cache hits {}; "
      "peak {} MiB{}\n",
      entries, batch.seconds, batchRate / 1e6, rate1k / 1e6, rate1k / batchRate, batch.r.exitCode, describes,
      fetches, pings, batch.maxRssKb / 1024, batchOk ? "" : "  MISSED");

  // ---- files ----
  const std::string plain = home.path() + "/plain.bin";
  {
    std::ofstream f(plain, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (int m = 0; m < fileMiB; ++m) {
      for (size_t i = 0; i < block.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(block.data() + i, &v, 8);
      }
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const double rate4k = OpensslRate(4096);
  const double bytes = fileMiB * 1048576.0;
  for (const std::string format : {"raw", "base64"}) {
    const std::string ct = home.path() + "/ct." + format, back = home.path() + "/back.bin";
    auto enc = Morvelin({"encrypt-file", "-k", "/bench-0", "-i", plain, "-o", ct, "-F", format}, o);
    auto dec = Morvelin({"decrypt-file", "-k", "/bench-0", "-i", ct, "-o", back, "-F", format}, o);
    const bool same = std::filesystem::file_size(back) == std::filesystem::file_size(plain);
    const bool memOk = enc.maxRssKb < 32 * 1024 && dec.maxRssKb < 32 * 1024;
    const bool rateOk = format != "raw" || (bytes / enc.seconds >= 0.5 * rate4k && bytes / dec.seconds >= 0.5 * rate4k);
    const bool good = enc.r.exitCode == 0 && dec.r.exitCode == 0 && same && memOk && rateOk;
    ok = ok && good;
    std::cout << fmt::format(
        "{}-file {} MiB {:6}: encrypt {:.1f} MB/s ({:.2f}x openssl {:.1f} MB/s), decrypt {:.1f} MB/s ({:.2f}x); "
        "peak {} / {} MiB{}\n",
        "encrypt/decrypt", fileMiB, format, bytes / enc.seconds / 1e6, bytes / enc.seconds / rate4k, rate4k / 1e6,
        bytes / dec.seconds / 1e6, bytes / dec.seconds / rate4k, enc.maxRssKb / 1024, dec.maxRssKb / 1024,
        good ? "" : "  MISSED");
    std::filesystem::remove(ct);
    std::filesystem::remove(back);
  }
  platform.Stop();
  return ok ? 0 : 1;
}
