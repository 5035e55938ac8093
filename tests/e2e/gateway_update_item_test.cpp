// gateway-update-item through the real binary: items read from the fake
// platform, the update sent to the fake gateway.
#include "core/urlx.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Runs the update command against four items seeded on the fake platform and checks what reaches
// the fake gateway. Each test starts the command through Gw, the command reads the item from the
// platform, and the test then inspects the body of the newest recorded PUT. Updates land on the
// gateway fake alone, so the platform's items keep their seeded values from one command to the
// next within a test. Refused commands are judged by their exit code, the start of their error
// text, and whether the item was read first.
class GatewayUpdateItem : public GatewayConfig {
 protected:
  // The seed has to be in place before SetUp runs, since GatewayConfig::SetUp tests seed_ for
  // empty to choose how the platform starts. GoogleTest builds a new fixture for each test, so
  // every test begins with these same items.
  GatewayUpdateItem() {
    seed_ = R"([
      {"kind":"item","name":"/ck","item_type":"CLASSIC_KEY","item_metadata":"key desc","auto_rotate":true,
       "rotation_interval":30,
       "item_general_info":{"classic_key_details":{"targets":[{"target_assoc_id":"ta-1","target_type":"aws"}]}}},
      {"kind":"item","name":"/rs-pass","item_type":"ROTATED_SECRET","item_metadata":"rs desc",
       "item_general_info":{"rotated_secret_details":{"rotator_type":"user-pass-rotator",
                                                      "rotator_creds_type":"use-target-creds","rotation_hour":5}}},
      {"kind":"item","name":"/rs-custom","item_type":"ROTATED_SECRET","auto_rotate":true,"rotation_interval":90,
       "item_general_info":{"rotated_secret_details":{"rotator_type":"custom-rotator",
                                                      "rotator_creds_type":"use-self-creds"}}},
      {"kind":"item","name":"/rs-gcp","item_type":"ROTATED_SECRET",
       "item_general_info":{"rotated_secret_details":{"rotator_type":"service-account-rotator",
                                                      "rotator_creds_type":"use-target-creds"}}}
    ])";
  }
  // With no PUT recorded this gives an empty map, and Str then reads every member as "<absent>". A
  // check that expects "<absent>" therefore proves something only beside one that expects a real
  // value.
  AnyMap Last(const std::string& path) {
    auto puts = gw_->Requests("PUT", path);
    return puts.empty() ? AnyMap{} : Obj(puts.back().body);
  }
  // The count runs from the start of the test, so callers compare it before and after a command.
  // Each comparison adds 0 or 1 to n.
  size_t Describes() {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests()) n += r.method == "GET" && r.path == "/item";
    return n;
  }
  // A member that is missing or is not an object gives an empty map, so a wrong body shows up as
  // failed expectations and not as a null dereference.
  AnyMap Details(const AnyMap& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->second.As<AnyMap>() ? *it->second.As<AnyMap>() : AnyMap{};
  }
};

