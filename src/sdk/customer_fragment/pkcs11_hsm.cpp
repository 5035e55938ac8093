// Built only with the PKCS#11 headers (MORVELIN_PKCS11).
#if MORVELIN_PKCS11
#include "sdk/customer_fragment/pkcs11_hsm.h"

#include "core/received_text.h"
#include "infra/fsutil/fsutil.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include <p11-kit/pkcs11.h>

#include <fmt/format.h>

namespace morvelin::customer_fragment {

struct Pkcs11Hsm::State {
  void* lib = nullptr;
  CK_FUNCTION_LIST_PTR f = nullptr;
  CK_SESSION_HANDLE session = 0;
  bool initialized = false;
  bool open = false;
};

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

Error ckError(std::string_view what, CK_RV rv) { return Error(fmt::format("{} failed: CKR 0x{:x}", what, rv)); }

// An entry of the module's function list with its name: the first two
// arguments of moduleCall and moduleCheck.
#define MODULE_ENTRY(list, name) #name, (list)->name

// A call of an entry of the module's C interface (`what`, its function's
// name) with `args`: what it returns; an entry the module left empty in its
// function list, the module's failure in words, never a call through
// nothing; where a C++ exception came out of it (a module written in C++
// that lets one through), the module's failure, in words: never the
// program's end. The exception's text is the module's: bounded and escaped.
template <class Fn, class... A>
Result<CK_RV> moduleCall(std::string_view what, Fn fn, A... args) {
  if (fn == nullptr) return Fail("the PKCS#11 module failed: {} is missing from its function list", what);
  try {
    return fn(args...);
  } catch (const std::exception& e) {
    const char* text = e.what();
    return Fail("the PKCS#11 module failed: {} ended by a C++ exception: {}", what,
                CutServerText(text != nullptr ? text : ""));
  } catch (...) {
    return Fail("the PKCS#11 module failed: {} ended by a C++ exception", what);
  }
}

// A call that must return CKR_OK.
template <class Fn, class... A>
Result<void> moduleCheck(std::string_view what, Fn fn, A... args) {
  MORVELIN_TRY(rv, moduleCall(what, fn, args...));
  if (rv != CKR_OK) return Fail(ckError(what, rv));
  return {};
}

std::string trimmedLabel(const unsigned char* label, size_t n) {
  std::string s(reinterpret_cast<const char*>(label), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

struct Mechanism {
  CK_MECHANISM m{};
  CK_GCM_PARAMS gcm{};
  CK_RSA_PKCS_OAEP_PARAMS oaep{};
  Bytes iv;
};

}  // namespace

Pkcs11Settings Pkcs11Settings::FromEnv() {
  return {env("PKCS11_LIB_PATH"), env("PKCS11_TOKEN_LABEL"), env("PKCS11_PIN")};
}

Result<std::shared_ptr<Pkcs11Hsm>> Pkcs11Hsm::Open(const Pkcs11Settings& s) {
  if (s.libPath.empty()) return Fail("no PKCS#11 module given (PKCS11_LIB_PATH)");
  if (s.tokenLabel.empty()) return Fail("no PKCS#11 token label given (PKCS11_TOKEN_LABEL)");
  std::shared_ptr<Pkcs11Hsm> hsm(new Pkcs11Hsm());
  hsm->st_ = std::make_unique<State>();
  State& st = *hsm->st_;
  // Code the environment names: judged as the program's own modules are, a
  // regular file no other account can change, through the descriptor judged
  // (a FIFO or a device there is refused at once, never waited on), and
  // bound to its own dependencies first: a module in C++ keeps the C++
  // run-time it was linked with.
  fsutil::ModuleFailure failure;
  auto lib =
      fsutil::LoadModuleFile(s.libPath, RTLD_NOW | RTLD_LOCAL | fsutil::ForeignCodeBinding(), &failure);
  if (!lib) {
    return Fail("failed to load PKCS#11 module {}: {}", s.libPath,
                failure.loader ? failure.reason : lib.error().Message());
  }
  st.lib = *lib;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(st.lib, "C_GetFunctionList"));
  if (getList == nullptr) return Fail("{} is not a PKCS#11 module: no C_GetFunctionList", s.libPath);
  MORVELIN_TRY(listed, moduleCall("C_GetFunctionList", getList, &st.f));
  if (listed != CKR_OK || st.f == nullptr) return Fail(ckError("C_GetFunctionList", listed));
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  MORVELIN_TRY(rv, moduleCall(MODULE_ENTRY(st.f, C_Initialize), &args));
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return Fail(ckError("C_Initialize", rv));
  st.initialized = rv == CKR_OK;
  CK_ULONG count = 0;
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_GetSlotList), CK_TRUE, nullptr, &count));
  // A count past any real module's is the module's fault, never an
  // allocation of its size.
  constexpr CK_ULONG kMostSlots = 4096;
  if (count > kMostSlots) return Fail("C_GetSlotList failed: the module reported {} slots", count);
  std::vector<CK_SLOT_ID> slots(count);
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_GetSlotList), CK_TRUE, slots.data(), &count));
  slots.resize(std::min<size_t>(count, slots.size()));
  std::optional<CK_SLOT_ID> found;
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    MORVELIN_TRY(got, moduleCall(MODULE_ENTRY(st.f, C_GetTokenInfo), slot, &info));
    if (got != CKR_OK) continue;
    if (trimmedLabel(info.label, sizeof(info.label)) == s.tokenLabel) {
      found = slot;
      break;
    }
  }
  if (!found) return Fail("no PKCS#11 token labelled {} in {}", s.tokenLabel, s.libPath);
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_OpenSession), *found,
                                CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &st.session));
  st.open = true;
  std::string pin = s.pin;
  MORVELIN_TRY(login, moduleCall(MODULE_ENTRY(st.f, C_Login), st.session, CKU_USER,
                                 reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()));
  if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) return Fail(ckError("C_Login", login));
  return hsm;
}

