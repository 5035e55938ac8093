// Helpers of the Kerberos module's sources (krb5_engine.cpp, gss_engine.cpp):
// the texts of GSSAPI and libkrb5 failures, and a library context that reads
// one configuration file only.
#pragma once

// com_err.h declares no C linkage of its own and krb5.h includes it: it
// comes first, inside extern "C". Include this header before other krb5 ones.
extern "C" {
#include <com_err.h>
#include <profile.h>
}
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

#include <cstring>
#include <string>
#include <utility>

namespace morvelin::platform::krb5_util {

// The SPNEGO mechanism (1.3.6.1.5.5.2) that HTTP "Negotiate" carries.
inline gss_OID_desc kSpnego{6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// The major and minor status texts, joined by ": ".
inline std::string GssError(OM_uint32 major, OM_uint32 minor) {
  std::string out;
  for (auto [code, type] : {std::pair{major, GSS_C_GSS_CODE}, std::pair{minor, GSS_C_MECH_CODE}}) {
    OM_uint32 ctx = 0, min = 0;
    do {
      gss_buffer_desc buf{};
      if (gss_display_status(&min, code, type, GSS_C_NO_OID, &ctx, &buf) != GSS_S_COMPLETE) break;
      if (!out.empty()) out += ": ";
      out.append(static_cast<const char*>(buf.value), buf.length);
      gss_release_buffer(&min, &buf);
    } while (ctx != 0);
  }
  return out;
}

inline std::string KrbMessage(krb5_context ctx, krb5_error_code code) {
  const char* m = krb5_get_error_message(ctx, code);
  std::string s = m ? m : "unknown error";
  krb5_free_error_message(ctx, m);
  return s;
}

// A context configured by the file at `path` alone (not KRB5_CONFIG or
// /etc/krb5.conf). Returns the error text, empty on success.
inline std::string InitContextFromFile(const std::string& path, krb5_context* out) {
  const char* files[] = {path.c_str(), nullptr};
  profile_t prof = nullptr;
  if (long err = profile_init(files, &prof); err != 0) return error_message(err);
  krb5_error_code code = krb5_init_context_profile(prof, 0, out);
  profile_release(prof);
  if (code != 0) return error_message(code);
  return "";
}

// A credential of the SPNEGO mechanism for the cache's principal, from the
// tickets in `cc` (a MEMORY cache is shared by every context of the process).
// One imported with gss_krb5_import_cred serves the Kerberos mechanism alone,
// and SPNEGO then finds no mechanism to offer.
inline OM_uint32 SpnegoCredFromCache(krb5_context ctx, krb5_ccache cc, krb5_principal principal,
                                     gss_cred_id_t* cred, OM_uint32* minor) {
  char* ccName = nullptr;
  char* me = nullptr;
  if (krb5_error_code code = krb5_cc_get_full_name(ctx, cc, &ccName); code != 0) {
    *minor = static_cast<OM_uint32>(code);
    return GSS_S_FAILURE;
  }
  if (krb5_error_code code = krb5_unparse_name(ctx, principal, &me); code != 0) {
    krb5_free_string(ctx, ccName);
    *minor = static_cast<OM_uint32>(code);
    return GSS_S_FAILURE;
  }
  gss_key_value_element_desc elem{"ccache", ccName};
  gss_key_value_set_desc store{1, &elem};
  gss_OID_set_desc mechs{1, &kSpnego};
  gss_name_t name = GSS_C_NO_NAME;
  gss_buffer_desc meBuf{std::strlen(me), me};
  OM_uint32 major = gss_import_name(minor, &meBuf, GSS_KRB5_NT_PRINCIPAL_NAME, &name);
  if (!GSS_ERROR(major)) {
    major = gss_acquire_cred_from(minor, name, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &store, cred,
                                  nullptr, nullptr);
  }
  OM_uint32 ignored = 0;
  if (name != GSS_C_NO_NAME) gss_release_name(&ignored, &name);
  krb5_free_unparsed_name(ctx, me);
  krb5_free_string(ctx, ccName);
  return major;
}

}  // namespace morvelin::platform::krb5_util
