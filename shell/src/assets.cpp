/*
 * Looks up embedded Brotli-compressed files by key and unpacks them into memory.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace shell {

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::compressed(
    std::string_view key) const {
  auto found = files_.find(key);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> EmbeddedAssets::keys() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& [key, bytes] : files_) out.push_back(key);
  return out;
}

// Gives the whole unpacked asset or nothing: an unknown key and data that fails to decode both
// yield nullopt, never a partial text.
std::optional<std::string> load_asset(const Assets& assets, std::string_view key) {
  auto input = assets.compressed(key);
  if (!input) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out;
  std::size_t available_in = input->size();
  const std::uint8_t* next_in = input->data();
  std::uint8_t chunk[16384];
  for (;;) {
    // The chunk is reused, so its space and write position start afresh each round, while
    // available_in and next_in carry on.
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Must run before the result is looked at, because the round that reports success can also
    // deliver bytes. An asset of 20000 bytes arrives as 16384 and then 3616.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the asset is not what the build wrote.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The decoder was given the complete input at the start, so a wish for more means the stream
      // is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace shell
