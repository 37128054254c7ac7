// The shell side of the IPC round-trip benchmark: one window on the local origin whose page may
// call "echo" (answers its text) and "report" (prints the page's numbers as one JSON line and
// ends the program), timing the echo calls
// as they arrive.

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ipc_bench.h"
#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/context.h"
#include "shell/global_script.h"
#include "shell/gtk.h"

namespace {

// Serves the benchmark page as a brotli-compressed embedded asset and answers its two commands in
// one invoke handler. An echo is stamped in trips and resolved with its text; a report prints the
// gathered times and asks the app to exit. main prepares the assets, grants and handler first,
// then hands everything to the run call, whose result becomes the exit code.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the room available and comes back as the compressed length, which is why the vector
  // is cut to it afterwards.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    // An empty result stands for a failed compression; the caller does not tell it apart from a
    // page.
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

int main() {
  const auto page = brotli(
      pelmo::bench::ipc_page("(text) => window.__PELMO_SHELL__.core.invoke('echo', {text})",
                             "(numbers) => window.__PELMO_SHELL__.core.invoke('report', numbers)"));

  shell::AppContext context;
  context.config.identifier = "com.pelmo.bench-ipc";
  context.config.with_global_script_interface = true;
  context.scripts = {std::string(shell::global_script_interface())};
  // The map holds a span over the bytes of page, not a copy, so page must stay alive until the run
  // ends.
  context.assets = std::make_shared<shell::EmbeddedAssets>(
      std::map<std::string, std::span<const std::uint8_t>, std::less<>>{{"/index.html", page}});
  // The name "main" is also the label given to the window in setup; change both together.
  const std::vector<shell::CommandGrant> local = {
      {shell::LocalOrigin{}, {"main"}, {}, std::nullopt}};
  context.capabilities = shell::CapabilityTable({}, {{"echo", local}, {"report", local}});

  pelmo::bench::RoundTrips trips;
  shell::Builder builder = shell::Builder::make_default();
  builder
      .invoke_handler([&trips](shell::App& app, shell::Invoke& call) {
        const auto& args = std::get<nlohmann::json>(call.body);
        if (call.command == "echo") {
          // Taken before resolving, as on the bare side, so both programs time the same span.
          trips.arrived();
          call.responder.resolve(args.at("text"));
        } else if (call.command == "report") {
          // The numbers are printed and the call answered before the exit is requested.
          trips.print(args);
          call.responder.resolve(nullptr);
          app.request_exit(0);
        } else {
          return false;
        }
        return true;
      })
      .setup([](shell::App& app) -> std::expected<void, std::string> {
        shell::WindowSpec spec;
        spec.label = "main";
        spec.title = "shell ipc";
        spec.url = shell::WebviewUrl::app("index.html");
        spec.inner_size = shell::LogicalSize{800, 600};
        // A window that cannot be built becomes the error of setup.
        if (auto built = app.build_window(spec); !built) return std::unexpected(built.error());
        return {};
      });

  const auto exit_code = shell::gtk::run(std::move(builder), std::move(context));
  if (!exit_code) {
    std::fprintf(stderr, "%s\n", exit_code.error().c_str());
    return 1;
  }
  return *exit_code;
}
