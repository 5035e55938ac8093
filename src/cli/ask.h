// The one rule every question of the program follows (Ask), and the bound
// on an answer. The reader that GetLineReader hands out (prompt.h) asks
// through Ask too, so no caller reaches the console around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::cli {

// The longest answer read: an answer typed or piped beyond it fails with
// "answer is larger than 65536 bytes", and the rest of its line is left
// unread.
inline constexpr size_t kMaxAnswerBytes = 64 << 10;
// "answer is larger than 65536 bytes".
Error ErrAnswerTooLarge();

// The non-interactive switch: MORVELIN_CLI_NON_INTERACTIVE holds a strict
// boolean true ("1", "t", "T", "TRUE", "true", "True").
bool NonInteractive();

// "missing value for --<flag> flag": the failure of a flag's value that was
// not given and could not be asked.
Error MissingFlagValue(std::string_view flag);

// A command whose standard input carries something else (a protocol) says
// so before anything asks: from then on no question is asked there.
void SetStandardInputIsNoConsole();
bool StandardInputIsNoConsole();
// Tests: standard input may be a console again, as in a new process.
void ResetStandardInputIsNoConsoleForTests();
// Whether a question may be asked: not in non-interactive mode, and not
// where standard input is no console.
bool MayAsk();

// Asks one question. Where no question may be asked (MayAsk) nothing is
// shown and nothing is read. When the question asks for the value of a flag
// (`flag`, its name without dashes), that and an input that ends before an
// answer both fail with MissingFlagValue(flag); a question for no flag
// fails there as an input that ended does (ErrEndOfInput()). Other failures
// (an interrupt, an answer over kMaxAnswerBytes) are returned as they are.
Result<std::string> Ask(std::string_view flag, std::string_view question, bool echo);

}  // namespace morvelin::cli
