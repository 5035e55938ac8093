// Create and Create Key Pair handed decoded records, as the KMIP server would,
// against the fake platform through the real SDK client.
#include "kmip/operation/create.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <mutex>
#include <regex>
#include <thread>

#include "kmip/operation/testing/fake_authorizer.h"
#include "kmip/operation/testing/forwarding_platform.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kmip::operation {
namespace {

using Map = std::map<std::string, std::vector<std::string>>;
using ::testing::ElementsAre;

// The type held by the value counts as much as its content: an int32_t 256 reads as a length,
// while the string "256" is refused, so callers spell out the type they mean.
Attribute Attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// A 1.x Create of an AES key with the given attributes.
RequestBatchItem Create1x(Attributes attrs, uint32_t objectType = kObjectSymmetricKey) {
  auto req = std::make_shared<CreateRequest>();
  req->ObjectType = objectType;
  req->TemplateAttribute.Attributes = std::move(attrs);
  RequestBatchItem item;
  // The payload's type, not this number, decides how the request is read here: the 2.0 tests call
  // the dispatcher directly with the field unset and still succeed.
  item.Operation = 1;
  item.RequestPayload = req;
  return item;
}

// The least a symmetric Create accepts: taking away the algorithm, the length or the mask makes it
// an error. There is no Name, so a test that looks its key up by path has to add one, and a test
// that doesn't gets a generated name.
Attributes AesAttrs(int32_t length = 256) {
  return {Attr("Cryptographic Algorithm", Enum(kAlgorithmAES)), Attr("Cryptographic Length", length),
          Attr("Cryptographic Usage Mask", int32_t{12})};
}

// Algorithm and length go into the common template and the rest into the private key's template,
// which is where the reader finds the name. The public key's template stays empty.
RequestBatchItem KeyPair1x(uint32_t alg, int32_t len, Attributes priv) {
  auto req = std::make_shared<CreateKeyPairRequest>();
  req->CommonTemplateAttribute.Attributes = {Attr("Cryptographic Algorithm", Enum(alg)),
                                             Attr("Cryptographic Length", len)};
  req->PrivateKeyTemplateAttribute.Attributes = std::move(priv);
  RequestBatchItem item;
  item.Operation = 2;
  item.RequestPayload = req;
  return item;
}

using FailingStatePlatform = testing::ForwardingPlatform;

// Runs the real dispatcher over a forwarding platform and the SDK client, with a fake authoriser
// deciding on access. A test sends a request through d_, then looks at the stored item through
// p_->client, at the questions put to auth_ and at the log in lines_. Each test gets a fresh set,
// but the several requests within one test share it, so items and authoriser settings carry over
// from one request to the next.
class KmipCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>("[]");
    ASSERT_TRUE(p_->client);
    auth_ = std::make_shared<testing::FakeAuthorizer>();
    // With this on, a new key is left enabled. Tests of the disabling step turn it off, since that
    // step is skipped otherwise.
    auth_->client->ActivateKeysOnCreation = true;
    // The wrapper sits between the dispatcher and the client so that a test can make the state
    // change fail through failState. ByName and ById use p_->client directly and so see what is
    // really stored.
    platform_ = std::make_shared<FailingStatePlatform>(NewSdkPlatform(p_->client));
    d_.Authorizer = auth_;
    d_.Client = platform_;
    // Appends without a lock, which is enough while requests run one at a time; the test with
    // threads puts in a logger of its own.
    d_.logger = [this](const std::string& line) { lines_.push_back(line); };
    d_.ClusterId = 7;
    // The number has no meaning to the tests; it only gives the session something to hold, so that
    // a test can check the authoriser was handed the same one.
    ctx_.SessionAuth = std::make_shared<int>(42);
  }

  // Gives a copy of the item as it is now, so look it up again after a change. A failed lookup and
  // a reply without an item both come back as nullopt; a test expecting absence can't tell the two
  // apart.
  std::optional<types::Item> ByName(const std::string& name) {
    types::DescribeItemInput in;
    in.Name = name;
    auto out = p_->client->DescribeItem(in);
    if (!out || !out->Item) return std::nullopt;
    return *out->Item;
  }
  // Takes the id a Create reply carries as UniqueIdentifier, which is the way to find a key whose
  // name was generated.
  std::optional<types::Item> ById(const std::string& displayId) {
    types::DescribeItemInput in;
    in.DisplayId = displayId;
    auto out = p_->client->DescribeItem(in);
    if (!out || !out->Item) return std::nullopt;
    return *out->Item;
  }

  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  // Shared with d_, so changing its client, refusals or errors between two requests takes effect
  // on the next one.
  std::shared_ptr<testing::FakeAuthorizer> auth_;
  std::shared_ptr<FailingStatePlatform> platform_;
  dispatcher d_;
  RequestContext ctx_;
  std::vector<std::string> lines_;
};

