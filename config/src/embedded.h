#pragma once

// Data that pelmo_embed generates at build time from the files in config/.

#include <cstdint>
#include <span>

namespace pelmo::embedded {

// dist-stub/index.html, brotli-compressed.
extern const std::span<const std::uint8_t> kIndexHtml;

// The first image of desktop-icons/icon.ico, RGBA with 8 bits per channel, rows top to bottom.
extern const std::span<const std::uint8_t> kDefaultIconRgba;
extern const std::uint32_t kDefaultIconWidth;
extern const std::uint32_t kDefaultIconHeight;

}  // namespace pelmo::embedded
