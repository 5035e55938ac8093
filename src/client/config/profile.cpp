/*
 * Turns the settings and credentials of a client profile into a small TOML file and back. Reading
 * goes from file to key table to ExtractProfile, while names that look like tokens bypass the TOML
 * files and resolve to a credentials file that is fetched on first use. The writers build a flat
 * key map and pass it down to UpdateProfile, which replaces or deletes the file under a lock. Two
 * pieces of state sit outside the profiles: the process-wide credentials fetcher, which must be
 * set before a token without a credentials file is used, and a per-thread flag that changes how
 * the trusted TLS certificate is written.
 */
#include "client/config/profile.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "client/config/env.h"
#include "client/config/file_lock.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/profile_update.h"
#include "client/config/prompts.h"
#include "client/config/toml_file.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/authentication/universal_identity/universal_identity.h"
#include "infra/utils/validators.h"

namespace morvelin::config {

namespace {

std::string Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  // A view that is empty or all whitespace ends here, so the search from the back below is sure to
  // find a character.
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Guards g_fetch: SetTokenCredsFetcher takes it exclusively, GetClientProfile shared and just long
// enough to copy the function.
std::shared_mutex g_fetchMu;
TokenCredsFetcher g_fetch;

// KeepingStoredTrustedTLSCertificate of this thread.
thread_local bool t_keepStoredTrusted = false;

// The pointer leads into keys and lasts no longer than that entry. Null means the key is absent,
// which Value cannot tell from a key stored with an empty text.
const std::string* Key(const TomlKeys& keys, const std::string& k) {
  auto it = keys.find(k);
  return it == keys.end() ? nullptr : &it->second;
}

std::string Value(const TomlKeys& keys, const std::string& k) {
  const std::string* v = Key(keys, k);
  return v != nullptr ? *v : "";
}

// At least one PEM block: a BEGIN line and its END line.
bool HasPemBlock(std::string_view data) {
  size_t pos = 0;
  while ((pos = data.find("-----BEGIN ", pos)) != std::string_view::npos) {
    // 11 is the length of the BEGIN marker with its trailing space, so the label starts there and
    // runs to the next five dashes.
    auto close = data.find("-----", pos + 11);
    if (close == std::string_view::npos) return false;
    std::string label(data.substr(pos + 11, close - pos - 11));
    // The END line must carry the same label: a block opened as CERTIFICATE is not closed by END
    // PRIVATE KEY. A label that spans a newline is no BEGIN line at all.
    if (label.find('\n') == std::string::npos &&
        data.find("-----END " + label + "-----", close + 5) != std::string_view::npos) {
      return true;
    }
    // Goes on from the dashes just found, not past them, because after a broken BEGIN line they
    // may themselves open the next block.
    pos = close;
  }
  return false;
}

// An empty folder stands for the default one. Resolving a folder that is already resolved changes
// nothing, which GetClientProfile relies on when it hands its own dir to allProfiles.
std::string ProfilesFolder(const std::string& folder) {
  return folder.empty() ? GetProfileFilesPath() : folder;
}

std::string JoinFolder(const std::string& folder, const std::string& file) {
  if (folder.empty() || folder.back() == '/') return folder + file;
  return folder + "/" + file;
}

}  // namespace

const Error& ErrProfileNotFound() {
  static const Error e("profile not found");
  return e;
}

// A name becomes both a file name and a quoted TOML table header, so separators, "..", quotes and
// control characters are refused: "team.dev" passes, "a..b" and "a/b" do not. An empty name passes
// here, and callers that need one must check for it, as updateConfigFile does.
Result<void> ValidateProfileName(std::string_view name) {
  bool bad = name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
             name.find("..") != std::string_view::npos || name.find('"') != std::string_view::npos ||
             name.find('\'') != std::string_view::npos;
  // The bytes are taken as unsigned so that those of a multi-byte UTF-8 character, 0x80 and up, do
  // not turn negative and count as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) bad = true;
  }
  if (bad) {
    return Fail(
        "invalid profile name {}: a profile name must not contain \"/\", \"\\\", \"..\", quotes or "
        "control characters",
        strconv::Quote(name));
  }
  return {};
}

// Picks the quoting a value needs. A literal string in single quotes has no escapes, so C:\keys is
// written as it is; a value with a single quote, a control character other than tab, or invalid
// UTF-8 goes to the double-quoted form. There it's becomes "it's", and a line break becomes the
// two characters \n.
std::string tomlString(std::string_view value) {
  bool literal = strconv::ValidUTF8(value);
  for (unsigned char c : value) {
    if (c == '\'' || c == 0x7f || (c < 0x20 && c != '\t')) literal = false;
  }
  if (literal) return "'" + std::string(value) + "'";
  std::string out = "\"";
  size_t i = 0;
  while (i < value.size()) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(value.substr(i), &size);
    // Without this stop a decode that consumes nothing would leave i in place and the loop would
    // never end.
    if (size == 0) break;
    i += size;
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (r < 0x20 || r == 0x7f) {
          out += fmt::format("\\u{:04X}", static_cast<uint32_t>(r));
        } else {
          strconv::AppendRune(out, r);
        }
    }
  }
  return out + "\"";
}

