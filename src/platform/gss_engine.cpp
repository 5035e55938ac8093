// libkrb5/GSSAPI side of platform/gss.h, built into libmorvelin_krb5.so.
#include "platform/gss_engine.h"
#include "platform/krb5_engine_util.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <string>

namespace morvelin::platform::gss::engine {
namespace {

using krb5_util::GssError;
using krb5_util::KrbMessage;
using krb5_util::kSpnego;

// The protocol's names of the KDC replies a login most often gets; callers
// recognise a rejected login by them.
const char* KdcErrorName(krb5_error_code code) {
  switch (code) {
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
      return "KDC_ERR_C_PRINCIPAL_UNKNOWN";
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
      return "KDC_ERR_S_PRINCIPAL_UNKNOWN";
    case KRB5KDC_ERR_POLICY:
      return "KDC_ERR_POLICY";
    case KRB5KDC_ERR_ETYPE_NOSUPP:
      return "KDC_ERR_ETYPE_NOSUPP";
    case KRB5KDC_ERR_CLIENT_REVOKED:
      return "KDC_ERR_CLIENT_REVOKED";
    case KRB5KDC_ERR_KEY_EXP:
      return "KDC_ERR_KEY_EXPIRED";
    case KRB5KDC_ERR_PREAUTH_FAILED:
      return "KDC_ERR_PREAUTH_FAILED";
    case KRB5KDC_ERR_PREAUTH_REQUIRED:
      return "KDC_ERR_PREAUTH_REQUIRED";
    default:
      return nullptr;
  }
}

std::string Describe(krb5_context ctx, krb5_error_code code) {
  std::string msg = KrbMessage(ctx, code);
  if (const char* name = KdcErrorName(code)) return std::string(name) + ": " + msg;
  return msg;
}

Status Failed(std::string msg) { return Status{false, std::move(msg)}; }

std::string Bytes(const gss_buffer_desc& b) {
  return std::string(static_cast<const char*>(b.value), b.length);
}

// Wrapping and unwrapping are the same for both sides once the context is
// established.
class Base : public Context {
 public:
  ~Base() override {
    OM_uint32 minor = 0;
    if (ctx_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx_, GSS_C_NO_BUFFER);
    if (cred_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred_);
  }
  bool Complete() const override { return complete_; }
  std::string Peer() const override { return peer_; }

  // HEADER | DATA | PADDING, encrypted in place: the header (which also
  // holds the trailer) goes first on the wire, then the data and padding.
  Status Wrap(const std::string& plain, std::string* sealed, std::string* header) override {
    if (!complete_) return Failed("kerberos: the security context is not established");
    std::string data = plain;
    gss_iov_buffer_desc iov[3]{};
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = {data.size(), data.data()};
    iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    int conf = 0;
    OM_uint32 minor = 0;
    OM_uint32 major = gss_wrap_iov(&minor, ctx_, 1, GSS_C_QOP_DEFAULT, &conf, iov, 3);
    Status st;
    if (GSS_ERROR(major)) {
      st = Failed("kerberos: cannot encrypt a message: " + GssError(major, minor));
    } else if (conf == 0) {
      st = Failed("kerberos: the security context offers no encryption");
    } else {
      *header = Bytes(iov[0].buffer);
      *sealed = data + Bytes(iov[2].buffer);
    }
    gss_release_iov_buffer(&minor, iov, 3);
    return st;
  }

  Status Unwrap(const std::string& sealed, const std::string& header, std::string* plain) override {
    if (!complete_) return Failed("kerberos: the security context is not established");
    std::string data = sealed, head = header;
    gss_iov_buffer_desc iov[2]{};
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER;
    iov[0].buffer = {head.size(), head.data()};
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = {data.size(), data.data()};
    int conf = 0;
    gss_qop_t qop = 0;
    OM_uint32 minor = 0;
    OM_uint32 major = gss_unwrap_iov(&minor, ctx_, &conf, &qop, iov, 2);
    if (GSS_ERROR(major)) return Failed("kerberos: cannot decrypt a message: " + GssError(major, minor));
    if (conf == 0) return Failed("kerberos: the message was not encrypted");
    *plain = std::string(static_cast<const char*>(iov[1].buffer.value), iov[1].buffer.length);
    return {};
  }

