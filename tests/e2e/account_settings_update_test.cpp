// update-account-settings through the real binary against the fake platform:
// the checks before anything is sent, the four updates in their order, and
// the records' bodies.
#include <gtest/gtest.h>

#include <filesystem>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Updates() counts only PUTs whose path equals one of these four, trailing slash included. The
// refusal checks rest on that count, so a further update path has to be added here and to that
// filter before they can notice it.
const std::string kDetails = "/account/";
const std::string kLifetimes = "/account-system-access-creds-settings/";
const std::string kVersioning = "/account-object-version-settings";
const std::string kGeneral = "/account-general-settings";

// The record an update carries (the requests wrap it in "body").
AnyMap Body(const fake::RecordedRequest& r) { return Obj(Str(Obj(r.body), "body")); }

// Its helpers share one state, the account fake's record of requests. Update() clears the record
// and runs the command, and Updates() and General() then read it, so what they return belongs to
// the latest Update() alone.
class UpdateAccountSettings : public MainRoad {
 protected:
  fake::FakeServer& Account() { return platform_->Account().Server(); }
  // The account updates the fake received, in order.
  std::vector<fake::RecordedRequest> Updates() {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : Account().Requests()) {
      // Whatever else a run asks of the account fake is in the same record; only the PUTs are
      // updates.
      if (r.method != "PUT") continue;
      if (r.path == kDetails || r.path == kLifetimes || r.path == kVersioning || r.path == kGeneral)
        out.push_back(std::move(r));
    }
    return out;
  }
  ProcessResult Update(std::vector<std::string> flags) {
    // Without this, a second run in the same test would also find the first one's updates: in the
    // order test the second run would count 4 + 2 = 6 instead of 2.
    Account().ClearRequests();
    // The subcommand has to come first on the command line, so callers pass flags alone; the
    // vector is taken by value because it is changed here.
    flags.insert(flags.begin(), "update-account-settings");
    return Run(flags);
  }
  // The body of the general-settings update of a successful run.
  AnyMap General(const std::vector<std::string>& flags) {
    auto r = Update(flags);
    // The ASSERT macros return without a value and so cannot stand in a function that returns a
    // map. Failures are recorded with EXPECT, and the test goes on with whatever comes back.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto sent = Updates();
    EXPECT_FALSE(sent.empty());
    // The general record is the last one sent, so back() is the one wanted. The empty check must
    // come first, as back() on an empty vector is undefined; in both cases the caller gets an
    // empty map.
    if (sent.empty() || sent.back().path != kGeneral) return {};
    return Body(sent.back());
  }
  // Reads field `b` of the record nested in field `a`. The result is text, so numbers and lists
  // are compared as written: "2880" or "[]".
  static std::string At(const AnyMap& m, const std::string& a, const std::string& b) {
    return Str(Obj(Str(m, a)), b);
  }
};

struct Refused {
  std::vector<std::string> flags;
  // Given without its line end, which ExpectRefused adds. Some messages begin with "error: " and
  // some do not, so each is written out as the program prints it.
  std::string message;
};

// Each refusal is the whole of standard error's last line, exit code 1,
// nothing on standard output and no update sent.
void ExpectRefused(UpdateAccountSettings* t, const std::vector<Refused>& cases,
                   const std::function<ProcessResult(std::vector<std::string>)>& run,
                   const std::function<size_t()>& sent) {
  // `run` and `sent` are passed in because Update() and Updates() are protected: this free
  // function cannot call them through `t`, but lambdas made in a TEST_F body, which is a class
  // derived from the fixture, can.
  for (const Refused& c : cases) {
    auto r = run(c.flags);
    EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.message;
    // The newline is part of the search, so a message that goes on after the expected words does
    // not match.
    EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << "want: " << c.message << "\ngot: " << r.err;
    // Read after the run, which cleared the record first, so the count is this case's own.
    EXPECT_EQ(sent(), 0u) << c.message;
  }
}

