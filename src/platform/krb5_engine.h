// The module side of platform/krb5.h. Both sides are built by the same
// compiler from the same sources, so the interface passes standard-library
// types; the module links nothing of ours.
#pragma once

#include <string>

#include "platform/krb5.h"

namespace morvelin::platform::krb5::engine {

struct Reply {
  bool ok = false;
  std::string token;  // base64 SPNEGO token when ok
  std::string error;  // the whole message otherwise
};

// in == nullptr: from the default credential cache for `spn`.
using Fn = void (*)(const KeytabLogin* in, const std::string* spn, Reply* out);

}  // namespace morvelin::platform::krb5::engine

extern "C" void morvelin_krb5_spnego_v1(const morvelin::platform::krb5::KeytabLogin* in, const std::string* spn,
                                        morvelin::platform::krb5::engine::Reply* out);