Pkcs11Hsm::~Pkcs11Hsm() { (void)Close(); }

Result<void> Pkcs11Hsm::Close() {
  std::lock_guard lock(mu_);
  if (!st_) return {};
  State& st = *st_;
  Result<void> closed;
  if (st.open) {
    (void)moduleCall(MODULE_ENTRY(st.f, C_Logout), st.session);
    closed = moduleCheck(MODULE_ENTRY(st.f, C_CloseSession), st.session);
    st.open = false;
  }
  if (st.initialized) {
    auto finalized = moduleCall(MODULE_ENTRY(st.f, C_Finalize), nullptr);
    if (closed && !finalized) closed = Fail(finalized.error());
  }
  if (st.lib != nullptr) (void)fsutil::UnloadModule(st.lib);
  st_.reset();
  return closed;
}

namespace {

Result<CK_OBJECT_HANDLE> findKey(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE s, std::string_view label,
                                 CK_OBJECT_CLASS cls) {
  std::string l(label);
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof(cls)}, {CKA_LABEL, l.data(), l.size()}};
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(f, C_FindObjectsInit), s, tmpl, 2));
  CK_OBJECT_HANDLE h = 0;
  CK_ULONG n = 0;
  auto found = moduleCheck(MODULE_ENTRY(f, C_FindObjects), s, &h, 1, &n);
  auto ended = moduleCall(MODULE_ENTRY(f, C_FindObjectsFinal), s);
  if (!found) return Fail(found.error());
  if (!ended) return Fail(ended.error());
  if (n == 0) return Fail("no HSM key labelled {}", label);
  return h;
}

// The mechanism of an algorithm; `iv` is taken from the parameters or, when
// `fresh`, made by the module.
Result<void> mechanismFor(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE s, std::string_view alg,
                          const std::optional<WrapParams>& params, bool fresh, Mechanism& out) {
  if (alg == "rsa-oaep-sha256") {
    out.oaep = {CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
    out.m = {CKM_RSA_PKCS_OAEP, &out.oaep, sizeof(out.oaep)};
    return {};
  }
  const size_t ivLen = alg == "aes-gcm" ? 12 : 16;
  if (alg != "aes-gcm" && alg != "aes-cbc" && alg != "aes-cbc-pad") return Fail("unsupported hsm wrap algorithm {}", alg);
  if (fresh) {
    out.iv.resize(ivLen);
    MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(f, C_GenerateRandom), s, out.iv.data(), out.iv.size()));
  } else {
    if (!params || params->IV.size() != ivLen) return Fail("{} needs an IV of {} bytes", alg, ivLen);
    out.iv = params->IV;
  }
  if (alg == "aes-gcm") {
    out.gcm = {out.iv.data(), out.iv.size(), out.iv.size() * 8, nullptr, 0, 128};
    out.m = {CKM_AES_GCM, &out.gcm, sizeof(out.gcm)};
  } else {
    out.m = {alg == "aes-cbc" ? CKM_AES_CBC : CKM_AES_CBC_PAD, out.iv.data(), out.iv.size()};
  }
  return {};
}

}  // namespace

Result<Bytes> Pkcs11Hsm::Hkdf(std::string_view, ByteView, int64_t) {
  return Fail("key derivation is not supported by the PKCS#11 HSM");
}

Result<Bytes> Pkcs11Hsm::Unwrap(std::string_view keyLabel, std::string_view alg, ByteView wrapped,
                                const std::optional<WrapParams>& params) {
  std::lock_guard lock(mu_);
  if (!st_) return Fail("the HSM is closed");
  State& st = *st_;
  Mechanism mech;
  MORVELIN_TRY_VOID(mechanismFor(st.f, st.session, alg, params, false, mech));
  const bool rsa = alg == "rsa-oaep-sha256";
  MORVELIN_TRY(key, findKey(st.f, st.session, keyLabel, rsa ? CKO_PRIVATE_KEY : CKO_SECRET_KEY));
  Bytes in(wrapped.begin(), wrapped.end());
  if (alg == "aes-gcm") {
    if (!params || params->Tag.size() != 16) return Fail("aes-gcm needs a tag of 16 bytes");
    in.insert(in.end(), params->Tag.begin(), params->Tag.end());
  }
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_DecryptInit), st.session, &mech.m, key));
  CK_ULONG n = in.size() + 32;
  Bytes out(n);
  MORVELIN_TRY_VOID(
      moduleCheck(MODULE_ENTRY(st.f, C_Decrypt), st.session, in.data(), in.size(), out.data(), &n));
  if (n > out.size()) return Fail("C_Decrypt failed: the module reported {} bytes of {}", n, out.size());
  out.resize(n);
  return out;
}

