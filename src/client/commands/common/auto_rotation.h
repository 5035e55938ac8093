// The rotation settings an update of a rotated secret or a classic key
// sends: whether it rotates, its interval, and the events before a
// rotation.
#pragma once

#include <cstdint>
#include <vector>

#include "infra/types/rotated_secrets.h"

namespace morvelin::commands {

struct AutoRotationDetails {
  bool autoRotate = false;
  int32_t rotationInterval = 0;
  bool rotationIntervalMin = false;  // the interval counts minutes
  std::vector<types::NextAutoRotationEvent> rotationEvents;
};

}  // namespace morvelin::commands