TEST_F(KmipCreate, WithoutANameMakesAGeneratedKeyUnderTheDataFolder) {
  auto resp = d_.Create(ctx_, Create1x(AesAttrs()));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto* reply = dynamic_cast<CreateResponse*>(resp->get());
  ASSERT_NE(reply, nullptr) << (*resp)->TypeName();
  EXPECT_EQ(reply->ObjectType, kObjectSymmetricKey);
  EXPECT_FALSE(reply->TemplateAttribute);

  auto item = ById(reply->UniqueIdentifier);
  ASSERT_TRUE(item);
  // regex_match has to cover the whole path, so a longer suffix or a further folder fails as well.
  EXPECT_TRUE(std::regex_match(item->ItemName, std::regex("/kmip/srv/data/key-[0-9A-Za-z]{8}"))) << item->ItemName;
  // The item is stored under the full path, while the Name attribute and the log carry only the
  // part below the data folder.
  const std::string name = item->ItemName.substr(std::string("/kmip/srv/data/").size());
  EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "AES256GCM");
  // Numbers are stored as decimal text: the algorithm enum becomes "3" and the length "256". State
  // is not in the request but added by Create, and it is "1" (pre-active) even for a client that
  // activates keys on creation; that setting shows in the item's own state instead. The whole map
  // is compared, so an extra attribute fails too.
  EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes,
            (Map{{"Name", {name}},
                 {"State", {"1"}},
                 {"Cryptographic Algorithm", {"3"}},
                 {"Cryptographic Length", {"256"}},
                 {"Cryptographic Usage Mask", {"12"}}}));
  // The first line is logged before the request is read and so has no name; the second has the
  // name, the third the new id.
  EXPECT_THAT(lines_, ElementsAre("KMIP: create", "KMIP: create " + name,
                                  "KMIP: create complete " + reply->UniqueIdentifier));
  // Authorised for the new path, with the session unchanged.
  auto asks = auth_->Asks();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].path, item->ItemName);
  EXPECT_EQ(asks[0].operation, "CREATE");
  EXPECT_EQ(asks[0].session, ctx_.SessionAuth);
}

TEST_F(KmipCreate, LengthsAndNames) {
  struct Case {
    const char* what;
    Attributes attrs;
    std::string wantPath;
    std::string wantType;
    std::string wantLength;
  } cases[] = {
      {"length 0 is 256", [] {
         // A length that is present but 0 becomes 256, both in the key type and in the stored
         // attribute. A length that is missing is an error instead.
         auto a = AesAttrs(0);
         a.push_back(Attr("Name", Name{"zero", 1}));
         return a;
       }(), "/kmip/srv/data/zero", "AES256GCM", "256"},
      {"128", [] {
         auto a = AesAttrs(128);
         a.push_back(Attr("Name", Name{"short", 1}));
         return a;
       }(), "/kmip/srv/data/short", "AES128GCM", "128"},
      {"a name with folders stays inside", [] {
         auto a = AesAttrs();
         // The "." and the empty part between the two slashes drop out, so "team/./a//k" is stored
         // as team/a/k below the data folder.
         a.push_back(Attr("Name", Name{"team/./a//k", 1}));
         return a;
       }(), "/kmip/srv/data/team/a/k", "AES256GCM", "256"},
  };
  for (const auto& c : cases) {
    auto resp = d_.Create(ctx_, Create1x(c.attrs));
    ASSERT_TRUE(resp) << c.what << ": " << resp.error().Message();
    auto item = ByName(c.wantPath);
    ASSERT_TRUE(item) << c.what;
    // The reply must name the very item found at the expected path, not just some item.
    EXPECT_EQ(item->DisplayId, dynamic_cast<CreateResponse&>(**resp).UniqueIdentifier) << c.what;
    EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), c.wantType) << c.what;
    EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes["Cryptographic Length"],
              std::vector<std::string>{c.wantLength})
        << c.what;
  }
}

