// tokenize and detokenize through the real binary, on tokenizers seeded in
// the fake platform over a fragment-split key.
#include <regex>

#include "road.h"

namespace morvelin::e2e {
namespace {

// Runs the tokenizer commands as child processes and checks their exit code, standard output and
// standard error. Each of the two fixtures writes a JSON seed first and then starts the fake
// platform on it, so the items exist before the first command. The first fixture seeds three
// tokenizers over one key; the second adds a fake gateway whose replies the test sets case by
// case. Where a token is not known in advance, a test checks its shape, takes it from the printed
// output and feeds it to the reverse command, which must give the first text back.
class Tokenize : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    // The name and the tweak type are pasted into the JSON unescaped, so neither may hold a quote
    // or a backslash.
    auto tokenizer = [](const std::string& name, const std::string& tweakType) {
      return R"({"kind": "item", "name": ")" + name + R"(", "item_type": "VAULTLESS_TOK",
        "item_general_info": {"tokenizer_info": {"vaultless_tokenizer_info":
          {"key_name": "/keys/aes", "template_type": "SSN", "tweak_type": ")" + tweakType + R"("}}}})";
    };
    // The stream is a temporary, closed at the end of this statement, so the seed is whole on disk
    // before Start is given its path.
    std::ofstream(seed) << "[" << R"({"kind": "item", "name": "/keys/aes", "item_type": "AES256GCM"},)"
                        << tokenizer("/tok/generated", "Generated") << "," << tokenizer("/tok/supplied", "Supplied")
                        << "," << tokenizer("/tok/masking", "Masking") << "]";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  TempDir seedDir_;
};

