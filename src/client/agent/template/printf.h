// The printf of the templates: the verbs %v %s %d %f %g %e %q %t %x and %%,
// with width, precision and the flags - + 0 and blank. A verb that does not
// fit its value prints %!verb(type=value); a missing argument %!verb(MISSING);
// arguments left over %!(EXTRA type=value, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"

namespace morvelin::agent::tmpl {

std::string Sprintf(std::string_view format, const std::vector<Any>& args);

}  // namespace morvelin::agent::tmpl