TEST_F(KmipCreate, BadRequestsAreRefusedBeforeAnythingIsAsked) {
  // An attribute left out shows up as <nil> in the error, where one of the wrong type shows that
  // type's name.
  auto without = [](std::string_view name) {
    Attributes a;
    for (auto& x : AesAttrs())
      if (x.Name != name) a.push_back(x);
    return a;
  };
  // Used around without() it swaps a value: with(without("Cryptographic Length"), ...) leaves one
  // length in the list, so the outcome doesn't hang on which of two duplicates is read.
  auto with = [](Attributes a, Attribute extra) {
    a.insert(a.begin(), std::move(extra));
    return a;
  };
  // Two ways to have no usable payload: a record of another operation, reported by its type name,
  // and a null pointer, reported as <nil>.
  RequestBatchItem wrongType;
  wrongType.RequestPayload = std::make_shared<GetRequest>();
  RequestBatchItem noPayload;

  struct Case {
    const char* what;
    RequestBatchItem item;
    std::string want;
    // The error the result must still match after its text has been wrapped, as with "invalid
    // create request: can't extract key type: 192: ..." around the length error. Null where only
    // the text is checked.
    const Error* is;
  } cases[] = {
      {"empty name", Create1x(with(AesAttrs(), Attr("Name", Name{"", 1}))),
       "invalid create request: object name is required", nullptr},
      {"length 192", Create1x(AesAttrs(192)),
       "invalid create request: can't extract key type: 192: unsupported cryptographic length",
       &ErrUnsupportedCryptographicLength()},
      {"huge length", Create1x(AesAttrs(INT32_MAX)),
       "invalid create request: can't extract key type: 2147483647: unsupported cryptographic length",
       &ErrUnsupportedCryptographicLength()},
      {"no length", Create1x(without("Cryptographic Length")),
       "invalid create request: can't extract key type: can't extract cryptographic length: <nil>: unexpected "
       "cryptographic length attribute",
       &ErrUnexpectedCryptographicLengthAttribute()},
      {"length as text", Create1x(with(without("Cryptographic Length"), Attr("Cryptographic Length", std::string("256")))),
       "invalid create request: can't extract key type: can't extract cryptographic length: string: unexpected "
       "cryptographic length attribute",
       &ErrUnexpectedCryptographicLengthAttribute()},
      {"no mask", Create1x(without("Cryptographic Usage Mask")),
       "invalid create request: can't extract cryptographic usage mask: <nil>: unexpected cryptographic usage mask "
       "attribute",
       &ErrUnexpectedCryptographicUsageMaskAttribute()},
      {"no algorithm", Create1x(without("Cryptographic Algorithm")),
       "invalid create request: can't extract key type: can't extract cryptographic algorithm: <nil>: unexpected "
       "cryptographic algorithm attribute",
       &ErrUnexpectedCryptographicAlgorithmAttribute()},
      {"private key", Create1x(AesAttrs(), kObjectPrivateKey), "invalid create request: PRIVATE_KEY: unexpected object type",
       &ErrUnexpectedObjectType()},
      {"object type 0", Create1x(AesAttrs(), 0), "invalid create request: 0: unexpected object type",
       &ErrUnexpectedObjectType()},
      {"RSA", Create1x(with(without("Cryptographic Algorithm"), Attr("Cryptographic Algorithm", Enum(kAlgorithmRSA)))),
       "invalid create request: can't extract key type: algorithm 'RSA': unsupported cryptographic algorithm",
       &ErrUnsupportedCryptographicAlgorithm()},
      {"another record", wrongType, "invalid create request: create has type '*kmip.GetRequest': invalid request payload",
       &ErrInvalidRequestPayload()},
      {"no record", noPayload, "invalid create request: create has type '<nil>': invalid request payload",
       &ErrInvalidRequestPayload()},
  };
  for (const auto& c : cases) {
    auto resp = d_.Create(ctx_, c.item);
    ASSERT_FALSE(resp) << c.what;
    EXPECT_EQ(resp.error().Message(), c.want) << c.what;
    if (c.is) {
      EXPECT_TRUE(resp.error().Is(*c.is)) << c.what;
    }
  }
  // One check for the whole table: a request that can't be read fails before the authoriser is
  // asked, so the reply doesn't depend on the client's rights.
  EXPECT_TRUE(auth_->Asks().empty());
}