TEST_F(Tokenize, AGeneratedTweakComesBackAndRestoresTheText) {
  auto t = Run({"tokenize", "-n", "/tok/generated", "-p", "123-45-6789"});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  std::smatch m;
  // regex_match has to cover the whole output, so an extra line fails here. The captures are
  // iterators into t.out, which must stay unchanged until they are copied.
  ASSERT_TRUE(std::regex_match(t.out, m, std::regex("Encoded text:(\\d{3}-\\d{2}-\\d{4})\nTweak:(\\S+)\n"))) << t.out;
  const std::string token = m[1], tweak = m[2];
  // The shape alone would also fit a command that echoes its input.
  EXPECT_NE(token, "123-45-6789");

  auto d = Run({"detokenize", "-n", "/tok/generated", "-c", token, "--tweak", tweak});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "Decoded text:123-45-6789\n");

  auto json = Run({"tokenize", "-n", "/tok/generated", "-p", "123-45-6789", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // This is a second tokenization, so its result is not compared with the first token. The pattern
  // stops at the opening quote of the tweak, whose value is left open.
  EXPECT_TRUE(std::regex_search(json.out, std::regex(R"("result": "\d{3}-\d{2}-\d{4}",\s+"tweak": ")"))) << json.out;
}

TEST_F(Tokenize, ASuppliedTweakIsUsedBothWaysAndNoTweakIsPrinted) {
  const std::string tweak = "AQIDBAUGBw==";  // seven bytes
  auto t = Run({"tokenize", "-n", "/tok/supplied", "-p", "987-65-4321", "--tweak", tweak});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  ASSERT_TRUE(t.out.starts_with("Encoded text:")) << t.out;
  EXPECT_EQ(t.out.find("Tweak:"), std::string::npos) << t.out;
  // "Encoded text:" is 13 characters and the line feed one more: for an 11-character token the
  // output has 25, and 25 - 14 leaves the 11.
  const std::string token = t.out.substr(13, t.out.size() - 14);
  // With the tweak fixed, the same text must give the same token, byte for byte.
  auto again = Run({"tokenize", "-n", "/tok/supplied", "-p", "987-65-4321", "--tweak", tweak});
  EXPECT_EQ(again.out, t.out);
  auto d = Run({"detokenize", "-n", "/tok/supplied", "-c", token, "--tweak", tweak});
  EXPECT_EQ(d.out, "Decoded text:987-65-4321\n") << d.err;
}

TEST_F(Tokenize, FailuresExitOneWithNothingOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    // Only the start of standard error: an entry that ends in ": " leaves the reason after it
    // open.
    std::string err;
  } cases[] = {
      {{"tokenize", "-n", "/tok/supplied", "-p", "123-45-6789", "--tweak", "not base64!"}, "error decoding tweak\n"},
      {{"tokenize", "-n", "/tok/generated", "-p", "123-45-6789", "--tweak", "AQIDBAUGBw=="},
       "encryption failed: "},
      {{"detokenize", "-n", "/tok/masking", "-c", "123-45-6789"},
       "decryption failed: decryption not supported with masking tweak\n"},
      {{"tokenize", "-n", "/tok/none", "-p", "123-45-6789"}, "encryption failed: "},
  };
  // args[2] is the tokenizer's name, different in each row, so it tells the failing row.
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[2];
    EXPECT_EQ(r.out, "") << c.args[2];
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.args[2] << ": " << r.err;
  }
}

// A tokenizer created by the command serves tokenize and detokenize, and
// keeps its settings in their canonical spelling.
TEST_F(Tokenize, CreatedTokenizerRoundTripsAndKeepsItsSettings) {
  // Template and tweak type are given in lower case here; a token of the SSN shape and a printed
  // tweak show that both were understood.
  auto c = Run({"create-tokenizer", "-n", "/tok/new", "-y", "vaultless", "-T", "ssn", "--tweak-type", "generated",
                "--encryption-key-name", "/keys/aes", "--tag", "t1"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "Tokenizer named: /tok/new was created successfully\n");

  auto t = Run({"tokenize", "-n", "/tok/new", "-p", "123-45-6789"});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(t.out, m, std::regex("Encoded text:(\\d{3}-\\d{2}-\\d{4})\nTweak:(\\S+)\n"))) << t.out;
  auto d = Run({"detokenize", "-n", "/tok/new", "-c", m[1].str(), "--tweak", m[2].str()});
  EXPECT_EQ(d.out, "Decoded text:123-45-6789\n") << d.err;

  // The custom settings are only stored and read back; no text is tokenized with them.
  auto custom = Run({"create-tokenizer", "-n", "/tok/custom", "-y", "vaultless", "-T", "CUSTOM", "--tweak-type",
                     "Internal", "--encryption-key-name", "/keys/aes", "--alphabet", "0123456789", "--pattern",
                     "(\\d{4})-(\\d{4})", "--encoding-template", "$1$2", "--decoding-template", "$1-$2", "--json"});
  ASSERT_EQ(custom.exitCode, 0) << custom.err;
  // With --json the name alone is printed, as a JSON string, in place of the sentence.
  EXPECT_EQ(custom.out, "\"/tok/custom\"\n");
  auto described = Run({"describe-item", "-n", "/tok/custom", "--json"});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  // The pattern's row needs the x delimiter because its text holds a parenthesis followed by a
  // quote, which would end a plain raw string. Its backslashes are double because JSON escapes
  // them: \d in the argument is \\d in the output.
  for (const char* want : {R"("template_type": "Custom")", R"("tweak_type": "Internal")", R"("alphabet": "0123456789")",
                           R"x("pattern": "(\\d{4})-(\\d{4})")x", R"("encoding_template": "$1$2")",
                           R"("decoding_template": "$1-$2")", R"("key_name": "/keys/aes")"}) {
    EXPECT_NE(described.out.find(want), std::string::npos) << want << "\n" << described.out;
  }
  auto card = Run({"create-tokenizer", "-n", "/tok/card", "-y", "vaultless", "-T", "creditcard", "--tweak-type",
                   "Masking", "--encryption-key-name", "/keys/aes"});
  ASSERT_EQ(card.exitCode, 0) << card.err;
  EXPECT_NE(Run({"describe-item", "-n", "/tok/card", "--json"}).out.find(R"("template_type": "CreditCard")"),
            std::string::npos);
}

// Unlike the template and tweak types, the tokenizer type must match in case: VAULTLESS is
// refused. One character is too small an alphabet, while two get as far as the pattern's check,
// where a missing pattern is refused in the same words as a malformed one. No row names an
// encryption key, so these refusals must come without one.
TEST_F(Tokenize, CreateTokenizerRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-y", "vaultless", "-T", "Email", "--tweak-type", "Internal"}, "unsupported template type Email\n"},
      {{"-y", "vaultless", "-T", "Phone", "--tweak-type", "Internal"}, "unsupported template type \n"},
      {{"-y", "vaultless", "-T", "SSN"}, "unsupported tweak type \n"},
      {{"-y", "VAULTLESS", "-T", "SSN", "--tweak-type", "Internal"}, "tokenizer type VAULTLESS not supported\n"},
      {{"-y", "vaultless", "-T", "Custom", "--tweak-type", "Internal", "--alphabet", "0", "--pattern", "\\d+"},
       "the provided alphabet is too small\n"},
      {{"-y", "vaultless", "-T", "Custom", "--tweak-type", "Internal", "--alphabet", "01", "--pattern", "("},
       "the provided pattern is not a valid regular expression\n"},
      {{"-y", "vaultless", "-T", "Custom", "--tweak-type", "Internal", "--alphabet", "01"},
       "the provided pattern is not a valid regular expression\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"create-tokenizer", "-n", "/tok/bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    // The whole of standard error is compared here, down to the space that ends a message with no
    // value in it.
    EXPECT_EQ(r.err, c.err);
  }
  // All the rows use one name, so a single look afterwards shows that none of them left an item
  // behind.
  EXPECT_NE(Run({"describe-item", "-n", "/tok/bad"}).exitCode, 0);
}

// The batches name tokenizers by item id; each tokenizer is described once
// per run however many entries use it.
TEST_F(Tokenize, BatchesKeepInputOrderAndFailEntryByEntry) {
  // The platform gives out the ids, so they are read from describe-item. The lambda returns a
  // value, which rules out ASSERT_TRUE: a failed match is recorded and "0" goes on in place of the
  // id.
  auto idOf = [&](const std::string& name) {
    auto r = Run({"describe-item", "-n", name, "--json"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex(R"("item_id": (\d+))"))) << r.out << r.err;
    return m.size() > 1 ? m[1].str() : std::string("0");
  };
  const std::string gen = idOf("/tok/generated"), sup = idOf("/tok/supplied"), key = idOf("/keys/aes");
  // Five entries: two that work, one whose tweak does not decode, and two that name the key, which
  // is no tokenizer.
  const std::string batch = "[" R"({"item_id":)" + gen + R"(,"data":"123-45-6789"},)" R"({"item_id":)" + sup +
                            R"(,"data":"987-65-4321","tweak":"AQIDBAUGBw=="},)" R"({"item_id":)" + sup +
                            R"(,"data":"987-65-4321","tweak":"not base64!"},)" R"({"item_id":)" + key +
                            R"(,"data":"x"},)" R"({"item_id":)" + key + R"(,"data":"x"}])";
  auto t = Run({"tokenize-batch", "--batch-data", batch});
  // One failed entry is enough for exit code 1, yet the results of the others are still printed.
  EXPECT_EQ(t.exitCode, 1);
  EXPECT_EQ(t.err, "3 of 5 entries failed\n");
  std::smatch m;
  // One pattern over the whole array pins the order of the results. Entries count from 1 in the
  // messages. Entries 4 and 5 name the same id but fail in different words: the first gives the
  // reason, the repeat only says that the info was not fetched.
  ASSERT_TRUE(std::regex_search(
      t.out, m,
      std::regex(R"re(^\[\s*\{\s*"data": "(\d{3}-\d{2}-\d{4})",\s*"tweak": "(\S+)"\s*\},\s*)re"
                 R"re(\{\s*"data": "(\d{3}-\d{2}-\d{4})",\s*"tweak": "AQIDBAUGBw=="\s*\},\s*)re"
                 R"re(\{\s*"error": "failed decode tweak for item 3: [^"]+"\s*\},\s*)re"
                 R"re(\{\s*"error": "itemId )re" + key + R"re( is not a tokenizer item"\s*\},\s*)re"
                 R"re(\{\s*"error": "failed to fetch info for item 5"\s*\}\s*\]\s*$)re")))
      << t.out;
  const std::string genToken = m[1], genTweak = m[2], supToken = m[3];

  const std::string back = "[" R"({"item_id":)" + gen + R"(,"data":")" + genToken + R"(","tweak":")" + genTweak +
                           R"("},)" R"({"item_id":)" + sup + R"(,"data":")" + supToken +
                           R"(","tweak":"AQIDBAUGBw=="}])";
  auto d = Run({"detokenize-batch", "--batch-data", back});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.err, "");
  // Each result holds the text alone, without the tweak that was sent.
  EXPECT_EQ(d.out, "[\n  {\n    \"data\": \"123-45-6789\"\n  },\n  {\n    \"data\": \"987-65-4321\"\n  }\n]\n");
}

