#include "identity_checks/saml/saml.h"

namespace morvelin::authentication::saml {

const Error& ErrRedirectNotAllowed() {
  static const Error e("idp metadata fetch redirect not allowed");
  return e;
}

}  // namespace morvelin::authentication::saml