// The name goes into the header unescaped, so it must have passed ValidateProfileName, which
// refuses quotes, backslashes and control characters. The keys are written bare, and in sorted
// order because they come from a std::map, so equal keys give equal text.
std::string ProfileFileText(std::string_view name, const std::map<std::string, std::string>& keys) {
  std::string out = "[\"" + std::string(name) + "\"]\n";
  for (const auto& [k, v] : keys) out += "  " + k + " = " + tomlString(v) + "\n";
  return out;
}

// ---- settings questions that need the whole profile ----

bool UsesGatewayFederatedAuth(const ClientProfile* p) {
  return p != nullptr && (p->AccessType == kSAML || p->AccessType == kOIDC) && p->AuthViaGateway &&
         !p->GatewayURLs.ConfigureURL.empty();
}

std::string FederatedAuthGatewayURL(const ClientProfile* p) {
  return p != nullptr && p->AuthViaGateway ? p->GatewayURLs.ConfigureURL : "";
}

std::string RemoteBrowserGatewayURL(const ClientProfile* p) { return p != nullptr ? p->GatewayURL : ""; }

// Sets both URLs together because they are read apart: RemoteBrowserGatewayURL uses GatewayURL,
// FederatedAuthGatewayURL uses ConfigureURL. An empty url leaves the profile's own values
// standing.
void ApplyCommandGatewayURL(ClientProfile* p, const std::string& url) {
  if (p == nullptr || url.empty()) return;
  p->GatewayURL = url;
  p->GatewayURLs.ConfigureURL = url;
}

// ---- reading ----

void SetTokenCredsFetcher(TokenCredsFetcher f) {
  std::unique_lock lock(g_fetchMu);
  g_fetch = std::move(f);
}

// One leading "curl_" is dropped before the prefix test, so what follows it must itself look like
// a token: "curl_t-1" and "t-1" pass, "curl_abc" does not.
bool IsValidCurlProfileToken(std::string_view value) {
  if (value.starts_with("curl_")) value.remove_prefix(5);
  return value.starts_with("curl_") || value.starts_with("w-") || value.starts_with("t-") ||
         value.starts_with("u-");
}

// Merges the TOML files of the folder into one tree of tables, key by key and not table by table.
// If default.toml gives table x the keys a=1 and b=2, and x.toml gives it a=3, the result holds
// a=3 and b=2.
Result<std::map<std::string, TomlKeys>> ReadProfiles(const std::string& folder) {
  std::string dir = ProfilesFolder(folder);
  // A read makes no folder: a missing one holds no profile.
  RemoveStaleTemporariesOnRead(JoinFolder(dir, "default.toml"));
  std::map<std::string, TomlKeys> tree;
  auto merge = [&](const std::string& path) {
    auto doc = ReadTomlFile(path);
    if (!doc) return;  // a file that cannot be read or does not parse is skipped
    for (auto& [table, keys] : doc->tables) {
      for (auto& [k, v] : keys) tree[table][k] = v;
    }
  };
  // Read first so that the other files override it; the loop below skips it for the same reason.
  // The others are merged in the order ListFolder gives.
  if (RegularFileExists(JoinFolder(dir, "default.toml"))) merge(JoinFolder(dir, "default.toml"));
  auto names = ListFolder(dir);
  // A folder that cannot be listed is no error: the caller gets what default.toml gave, or an
  // empty tree.
  if (!names) return tree;
  for (const auto& n : *names) {
    if (!n.ends_with(".toml") || n == "default.toml") continue;
    std::string path = JoinFolder(dir, n);
    if (RegularFileExists(path)) merge(path);
  }
  return tree;
}

Result<std::map<std::string, TomlKeys>> allProfiles(const std::string& folder) {
  return ReadProfiles(folder);
}

