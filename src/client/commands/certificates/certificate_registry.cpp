// Registration of the certificate commands.
#include "client/commands/certificates/certificate_challenges.h"
#include "client/commands/certificates/certificate_items.h"
#include "client/commands/certificates/certificate_renewal.h"
#include "client/commands/common/families.h"
#include "client/commands/certificates/get_certificate_value.h"
#include "client/commands/certificates/get_kube_exec_creds.h"
#include "client/commands/certificates/get_pki_certificate.h"
#include "client/commands/common/get_ssh_certificate.h"
#include "client/commands/certificates/generate_ca.h"
#include "client/commands/certificates/pki_cert_issuer.h"
#include "client/commands/certificates/ssh_cert_issuer.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterCertificateCommands(client::Registry& r) {
  r.Register("create-certificate", [] { return std::make_unique<createCertificate>(); });
  r.Register("update-certificate-value", [] { return std::make_unique<updateCertificateValue>(); });
  r.Register("get-certificates-report", [] { return std::make_unique<getCertificateReport>(); });
  r.Register("get-certificate-value", [] { return std::make_unique<getCertificateValue>(); });
  r.Register("get-kube-exec-creds", [] { return std::make_unique<getKubeExecCreds>(); });
  r.Register("get-pki-certificate", [] { return std::make_unique<GetPKICertificate>(); });
  r.Register("get-ssh-certificate", [] { return std::make_unique<getSSHCertificate>(); });
  r.Register("renew-certificate", [] { return std::make_unique<RenewCertificate>(); });
  r.Register("revoke-certificate", [] { return std::make_unique<RevokeCertificate>(); });
  r.Register("provision-certificate", [] { return std::make_unique<provisionCertificate>(); });
  r.Register("get-cert-challenge", [] { return std::make_unique<GetCertChallenge>(); });
  r.Register("validate-certificate-challenge", [] { return std::make_unique<ValidateCertificateChallenge>(); });
  RegisterPKICertIssuerCommands(r);
  RegisterSSHCertIssuerCommands(r);
  RegisterGenerateCACommands(r);
}

}  // namespace morvelin::commands