Result<WrapResult> Pkcs11Hsm::Wrap(std::string_view keyLabel, std::string_view alg, ByteView plain,
                                   const std::optional<WrapParams>&) {
  std::lock_guard lock(mu_);
  if (!st_) return Fail("the HSM is closed");
  State& st = *st_;
  Mechanism mech;
  MORVELIN_TRY_VOID(mechanismFor(st.f, st.session, alg, std::nullopt, true, mech));
  const bool rsa = alg == "rsa-oaep-sha256";
  MORVELIN_TRY(key, findKey(st.f, st.session, keyLabel, rsa ? CKO_PUBLIC_KEY : CKO_SECRET_KEY));
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_EncryptInit), st.session, &mech.m, key));
  Bytes in(plain.begin(), plain.end());
  CK_ULONG n = 0;
  MORVELIN_TRY_VOID(
      moduleCheck(MODULE_ENTRY(st.f, C_Encrypt), st.session, in.data(), in.size(), nullptr, &n));
  // What wraps a fragment is small: a length past that is the module's
  // fault, never an allocation of its size.
  constexpr CK_ULONG kMostWrapped = 65536;
  if (n > kMostWrapped) return Fail("C_Encrypt failed: the module reported {} bytes", n);
  Bytes out(n);
  const CK_ULONG room = n;
  MORVELIN_TRY_VOID(
      moduleCheck(MODULE_ENTRY(st.f, C_Encrypt), st.session, in.data(), in.size(), out.data(), &n));
  if (n > room) return Fail("C_Encrypt failed: the module reported {} bytes of {}", n, room);
  out.resize(n);
  WrapResult r;
  if (rsa) {
    r.Wrapped = std::move(out);
    return r;
  }
  WrapParams p;
  p.IV = mech.iv;
  if (alg == "aes-gcm") {
    if (out.size() < 16) return Fail("the HSM returned no aes-gcm tag");
    p.Tag.assign(out.end() - 16, out.end());
    out.resize(out.size() - 16);
  }
  r.Wrapped = std::move(out);
  r.Params = std::move(p);
  return r;
}

Result<void> Pkcs11Hsm::CreateAesKey(const std::string& label, int bytes) {
  std::lock_guard lock(mu_);
  if (!st_) return Fail("the HSM is closed");
  State& st = *st_;
  CK_MECHANISM m{CKM_AES_KEY_GEN, nullptr, 0};
  CK_ULONG len = static_cast<CK_ULONG>(bytes);
  CK_BBOOL yes = CK_TRUE;
  std::string l = label;
  CK_ATTRIBUTE tmpl[] = {{CKA_VALUE_LEN, &len, sizeof(len)}, {CKA_TOKEN, &yes, sizeof(yes)},
                         {CKA_ENCRYPT, &yes, sizeof(yes)},   {CKA_DECRYPT, &yes, sizeof(yes)},
                         {CKA_PRIVATE, &yes, sizeof(yes)},   {CKA_LABEL, l.data(), l.size()}};
  CK_OBJECT_HANDLE h = 0;
  MORVELIN_TRY_VOID(moduleCheck(MODULE_ENTRY(st.f, C_GenerateKey), st.session, &m, tmpl, 6, &h));
  return {};
}

Result<void> Pkcs11Hsm::CreateRsaKeyPair(const std::string& label, int bits) {
  std::lock_guard lock(mu_);
  if (!st_) return Fail("the HSM is closed");
  State& st = *st_;
  CK_MECHANISM m{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ULONG modulusBits = static_cast<CK_ULONG>(bits);
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  CK_BBOOL yes = CK_TRUE;
  std::string l = label;
  CK_ATTRIBUTE pub[] = {{CKA_MODULUS_BITS, &modulusBits, sizeof(modulusBits)},
                        {CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)},
                        {CKA_TOKEN, &yes, sizeof(yes)},
                        {CKA_ENCRYPT, &yes, sizeof(yes)},
                        {CKA_LABEL, l.data(), l.size()}};
  CK_ATTRIBUTE priv[] = {{CKA_TOKEN, &yes, sizeof(yes)},
                         {CKA_PRIVATE, &yes, sizeof(yes)},
                         {CKA_DECRYPT, &yes, sizeof(yes)},
                         {CKA_LABEL, l.data(), l.size()}};
  CK_OBJECT_HANDLE hp = 0, hq = 0;
  MORVELIN_TRY_VOID(
      moduleCheck(MODULE_ENTRY(st.f, C_GenerateKeyPair), st.session, &m, pub, 5, priv, 4, &hp, &hq));
  return {};
}

}  // namespace morvelin::customer_fragment

#endif  // MORVELIN_PKCS11