// Numeric limits are tried one step outside: 0 and 301 versions, 29 expiration days, 59 and 43201
// minutes. The tests below accept values on the limits (1 and 300 versions, 60 and 43200 minutes),
// so a changed limit has to be changed in both places.
TEST_F(UpdateAccountSettings, BadValuesAreRefusedBeforeAnythingIsSent) {
  // One message covers three faults: a default given alone, a maximum of 721 although 5, 720, 721
  // are in order, and a default of 20 below a minimum of 30 although all three are in range.
  const std::string ttl = "invalid system access creds settings. valid ttl range is [5, 720] while max >= default >= min";
  const std::string lock = "lock TTL must be between 1 and 2880 minutes (default 60)";
  ExpectRefused(
      this,
      {
          {{}, "error: no settings were set"},
          {{"--invalid-characters", "notReceivedInvalidCharacter"}, "error: no settings were set"},
          {{"--jwt-ttl-default", "60"}, ttl},
          {{"--jwt-ttl-min", "5", "--jwt-ttl-default", "720", "--jwt-ttl-max", "721"}, ttl},
          {{"--jwt-ttl-min", "30", "--jwt-ttl-default", "20", "--jwt-ttl-max", "60"}, ttl},
          {{"--max-versions", "3"}, "error: object type is missing"},
          {{"--max-rotation-interval-enable", "true"}, "max rotation interval must be greater than 0"},
          {{"--dynamic-secret-max-ttl-enable", "true"}, "dynamic secret max ttl must be greater than 0"},
          {{"--lock-max-ttl", "0"}, lock},
          {{"--lock-max-ttl", "2881"}, lock},
          {{"--default-certificate-expiration-notification-days", "0"},
           "cert_expiration-event-in must be greater than 0: got 0"},
          // The checks of the later records run before the first update:
          // with the details given, a bad versioning or general-settings
          // value still sends nothing.
          {{"--company-name", "Co", "--max-versions", "0", "--item-type", "target"},
           "error: max versions is invalid. Should be in range [1, 300]"},
          {{"--company-name", "Co", "--max-versions", "301", "--item-type", "target"},
           "error: max versions is invalid. Should be in range [1, 300]"},
          {{"--company-name", "Co", "--max-versions", "3", "--item-type", "key"},
           "error: object type is invalid. valid types: [noti_forwarder target static_secret rotated_secret]"},
          {{"--company-name", "Co", "--force-new-versions", "true"},
           "error: in order to force new versions, default-versioning must be enabled"},
          {{"--company-name", "Co", "--default-versioning", "yes"},
           "error: create-version-by-default is invalid. Should be true or false"},
          {{"--company-name", "Co", "--jwt-ttl-min", "5", "--jwt-ttl-default", "6", "--jwt-ttl-max", "7",
            "--hide-static-password", "maybe"},
           "error: hide-static-password is invalid. Should be true or false"},
          {{"--company-name", "Co", "--dp-enable-classic-key-protection", "on"},
           "failed to parse dp-enable-classic-key-protection"},
          {{"--company-name", "Co", "--lock-bound-ips", "x"},
           "error: bound-ips-lock/gw-bound-ips-lock param should be true or false"},
          {{"--usage-event-enable", "true", "--usage-event-object-type", "secret"},
           "error: usage-event-object-type is invalid. Should be auth or secert"},
          {{"--password-expiration-days", "29"}, "password-expiration-days must be between 30 and 365 days"},
          {{"--password-expiration-days", "x"}, "failed to parse password-expiration-days"},
          {{"--password-expiration-notification-days", "31"},
           "password-expiration-notification-days must be between 1 and 30 days"},
          {{"--default-sharing-link-ttl", "59"},
           "default-sharing-link-ttl must be between 60 minutes to 30 days (43200 minutes)"},
          {{"--default-sharing-link-ttl", "43201"},
           "default-sharing-link-ttl must be between 60 minutes to 30 days (43200 minutes)"},
          {{"--allowed-email-domains", "a.example,-x"}, "invalid domain '-x': invalid domain format"},
          {{"--allowed-email-domains", "a..example"}, "invalid domain 'a..example': invalid domain format"},
          {{"--allowed-client-type", "tv"}, "invalid client type: tv"},
          {{"--allowed-client-type", "CLI", "--lock-allowed-client-type", "true"},
           "error: lock can only be enabled if either cli or webui client type is selected."},
          {{"--lock-allowed-client-type", "true"},
           "error: lock can only be enabled if either cli or webui client type is selected."},
          {{"--enable-default-certificate-expiration-event", "true",
            "--default-certificate-expiration-notification-days", "x"},
           "invalid cert_expiration-event-in value: \"x\" is not a valid number"},
      },
      [this](std::vector<std::string> f) { return Update(std::move(f)); }, [this] { return Updates().size(); });
}

