// Opening the HTTP engine ahead of the first request.
#pragma once

#include <functional>

namespace morvelin::http_ex {

// Starts opening the HTTP engine (the module and the libraries it loads) on
// a thread of its own, kept off the caller's CPU so that the two do not take
// turns on one, for a run that will reach the platform: the first
// request then finds it ready instead of loading it. `then`, when given, runs
// on that thread afterwards. Later calls do nothing; the caller waits for it
// with FinishPreparingTransport before the process ends (the thread uses
// objects that end with the process).
void PrepareTransportInBackground(std::function<void()> then = {});

// Waits for the thread that PrepareTransportInBackground started, if any.
void FinishPreparingTransport();

}  // namespace morvelin::http_ex
