// Interactive input for flags still without a value after parsing: questions
// on the terminal (tag `prompt`, `pw` for secrets) and an external editor
// (tag `edit`).
//
// Questions go through a LineReader. The default one switches the terminal
// on standard input to raw mode (echo on or off), writes the question to
// standard output and reads one line. When standard input is no terminal (a
// pipe, a file) it reads a plain line instead and writes the question to
// standard error, so that the answer's source and a command's output stay
// apart. Tests install a stream-backed reader with
// SetLineReader(NewStreamLineReader(in, out)).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::cli {

class LineReader {
 public:
  virtual ~LineReader() = default;
  // Writes the question and reads one line, without its line break. With
  // echo off the typed characters are not shown. An input that ends before
  // any character of the line fails with ErrEndOfInput() ("EOF"); a last
  // line without a line break is an answer.
  virtual Result<std::string> ReadLine(std::string_view question, bool echo) = 0;
};

// The failure of a read whose input ended (compare with Error::Is).
const Error& ErrEndOfInput();

// The reader on the process's terminal.
std::shared_ptr<LineReader> NewTerminalLineReader();
// A reader over streams (questions to out, answers from in).
std::shared_ptr<LineReader> NewStreamLineReader(std::istream& in, std::ostream& out);
// Replaces the process-wide reader; nullptr restores the terminal reader.
void SetLineReader(std::shared_ptr<LineReader> reader);
// The reader for callers: it asks through Ask (cli/ask.h), so the
// non-interactive rule and the bound on answers hold for every line read.
std::shared_ptr<LineReader> GetLineReader();

// The question forms, asked through Ask for no flag.
// Plain question; with required, an empty answer fails with "required missing".
Result<std::string> AskLine(std::string_view question, bool required);
// An empty answer gives dft.
Result<std::string> AskWithDefault(std::string_view question, std::string_view dft);
// y, Y, yes, Yes, YES are true; everything else false.
Result<bool> AskYesNo(std::string_view question);
// Read without echo.
Result<std::string> AskPassword(std::string_view question);

// The editor program: "vim" on the executable search path.
Result<std::string> getEditor();
// "." and 32 lower-case hex digits from the system's secure random source;
// "CLI_EDIT_FILE" when that fails.
std::string randomFilename();
// Runs program on filename with the process's standard streams, waits, reads
// the file (unreadable counts as empty) and removes it.
Result<std::string> launchEditorWithFilename(const std::string& program, const std::string& filename);

}  // namespace morvelin::cli
