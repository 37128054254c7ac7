#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

namespace pelmo {

// Starting other programs: argv[0] is looked up on PATH when it has no slash, the rest of argv
// are its arguments as they are (no shell in between), and its standard input is /dev/null, so
// that a program that reads it (spd-say with no text, say) never waits on ours. An error is the
// text of the failure to start it.

// Where a started program's standard output and standard error go.
enum class ChildOutput { Discard, Inherit };

// How a program that was waited for ended: its exit code, or none when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  bool success() const { return code == 0; }
};

// Runs a program and waits for it.
std::expected<ExitStatus, std::string> run_program(std::span<const std::string> argv,
                                                   ChildOutput output);

// Runs a program, waits for it and returns what it wrote on its standard output; its standard
// error is discarded and its exit code does not matter.
std::expected<std::string, std::string> read_program_output(std::span<const std::string> argv);

// Starts a program without waiting for it. Nothing of it is kept, yet it leaves no zombie behind
// when it ends.
std::expected<void, std::string> start_program(std::span<const std::string> argv,
                                               ChildOutput output);

}  // namespace pelmo
