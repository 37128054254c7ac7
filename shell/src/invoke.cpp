#include "shell/invoke.h"

#include <mutex>

namespace shell {

struct Responder::State {
  std::mutex mutex;
  Sink sink;
};

Responder::Responder(std::string command, Sink sink)
    : command_(std::move(command)), state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
}

Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The answer this responder still owes must not be lost by the assignment.
    Responder dropped(std::move(*this));
    command_ = std::move(other.command_);
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() {
  if (!answered()) respond(std::unexpected(dropped_responder_error(command_)));
}

void Responder::respond(Answer answer) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    sink = std::move(state_->sink);
    state_->sink = nullptr;
  }
  // Called outside the lock: a sink may hop threads or do real work.
  if (sink) sink(std::move(answer));
}

bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return !state_->sink;
}

std::string dropped_responder_error(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

std::string not_found_error(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace shell
