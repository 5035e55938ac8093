#include "identity_checks/oidc/userinfo/userinfo.h"

namespace morvelin::authentication::userinfo {

const Error& ErrFailedToGetUserEmail() {
  static const Error e("failed to get user email from Github");
  return e;
}

}  // namespace morvelin::authentication::userinfo
