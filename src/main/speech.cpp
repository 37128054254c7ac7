#include "speech.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "process.h"

namespace pelmo {
namespace {

constexpr std::string_view kSpeechTool = "spd-say";
constexpr std::string_view kNoBackend = "no tts backend";
constexpr float kMinRate = 0.1f;
constexpr float kMaxRate = 2.0f;

bool probe() {
  const std::vector<std::string> argv{"which", std::string(kSpeechTool)};
  // Only the exit status counts; the path it prints is of no use.
  auto status = run_program(argv, ChildOutput::Discard);
  return status && status->success();
}

void stop_speaking() {
  const std::vector<std::string> argv{std::string(kSpeechTool), "-C"};
  (void)run_program(argv, ChildOutput::Inherit);
}

}  // namespace

std::string speech_rate_text(std::optional<double> rate) {
  // Clamped before it narrows to float, which cannot hold every double; the float is the same.
  const auto pace =
      static_cast<float>(std::clamp(rate.value_or(1.0), double{kMinRate}, double{kMaxRate}));
  // Within -90 … 100, as the tool wants it.
  const auto tool_rate = static_cast<std::int32_t>(std::round((pace - 1.0f) * 100.0f));
  return std::to_string(tool_rate);
}

std::string_view speech_language(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

bool tts_available() {
  static const bool found = probe();
  return found;
}

void tts_stop() {
  if (probe()) stop_speaking();
}

shell::Answer tts_speak(const std::string& text, const std::optional<std::string>& lang,
                        std::optional<double> rate) {
  if (!probe()) return std::unexpected(std::string(kNoBackend));
  stop_speaking();
  std::vector<std::string> argv{std::string(kSpeechTool), "-r", speech_rate_text(rate)};
  if (lang) {
    argv.emplace_back("-l");
    argv.emplace_back(speech_language(*lang));
  }
  // A text that begins with "-" ("-e", "-5 degrees") is still the text, not options.
  argv.emplace_back("--");
  argv.push_back(text);
  if (auto started = start_program(argv, ChildOutput::Discard); !started) {
    return std::unexpected(started.error());
  }
  return nullptr;
}

}  // namespace pelmo
