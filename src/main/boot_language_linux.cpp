/*
 * Runs the reg program with the caller's arguments and returns its raw output; a failed start
 * gives nullopt, a nonzero exit does not.
 */
#include "boot_language.h"
#include "process.h"

namespace pelmo {

namespace {

constexpr std::string_view kRegistryTool = "reg";

}  // namespace

std::optional<std::string> run_registry_query(std::span<const std::string> args) {
  std::vector<std::string> argv{std::string(kRegistryTool)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = read_program_output(argv);
  if (!output) return std::nullopt;
  return std::move(*output);
}

}  // namespace pelmo