// A tokenizer whose key is a classic key: the platform names the
// customer's gateway (its cluster address), which tokenizes and
// detokenizes. A gateway's reply without the text fails with the check's
// words and prints nothing; an empty text is a text and is printed.
class TokenizeAtTheKeysGateway : public MainRoad {
 protected:
  // The gateway starts first because its address is written into the tokenizer's seed entry. If it
  // does not start, the assertion leaves before gw_ is used, and the test body is not run.
  void SetUp() override {
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([{"kind": "item", "name": "/keys/ck", "item_type": "CLASSIC_KEY",
        "item_general_info": {"classic_key_details": {"key_type": "AES256GCM"}}},
      {"kind": "item", "name": "/tok/ck", "item_type": "VAULTLESS_TOK",
        "item_general_info": {"cluster_gw_url": ")" + gw_->BaseUrl() + R"(",
          "tokenizer_info": {"vaultless_tokenizer_info":
            {"key_name": "/keys/ck", "template_type": "SSN", "tweak_type": "Internal"}}}}])";
    Start({.kfmCount = 2, .seedFile = seed});
  }
  // The requests the gateway was sent on `path`.
  size_t Asked(const std::string& path) {
    size_t n = 0;
    // The comparison adds 1 or 0. The count covers all requests since the gateway started, so
    // callers compare two counts.
    for (const auto& r : gw_->Requests()) n += r.method == "POST" && r.path == path;
    return n;
  }
  TempDir seedDir_;
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(TokenizeAtTheKeysGateway, AReplyWithoutItsTextFailsAndAnEmptyTextIsAText) {
  const std::string tok = "/api/vaultless-tokenize-with-classic-key";
  const std::string detok = "/api/vaultless-detokenize-with-classic-key";
  struct Case {
    std::vector<std::string> args;
    std::string path, reply;
    std::string out;  // "" and a failure where the reply holds no text
  };
  // An absent member and a null one both count as no text, and a tweak on its own does not stand
  // in for the token. The command must stay first in args: the expected error is chosen by it.
  const std::vector<Case> cases = {
      {{"tokenize", "-n", "/tok/ck", "-p", "123-45-6789"}, tok, "{}", ""},
      {{"tokenize", "-n", "/tok/ck", "-p", "123-45-6789"}, tok, R"({"tweak":"AQIDBAUGBw=="})", ""},
      {{"tokenize", "-n", "/tok/ck", "-p", "123-45-6789"}, tok, R"({"encoded_text":null})", ""},
      {{"tokenize", "-n", "/tok/ck", "-p", "123-45-6789"}, tok, R"({"encoded_text":""})", "Encoded text:\n"},
      {{"tokenize", "-n", "/tok/ck", "-p", "123-45-6789"}, tok, R"({"encoded_text":"905-17-3862"})",
       "Encoded text:905-17-3862\n"},
      {{"detokenize", "-n", "/tok/ck", "-c", "905-17-3862"}, detok, "{}", ""},
      {{"detokenize", "-n", "/tok/ck", "-c", "905-17-3862"}, detok, R"({"plain_text":null})", ""},
      {{"detokenize", "-n", "/tok/ck", "-c", "905-17-3862"}, detok, R"({"plain_text":""})", "Decoded text:\n"},
      {{"detokenize", "-n", "/tok/ck", "-c", "905-17-3862"}, detok, R"({"plain_text":"123-45-6789"})",
       "Decoded text:123-45-6789\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " over " + c.reply);
    // The rows share two paths, so each sets its path's reply anew, and the newest one must take
    // effect.
    gw_->Route("POST", c.path, fake::Reply::Json(200, c.reply));
    const size_t before = Asked(c.path);
    auto r = Run(c.args);
    // Exactly one request, whether the reply is good or not: a retry would show here. In the fifth
    // tokenize row the count goes from 4 to 5.
    EXPECT_EQ(Asked(c.path), before + 1);
    EXPECT_EQ(r.out, c.out);
    // An empty expected output can stand for failure because a success prints at least its label,
    // even for an empty text.
    if (c.out.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, c.args[0] == "tokenize" ? "the reply holds no token\n" : "the reply holds no plaintext\n");
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
