// One read, edit and write of a stored profile under the lock of the folder
// that holds it (client/config/file_lock.h), which every profile writer
// (profile.h) and the removal of a profile go through.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/config/profile.h"
#include "client/config/tomlread.h"
#include "core/error.h"

namespace morvelin::config {

// `folder` empty: the profiles folder. The lock is held from the read to
// the end of the write, so that another run's update in the meantime is
// not written over: the file is read again, `edit` is given the keys of the
// profile's table as they are now (null when there is no such file or it
// cannot be read), and what it returns is written as the whole file;
// nothing returned removes the profile's session file and its file (a
// missing profile file is an error then). An error of `edit` is returned
// and nothing is written.
using ProfileEdit = std::function<Result<std::optional<ProfileKeys>>(const TomlKeys* stored)>;
Result<void> UpdateProfile(const std::string& folder, const std::string& name, const ProfileEdit& edit);

// While a value lives, the profile writers called on this thread write the
// trusted TLS certificate that the stored profile holds at the time of the
// write (as GetClientProfile would load it; empty when there is none), in
// place of the record's TrustedTLSCertificate: for a set-up that leaves the
// stored path as it is.
class KeepingStoredTrustedTLSCertificate {
 public:
  KeepingStoredTrustedTLSCertificate();
  ~KeepingStoredTrustedTLSCertificate();
  KeepingStoredTrustedTLSCertificate(const KeepingStoredTrustedTLSCertificate&) = delete;
  KeepingStoredTrustedTLSCertificate& operator=(const KeepingStoredTrustedTLSCertificate&) = delete;

 private:
  bool outer_;
};

}  // namespace morvelin::config