TEST_F(GatewayUpdateItem, AClassicKeyKeepsItsRotationDescriptionAndTargets) {
  // With only the name and type given, the description, rotation settings and targets in the body
  // must come from the seeded item.
  auto r = Gw({"gateway-update-item", "-n", "/ck", "-t", "classic-key"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "The item /ck was successfully updated\n");
  AnyMap body = Last("/config/classic_key");
  EXPECT_EQ(Str(body, "name"), "/ck");
  // The new name is sent even without --new-name, repeating the current one.
  EXPECT_EQ(Str(body, "new_name"), "/ck");
  EXPECT_EQ(Str(body, "metadata"), "key desc");
  EXPECT_EQ(Str(body, "item_version"), "0");
  EXPECT_NE(Str(body, "item_id"), "<absent>");
  EXPECT_EQ(Str(body, "delete_protection"), "<absent>");
  AnyMap details = Details(body, "classic_key_details");
  // Str gives the same text for a JSON string and for a bare true or number, so these checks fix
  // the value but not its JSON type.
  EXPECT_EQ(Str(details, "auto_rotate"), "true");
  EXPECT_EQ(Str(details, "rotation_interval"), "30");
  EXPECT_EQ(Str(details, "set_rotation_events"), "true");
  EXPECT_EQ(Str(details, "next_rotation_events"), "<absent>");
  // Canon reads objects only and turns a bare list into an empty object, so two different lists
  // would compare equal. Wrapping the list as {"t":[...]} keeps its contents in the comparison.
  EXPECT_EQ(Canon(Str(details, "targets").insert(0, "{\"t\":") + "}"),
            Canon(R"({"t":[{"target_assoc_id":"ta-1","target_type":"aws"}]})"));

  // TRUE is read as true; an interval without --auto-rotate is not read; events are sent.
  auto again = Gw({"gateway-update-item", "-n", "/ck", "-t", "classic-key", "--auto-rotate", "TRUE",
                   "--rotation-interval", "7", "--rotation-event-in", "1", "--rotation-event-in", "2",
                   "--description", "new", "--delete-protection", "true", "--new-name", " /a / b "});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  body = Last("/config/classic_key");
  details = Details(body, "classic_key_details");
  EXPECT_EQ(Str(details, "rotation_interval"), "7");
  // Each event is given in days and sent in seconds: 1 becomes 86400 and 2 becomes 172800.
  EXPECT_EQ(Canon(Str(details, "next_rotation_events").insert(0, "{\"e\":") + "}"),
            Canon(R"({"e":[{"seconds_before":86400},{"seconds_before":172800}]})"));
  EXPECT_EQ(Str(body, "metadata"), "new");
  EXPECT_EQ(Str(body, "delete_protection"), "true");
  // The spaces around each part of the path are dropped: " /a / b " is sent as "/a/b".
  EXPECT_EQ(Str(body, "new_name"), "/a/b");
  auto ignored = Gw({"gateway-update-item", "-n", "/ck", "-t", "classic-key", "--rotation-interval", "x"});
  ASSERT_EQ(ignored.exitCode, 0) << ignored.err;
  // The interval is back to the seeded 30, although the command before sent 7 to the gateway.
  EXPECT_EQ(Str(Details(Last("/config/classic_key"), "classic_key_details"), "rotation_interval"), "30");
}

TEST_F(GatewayUpdateItem, ARotatedSecretCarriesItsAutoRotationWhenGiven) {
  auto r = Gw({"gateway-update-item", "-n", "/rs-custom", "-t", "rotated-secret", "--auto-rotate", "true",
               "--rotation-interval", "7", "--custom-payload", "{\"a\":1}", "--password-length", "8",
               "--keep-prev-version", "true"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  AnyMap body = Last("/config/rotated_secret/value");
  AnyMap details = Details(body, "rotated_secret_details");
  EXPECT_EQ(Str(details, "auto_rotate"), "true");
  EXPECT_EQ(Str(details, "rotation_interval"), "7");
  EXPECT_EQ(Str(details, "rotation_interval_min"), "true");
  EXPECT_EQ(Str(details, "rotator_type"), "custom-rotator");
  EXPECT_EQ(Str(details, "rotator_creds_type"), "use-self-creds");
  // The seed gives /rs-custom no rotation hour, and 0 is sent in its place.
  EXPECT_EQ(Str(details, "rotation_hour"), "0");
  EXPECT_EQ(Str(Details(body, "new_secret_value"), "payload"), "{\"a\":1}");
  // 8 is the shortest length accepted; RefusedInputSendsNothing tries 7.
  EXPECT_EQ(Str(Details(body, "password_policy"), "password_length"), "8");
  EXPECT_EQ(Str(body, "create_new_version"), "true");

  // Switching it off is sent too; without the flags neither is.
  auto off = Gw({"gateway-update-item", "-n", "/rs-custom", "-t", "rotated-secret", "--auto-rotate", "false",
                 "--custom-payload", "p"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  details = Details(Last("/config/rotated_secret/value"), "rotated_secret_details");
  EXPECT_EQ(Str(details, "auto_rotate"), "false");
  // The item's own interval of 90 is not carried over, unlike a classic key's, which is sent from
  // the item when no flag gives it.
  EXPECT_EQ(Str(details, "rotation_interval"), "<absent>");

  auto pass = Gw({"gateway-update-item", "-n", "/rs-pass", "-t", "rotated-secret", "--rotated-username", "u",
                  "--rotated-password", "p", "--rotator-creds-type", ""});
  ASSERT_EQ(pass.exitCode, 0) << pass.err;
  body = Last("/config/rotated_secret/value");
  details = Details(body, "rotated_secret_details");
  EXPECT_EQ(Str(details, "auto_rotate"), "<absent>");
  // The hour and the credentials type are those seeded for /rs-pass.
  EXPECT_EQ(Str(details, "rotation_hour"), "5");
  EXPECT_EQ(Str(details, "rotator_creds_type"), "use-target-creds");
  EXPECT_EQ(Canon(Str(body, "new_secret_value")), Canon(R"({"username":"u","password":"p"})"));
  EXPECT_EQ(Str(body, "metadata"), "rs desc");
  // One attempt: a 503 is not retried.
  gw_->Server().Route("PUT", "/config/rotated_secret/value",
                      [](const fake::RecordedRequest&) { return fake::Reply::Json(503, R"({"error":"busy"})"); });
  // Earlier commands in this test have already recorded PUTs here, so the single attempt is
  // measured as a difference.
  const size_t before = gw_->Requests("PUT", "/config/rotated_secret/value").size();
  auto busy = Gw({"gateway-update-item", "-n", "/rs-pass", "-t", "rotated-secret"});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_EQ(busy.err.rfind("failed to update rotated secret value: ", 0), 0u) << busy.err;
  EXPECT_EQ(gw_->Requests("PUT", "/config/rotated_secret/value").size(), before + 1);
}

TEST_F(GatewayUpdateItem, AServiceAccountKeyIsSentDecoded) {
  const std::string key = R"({"type":"service_account"})";
  auto r = Gw({"gateway-update-item", "-n", "/rs-gcp", "-t", "rotated-secret", "--gcp-key",
               urlx::Base64StdEncode(key), "--gcp-service-account-email", "sa@p", "--gcp-service-account-key-id",
               "k1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  AnyMap value = Details(Last("/config/rotated_secret/value"), "new_secret_value");
  // The flag takes standard Base64 and the body carries the decoded text, so the match is with key
  // and not with the argument.
  EXPECT_EQ(Str(value, "service_account_key"), key);
  EXPECT_EQ(Str(value, "service_account_email"), "sa@p");
  EXPECT_EQ(Str(value, "service_account_key_id"), "k1");
  // '%' is outside the Base64 alphabet, so decoding fails.
  auto bad = Gw({"gateway-update-item", "-n", "/rs-gcp", "-t", "rotated-secret", "--gcp-key", "%%"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err.rfind("failed to decode service account key, ", 0), 0u) << bad.err;
}

TEST_F(GatewayUpdateItem, RefusedInputSendsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // True when the refusal comes only after the item has been asked for.
    bool readsItem;
  };
  // The first five cases fail on the arguments alone, and the other six after the request for the
  // item. /missing belongs with the latter because its GET is sent even though it finds nothing.
  const std::vector<Case> cases{
      {{"-n", "/ck", "-t", "classic-key", "-k", "k"},
       "gateway-update-item cannot change the protection key of an item: remove --key", false},
      {{"-n", "/rs-pass", "-t", "rotated-secret", "--app-id", "a", "--api-id", "x"},
       "app-id can only be used with authentication-credentials=use-target-creds.", false},
      {{"-n", "/ck", "-t", "classic-key", "--keep-prev-version", "maybe"},
       "invalid keep-prev-version. Valid options [true, false]", false},
      {{"-n", "/ck", "-t", "classic-key", "--grace-rotation", "x"},
       "invalid parameter value - grace-rotation should be true or false", false},
      {{"-n", "/rs-pass", "-t", "rotated-secret", "--password-length", "7"}, "password length must be at least 8", false},
      {{"-n", "/ck", "-t", "classic-key", "--auto-rotate", "yes"}, "bad auto-rotate value 'yes': must be true/false",
       true},
      {{"-n", "/ck", "-t", "classic-key", "--auto-rotate", "true", "--rotation-interval", "1.5"},
       "bad rotation-interval value '1.5': must be int", true},
      {{"-n", "/ck", "-t", "classic-key", "--rotation-event-in", "1", "--rotation-event-in", "2",
        "--rotation-event-in", "3", "--rotation-event-in", "4"},
       "failed to parse rotation events. error: the maximum of 3 'expiration-event-in' can be defined", true},
      {{"-n", "/rs-custom", "-t", "rotated-secret"}, "Missing required param: Payload", true},
      {{"-n", "/ck", "-t", "secret"}, "Bad item type value: secret", true},
      {{"-n", "/missing", "-t", "classic-key"}, "failed to obtain the item: ", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"gateway-update-item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const size_t described = Describes();
    auto r = Gw(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    // The argument checks come before the item is read.
    EXPECT_EQ(Describes() > described, c.readsItem) << c.err;
    // Only the start of the message is compared, since some errors go on with a cause.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.err << " / " << r.err;
  }
  // One check covers all the cases, as the gateway is new for this test. It has to stand before
  // the accepted command below.
  EXPECT_EQ(Sent(), 0u);
  // The custom rotator on target credentials needs no payload.
  auto r = Gw({"gateway-update-item", "-n", "/rs-custom", "-t", "rotated-secret", "--rotator-creds-type",
               "use-target-creds"});
  // The flag overrides the seeded use-self-creds, under which the same command is refused above
  // for its missing payload.
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace morvelin::e2e
