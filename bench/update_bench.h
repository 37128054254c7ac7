#pragma once

// What both sides of the update pipeline benchmark share: the page that hands over an installer
// in base64 pieces, which differs between them only in how it calls, reports and waits to start.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmo::bench {

inline constexpr std::size_t kInstallerBytes = std::size_t{256} << 20;
// Installer bytes per piece: 3 MiB of base64 text.
inline constexpr std::size_t kPieceBytes = (std::size_t{3} << 20) / 4 * 3;
// The page encodes this many different pieces before the clock starts and sends them in turn, so
// that the clock sees the hand-over and not the page's own encoding. Each send takes a fresh
// substring of its piece: a real page never sends the same string twice, and WebKit keeps the
// hash it computes of a string it sends, which a repeated string would get for free.
inline constexpr int kDistinctPieces = 4;

inline constexpr std::string_view kBenchInstaller = "bench.deb";

// `call` is a JavaScript function expression (command, arguments) -> Promise of the answer,
// rejecting on an error; `report` sends the page's numbers (a plain object) home; `ready`
// -> Promise, resolved when the clock may start.
inline std::string update_page(std::string_view call, std::string_view report,
                               std::string_view ready) {
  std::string page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>update</title></head><body><script>
const call = )html";
  page += call;
  page += ";\nconst report = ";
  page += report;
  page += ";\nconst ready = ";
  page += ready;
  page += ";\nconst total = " + std::to_string(kInstallerBytes) +
          ", piece = " + std::to_string(kPieceBytes) +
          ", distinct = " + std::to_string(kDistinctPieces) + ", name = '" +
          std::string(kBenchInstaller) + "';";
  page += R"html(
const randomBase64 = (length) => {
  const bytes = new Uint8Array(length);
  for (let at = 0; at < length; at += 65536) {
    crypto.getRandomValues(bytes.subarray(at, Math.min(length, at + 65536)));
  }
  let binary = '';
  for (let at = 0; at < length; at += 32768) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 32768));
  }
  return btoa(binary);
};
(async () => {
  try {
    const count = Math.ceil(total / piece);
    const pieces = [];
    // Three bytes more: what is sent is all but the last four characters.
    for (let i = 0; i < distinct; ++i) pieces.push(randomBase64(piece + 3));
    const pieceText = piece / 3 * 4;
    const last = randomBase64(total - (count - 1) * piece);
    await ready();
    const begin = performance.now();
    await call('pelmo_update_begin', {filename: name, total});
    for (let i = 0; i < count - 1; ++i) {
      await call('pelmo_update_chunk', {data: pieces[i % distinct].substring(0, pieceText)});
    }
    await call('pelmo_update_chunk', {data: last});
    await report({bytes: total, seconds: (performance.now() - begin) / 1000});
  } catch (error) {
    await report({error: String(error)});
  }
})();
</script></body></html>)html";
  return page;
}

}  // namespace pelmo::bench
