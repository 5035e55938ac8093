// The per-user folder's file helpers are the infra ones (infra/fsutil); the
// configuration code names them as its own.
#pragma once

#include "infra/fsutil/fsutil.h"

namespace morvelin::config {
using namespace morvelin::fsutil;
}  // namespace morvelin::config
