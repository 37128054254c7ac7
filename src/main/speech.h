#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace pelmo {

// Whether the speech tool is there; probed once per process.
bool tts_available();
// Stops what is being spoken, then speaks the text without waiting for it.
shell::Answer tts_speak(const std::string& text, const std::optional<std::string>& lang,
                        std::optional<double> rate);
// Stops what is being spoken.
void tts_stop();

// The speech tool's rate, -100 to 100, for a page's rate of 0.1 to 2 (1, the normal pace, when
// absent): "0" for 1, "100" for 2, "-50" for 0.5.
std::string speech_rate_text(std::optional<double> rate);

// The language part of a language tag: "fa" for "fa-IR", "en" for "en_US".
std::string_view speech_language(std::string_view lang);

}  // namespace pelmo
