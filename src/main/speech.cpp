#include "speech.h"

namespace pelmo {

bool tts_available() { return false; }
shell::Answer tts_speak(const std::string&, const std::optional<std::string>&,
                        std::optional<double>) {
  return std::unexpected("TODO speech");
}
void tts_stop() {}

}  // namespace pelmo
