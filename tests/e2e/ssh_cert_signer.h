// The classic-key issuers' signers and the tool runner of the fakes, under
// their short names for the end-to-end tests.
#pragma once

#include "fake/cert_signers.h"
#include "road.h"

namespace morvelin::e2e {

using fake::InstallClassicKeyIssuers;
using fake::JsonField;
using fake::MakeTestCa;
using fake::PkiCertSigner;
using fake::SshCertSigner;
using fake::Tool;

}  // namespace morvelin::e2e