// A Name whose value is plain text counts as no name at all, and the key gets a generated one. A
// proper Name record with empty text is different: that is refused with "object name is required".
TEST_F(KmipCreate, ANameThatIsNotARecordIsReplacedByAGeneratedOne) {
  auto attrs = AesAttrs();
  attrs.push_back(Attr("Name", std::string("plain text")));
  auto resp = d_.Create(ctx_, Create1x(attrs));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto item = ById(dynamic_cast<CreateResponse&>(**resp).UniqueIdentifier);
  ASSERT_TRUE(item);
  EXPECT_TRUE(std::regex_match(item->ItemName, std::regex("/kmip/srv/data/key-[0-9A-Za-z]{8}"))) << item->ItemName;
}

TEST_F(KmipCreate, ATwoDotZeroRequestWithTypedMembersReadsAsTheOneDotXRequest) {
  auto req = std::make_shared<kmip20::CreateRequest>();
  req->ObjectType = kObjectSymmetricKey;
  // The typed members are filled and the decoded list, Values, is left empty, so everything the
  // key gets has to come through kmip20CreateAttributes.
  req->Attributes.Name = Name{"typed", 1};
  req->Attributes.CryptographicAlgorithm = kAlgorithmAES;
  req->Attributes.CryptographicLength = 128;
  req->Attributes.CryptographicUsageMask = 4;
  RequestBatchItem item;
  item.RequestPayload = req;
  auto resp = d_.Create(ctx_, item);
  ASSERT_TRUE(resp) << resp.error().Message();
  // A 2.0 Create is answered with the 1.x reply type; a 2.0 key pair request, by contrast, gets a
  // 2.0 reply.
  EXPECT_EQ((*resp)->TypeName(), "*kmip.CreateResponse");

  // The same request in 1.x form, under another name because both keys live on the same platform.
  auto same = d_.Create(ctx_, Create1x({Attr("Name", Name{"listed", 1}), Attr("Cryptographic Algorithm", Enum(3)),
                                        Attr("Cryptographic Length", int32_t{128}),
                                        Attr("Cryptographic Usage Mask", int32_t{4})}));
  ASSERT_TRUE(same) << same.error().Message();
  auto typed = ByName("/kmip/srv/data/typed");
  auto listed = ByName("/kmip/srv/data/listed");
  ASSERT_TRUE(typed && listed);
  auto typedAttrs = typed->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
  auto listedAttrs = listed->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
  // The names differ on purpose, so they are taken out before the rest is compared.
  typedAttrs.erase("Name");
  listedAttrs.erase("Name");
  EXPECT_EQ(typedAttrs, listedAttrs);
  EXPECT_EQ(typed->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "AES128GCM");

  // A value already in the decoded list is not repeated from the typed members.
  kmip20::Attributes both;
  // The list says 256 and the typed member 128, and the list wins. The algorithm is only typed, so
  // it is added after the listed values; name and mask are set in neither place and add nothing,
  // which leaves two entries.
  both.Values = {Attr("Cryptographic Length", int32_t{256})};
  both.CryptographicLength = 128;
  both.CryptographicAlgorithm = kAlgorithmAES;
  auto list = kmip20CreateAttributes(both);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Value, Value(int32_t{256}));
  EXPECT_EQ(list[1].Name, "Cryptographic Algorithm");
}

