// A PKCS#11 module in C++, linked to the system's C++ run-time as a
// vendor's module is, for the tests of the program's HSM road:
//  - built with MV_PROBE_THROWS, its C_Initialize lets a C++ exception out
//    through the C interface (a fault of the module's);
//  - else its C_Initialize reads the process's environment by `environ`
//    itself, never by getenv, and writes what it found of two variables to
//    the file MV_PROBE_REPORT names (nothing where it found no
//    environment), then refuses with CKR_FUNCTION_FAILED.
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

CK_FUNCTION_LIST gList;

#if defined(MV_PROBE_EMPTY_ENTRY)
[[maybe_unused]] CK_RV Initialize(void*) { return CKR_OK; }
#elif defined(MV_PROBE_THROWS)
CK_RV Initialize(void*) { throw std::runtime_error("the probe's token is unplugged\x1b]0;T\a"); }
#else
// The value of `name` in `environ`, read by hand; "(none)" where it is not.
std::string Seen(const char* name) {
  const size_t n = std::strlen(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return "(none)";
}

CK_RV Initialize(void*) {
  const std::string report = Seen("MV_PROBE_REPORT");
  if (report != "(none)") {
    if (std::FILE* f = std::fopen(report.c_str(), "w")) {
      std::fprintf(f, "MV_PROBE_MARK=%s\nOPENSSL_CONF=%s\n", Seen("MV_PROBE_MARK").c_str(),
                   Seen("OPENSSL_CONF").c_str());
      std::fclose(f);
    }
  }
  return CKR_FUNCTION_FAILED;
}
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  std::memset(&gList, 0, sizeof gList);
  gList.version = {2, 40};
#if !defined(MV_PROBE_EMPTY_ENTRY) || MV_PROBE_EMPTY_ENTRY != 1
  gList.C_Initialize = Initialize;
#endif
  *list = &gList;
  return CKR_OK;
}