 protected:
  void Finish(OM_uint32 major, gss_buffer_desc* out, std::string* token) {
    *token = Bytes(*out);
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, out);
    complete_ = major == GSS_S_COMPLETE;
  }
  static std::string DisplayName(gss_name_t name) {
    OM_uint32 minor = 0;
    gss_buffer_desc buf{};
    if (GSS_ERROR(gss_display_name(&minor, name, &buf, nullptr))) return "";
    std::string s = Bytes(buf);
    gss_release_buffer(&minor, &buf);
    return s;
  }

  gss_ctx_id_t ctx_ = GSS_C_NO_CONTEXT;
  gss_cred_id_t cred_ = GSS_C_NO_CREDENTIAL;
  bool complete_ = false;
  std::string peer_;
};

class Initiator : public Base {
 public:
  ~Initiator() override {
    OM_uint32 minor = 0;
    if (target_ != GSS_C_NO_NAME) gss_release_name(&minor, &target_);
    // The credential refers to the cache: release it first (in ~Base's
    // place) before the cache and the library context go.
    if (cred_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred_);
    if (k_ != nullptr) {
      if (cc_ != nullptr) krb5_cc_destroy(k_, cc_);
      if (client_ != nullptr) krb5_free_principal(k_, client_);
      krb5_free_context(k_);
    }
  }

  // The initial ticket, then the service ticket, both fetched with a context
  // that knows only the given krb5.conf, into a private memory cache that
  // GSSAPI then uses without asking a KDC again.
  Status Login(const Request& in) {
    if (std::string err = krb5_util::InitContextFromFile(in.krb5ConfPath, &k_); !err.empty()) {
      k_ = nullptr;
      return Failed("kerberos: cannot load " + in.krb5ConfPath + ": " + err);
    }
    krb5_error_code code = krb5_parse_name(k_, in.principal.c_str(), &client_);
    if (code != 0)
      return Failed("kerberos: invalid principal \"" + in.principal + "\": " + KrbMessage(k_, code));

    krb5_get_init_creds_opt* opt = nullptr;
    if ((code = krb5_get_init_creds_opt_alloc(k_, &opt)) != 0)
      return Failed("kerberos: " + KrbMessage(k_, code));
    krb5_creds creds{};
    code = krb5_get_init_creds_password(k_, &creds, client_, in.password.c_str(), nullptr, nullptr, 0,
                                        nullptr, opt);
    krb5_get_init_creds_opt_free(k_, opt);
    if (code != 0) return Failed("kerberos: login as \"" + in.principal + "\" failed: " + Describe(k_, code));
    if ((code = krb5_cc_new_unique(k_, "MEMORY", nullptr, &cc_)) != 0 ||
        (code = krb5_cc_initialize(k_, cc_, client_)) != 0 ||
        (code = krb5_cc_store_cred(k_, cc_, &creds)) != 0) {
      krb5_free_cred_contents(k_, &creds);
      return Failed("kerberos: cannot keep the ticket: " + KrbMessage(k_, code));
    }
    krb5_free_cred_contents(k_, &creds);

    const krb5_data* realm = krb5_princ_realm(k_, client_);
    std::string spn = in.spn + "@" + std::string(realm->data, realm->length);
    krb5_principal server = nullptr;
    if ((code = krb5_parse_name(k_, spn.c_str(), &server)) != 0) {
      return Failed("kerberos: invalid service principal \"" + spn + "\": " + KrbMessage(k_, code));
    }
    krb5_creds want{}, *ticket = nullptr;
    want.client = client_;
    want.server = server;
    code = krb5_get_credentials(k_, 0, cc_, &want, &ticket);
    krb5_free_principal(k_, server);
    if (code != 0) return Failed("kerberos: no service ticket for " + in.spn + ": " + Describe(k_, code));
    char* name = nullptr;
    code = krb5_unparse_name(k_, ticket->server, &name);
    std::string target = code == 0 ? name : spn;
    if (name != nullptr) krb5_free_unparsed_name(k_, name);
    krb5_free_creds(k_, ticket);

    OM_uint32 minor = 0;
    OM_uint32 major = krb5_util::SpnegoCredFromCache(k_, cc_, client_, &cred_, &minor);
    gss_buffer_desc nameBuf{target.size(), target.data()};
    if (!GSS_ERROR(major)) major = gss_import_name(&minor, &nameBuf, GSS_KRB5_NT_PRINCIPAL_NAME, &target_);
    if (GSS_ERROR(major)) return Failed("kerberos: " + GssError(major, minor));
    peer_ = target;
    return {};
  }

