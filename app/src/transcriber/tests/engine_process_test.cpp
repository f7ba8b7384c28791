// The speech engine's process with a model the test writes itself: a
// transcription, a cancel that stops a long one at the engine's next check,
// and the end of its owner ending the process.

#include "kerbwise/transcriber/engine_process.hpp"
#include "support/test_model.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace kerbwise::transcriber {
namespace {

using testing::make_test_model;
using testing::test_phrase;

class EngineProcessTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::write_model_file(model, make_test_model().bytes); }

    std::unique_ptr<EngineProcess> started() {
        auto engine = EngineProcess::start(ENGINE_PROGRAM, model);
        EXPECT_TRUE(engine) << (engine ? "" : engine.error().reason);
        return engine ? std::move(*engine) : nullptr;
    }

    test_support::TempFolder folder;
    std::filesystem::path model = folder.path() / "ggml-tiny.bin";
};

TEST_F(EngineProcessTest, TranscribesInTheLanguageAskedForUpToAMinute) {
    auto engine = started();
    ASSERT_TRUE(engine);
    for (const char* language : {"en", "de"}) {
        auto heard = engine->transcribe(1, {language, 2, test_phrase(3.0)});
        ASSERT_TRUE(heard) << heard.error().reason;
        EXPECT_EQ(heard->language, language);
    }
    // The longest recording there is: 60 s, two of the engine's windows.
    auto minute = engine->transcribe(2, {"en", 2, test_phrase(60.0)});
    EXPECT_TRUE(minute) << minute.error().reason;
    // A code the engine does not know leaves the language to the engine.
    auto guessed = engine->transcribe(3, {"xx", 2, test_phrase(1.0)});
    ASSERT_TRUE(guessed) << guessed.error().reason;
    EXPECT_NE(guessed->language, "xx");
}

TEST_F(EngineProcessTest, ACancelStopsTheRunningTranscriptionAndTheEngineGoesOn) {
    auto engine = started();
    ASSERT_TRUE(engine);
    // A full minute on one thread takes far longer than the pause: the cancel
    // lands between the engine's passes (or, on a slow start, before the
    // first, which the engine answers alike).
    auto running =
        std::async(std::launch::async, [&] { return engine->transcribe(7, {"en", 1, test_phrase(60.0)}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine->cancel(7);
    auto stopped = running.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, TranscribeFailure::Kind::Cancelled);
    auto next = engine->transcribe(8, {"en", 2, test_phrase(1.0)});
    EXPECT_TRUE(next) << next.error().reason;
}

TEST_F(EngineProcessTest, AnEngineThatDiesIsAFailureOfTheWaitingCall) {
    auto engine = started();
    ASSERT_TRUE(engine);
    auto running =
        std::async(std::launch::async, [&] { return engine->transcribe(3, {"en", 1, test_phrase(60.0)}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // What a model that makes the engine abort does to it.
    ASSERT_EQ(::kill(engine->pid(), SIGABRT), 0);
    auto ended = running.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind, TranscribeFailure::Kind::EngineDied);
    EXPECT_NE(ended.error().reason.find("signal 6"), std::string::npos) << ended.error().reason;
    EXPECT_FALSE(engine->alive());
    auto again = engine->transcribe(4, {"en", 1, test_phrase(1.0)});
    EXPECT_FALSE(again);
}

} // namespace
} // namespace kerbwise::transcriber
