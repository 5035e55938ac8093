#include "client/interfaces.h"

namespace morvelin::client {

const Error& ErrCustomOutputNotSupported() {
  static const Error e("custom output is not supported");
  return e;
}

const Error& ErrCommandNotExecuted() {
  static const Error e("command must be executed before outputting");
  return e;
}

}  // namespace morvelin::client