  Status Step(const std::string& in, std::string* out) override {
    std::string copy = in;
    gss_buffer_desc inBuf{copy.size(), copy.data()}, outBuf{};
    OM_uint32 minor = 0;
    const OM_uint32 flags = GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;
    OM_uint32 major =
        gss_init_sec_context(&minor, cred_, &ctx_, target_, &kSpnego, flags, 0, GSS_C_NO_CHANNEL_BINDINGS,
                             in.empty() ? GSS_C_NO_BUFFER : &inBuf, nullptr, &outBuf, nullptr, nullptr);
    if (GSS_ERROR(major)) {
      gss_release_buffer(&minor, &outBuf);
      return Failed("kerberos: " + GssError(major, minor));
    }
    Finish(major, &outBuf, out);
    return {};
  }

 private:
  krb5_context k_ = nullptr;
  krb5_ccache cc_ = nullptr;
  krb5_principal client_ = nullptr;
  gss_name_t target_ = GSS_C_NO_NAME;
};

class Acceptor : public Base {
 public:
  Status Open(const Request& in) {
    // No replay cache: contexts of this side live in one process only, and
    // a cache file would outlive it.
    gss_key_value_element_desc elems[] = {{"keytab", in.keytabPath.c_str()}, {"rcache", "none:"}};
    gss_key_value_set_desc store{2, elems};
    OM_uint32 minor = 0;
    OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                            GSS_C_ACCEPT, &store, &cred_, nullptr, nullptr);
    if (GSS_ERROR(major))
      return Failed("kerberos: cannot use keytab " + in.keytabPath + ": " + GssError(major, minor));
    return {};
  }

  Status Step(const std::string& in, std::string* out) override {
    std::string copy = in;
    gss_buffer_desc inBuf{copy.size(), copy.data()}, outBuf{};
    gss_name_t src = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    OM_uint32 major = gss_accept_sec_context(&minor, &ctx_, cred_, &inBuf, GSS_C_NO_CHANNEL_BINDINGS, &src,
                                             nullptr, &outBuf, nullptr, nullptr, nullptr);
    if (GSS_ERROR(major)) {
      gss_release_buffer(&minor, &outBuf);
      if (src != GSS_C_NO_NAME) gss_release_name(&minor, &src);
      return Failed("kerberos: " + GssError(major, minor));
    }
    Finish(major, &outBuf, out);
    if (complete_ && src != GSS_C_NO_NAME) peer_ = DisplayName(src);
    if (src != GSS_C_NO_NAME) gss_release_name(&minor, &src);
    return {};
  }
};

}  // namespace
}  // namespace morvelin::platform::gss::engine

extern "C" __attribute__((visibility("default"))) morvelin::platform::gss::engine::Context*
morvelin_gss_context_v1(const morvelin::platform::gss::engine::Request* in,
                        morvelin::platform::gss::engine::Status* status) {
  using namespace morvelin::platform::gss::engine;
  if (in->acceptor) {
    auto* a = new Acceptor();
    if (*status = a->Open(*in); status->ok) return a;
    delete a;
    return nullptr;
  }
  auto* i = new Initiator();
  if (*status = i->Login(*in); status->ok) return i;
  delete i;
  return nullptr;
}
