// Stands in for the certificate login's host resolution in a build without
// it (CMakeLists.txt picks this file only when ssh_cert_login.cpp is absent).
#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_host.h"

namespace morvelin::kvt {

Result<RemoteHost> resolveRemoteHostFromCertIssuer(const http_ex::CancelContext&, const RemoteHostInput&) {
  return Fail(TargetQueryClientErr(Error("ssh certificate issuers cannot run remote commands in this build")));
}

}  // namespace morvelin::kvt