TEST_F(KmipCreate, AKeyPairRepliesWithBothHalvesOfOneItem) {
  auto resp = d_.CreateKeyPair(ctx_, KeyPair1x(kAlgorithmRSA, 2048, {Attr("Name", Name{"pair", 1})}));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto* reply = dynamic_cast<kmip::CreateKeyPairResponse*>(resp->get());
  ASSERT_NE(reply, nullptr) << (*resp)->TypeName();
  auto item = ByName("/kmip/srv/data/pair");
  ASSERT_TRUE(item);
  // Only one item is stored for the pair. The two ids are its display id with a suffix, so neither
  // half has an item of its own.
  EXPECT_EQ(reply->PrivateKeyUniqueIdentifier, item->DisplayId + "_priv");
  EXPECT_EQ(reply->PublicKeyUniqueIdentifier, item->DisplayId + "_pub");
  EXPECT_FALSE(reply->PrivateKeyTemplateAttribute);
  EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "RSA2048");
  // Without a usage mask none is stored.
  EXPECT_EQ(item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes,
            (Map{{"Name", {"pair"}},
                 {"State", {"1"}},
                 {"Cryptographic Algorithm", {"4"}},
                 {"Cryptographic Length", {"2048"}}}));
  // The last line logs the bare item id, without the suffixes the client sees in the reply.
  EXPECT_THAT(lines_, ElementsAre("KMIP: create", "KMIP: create key pair pair",
                                  "KMIP: create key pair complete " + item->DisplayId));
  // One question covers both halves, and it is asked as CREATE_KEY_PAIR, so a rule for CREATE
  // alone doesn't match it.
  ASSERT_EQ(auth_->Asks().size(), 1u);
  EXPECT_EQ(auth_->Asks()[0].operation, "CREATE_KEY_PAIR");
}

TEST_F(KmipCreate, ATwoDotZeroKeyPairGetsTheTwoDotZeroReplyAndKeepsItsMask) {
  auto req = std::make_shared<kmip20::CreateKeyPairRequest>();
  // The common list gives algorithm and length, the private key's list gives name and mask; the
  // reader has to join the two to get "EC256" and a stored mask of "1".
  req->CommonAttributes.Values = {Attr("Cryptographic Algorithm", Enum(kAlgorithmEC)),
                                  Attr("Cryptographic Length", int32_t{256})};
  req->PrivateKeyAttributes.Values = {Attr("Name", Name{"ec", 1}), Attr("Cryptographic Usage Mask", int32_t{1})};
  RequestBatchItem item;
  item.RequestPayload = req;
  auto resp = d_.CreateKeyPair(ctx_, item);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ((*resp)->TypeName(), "*kmip20.CreateKeyPairResponse");
  auto stored = ByName("/kmip/srv/data/ec");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), "EC256");
  EXPECT_EQ(stored->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes["Cryptographic Usage Mask"],
            std::vector<std::string>{"1"});
}

TEST_F(KmipCreate, KeyPairRequestsThatCannotBeServed) {
  RequestBatchItem wrong;
  // A record that Create would take is still refused here: each operation accepts only its own
  // payload types.
  wrong.RequestPayload = std::make_shared<CreateRequest>();
  struct Case {
    const char* what;
    RequestBatchItem item;
    std::string want;
  } cases[] = {
      {"EC 224", KeyPair1x(kAlgorithmEC, 224, {}),
       "invalid create key pair request: can't extract key type: 224: unsupported cryptographic length"},
      {"AES", KeyPair1x(kAlgorithmAES, 256, {}),
       "invalid create key pair request: can't extract key type: algorithm 'AES': unsupported cryptographic algorithm"},
      {"length 0 stays 0", KeyPair1x(kAlgorithmRSA, 0, {}),
       "invalid create key pair request: can't extract key type: 0: unsupported cryptographic length"},
      {"empty name", KeyPair1x(kAlgorithmRSA, 2048, {Attr("Name", Name{})}),
       "invalid create key pair request: object name is required"},
      {"another record", wrong,
       "invalid create key pair request: create key pair has type '*kmip.CreateRequest': invalid request payload"},
  };
  // Length 0 shows a difference from Create: there it turns into 256, here it stays 0 and is
  // refused as unsupported.
  for (const auto& c : cases) {
    auto resp = d_.CreateKeyPair(ctx_, c.item);
    ASSERT_FALSE(resp) << c.what;
    EXPECT_EQ(resp.error().Message(), c.want) << c.what;
  }
  EXPECT_TRUE(auth_->Asks().empty());
}