// Builds a profile from one table of stored keys. Required keys are checked before any file is
// read, and a failure returns no half-filled profile. A certificate, private key, krb5 config or
// keytab given by file name is loaded here, so those files must be readable whenever such a
// profile is loaded.
Result<ClientProfile> ExtractProfile(const std::string& name, const TomlKeys& keys) {
  ClientProfile p;
  p.ProfileName = name;
  // Tests that a key is present, not that it has a value: one of the three is enough, even if
  // empty. An empty table ends here, which is how GetClientProfile reports a file that lacks the
  // named table.
  if (Key(keys, "access_id") == nullptr && Key(keys, "admin_email") == nullptr &&
      Key(keys, "sp_oidc") == nullptr) {
    return Fail(Wrapf(ErrProfileNotFound(), "{}: {}", name));
  }
  std::string at = Trim(Value(keys, "access_type"));
  // A profile stored without an access_type is taken as an access key profile, and so must hold an
  // access_key.
  if (at.empty()) at = std::string(kAccessKey);
  auto accessType = NewAccessType(at);
  if (!accessType) return Fail("invalid profile params. Error: {}", accessType.error().Message());
  p.AccessType = *accessType;
  p.AccessId = Trim(Value(keys, "access_id"));
  p.AccessKey = Value(keys, "access_key");
  // Trimmed for this test only: a key of nothing but blanks counts as missing, while any other key
  // is kept exactly as stored, unlike access_id, which is trimmed.
  if (p.AccessType == kAccessKey && Trim(p.AccessKey).empty()) {
    return Fail("Partial config profile found in morvelin_profiles, missing: access_key");
  }
  // The password is kept as stored; only a file that says so holds it in
  // Base64.
  p.AccessPass = Value(keys, "admin_password");
  if (Value(keys, "admin_password_encoding") == "base64") {
    auto dec = urlx::Base64StdDecode(p.AccessPass);
    if (!dec) return Fail("invalid profile params. Error: admin_password: {}", dec.error().Message());
    p.AccessPass = *dec;
  }
  p.AccessEmail = Value(keys, "admin_email");
  p.AccountId = Value(keys, "account_id");
  // A key that is present but empty fails the test below, so a writer must leave sp_oidc out when
  // it has no value for it.
  if (const std::string* sp = Key(keys, "sp_oidc")) {
    if (*sp != "google" && *sp != "github") return Fail("invalid value {}", *sp);
    p.OIDCSPInternalProvider = *sp;
  }
  if (p.AccessType == kCert) {
    p.CertAuthParams.Mode = CertAuthMode(Value(keys, "cert_mode"));
    // In browser mode no certificate is stored, so none is loaded and Cert and Key stay empty.
    if (!p.CertAuthParams.Mode.IsBrowser()) {
      // Gets one PEM text, from the named file if there is one and otherwise from Base64 in the
      // profile. The file name wins when both are stored. Either source must contain a whole PEM
      // block, so a wrong file is reported here and not at first use.
      auto load = [&](const char* fileKey, const char* dataKey, const char* readErr, const char* decodeErr,
                      const char* pemErr) -> Result<std::string> {
        std::string data;
        if (std::string file = Value(keys, fileKey); !file.empty()) {
          auto text = fsutil::ReadOwnFile(file, utils::kKeyFileMaxSize);
          if (!text) return Fail("{}", readErr);
          data = *text;
        } else {
          auto dec = urlx::Base64StdDecode(Value(keys, dataKey));
          if (!dec) return Fail(Error(fmt::format("{}: {}", decodeErr, dec.error().Message()), dec.error()));
          data = *dec;
        }
        if (!HasPemBlock(data)) return Fail("{}", pemErr);
        return data;
      };
      MORVELIN_TRY(cert, load("cert_file_name", "cert_data", "failed to read cert file",
                              "failed to decode certificate", "certificate data is not a valid pem"));
      MORVELIN_TRY(key, load("key_file_name", "key_data", "failed to read key file",
                             "failed to decode private key", "key data is not a valid pem"));
      p.CertAuthParams.Cert = std::move(cert);
      p.CertAuthParams.Key = std::move(key);
    }
  }
  if (p.AccessType == kOCI) {
    p.OCIAuthParams.OCIAuthType = Value(keys, "oci_auth_type");
    if (std::string g = Value(keys, "oci_group_ocids"); !g.empty()) {
      size_t start = 0;
      for (;;) {
        // Splits at the commas without trimming. For "x,y" the first pass takes one character from
        // 0 and moves start to 2; the second finds no comma and takes the rest, "y". Two commas in
        // a row give an empty entry.
        auto comma = g.find(',', start);
        p.OCIAuthParams.OCIGroupOCIDS.push_back(
            g.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  if (p.AccessType == kKerberos) {
    // The two inputs end up in different forms: Krb5ConfData holds the decoded text, KeytabData
    // the Base64 text.
    auto& k = p.KerberosAuthParams;
    if (std::string file = Value(keys, "krb5conf_file_name"); !file.empty()) {
      auto text = fsutil::ReadOwnFile(file, utils::kKeyFileMaxSize);
      if (!text) return Fail("failed to krb8 config file");
      k.Krb5ConfData = *text;
    } else {
      auto dec = urlx::Base64StdDecode(Value(keys, "krb5conf_data"));
      if (!dec) return Fail(Wrapf(dec.error(), "failed to krb8 config data: {}"));
      k.Krb5ConfData = *dec;
    }
    if (std::string file = Value(keys, "keytab_file_name"); !file.empty()) {
      auto data = fsutil::ReadOwnFile(file, utils::kKeyFileMaxSize);
      if (!data) return Fail("failed to read keytab file");
      // A keytab read from a file is binary, so it is encoded to match keytab_data, which is
      // passed on as stored and not decoded here.
      k.KeytabData = urlx::Base64StdEncode(*data);
    } else {
      k.KeytabData = Value(keys, "keytab_data");
    }
    k.GatewaySPN = Value(keys, "gateway_spn");
    k.KrbUsername = Value(keys, "kerberos_username");
    if (std::string v = Value(keys, "disable_pafx_fast"); !v.empty()) {
      // A text that does not parse as a boolean counts as false and does not fail the profile.
      k.DisablePAFXFAST = ParseStrictBool(v).value_or(false);
    }
  }
  // From here on the keys are read whatever the access type is; those the profile does not have
  // come out empty.
  p.UniversalIdentityParams.UIDInitToken = Value(keys, "universal_identity_token");
  p.AzureADParams.AzureADObjectId = Value(keys, "azure_ad_object_id");
  p.AzureADParams.AzureCloud = Value(keys, "azure_cloud");
  p.GCPParams.GCPAudience = Value(keys, "gcp_audience");
  p.LdapParams.LdapProxyUrl = Value(keys, "ldap_proxy_url");
  p.K8SAuthParams.K8SAuthConfigName = Value(keys, "k8s_auth_config_name");
  p.K8SAuthParams.K8SAuthTokenPath = Value(keys, "k8s_token_path");
  p.StaticCredsParams.StaticCredsFilePath = Value(keys, "creds_file_path");
  MORVELIN_TRY(conf, GetClientProfileConfig(&keys));
  // Assigning through the base type replaces the whole ClientProfileConfig part of p and leaves
  // the members ClientProfile itself declares. A base field set before this line would be
  // overwritten.
  static_cast<ClientProfileConfig&>(p) = std::move(conf);
  return p;
}

// Resolves a name in three ways: a lone profile may stand in for a missing default, a token name
// gives a static credentials profile, and any other name is read from its own TOML file. In relay
// mode only token names are accepted, and an empty name fails instead of meaning "default".
Result<ClientProfile> GetClientProfile(std::string name, const std::string& folder, bool relayMode) {
  if (relayMode && (name.empty() || !IsValidCurlProfileToken(name))) return Fail("invalid token");
  if (name.empty()) name = "default";
  std::string dir = ProfilesFolder(folder);
  if (name == "default") {
    auto all = allProfiles(dir);
    if (!all) return Fail(Wrapf(all.error(), "failed to get client profiles: {}"));
    // With a single profile stored, say "work", and no "default" table, asking for the default
    // gives "work". With two or more the choice would be unclear, so the name stays "default" and
    // the read below fails if there is no such file.
    if (all->count("default") == 0 && all->size() == 1) name = all->begin()->first;
  }
  // Comes after the step above because the name may now be a table name taken from a file, and it
  // is about to become part of a path.
  MORVELIN_TRY_VOID(ValidateProfileName(name));
  if (name.starts_with("curl_") || name.starts_with("w-") || name.starts_with("t-")) {
    std::string path = GetTmpCredsFilePath() + name;
    // The fetcher is called only while the credentials file does not exist; later calls for the
    // same name go straight to the file.
    if (!IsStaticCredsFileExist(path)) {
      // The fetcher gets the bare token, but the file and the profile keep the full name:
      // "curl_t-1" asks for "t-1" and is saved under "curl_t-1".
      std::string token = name.starts_with("curl_") ? name.substr(5) : name;
      TokenCredsFetcher fetch;
      {
        // Copies the function and lets the lock go before calling it, so a slow fetch does not
        // hold up SetTokenCredsFetcher, and replacing the fetcher meanwhile does not disturb this
        // call.
        std::shared_lock lock(g_fetchMu);
        fetch = g_fetch;
      }
      if (!fetch) return Fail("failed to create client: no platform client in this build");
      MORVELIN_TRY(creds, fetch(token));
      if (creds.Token.empty()) creds.Token = token;
      if (auto r = SaveStaticCredsToFile(path, creds); !r) {
        return Fail(Wrapf(r.error(), "failed to update profile with token from auth {}: {}", name));
      }
    }
    ClientProfile p;
    p.ProfileName = name;
    p.AccessId = name;
    p.AccessType = kStaticCreds;
    p.StaticCredsParams.StaticCredsFilePath = path;
    // No keys are stored for a token profile, so null is passed where ExtractProfile passes its
    // table.
    MORVELIN_TRY(conf, GetClientProfileConfig(nullptr));
    static_cast<ClientProfileConfig&>(p) = std::move(conf);
    return p;
  }
  std::string path = JoinFolder(dir, name + ".toml");
  RemoveStaleTemporariesOnRead(path);
  auto doc = ReadTomlFile(path);
  if (!doc) return Fail("Error reading config profile. Error: {}", doc.error().Message());
  TomlKeys keys;
  // The table is looked up in lower case while the file name keeps the case given: "Prod" opens
  // Prod.toml and looks for table "prod". If it is not there, keys stays empty and ExtractProfile
  // answers that the profile was not found.
  if (auto it = doc->tables.find(AsciiLower(name)); it != doc->tables.end()) keys = it->second;
  return ExtractProfile(name, keys);
}

Result<std::string> ExtractAccessIdFromUid(const std::string& uidToken) {
  return universal_identity::ExtractAccessIdFromUid(uidToken);
}

// Builds the profile in memory from the token alone; no profile file is read or written, and the
// ClientProfileConfig part keeps its defaults. The token itself serves as the profile name.
Result<ClientProfile> GetClientUidProfile(const std::string& uidToken) {
  MORVELIN_TRY(accessId, ExtractAccessIdFromUid(uidToken));
  ClientProfile p;
  p.ProfileName = uidToken;
  p.UniversalIdentityParams.UIDInitToken = uidToken;
  p.AccessId = accessId;
  p.AccessType = kUniversalIdentity;
  return p;
}

// ---- writing ----

Result<void> writeToConfigFile(const std::string& path, const std::string& name, const ProfileKeys& keys) {
  bool openFailed = false;
  if (auto r = WriteRegularFile(path, ProfileFileText(name, keys), 0600, &openFailed); !r) {
    if (openFailed) return Fail("Unable to open profiles file for writing. Error: {}", r.error().Message());
    return Fail("Unable to write to profiles file. Error: {}", r.error().Message());
  }
  return {};
}

// Remembers the previous value so that scopes can nest: when an inner one ends, the flag goes back
// to true and the outer one still holds. Both ends must run on the same thread, because the flag
// is thread-local.
KeepingStoredTrustedTLSCertificate::KeepingStoredTrustedTLSCertificate() : outer_(t_keepStoredTrusted) {
  t_keepStoredTrusted = true;
}

KeepingStoredTrustedTLSCertificate::~KeepingStoredTrustedTLSCertificate() { t_keepStoredTrusted = outer_; }

// The one place where a profile file is changed. The edit runs with the lock held and sees the
// stored keys, so a read-modify-write cannot lose another writer's change made through this lock.
// It returns the complete new set of keys, since a key it leaves out is gone from the file, or an
// empty optional to delete the profile.
Result<void> UpdateProfile(const std::string& folder, const std::string& name, const ProfileEdit& edit) {
  MORVELIN_TRY_VOID(ValidateProfileName(name));
  const std::string dir = ProfilesFolder(folder);
  // The folder's own failure (a read-only per-user folder), naming it.
  if (auto r = MkdirAll(dir); !r)
    return Fail("Unable to open profiles file for writing. Error: {}", r.error().Message());
  const std::string path = JoinFolder(dir, name + ".toml");
  auto lock = LockForUpdate(path);
  if (!lock) return Fail("Unable to write to profiles file. Error: {}", lock.error().Message());
  // Read again under the lock, past the per-process cache of parses.
  std::optional<TomlKeys> stored;
  // A file that cannot be read, does not parse or lacks the table leaves stored empty. The edit
  // then gets null, as for a new profile, and its result overwrites the file.
  if (auto text = ReadOwnFile(path)) {
    if (auto doc = ParseToml(*text, path)) {
      if (auto it = doc->tables.find(AsciiLower(name)); it != doc->tables.end())
        stored = std::move(it->second);
    }
  }
  MORVELIN_TRY(next, edit(stored ? &*stored : nullptr));
  if (next) return writeToConfigFile(path, name, *next);
  bool missing = false;
  // The session goes before the profile: if its removal fails, the profile is still there and the
  // removal can be tried again. Having no session is the normal case and no failure.
  if (auto r = RemoveOwnFile(emailPasswordSessionPath(name), &missing); !r && !missing) {
    return Fail(Wrapf(r.error(), "failed to remove email/password session: {}"));
  }
  return RemoveOwnFile(path);
}

namespace {

// UpdateConfigFile, with `finish` given the keys to write and the stored
// ones under the write's lock.
Result<void> updateConfigFile(const std::string& folder, const std::string& name,
                              const std::optional<ProfileKeys>& keys,
                              const std::function<void(ProfileKeys&, const TomlKeys* stored)>& finish) {
  // A lambda, so that the early returns below still pass through the clean-up step after it.
  auto run = [&]() -> Result<void> {
    if (keys) {
      auto empty = [&](const char* k) {
        auto it = keys->find(k);
        return it == keys->end() || it->second.empty();
      };
      // Stricter than the check in ExtractProfile: here an identity key with an empty value counts
      // as absent, so a profile with access_id = '' and nothing else is refused.
      if (empty("access_id") && empty("admin_email") && empty("sp_oidc"))
        return Fail("invalid profile params");
    }
    if (name.empty()) return Fail("empty profile");
    MORVELIN_TRY_VOID(ValidateProfileName(name));
    if (!keys) return RemoveClientProfile(name);
    return UpdateProfile(folder, name, [&](const TomlKeys* stored) -> Result<std::optional<ProfileKeys>> {
      // Works on a copy because the caller's keys are const and finish may change them.
      ProfileKeys next = *keys;
      if (finish) finish(next, stored);
      return std::optional<ProfileKeys>(std::move(next));
    });
  };
  auto result = run();
  // After the lock is let go: the clean-up removes profiles of its own. A
  // change refused (a bad name, a profile that is not there) leaves the
  // per-user folder as it was.
  if (result) (void)staticCredsCleanup();
  return result;
}

}  // namespace

Result<void> UpdateConfigFile(const std::string& folder, const std::string& name,
                              const std::optional<ProfileKeys>& keys) {
  return updateConfigFile(folder, name, keys, {});
}

// Adds the settings that do not depend on the access type. The keys up to trusted_tls_certificate
// are written even when empty, while the later ones appear only when set; as the file is replaced
// whole, leaving one out drops its old value. With a null profile nothing is added.
void updateCommon(ProfileKeys& keys, const ClientProfile* profile) {
  if (profile == nullptr) return;
  keys["default_location_prefix"] = profile->Prefix;
  keys["gateway_url"] = profile->GatewayURL;
  keys["cert_username"] = profile->CertUsername;
  keys["cert_issuer_name"] = profile->CertIssuerName;
  keys["public_key_file_path"] = profile->PublicKeyFilePath;
  keys["trusted_tls_certificate"] = profile->TrustedTLSCertificate;
  // Has three states: unset writes no key, while an explicit false is written as "false" and so
  // stays distinct from unset.
  if (profile->IsLegacySigningAlg)
    keys["legacy_signing_alg"] = *profile->IsLegacySigningAlg ? "true" : "false";
  if (profile->AuthViaGateway) keys["auth_via_gateway"] = "true";
  const auto& c = profile->Connect;
  auto put = [&](const char* k, const std::string& v) {
    if (!v.empty()) keys[k] = v;
  };
  put("tvx_ctrl_subdomain", c.TvxCtrlSubdomain);
  put("tvx_ctrl_path", c.TvxCtrlPath);
  put("tvx_ctrl_proto", c.TvxCtrlProto);
  put("tvx_ctrl_port", c.TvxCtrlPort);
  put("tvx_ssh_port", c.TvxSSHPort);
  put("session_caching", c.SessionCaching);
  put("display_stages", c.DisplayStages);
  put("ssh_extra_args", c.SSHExtraArgs);
  put("ssh_command", c.SSHCommand);
}

namespace {

ProfileKeys Common(const ClientProfile* p, std::string_view accessType) {
  ProfileKeys keys;
  updateCommon(keys, p);
  keys["access_type"] = std::string(accessType);
  return keys;
}

// A writer's whole new profile. The trusted TLS certificate left to the
// stored profile is taken from the file as it is at the write.
Result<void> Write(const ClientProfile* p, const std::string& folder, const std::string& name,
                   const ProfileKeys& keys) {
  // The flag is read on the calling thread. Without a profile, Common adds no
  // trusted_tls_certificate, so there is nothing to replace.
  if (p == nullptr || !t_keepStoredTrusted) return UpdateConfigFile(folder, name, keys);
  return updateConfigFile(folder, name, keys, [&](ProfileKeys& next, const TomlKeys* stored) {
    // Stays empty if there is no stored table or ExtractProfile refuses it. The key is then
    // written empty, so the caller's certificate is not saved in that case either.
    std::string trusted;
    if (stored != nullptr) {
      if (auto loaded = ExtractProfile(name, *stored)) trusted = loaded->TrustedTLSCertificate;
    }
    next["trusted_tls_certificate"] = trusted;
  });
}

}  // namespace

// Shows the pattern the writers below share: Common fills in the general settings and access_type,
// the function adds the keys of its own type, and Write saves the lot. Keys of a previous access
// type do not survive, because the file is built anew. With a null p the file holds just
// access_type, access_id and access_key.
Result<void> UpdateClientProfileWithApiKey(const ClientProfile* p, const std::string& folder,
                                           const std::string& name, const std::string& accessId,
                                           const std::string& accessKey) {
  auto keys = Common(p, kAccessKey);
  keys["access_id"] = accessId;
  keys["access_key"] = accessKey;
  return Write(p, folder, name, keys);
}

// The password is not among the keys written, so a profile saved this way loads with an empty
// AccessPass.
Result<void> UpdateClientProfileWithEmailPassword(const ClientProfile* p, const std::string& folder,
                                                  const std::string& name, const std::string& email,
                                                  const std::string& accountId) {
  auto keys = Common(p, kPassword);
  keys["admin_email"] = email;
  keys["account_id"] = accountId;
  return Write(p, folder, name, keys);
}

// For access types that store nothing beyond the access id; UpdateClientProfile uses it for
// aws_iam, alicloud and huawei.
Result<void> UpdateClientProfileWithAccessType(const ClientProfile* p, const std::string& folder,
                                               const std::string& name, const std::string& accessId,
                                               const std::string& accessType) {
  auto keys = Common(p, accessType);
  keys["access_id"] = accessId;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithUIDAccessType(const ClientProfile* p, const std::string& folder,
                                                  const std::string& name, const std::string& accessId,
                                                  const std::string& accessType,
                                                  const std::string& uidToken) {
  auto keys = Common(p, accessType);
  keys["access_id"] = accessId;
  keys["universal_identity_token"] = uidToken;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithAzureAD(const ClientProfile* p, const std::string& folder,
                                            const std::string& name, const std::string& accessId,
                                            const std::string& objectId, const std::string& azureCloud) {
  auto keys = Common(p, kAzureAD);
  keys["access_id"] = accessId;
  keys["azure_ad_object_id"] = objectId;
  keys["azure_cloud"] = azureCloud;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithGCP(const ClientProfile* p, const std::string& folder,
                                        const std::string& name, const std::string& accessId,
                                        const std::string& audience) {
  auto keys = Common(p, kGCP);
  keys["access_id"] = accessId;
  keys["gcp_audience"] = audience;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithSAML(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId) {
  auto keys = Common(p, kSAML);
  keys["access_id"] = accessId;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithOIDC(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& spInternal) {
  auto keys = Common(p, kOIDC);
  // Writes one identity or the other. With an internal provider access_id is left out, and without
  // one sp_oidc is left out, because ExtractProfile rejects an empty sp_oidc.
  if (!spInternal.empty()) {
    keys["sp_oidc"] = spInternal;
  } else {
    keys["access_id"] = accessId;
  }
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithLdap(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& ldapProxyUrl) {
  auto keys = Common(p, kLDAP);
  keys["access_id"] = accessId;
  keys["ldap_proxy_url"] = ldapProxyUrl;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithK8SAuth(const ClientProfile* p, const std::string& folder,
                                            const std::string& name, const std::string& accessId,
                                            const std::string& gatewayUrl, const std::string& configName,
                                            const std::string& tokenPath) {
  (void)gatewayUrl;  // the gateway comes from the profile's settings
  auto keys = Common(p, kK8S);
  keys["access_id"] = accessId;
  // The default path is written out in full, so the stored profile names a definite token file.
  keys["k8s_token_path"] = tokenPath.empty() ? std::string(kDefaultK8STokenPath) : tokenPath;
  keys["k8s_auth_config_name"] = configName;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithStaticCreds(const ClientProfile* p, const std::string& folder,
                                                const std::string& name, const std::string& accessId,
                                                const std::string& email, const std::string& credsFilePath,
                                                int64_t expiry) {
  if (!IsCacheDisabled()) return {};
  auto keys = Common(p, kStaticCreds);
  keys["access_id"] = accessId;
  keys["admin_email"] = email;
  keys["creds_file_path"] = credsFilePath;
  // Stored as decimal text, like the other values, which the key map holds as strings.
  // ExtractProfile does not read it itself.
  keys["expiry"] = std::to_string(expiry);
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithCert(const ClientProfile* p, const std::string& folder,
                                         const std::string& name, const std::string& accessId,
                                         const std::string& certFileName, const std::string& certData,
                                         const std::string& keyFileName, const std::string& keyData) {
  auto keys = Common(p, kCert);
  keys["access_id"] = accessId;
  keys["cert_file_name"] = certFileName;
  keys["key_file_name"] = keyFileName;
  // The data is stored only when no file is named, since ExtractProfile prefers the file and would
  // ignore it. It must already be Base64, because that is how it is decoded on loading.
  if (certFileName.empty()) keys["cert_data"] = certData;
  if (keyFileName.empty()) keys["key_data"] = keyData;
  // No certificate from either source means the browser supplies it; the mode is stored so that
  // loading does not look for PEM data.
  if (certFileName.empty() && certData.empty()) keys["cert_mode"] = "Browser";
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithOCI(const ClientProfile* p, const std::string& folder,
                                        const std::string& name, const std::string& accessId,
                                        const std::string& authType,
                                        const std::vector<std::string>& groupOcids) {
  auto keys = Common(p, kOCI);
  keys["access_id"] = accessId;
  keys["oci_auth_type"] = authType;
  std::string joined;
  // The reverse of the split in ExtractProfile: "a" and "b" become "a,b", and an empty list
  // becomes an empty text, which loads as no groups. An entry with a comma in it would come back
  // as two.
  for (size_t i = 0; i < groupOcids.size(); ++i) joined += (i > 0 ? "," : "") + groupOcids[i];
  keys["oci_group_ocids"] = joined;
  return Write(p, folder, name, keys);
}

Result<void> UpdateClientProfileWithKerberos(const ClientProfile* p, const std::string& folder,
                                             const std::string& name, const std::string& accessId,
                                             const std::string& krb5ConfFileName,
                                             const KerberosProfileParams& params) {
  auto keys = Common(p, kKerberos);
  keys["access_id"] = accessId;
  keys["krb5conf_file_name"] = krb5ConfFileName;
  keys["keytab_file_name"] = params.KeytabFileName;
  // As with certificates, inline data is stored only when no file is named. ExtractProfile decodes
  // krb5conf_data from Base64 but hands keytab_data on unchanged, so both must arrive here already
  // encoded.
  if (krb5ConfFileName.empty()) keys["krb5conf_data"] = params.Krb5ConfData;
  if (params.KeytabFileName.empty()) keys["keytab_data"] = params.KeytabData;
  keys["gateway_spn"] = params.GatewaySPN;
  keys["kerberos_username"] = params.KrbUsername;
  keys["disable_pafx_fast"] = params.DisablePAFXFAST;
  return Write(p, folder, name, keys);
}

// Picks the writer by AccessType and saves to the default folder. A type with no branch fails
// before anything is written. "api_key" is an alias here: its writer stores kAccessKey as the
// type.
Result<void> UpdateClientProfile(const ClientProfile& profile) {
  const ClientProfile* p = &profile;
  const std::string& name = profile.ProfileName;
  const std::string& type = profile.AccessType;
  Result<void> r;
  if (type == "access_key" || type == "api_key") {
    r = UpdateClientProfileWithApiKey(p, "", name, profile.AccessId, profile.AccessKey);
  } else if (type == "password") {
    r = UpdateClientProfileWithEmailPassword(p, "", name, profile.AccessEmail, profile.AccountId);
  } else if (type == "aws_iam" || type == "alicloud" || type == "huawei") {
    r = UpdateClientProfileWithAccessType(p, "", name, profile.AccessId, type);
  } else if (type == "azure_ad") {
    r = UpdateClientProfileWithAzureAD(p, "", name, profile.AccessId, profile.AzureADParams.AzureADObjectId,
                                       profile.AzureADParams.AzureCloud);
  } else if (type == "oidc") {
    r = UpdateClientProfileWithOIDC(p, "", name, profile.AccessId, profile.OIDCSPInternalProvider);
  } else if (type == "saml") {
    r = UpdateClientProfileWithSAML(p, "", name, profile.AccessId);
  } else if (type == "ldap") {
    r = UpdateClientProfileWithLdap(p, "", name, profile.AccessId, profile.LdapParams.LdapProxyUrl);
  } else if (type == "k8s") {
    r = UpdateClientProfileWithK8SAuth(p, "", name, profile.AccessId, profile.GatewayURL,
                                       profile.K8SAuthParams.K8SAuthConfigName,
                                       profile.K8SAuthParams.K8SAuthTokenPath);
  } else if (type == "oci") {
    r = UpdateClientProfileWithOCI(p, "", name, profile.AccessId, profile.OCIAuthParams.OCIAuthType,
                                   profile.OCIAuthParams.OCIGroupOCIDS);
  } else if (type == "universal_identity") {
    r = UpdateClientProfileWithUIDAccessType(p, "", name, profile.AccessId, type,
                                             profile.UniversalIdentityParams.UIDInitToken);
  } else if (type == "cert") {
    r = UpdateClientProfileWithCert(p, "", name, profile.AccessId, profile.CertAuthParams.CertFileName, "",
                                    profile.CertAuthParams.KeyFileName, "");
  } else {
    return Fail("invalid AccessType");
  }
  if (!r) return Fail("Configuration failed. profile: {}  Error: {}", name, r.error().Message());
  return {};
}

// Asks only for what is still empty, so values set beforehand are not asked for again. The answers
// go into the profile in memory and nothing is saved. If the password prompt fails, a username
// just entered stays set.
Result<void> PromptLDAPUserPassword(ClientProfile& profile, Prompter& prompter) {
  auto& ldap = profile.LdapParams;
  if (ldap.Username.empty()) {
    auto u = prompter.PromptWithDefault("Username:", "");
    if (!u) return Fail("Failed to get username. Error: {}", u.error().Message());
    ldap.Username = *u;
  }
  if (ldap.Password.empty()) {
    auto p = prompter.PromptPassword("Password:");
    if (!p) return Fail("Failed to get password. Error: {}", p.error().Message());
    ldap.Password = *p;
  }
  return {};
}

Result<void> RemoveClientProfile(const std::string& name) {
  if (!IsCacheDisabled()) return {};
  MORVELIN_TRY_VOID(ValidateProfileName(name));
  // Where there is no profiles folder there is no profile to remove: the
  // missing file is said as its removal says it, and no folder is made.
  if (const std::string folder = GetFilePath("profiles/"); StatErrno(folder) == ENOENT)
    return Fail(PathError("remove", folder + name + ".toml", ENOENT));
  // The empty optional selects the delete branch of UpdateProfile, so a removal takes the same
  // lock as a write and also clears the profile's email/password session. The stored keys do not
  // matter here.
  return UpdateProfile("", name, [](const TomlKeys*) -> Result<std::optional<ProfileKeys>> {
    return std::optional<ProfileKeys>();
  });
}

}  // namespace morvelin::config
