#include "infra/saslprep/saslprep.h"

#include <dlfcn.h>
#include <stringprep.h>

#include <cstdlib>

#include "core/strconv.h"

namespace morvelin::saslprep {
namespace {

using ProfileFn = int (*)(const char*, char**, const char*, Stringprep_profile_flags);

struct Idn {
  ProfileFn profile = nullptr;
  std::string why;  // set when the library could not be opened
};

const Idn& idn() {
  static const Idn loaded = [] {
    Idn out;
    void* lib = dlopen("libidn.so.12", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      out.why = why != nullptr ? why : "libidn.so.12";
      return out;
    }
    out.profile = reinterpret_cast<ProfileFn>(dlsym(lib, "stringprep_profile"));
    if (out.profile == nullptr) out.why = "libidn.so.12 has no stringprep_profile";
    return out;
  }();
  return loaded;
}

bool printableAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string reason(int rc) {
  switch (rc) {
    case STRINGPREP_CONTAINS_UNASSIGNED:
      return "it holds a code point that Unicode 3.2 leaves unassigned";
    case STRINGPREP_CONTAINS_PROHIBITED:
      return "it holds a prohibited character (a control, private-use or non-character code point)";
    case STRINGPREP_BIDI_BOTH_L_AND_RAL:
    case STRINGPREP_BIDI_LEADTRAIL_NOT_RAL:
    case STRINGPREP_BIDI_CONTAINS_PROHIBITED:
      return "it mixes right-to-left and left-to-right text";
    default:
      return "stringprep failed with code " + std::to_string(rc);
  }
}

}  // namespace

Result<std::string> Prepare(std::string_view text) {
  if (printableAscii(text)) return std::string(text);
  // The library would read anything but UTF-8 as Latin-1.
  if (!strconv::ValidUTF8(text)) return Fail("the password cannot be prepared (SASLprep): it is not valid UTF-8");
  // The library reads a C string: an embedded NUL is a control character.
  if (text.find('\0') != std::string_view::npos) {
    return Fail("the password cannot be prepared (SASLprep): {}", reason(STRINGPREP_CONTAINS_PROHIBITED));
  }
  const Idn& lib = idn();
  if (lib.profile == nullptr) return Fail("the password cannot be prepared (SASLprep): {}", lib.why);
  const std::string in(text);
  char* out = nullptr;
  const int rc = lib.profile(in.c_str(), &out, "SASLprep", STRINGPREP_NO_UNASSIGNED);
  if (rc != STRINGPREP_OK) {
    std::free(out);
    return Fail("the password cannot be prepared (SASLprep): {}", reason(rc));
  }
  std::string prepared(out != nullptr ? out : "");
  std::free(out);
  return prepared;
}

}  // namespace morvelin::saslprep
