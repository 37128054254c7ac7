#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/invoke.h"

namespace shell {
namespace {

struct Recorder {
  std::vector<Answer> answers;
  Responder::Sink sink() {
    return [this](Answer answer) { answers.push_back(std::move(answer)); };
  }
};

TEST(Responder, OnlyTheFirstAnswerCounts) {
  Recorder recorder;
  {
    Responder responder("cmd", recorder.sink());
    EXPECT_FALSE(responder.answered());
    responder.resolve(1);
    responder.reject("late");
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_EQ(recorder.answers[0], nlohmann::json(1));
}

TEST(Responder, DroppedResponderAnswersWithAnError) {
  Recorder recorder;
  { Responder responder("pelmo_window_ctl", recorder.sink()); }
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_EQ(recorder.answers[0].error(), "command pelmo_window_ctl ended without an answer");
}

TEST(Responder, MovingHandsOnTheDutyOnce) {
  Recorder recorder;
  {
    Responder first("cmd", recorder.sink());
    Responder second(std::move(first));
    first.resolve("ignored");  // NOLINT(bugprone-use-after-move): a moved-from responder is inert
    EXPECT_TRUE(recorder.answers.empty());
  }
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_FALSE(recorder.answers[0]);
}

TEST(Responder, AssigningOverAnUnansweredResponderAnswersIt) {
  Recorder a, b;
  Responder target("a", a.sink());
  target = Responder("b", b.sink());
  ASSERT_EQ(a.answers.size(), 1u);
  EXPECT_EQ(a.answers[0].error(), "command a ended without an answer");
  target.resolve(true);
  ASSERT_EQ(b.answers.size(), 1u);
  EXPECT_EQ(b.answers[0], nlohmann::json(true));
}

TEST(Responder, RacingThreadsAnswerExactlyOnce) {
  std::atomic<int> calls{0};
  for (int round = 0; round < 50; ++round) {
    Responder responder("cmd", [&](Answer) { ++calls; });
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { responder.resolve(t); });
  }
  EXPECT_EQ(calls, 50);
}

TEST(Errors, NotFoundAndNotAllowedTexts) {
  EXPECT_EQ(not_found_error("pelmo_gate_open "), "Command pelmo_gate_open  not found");
  EXPECT_EQ(not_allowed_error("x"), "Command x not allowed by ACL");
}

}  // namespace
}  // namespace shell
