#pragma once

#include <optional>
#include <string>

#include "shell/invoke.h"

namespace pelmo {

// Whether the speech tool is there; probed once per process.
bool tts_available();
// Stops what is being spoken, then speaks the text without waiting for it.
shell::Answer tts_speak(const std::string& text, const std::optional<std::string>& lang,
                        std::optional<double> rate);
// Stops what is being spoken.
void tts_stop();

}  // namespace pelmo