TEST_F(UpdateAccountSettings, TheFourUpdatesGoOutInTheirOrder) {
  // The flags come in another order than the records, versioning before lifetimes and details, so
  // the order checked below is the command's and not the caller's. The values sit on their limits:
  // 300 versions, a minimum of 5, and a default equal to the maximum of 720.
  auto r = Update({"--max-versions", "300", "--item-type", "target", "--default-versioning", "true",
                   "--force-new-versions", "true", "--jwt-ttl-min", "5", "--jwt-ttl-default", "720", "--jwt-ttl-max",
                   "720", "--phone", "555", "--hide-personal-folder", "true"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Account settings was successfully updated\n");
  auto sent = Updates();
  // Has to be an ASSERT, since the lines below index four elements.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].path, kDetails);
  EXPECT_EQ(sent[1].path, kLifetimes);
  EXPECT_EQ(sent[2].path, kVersioning);
  EXPECT_EQ(sent[3].path, kGeneral);
  EXPECT_EQ(Canon(Str(Body(sent[1]), "system_access_creds_settings")),
            Canon(R"({"jwt_ttl_default":720,"jwt_ttl_maximum":720,"jwt_ttl_minimum":5})"));
  auto versions = Body(sent[2]);
  EXPECT_EQ(Canon(Str(versions, "objects")), Canon(R"({"target":{"max_versions":300}})"));
  EXPECT_EQ(Str(versions, "create_new_version_by_default"), "true");
  EXPECT_EQ(Str(versions, "force_new_versions"), "true");
  EXPECT_EQ(Str(Body(sent[3]), "hide_personal_folder"), "true");

  // The kind the help leaves out is accepted as well.
  r = Update({"--max-versions", "1", "--item-type", "noti_forwarder"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  sent = Updates();
  // Updates with no flag of their own are skipped, while the general one still goes out.
  // Versioning therefore moves from index 2 to index 0.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Canon(Str(Body(sent[0]), "objects")), Canon(R"({"noti_forwarder":{"max_versions":1}})"));

  r = Update({"--company-name", "Co", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"updated\": true\n}\n");
  sent = Updates();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kDetails);
  // The details record is written whole, with an empty string for each field not given. The value
  // of --company-name goes into "customer_name", and "company_name" stays empty.
  EXPECT_EQ(json::Marshal(Any::Of(Body(sent[0]))).value_or(""),
            Canon(R"({"customer_full_address":{"country":"","city":"","postal_code":"","street":""},
                      "customer_name":"Co","company_name":"","phone_number":""})"));
  EXPECT_EQ(sent[1].path, kGeneral);
}

TEST_F(UpdateAccountSettings, GeneralSettingsFields) {
  // No interval is given, so 90 days is filled in; the next run gives 30 and keeps it. The object
  // type picks the field, item_usage_event or auth_usage_event.
  auto g = General({"--usage-event-enable", "true", "--usage-event-object-type", "item"});
  EXPECT_EQ(Canon(Str(g, "item_usage_event")), Canon(R"({"enable":true,"interval_by_days":90})"));
  g = General({"--usage-event-enable", "true", "--usage-event-object-type", "auth", "--usage-event-interval", "30"});
  EXPECT_EQ(Canon(Str(g, "auth_usage_event")), Canon(R"({"enable":true,"interval_by_days":30})"));

  // Enabling alone fills in both periods, 90 days and 14 days.
  g = General({"--enable-password-expiration", "true"});
  EXPECT_EQ(Canon(Str(g, "password_expiration_info")),
            Canon(R"({"enable":true,"days_before_expire":90,"days_before_notification":14})"));

  for (const std::string ttl : {"60", "43200"}) {
    g = General({"--default-sharing-link-ttl", ttl});
    EXPECT_EQ(At(g, "sharing_policy", "default_share_link_ttl"), ttl);
  }

  g = General({"--enable-item-sharing", "true", "--allowed-email-domains", ""});
  EXPECT_EQ(At(g, "sharing_policy", "allowed_email_domains"), "[]");
  // Splitting at the commas gives "a.example", " ", "B.example" and two empty pieces. The blank
  // ones are dropped, and the capital B is kept.
  g = General({"--enable-item-sharing", "true", "--allowed-email-domains=a.example, ,B.example,,"});
  EXPECT_EQ(At(g, "sharing_policy", "allowed_email_domains"), R"(["a.example","B.example"])");

  // The lock goes by the exact spelling: "cli" is accepted here, while "CLI" with the lock is
  // refused in the first test.
  g = General({"--allowed-client-type", "cli", "--lock-allowed-client-type", "true"});
  EXPECT_EQ(Canon(Str(g, "allowed_client_types")), Canon(R"({"lock":true,"client_types":["cli"]})"));

  // A repeated flag adds an entry, and days are sent as seconds: 1 * 86400 = 86400 and 5 * 86400 =
  // 432000.
  g = General({"--enable-default-certificate-expiration-event", "true",
               "--default-certificate-expiration-notification-days", "1",
               "--default-certificate-expiration-notification-days", "5"});
  EXPECT_EQ(Canon(Str(g, "certificate_expiration_events")),
            Canon(R"({"enable":true,"expirations_list":[{"seconds_before":86400},{"seconds_before":432000}]})"));

  // This one name is not sent as it stands but becomes an empty key name; another name, such as
  // k1, passes through.
  g = General({"--default-key-name", "set-original-morvelin-default-key"});
  EXPECT_EQ(Str(g, "account_default_key_name"), "");
  g = General({"--default-key-name", "k1"});
  EXPECT_EQ(Str(g, "account_default_key_name"), "k1");

  // An empty value counts as a setting and is sent, unlike "notReceivedInvalidCharacter", which
  // the first test shows is taken as no setting at all.
  g = General({"--invalid-characters", ""});
  EXPECT_EQ(Str(g, "invalid_characters"), "");
  g = General({"--lock-max-ttl", "2880"});
  EXPECT_EQ(At(g, "item_locking", "max_lock_ttl_mins"), "2880");

  // Repeated ranges are joined with a comma. Each record holds just what was given: the clients'
  // has no "lock", the gateways' no "cidr_whitelist".
  g = General({"--bound-ips", "10.0.0.0/8", "--bound-ips", "192.168.0.0/16", "--lock-gw-bound-ips", "false"});
  EXPECT_EQ(Canon(Str(g, "allowed_clients_ips")), Canon(R"({"cidr_whitelist":"10.0.0.0/8,192.168.0.0/16"})"));
  EXPECT_EQ(Str(g, "allowed_gateways_ips"), R"({"lock":false})");
  // An empty range is still a given one, so "cidr_whitelist" is present and empty instead of left
  // out.
  g = General({"--bound-ips", "", "--lock-bound-ips", "true"});
  EXPECT_EQ(Canon(Str(g, "allowed_clients_ips")), Canon(R"({"cidr_whitelist":"","lock":true})"));
}

// A run with many general flags, against the body a golden file holds;
// the sub-records that are always written are part of it.
TEST_F(UpdateAccountSettings, GeneralSettingsBodyMatchesTheGoldenFile) {
  // The switches are spelled in several ways on purpose of coverage: T, 0, True and f are all
  // accepted as booleans, where the first test has yes, on and maybe refused.
  auto g = General({"--dp-enable-classic-key-protection", "true", "--enable-item-sharing", "false",
                    "--password-policy-password-length", "20", "--password-policy-contains-numbers", "false",
                    "--items-deletion-protection", "T", "--require-auth-method-owner", "0", "--lock-default-key",
                    "True", "--dynamic-secret-max-ttl-enable", "true", "--dynamic-secret-max-ttl", "45",
                    "--max-rotation-interval-enable", "false", "--max-rotation-interval", "7",
                    "--gw-bound-ips", "1.2.3.0/24", "--lock-gw-bound-ips", "true", "--hide-static-password", "f",
                    "--enable-ai-insights", "true", "--enable-ai-quorum", "false", "--item-locking-enabled",
                    "true", "--allowed-client-type", "UI", "--allowed-client-type", "sdk"});
  const auto golden = std::filesystem::path(MORVELIN_E2E_TESTDATA_DIR) / "account_general_settings.json";
  // The whole body is compared, so a field added to the record or dropped from it fails here until
  // the golden file is changed too.
  EXPECT_EQ(json::Marshal(Any::Of(g)).value_or(""), Canon(ReadAll(golden.string())));
  // With no general flag the record is sent all the same.
  g = General({"--city", "TA"});
  EXPECT_EQ(Str(g, "allowed_client_types"), R"({"client_types":[]})");
}

}  // namespace
}  // namespace morvelin::e2e
