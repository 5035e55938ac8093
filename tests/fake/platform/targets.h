// The account service's target writes and secret access. A create or update
// brings the connection details encrypted under upload credentials the
// platform issued for that target; the fake opens them and keeps them in the
// clear under "target_details" (a JSON object, as a seeded target has them).
// A secret access hands them back as the reply's plain details text.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "fake/fake_server.h"
#include "fake/platform/objects.h"
#include "fake/platform/store.h"

namespace morvelin::fake::platform {

// The reply to one request of GetTargetSecretAccessCredentials.
Reply ServeTargetSecretAccess(Store& store, Objects& objects, const RecordedRequest& r);

// Turns the upload credentials and the encrypted details sent for the named
// target into the plain details text, or refuses the request.
using OpenTargetDetails = std::function<std::expected<std::string, Reply>(
    const std::string& target, const std::string& uploadCreds, const std::string& encrypted)>;

// The reply to one CreateTarget or UpdateTarget request (`plan` is the
// object store's plan of that operation): encrypted details are opened with
// `open`, plain ones (a linked target's) taken as they come; the upload
// credentials are not kept.
Reply ServeTargetWrite(Objects& objects, const OpPlan& plan, const RecordedRequest& r, const OpenTargetDetails& open);

}  // namespace morvelin::fake::platform
