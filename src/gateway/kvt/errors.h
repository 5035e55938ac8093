// The engine's error values. Its policy and executor failures wrap one of
// the four package errors, so that the text opens the message and callers
// test for it with Is; failures caused by the caller's own input are made
// with TargetQueryClientErr.
//
//   return Fail(Wrapf(ErrAIPolicyRejection(), "{}: query validation rejected: {}", reason));
//   if (IsCredentialError(err)) ... retry once with fresh credentials
#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace morvelin::kvt {

const Error& ErrAIPolicyRejection();    // "AI policy rejection"
const Error& ErrAIQuorumFailed();       // "AI quorum evaluation failed"
const Error& ErrAmbiguousRequest();     // "ambiguous request"
const Error& ErrServiceActionFailed();  // "service action failed"

// "target query client input": the mark of every client-input error.
const Error& ErrTargetQueryClientInput();
// "remote host rejected the credentials": an SSH or WinRM login refused.
const Error& ErrRemoteCredentialsRejected();

// "target query client input: " and err's text. Only the mark stays
// inspectable: err survives as text alone.
Error TargetQueryClientErr(const Error& err);

// `cause` followed by `rest`, wrapping cause: Go's "%w" + rest.
inline Error wrapLead(const Error& cause, const std::string& rest) { return Error(cause.Message() + rest, cause); }

// Whether a failed execution means that the target refused its
// credentials: a wrapped ErrRemoteCredentialsRejected, or one of the
// drivers' and clouds' refusal phrases in the text (any letter case).
bool IsCredentialError(const std::optional<Error>& err);

}  // namespace morvelin::kvt
