// libkrb5/GSSAPI side of platform/krb5.h, built into libmorvelin_krb5.so.
#include "platform/krb5_engine.h"
#include "platform/krb5_engine_util.h"

#include <gssapi/gssapi_krb5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace morvelin::platform::krb5::engine {
namespace {

using krb5_util::GssError;
using krb5_util::kSpnego;

std::string Base64(const void* data, size_t n) {
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += kAlpha[v >> 18 & 63];
    out += kAlpha[v >> 12 & 63];
    out += i + 1 < n ? kAlpha[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlpha[v & 63] : '=';
  }
  return out;
}

// The first SPNEGO token for a target name, with the given credential.
bool InitToken(gss_cred_id_t cred, gss_name_t target, Reply* out) {
  OM_uint32 minor = 0;
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  gss_buffer_desc token{};
  OM_uint32 major = gss_init_sec_context(&minor, cred, &ctx, target, &kSpnego, 0, 0, GSS_C_NO_CHANNEL_BINDINGS,
                                         GSS_C_NO_BUFFER, nullptr, &token, nullptr, nullptr);
  bool ok = !GSS_ERROR(major) && token.length > 0;
  if (ok) {
    out->ok = true;
    out->token = Base64(token.value, token.length);
  } else {
    out->error = GssError(major, minor);
  }
  gss_release_buffer(&minor, &token);
  if (ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
  return ok;
}

void FromCache(const std::string& spn, Reply* out) {
  std::string hostbased = spn;
  if (auto slash = hostbased.find('/'); slash != std::string::npos) hostbased[slash] = '@';
  OM_uint32 minor = 0;
  gss_buffer_desc nameBuf{hostbased.size(), hostbased.data()};
  gss_name_t target = GSS_C_NO_NAME;
  OM_uint32 major = gss_import_name(&minor, &nameBuf, GSS_C_NT_HOSTBASED_SERVICE, &target);
  if (GSS_ERROR(major)) {
    out->error = "failed to get kerberos token for " + spn + ": " + GssError(major, minor);
    return;
  }
  if (!InitToken(GSS_C_NO_CREDENTIAL, target, out))
    out->error = "failed to get kerberos token for " + spn + ": " + out->error;
  gss_release_name(&minor, &target);
}

// A private folder for the configuration and keytab files, removed on exit.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvelin-krb5-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  bool Write(const std::string& name, const std::string& data) const {
    std::string p = path + "/" + name;
    mode_t old = umask(077);
    std::ofstream f(p, std::ios::binary);
    umask(old);
    f << data;
    return static_cast<bool>(f);
  }
};

struct Krb {
  krb5_context ctx = nullptr;
  std::string Msg(krb5_error_code code) const { return krb5_util::KrbMessage(ctx, code); }
};