TEST_F(KmipCreate, AClientThatDoesNotActivateOnCreationGetsADisabledKey) {
  for (bool activate : {true, false}) {
    auth_->client->ActivateKeysOnCreation = activate;
    // Both keys are stored on the same platform, so each pass needs its own name.
    const std::string name = activate ? "on" : "off";
    auto attrs = AesAttrs();
    attrs.push_back(Attr("Name", Name{name, 1}));
    auto resp = d_.Create(ctx_, Create1x(attrs));
    ASSERT_TRUE(resp) << resp.error().Message();
    auto item = ByName("/kmip/srv/data/" + name);
    ASSERT_TRUE(item);
    // Reads as "disabled exactly when not activated": with activate true the state must not be
    // Disabled, with false it must be.
    EXPECT_EQ(item->ItemState.str() == "Disabled", !activate) << name << ": " << item->ItemState.str();
  }
}

TEST_F(KmipCreate, NothingIsLeftBehindWhenTheClientOrTheStateChangeFails) {
  auto named = [](const std::string& n) {
    auto a = AesAttrs();
    a.push_back(Attr("Name", Name{n, 1}));
    return Create1x(a);
  };
  // No client and no error: the request must fail before a key is stored.
  auth_->client = nullptr;
  auto none = d_.Create(ctx_, named("noclient"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "could not locate kmip client");
  EXPECT_FALSE(ByName("/kmip/srv/data/noclient"));

  // Now there is a client but also an error, and the error decides. Its text, "no such session",
  // is not passed on; the reply is the same as for a missing client.
  auth_->client = std::make_shared<types::KMIPClient>();
  auth_->clientError = Errorf("no such session");
  auto failed = d_.CreateKeyPair(ctx_, KeyPair1x(kAlgorithmRSA, 2048, {Attr("Name", Name{"pairless", 1})}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "could not locate kmip client");
  EXPECT_FALSE(ByName("/kmip/srv/data/pairless"));

  // The error set above would stop the request too early, so it is cleared first. Activation has
  // to be off as well, because only then is the state changed after creation and failState comes
  // into play.
  auth_->clientError.reset();
  auth_->client->ActivateKeysOnCreation = false;
  platform_->failState = true;
  auto state = d_.Create(ctx_, named("stateless"));
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().Message(), "can't set item state to pre-active: state service unavailable");
  // By the time the state change fails the key already exists, so its absence here shows that it
  // was deleted again.
  EXPECT_FALSE(ByName("/kmip/srv/data/stateless"));
}

TEST_F(KmipCreate, RootAuthorisationAndNamesOutsideTheFolder) {
  auto named = [](const std::string& n) {
    auto a = AesAttrs();
    a.push_back(Attr("Name", Name{n, 1}));
    return Create1x(a);
  };
  // From /kmip/srv/data, "../../x" leads to /kmip/x and "a/../../x" to /kmip/srv/x. "../data2/x"
  // leads to /kmip/srv/data2/x, which starts with the same text as the folder, so comparing
  // prefixes without the closing slash would let it through. "." and "a/.." stay inside but name
  // the folder itself, not an object in it.
  for (const char* escape : {"../../x", "../data2/x", "a/../../x", ".", "a/.."}) {
    auto r = d_.Create(ctx_, named(escape));
    ASSERT_FALSE(r) << escape;
    EXPECT_EQ(r.error().Message(), fmt::format("object name '{}' does not name an object inside the server's "
                                               "folder /kmip/srv/data",
                                               escape));
  }
  // The path is checked first, so the authoriser never sees one outside the folder.
  EXPECT_TRUE(auth_->Asks().empty());
  EXPECT_FALSE(ByName("/kmip/x"));

  auth_->refused.insert({"/kmip/srv/data/k", "CREATE"});
  auto refused = d_.Create(ctx_, named("k"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "authorization failed: client may not CREATE /kmip/srv/data/k");
  // A refusal keeps its own error type, so a caller can tell it from other failures without
  // reading the text.
  EXPECT_NE(As<AuthorizationError>(refused.error()), nullptr);
  EXPECT_FALSE(ByName("/kmip/srv/data/k"));

  // The refusal for this path is still set, yet the failed decision is what gets reported:
  // "authorization error" means no decision was reached, "authorization failed" means the answer
  // was no.
  auth_->decisionError = Errorf("rules unavailable");
  auto undecided = d_.Create(ctx_, named("k"));
  ASSERT_FALSE(undecided);
  EXPECT_EQ(undecided.error().Message(), "authorization error: rules unavailable");

  // Refusal and decision error are both still set. That this error comes out shows the root path
  // is worked out before the authoriser is asked.
  auth_->rootError = Errorf("no root");
  auto rootless = d_.Create(ctx_, named("k"));
  ASSERT_FALSE(rootless);
  EXPECT_EQ(rootless.error().Message(), "can't determine server root path: no root");
}

TEST_F(KmipCreate, OneDispatcherServesSeveralRequestsAtOnce) {
  std::mutex mu;
  // Replaced before the first thread starts, because the workers log at the same time and
  // push_back on a shared vector needs the lock.
  d_.logger = [&](const std::string& line) {
    std::lock_guard lock(mu);
    lines_.push_back(line);
  };
  std::vector<std::thread> workers;
  // Sized up front so that each worker writes only its own element: no lock is needed and nothing
  // moves while they run.
  std::vector<std::string> ids(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value; by reference, a worker could see the number of a later pass.
    workers.emplace_back([&, t] {
      auto attrs = AesAttrs();
      attrs.push_back(Attr("Name", Name{"parallel-" + std::to_string(t), 1}));
      auto resp = d_.Create(ctx_, Create1x(attrs));
      // A failed Create leaves the id empty, and the comparison after the join then reports it.
      if (resp) ids[t] = dynamic_cast<CreateResponse&>(**resp).UniqueIdentifier;
    });
  }
  // ids and lines_ are read without a lock below, which is only sound once every worker has ended.
  for (auto& w : workers) w.join();
  for (int t = 0; t < 4; ++t) {
    auto item = ByName("/kmip/srv/data/parallel-" + std::to_string(t));
    ASSERT_TRUE(item) << t;
    EXPECT_EQ(item->DisplayId, ids[t]);
  }
  // Four requests with three lines each: start, name and completion.
  EXPECT_EQ(lines_.size(), 12u);
}

// Random attribute lists never crash the request readers: each gives a
// request or an error.
TEST(KmipCreateFuzz, RandomAttributeListsGiveARequestOrAnError) {
  // A fixed seed, so a failing round comes back when the same build is run again.
  std::mt19937 rng(20261228);
  // Names are drawn with repetition, so lists hold duplicates as well as unknown and empty names.
  const char* names[] = {"Name", "Cryptographic Algorithm", "Cryptographic Length", "Cryptographic Usage Mask",
                         "State", "x-a", ""};
  // The value is drawn without regard to the name, so a length may turn up as text, a bool or
  // nothing. The cast in case 2 also yields negative numbers, and case 4 also gives empty names.
  auto randomValue = [&]() -> Value {
    switch (rng() % 7) {
      case 0: return {};
      case 1: return std::string(rng() % 4, 'a');
      case 2: return static_cast<int32_t>(rng());
      case 3: return Enum(rng() % 40);
      case 4: return Name{std::string(rng() % 3, 'n'), 1};
      case 5: return rng() % 2 == 0;
      default: return int64_t{static_cast<int64_t>(rng())};
    }
  };
  size_t ok = 0, failed = 0;
  for (int round = 0; round < 2000; ++round) {
    Attributes list;
    const size_t n = rng() % 8;
    for (size_t i = 0; i < n; ++i) list.push_back(Attr(names[rng() % std::size(names)], randomValue()));
    auto create = extractCreateRequest(Create1x(list, rng() % 5));
    (create ? ok : failed)++;
    // The same list goes in as the private key's template, next to the algorithm and length of the
    // common one, so either may now be given twice with different values.
    auto pair = extractCreateKeyPairRequest(KeyPair1x(rng() % 30, static_cast<int32_t>(rng() % 5000), list));
    (pair ? ok : failed)++;
    // What holds for each accepted Create: a name, given or generated, and exactly five
    // attributes, namely Name, State, algorithm, length and mask. Others in the list, such as
    // "x-a", are not carried over, and duplicates add nothing.
    if (create) {
      EXPECT_FALSE(create->ObjectName.empty());
      EXPECT_EQ(create->Attributes.size(), 5u);
    }
  }
  // Only failures are certain to occur. A Create needs, among other things, a supported length,
  // and a draw over all 32-bit values hardly ever gives one, so no lower bound is set for ok.
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace morvelin::kmip::operation
