#include <curl/curl.h>
#include <pelmo/settings.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "net/http.h"

namespace signin::detail {
namespace {

using Clock = std::chrono::steady_clock;

bool curl_ready() {
  // Once per process, whichever thread gets here first.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

Easy new_handle() { return Easy(curl_ready() ? curl_easy_init() : nullptr); }

bool apply_settings(CURL* handle, const HttpClient& client) {
  bool ok = curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (client.connect_timeout.count() > 0) {
    ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(client.connect_timeout.count())) == CURLE_OK;
  }
  if (!client.user_agent.empty()) {
    ok = ok && curl_easy_setopt(handle, CURLOPT_USERAGENT, client.user_agent.c_str()) == CURLE_OK;
  }
  if constexpr (!pelmo::settings::kTestTrustCert.empty()) {
    static const std::string cert(pelmo::settings::kTestTrustCert);
    ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO, cert.c_str()) == CURLE_OK;
  }
  return ok;
}

// What an HTTP library would refuse as a header value: control bytes other than tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
  CURL* handle = nullptr;
  ReplyBody reply_body = ReplyBody::Read;
  std::optional<Clock::time_point> headers_done;
  long status = 0;
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim reply; the real one follows
  transfer.status = status;
  // Trailers of a chunked body come through here too; the body's deadline stays where it was.
  if (!transfer.headers_done) transfer.headers_done = Clock::now();
  // Only a success has a body worth reading; returning short ends the transfer here.
  return is_success(status) && transfer.reply_body == ReplyBody::Read ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = static_cast<Transfer*>(user)->body;
  const std::size_t length = size * count;
  // Returning short ends the transfer as failed.
  if (length > kMaxReplyBody - body.size()) return 0;
  body.append(data, length);
  return length;
}

// Runs the transfer with two deadlines: the total time-out until the reply status, then the same
// time again for the body, counted from the end of the headers.
bool run(CURL* handle, const Transfer& transfer, std::chrono::milliseconds total) {
  const Multi multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return false;
  const auto start = Clock::now();
  bool finished = false;
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      finished = true;
      break;
    }
    const auto now = Clock::now();
    const auto deadline = transfer.headers_done.value_or(start) + total;
    if (now >= deadline) break;
    long wait_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    long curl_wait_ms = -1;
    if (curl_multi_timeout(multi.get(), &curl_wait_ms) == CURLM_OK && curl_wait_ms >= 0) {
      wait_ms = std::min(wait_ms, curl_wait_ms);
    }
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
  bool ok = false;
  if (finished) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) ok = message->data.result == CURLE_OK;
    }
  }
  curl_multi_remove_handle(multi.get(), handle);
  return ok;
}

}  // namespace

bool client_settings_usable(const HttpClient& client) {
  const Easy handle = new_handle();
  return handle && apply_settings(handle.get(), client);
}

std::expected<HttpReply, NetError> post_json(const HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer,
                                             ReplyBody reply_body) {
  std::string payload;
  try {
    payload = body.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(NetError::Unavailable);
  }
  const Easy handle = new_handle();
  if (!handle || !apply_settings(handle.get(), client)) {
    return std::unexpected(NetError::Unavailable);
  }
  Slist headers;
  const auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown && !headers) headers.reset(grown);
    return grown != nullptr;
  };
  // "Expect:" keeps curl from waiting for a 100-continue before a larger body.
  bool built = add_header("content-type: application/json") && add_header("Expect:");
  if (bearer) {
    built = built && valid_header_value(*bearer) &&
            add_header("authorization: Bearer " + std::string(*bearer));
  }
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.reply_body = reply_body;
  const std::string url = client.origin + std::string(path);
  CURL* h = handle.get();
  built = built && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(payload.size())) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (!built) return std::unexpected(NetError::Unavailable);

  const bool complete = run(h, transfer, client.total_timeout);
  if (!transfer.headers_done) return std::unexpected(NetError::Unavailable);
  HttpReply reply{transfer.status, std::nullopt};
  if (complete && is_success(transfer.status) && reply_body == ReplyBody::Read) {
    reply.body = std::move(transfer.body);
  }
  return reply;
}

}  // namespace signin::detail
