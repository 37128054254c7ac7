#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Frontend files compiled into the program, kept brotli-compressed until served.
class Assets {
 public:
  virtual ~Assets() = default;
  // The compressed bytes of one asset, keyed by its path ("/index.html").
  virtual std::optional<std::span<const std::uint8_t>> compressed(std::string_view key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
};

class EmbeddedAssets final : public Assets {
 public:
  explicit EmbeddedAssets(std::map<std::string, std::span<const std::uint8_t>, std::less<>> files)
      : files_(std::move(files)) {}
  std::optional<std::span<const std::uint8_t>> compressed(std::string_view key) const override;
  std::vector<std::string> keys() const override;

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> files_;
};

// The served bytes of an asset: decompressed; nullopt when there is no such asset or its bytes
// do not decompress.
std::optional<std::string> load_asset(const Assets& assets, std::string_view key);

}  // namespace shell
