/*
 * Compresses texts with Brotli, stores them in an EmbeddedAssets under path keys, and checks that
 * load_asset gives back the original text for a known key and nullopt for an unknown key or
 * undecodable bytes.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes out as the number of bytes written, which the
  // resize below uses to cut off the unused tail.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(Assets, ServesDecompressedBytesAndOnlyKnownKeys) {
  const std::string page = "<!doctype html>\n<html><body></body></html>\n";
  std::string big(200000, 'x');  // larger than one decoding chunk
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  const auto page_bytes = compress(page);
  const auto big_bytes = compress(big);
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
  // Half of a valid stream starts correctly and ends early. The load must give nullopt then, not
  // the part decoded so far.
  auto truncated = page_bytes;
  truncated.resize(truncated.size() / 2);

  EmbeddedAssets assets({{"/index.html", page_bytes},
                         {"/big.txt", big_bytes},
                         {"/junk", junk},
                         {"/truncated", truncated}});
  EXPECT_EQ(load_asset(assets, "/index.html"), page);
  EXPECT_EQ(load_asset(assets, "/big.txt"), big);
  EXPECT_EQ(load_asset(assets, "/other.html"), std::nullopt);
  EXPECT_EQ(load_asset(assets, "index.html"), std::nullopt);
  EXPECT_EQ(load_asset(assets, "/junk"), std::nullopt);
  EXPECT_EQ(load_asset(assets, "/truncated"), std::nullopt);
  // Keys come back sorted, not in the order they were given.
  EXPECT_EQ(assets.keys(),
            (std::vector<std::string>{"/big.txt", "/index.html", "/junk", "/truncated"}));
}

}  // namespace
}  // namespace shell
