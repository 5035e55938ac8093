// The request form of a URL, as an HTTP request line carries it: now core's
// ParseRequestURI, which cli::ParseRequestURI names.
#pragma once

#include "cli/parsers.h"
