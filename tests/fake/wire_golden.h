// Test support: a golden file of a service's operations, written by hand
// from the service's documented requests, and the comparison of a recorded
// request against its line. The expectation lives outside the table the
// client is generated from, so a wrong row in that table fails the test.
//
// One operation per line, fields separated by " | ":
//   Name | METHOD | /path | query keys | body | accepted statuses
//   - path: "*" stands for exactly one non-empty segment;
//   - query keys: separated by blanks, "-" for none; a key ending in "?"
//     is sent only under a condition, the others are always sent;
//   - body: "-" none, "json" a JSON body whose keys are not listed, or
//     "{key key?}" a JSON object with these top-level keys (the same "?"
//     rule); a trailing "?" after the whole field allows no body at all;
//   - accepted statuses: separated by ",".
// Blank lines and lines starting with "#" are ignored.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "fake/fake_server.h"

namespace morvelin::fake {

struct GoldenOp {
  std::string name;
  std::string method;
  std::string path;
  std::vector<std::string> query;  // keys, "?" kept
  std::string body;
  std::vector<int> accepted;
};

// The lines of the file by operation name; a malformed line or a name given
// twice is an error naming the line.
Result<std::map<std::string, GoldenOp>> ReadGoldenOps(const std::string& file);

// The file read once per process: its lines, or what stopped the reading.
const Result<std::map<std::string, GoldenOp>>& GoldenOpsOf(const std::string& file);

// The line of an operation; an empty line (no accepted status) when the
// file has none or could not be read.
const GoldenOp& GoldenLine(const Result<std::map<std::string, GoldenOp>>& ops, std::string_view name);

// What in the request departs from the line, one text per departure; empty
// when the request matches.
std::vector<std::string> GoldenDepartures(const GoldenOp& want, const RecordedRequest& got);

// The request written as a line of the file (query keys and body keys as
// sent), for the message of a failing comparison.
std::string GoldenLineOf(const GoldenOp& want, const RecordedRequest& got);

}  // namespace morvelin::fake
