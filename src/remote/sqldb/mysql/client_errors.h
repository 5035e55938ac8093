// The text of a client error as libmariadb writes it: the format given, or,
// given none, the library's own message for the code (its table of client
// messages, then of its own codes from 5000 up), formatted with the
// arguments. Built into the MySQL module; the tests call it directly.
#pragma once

#include <stdarg.h>

#include <string>

namespace morvelin::sqldb {

std::string ClientErrorText(unsigned code, const char* format, va_list args);

}  // namespace morvelin::sqldb
