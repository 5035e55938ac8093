// What a gateway request handler raises to end a request with an HTTP error:
// the status, the error name and the message. It travels as an error value
// carrying this payload; the gateway's request layer turns it into the reply.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::utils {

struct HttpException {
  int Code = 0;
  std::string Error;
  std::string Msg;
};

inline morvelin::Error NewHttpException(int code, std::string error, std::string msg) {
  HttpException payload{code, std::move(error), msg};
  return morvelin::Error::WithPayload(std::move(msg), std::move(payload));
}

inline const HttpException* AsHttpException(const morvelin::Error& err) { return err.As<HttpException>(); }

}  // namespace morvelin::utils