void FromKeytab(const KeytabLogin& in, Reply* out) {
  TempDir dir;
  if (dir.path.empty() || !dir.Write("krb5.conf", in.krb5Conf) || !dir.Write("keytab", in.keytab)) {
    out->error = "error loading kerberos config: cannot write a temporary file";
    return;
  }
  std::string confPath = dir.path + "/krb5.conf";
  Krb k;
  if (std::string err = krb5_util::InitContextFromFile(confPath, &k.ctx); !err.empty()) {
    out->error = "error loading kerberos config: " + err;
    return;
  }
  krb5_error_code code = 0;

  krb5_keytab kt = nullptr;
  krb5_ccache cc = nullptr;
  krb5_principal client = nullptr;
  std::vector<krb5_principal> entries;
  auto cleanup = [&] {
    for (auto p : entries) krb5_free_principal(k.ctx, p);
    if (client) krb5_free_principal(k.ctx, client);
    if (cc) krb5_cc_destroy(k.ctx, cc);
    if (kt) krb5_kt_close(k.ctx, kt);
    krb5_free_context(k.ctx);
  };

  std::string ktName = "FILE:" + dir.path + "/keytab";
  krb5_kt_cursor cursor;
  if ((code = krb5_kt_resolve(k.ctx, ktName.c_str(), &kt)) != 0 ||
      (code = krb5_kt_start_seq_get(k.ctx, kt, &cursor)) != 0) {
    out->error = "error unmarshaling keytab: " + k.Msg(code);
    return cleanup();
  }
  krb5_keytab_entry entry;
  while ((code = krb5_kt_next_entry(k.ctx, kt, &entry, &cursor)) == 0) {
    bool seen = false;
    for (auto p : entries) seen = seen || krb5_principal_compare(k.ctx, p, entry.principal);
    if (!seen) {
      krb5_principal copy = nullptr;
      if (krb5_copy_principal(k.ctx, entry.principal, &copy) == 0) entries.push_back(copy);
    }
    krb5_free_keytab_entry_contents(k.ctx, &entry);
  }
  krb5_kt_end_seq_get(k.ctx, kt, &cursor);
  if (code != KRB5_KT_END) {
    out->error = "error unmarshaling keytab: " + k.Msg(code);
    return cleanup();
  }
  if (entries.empty()) {
    out->error = "error unmarshaling keytab: the keytab holds no entries";
    return cleanup();
  }

  // With a user name: that user in the realm of the first entry; otherwise
  // each entry's principal until one logs in.
  std::vector<krb5_principal> candidates;
  if (!in.username.empty()) {
    const krb5_data* realm = krb5_princ_realm(k.ctx, entries[0]);
    std::string name = in.username + "@" + std::string(realm->data, realm->length);
    krb5_principal p = nullptr;
    if ((code = krb5_parse_name(k.ctx, name.c_str(), &p)) != 0) {
      out->error = "error login to KDC: " + k.Msg(code);
      return cleanup();
    }
    client = p;
    candidates.push_back(p);
  } else {
    candidates = entries;
  }

  krb5_creds creds{};
  krb5_principal loggedIn = nullptr;
  for (auto p : candidates) {
    krb5_get_init_creds_opt* opt = nullptr;
    krb5_get_init_creds_opt_alloc(k.ctx, &opt);
    code = krb5_get_init_creds_keytab(k.ctx, &creds, p, kt, 0, nullptr, opt);
    krb5_get_init_creds_opt_free(k.ctx, opt);
    // FAST: the login is made again armored by the ticket just got, kept in
    // a memory cache of this login's own, never the user's default cache
    // (whose file, or whatever KRB5CCNAME names, is not read). Where the
    // armored login fails (a KDC that does not serve it), the first ticket
    // stands.
    krb5_ccache armor = nullptr;
    if (code == 0 && !in.disableFast && krb5_cc_new_unique(k.ctx, "MEMORY", nullptr, &armor) == 0) {
      krb5_creds armored{};
      krb5_get_init_creds_opt_alloc(k.ctx, &opt);
      if (krb5_cc_initialize(k.ctx, armor, p) == 0 && krb5_cc_store_cred(k.ctx, armor, &creds) == 0 &&
          krb5_get_init_creds_opt_set_fast_ccache(k.ctx, opt, armor) == 0 &&
          krb5_get_init_creds_keytab(k.ctx, &armored, p, kt, 0, nullptr, opt) == 0) {
        krb5_free_cred_contents(k.ctx, &creds);
        creds = armored;
      }
      krb5_get_init_creds_opt_free(k.ctx, opt);
      krb5_cc_destroy(k.ctx, armor);
    }
    if (code == 0) {
      loggedIn = p;
      break;
    }
  }
  if (loggedIn == nullptr) {
    out->error = "error login to KDC: " + k.Msg(code);
    return cleanup();
  }

  // The service ticket is fetched with our context (which knows the given
  // configuration's KDCs) into a private memory cache that GSSAPI then uses.
  krb5_principal server = nullptr;
  krb5_creds want{}, *ticket = nullptr;
  if ((code = krb5_cc_new_unique(k.ctx, "MEMORY", nullptr, &cc)) != 0 ||
      (code = krb5_cc_initialize(k.ctx, cc, loggedIn)) != 0 || (code = krb5_cc_store_cred(k.ctx, cc, &creds)) != 0 ||
      (code = krb5_parse_name(k.ctx, in.spn.c_str(), &server)) != 0) {
    krb5_free_cred_contents(k.ctx, &creds);
    out->error = "failed to get service ticket for " + in.spn + ": " + k.Msg(code);
    return cleanup();
  }
  krb5_free_cred_contents(k.ctx, &creds);
  want.client = loggedIn;
  want.server = server;
  code = krb5_get_credentials(k.ctx, 0, cc, &want, &ticket);
  if (code != 0) {
    krb5_free_principal(k.ctx, server);
    out->error = "failed to get service ticket for " + in.spn + ": " + k.Msg(code);
    return cleanup();
  }
  char* fullName = nullptr;
  krb5_unparse_name(k.ctx, ticket->server, &fullName);
  std::string target = fullName ? fullName : in.spn;
  krb5_free_unparsed_name(k.ctx, fullName);
  krb5_free_creds(k.ctx, ticket);
  krb5_free_principal(k.ctx, server);

  OM_uint32 minor = 0;
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  gss_name_t gname = GSS_C_NO_NAME;
  gss_buffer_desc nameBuf{target.size(), target.data()};
  OM_uint32 major = krb5_util::SpnegoCredFromCache(k.ctx, cc, loggedIn, &cred, &minor);
  if (!GSS_ERROR(major)) major = gss_import_name(&minor, &nameBuf, GSS_KRB5_NT_PRINCIPAL_NAME, &gname);
  if (GSS_ERROR(major)) {
    out->error = "failed to get service ticket for " + in.spn + ": " + GssError(major, minor);
  } else if (!InitToken(cred, gname, out)) {
    out->error = "failed to get service ticket for " + in.spn + ": " + out->error;
  }
  if (gname != GSS_C_NO_NAME) gss_release_name(&minor, &gname);
  if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred);
  cleanup();
}

std::mutex gMu;

}  // namespace
}  // namespace morvelin::platform::krb5::engine

extern "C" __attribute__((visibility("default"))) void morvelin_krb5_spnego_v1(
    const morvelin::platform::krb5::KeytabLogin* in, const std::string* spn,
    morvelin::platform::krb5::engine::Reply* out) {
  using namespace morvelin::platform::krb5::engine;
  // The library's memory caches and GSSAPI state are process-wide.
  std::lock_guard lock(gMu);
  if (in == nullptr)
    FromCache(*spn, out);
  else
    FromKeytab(*in, out);
}
