// The speech-model commands against a loopback repository: the list, the
// streamed download with its paced progress, failures that never leave a
// model file, refused names, and deletion.

#include "base/log.hpp"
#include "kerbwise/models/model_commands.hpp"
#include "kerbwise/models/model_repository.hpp"
#include "support/command_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/recorded_events.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using base::log::Level;
using test_support::ScopedEnv;

constexpr std::string_view models_target = "kerbwise::models";
// More than 18 pieces of 16384 bytes (294912), so the body takes 19 writes on the server, the last
// of 5088 bytes.
constexpr std::size_t file_size = 300'000;

// The pattern repeats every 251 bytes, which does not divide the piece size: 16384 leaves 69. A
// lost, doubled or swapped piece therefore changes the content and fails the comparison with
// served.
std::string file_bytes() {
    std::string bytes(file_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ModelFiles : public ::testing::Test {
  protected:
    // Routes are set before the server starts, and each stands for one kind of answer. The
    // handlers refer to the fixture's members, so those must outlive the server.
    void SetUp() override {
        auto& server = loopback.server();
        // tiny: a redirect hop to the file storage, the length stated, the body in pieces.
        server.Get("/resolve/main/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& response) {
            // Counted at the first hop, so a test can show that no request was made for this
            // model.
            ++requests;
            response.status = 302;
            response.set_header("Location", "/storage/tiny");
        });
        server.Get("/storage/tiny", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(file_size, "application/octet-stream",
                                          [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // Keeps the body back while a test needs the
                                              // download to stay unfinished.
                                              while (hold_bodies)
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                              // Writes at most 16384 bytes even when more is asked
                                              // for. The server calls again with the offset moved
                                              // on until the stated length is reached.
                                              sink.write(served.data() + offset,
                                                         std::min<size_t>(length, 16'384));
                                              return true;
                                          });
        });
        // base: no stated length.
        server.Get("/resolve/main/ggml-base.bin", [&](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream",
                [&, offset = std::size_t(0)](size_t, httplib::DataSink& sink) mutable {
                    if (offset >= served.size()) {
                        sink.done();
                        return true;
                    }
                    std::size_t length = std::min<std::size_t>(16'384, served.size() - offset);
                    sink.write(served.data() + offset, length);
                    offset += length;
                    return true;
                });
        });
        server.Get("/resolve/main/ggml-small.bin", [](const httplib::Request&, httplib::Response& response) {
            // The body text does not appear in the expected error, which is built from the status
            // alone.
            response.status = 404;
            response.set_content("Entry not found", "text/plain");
        });
        // medium: the connection drops halfway through the stated length.
        server.Get("/resolve/main/ggml-medium.bin",
                   [&](const httplib::Request&, httplib::Response& response) {
                       response.set_content_provider(file_size, "application/octet-stream",
                                                     [&](size_t offset, size_t, httplib::DataSink& sink) {
                                                         // The first call writes 150000 bytes and the second,
                                                         // at offset 150000, ends the connection. The client
                                                         // was told 300000 and so sees a body that broke off.
                                                         if (offset >= file_size / 2)
                                                             return false;
                                                         sink.write(served.data() + offset, file_size / 2);
                                                         return true;
                                                     });
                   });
        server.Get("/resolve/main/ggml-large-v3.bin",
                   [&](const httplib::Request&, httplib::Response& response) {
                       ++requests;
                       // So short that it arrives well within one progress interval.
                       response.set_content("small and quick", "application/octet-stream");
                   });
        loopback.start();
        provide();
    }

    // Starts over with an empty event record, a new router and a new set of running downloads.
    // Tests call it again to bring in their own clock or to drop events from an earlier case.
    void provide(kerbwise::MonotonicClock clock = kerbwise::default_monotonic_clock()) {
        events = std::make_shared<kerbwise::testing::RecordedEvents>();
        router = std::make_unique<kerbwise::AppCommandRouter>();
        ASSERT_TRUE(kerbwise::models::provide_model_commands(
            *router, kerbwise::models::ModelServices{events, &runtime, std::move(clock)}));
    }

    // Runs a command to its end, blocking the test for up to 30 seconds. It cannot be used for a
    // download that is meant to stay open.
    base::CommandResult invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "main", slot.responder()};
        EXPECT_TRUE(router->invoke(runtime, call));
        return slot.wait(std::chrono::seconds(30));
    }

    // Parsing loses the key order, since nlohmann::json sorts its keys. Tests that care about the
    // order compare the raw payloads.
    std::vector<nlohmann::json> progress() const {
        std::vector<nlohmann::json> all;
        for (const auto& payload : events->payloads("model-download-progress"))
            all.push_back(nlohmann::json::parse(payload));
        return all;
    }

    fs::path models() const { return data.path() / "kerbwise" / "models"; }

    // Members are destroyed in reverse order, so served, requests and hold_bodies are still there
    // while the server, whose handlers use them, shuts down.
    std::string served = file_bytes();
    std::atomic<int> requests{0};
    std::atomic<bool> hold_bodies{false};
    desktop::testing::LoopbackServer loopback;
    test_support::TempFolder data;
    // Points the data folder into the temporary one, so the commands never touch the user's own
    // models.
    ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
    // The address ends in a slash on purpose: the routes match only if model_download_address
    // strips it before adding its own.
    ScopedEnv repository{kerbwise::models::model_repository_variable, loopback.url("/")};
    // Declared before the router, so the registered commands, which hold a plain pointer to the
    // runtime, are gone before it is.
    desktop::AsyncRuntime runtime;
    std::shared_ptr<kerbwise::testing::RecordedEvents> events;
    std::unique_ptr<kerbwise::AppCommandRouter> router;
};

TEST_F(ModelFiles, ListsTheFiveModelsAsTheFolderHoldsThem) {
    // Compared as text, which also fixes the key order, the order of the models and null for a
    // missing path. The models folder does not exist yet at this point.
    auto nothing = R"([{"name":"tiny","size":"75 MB","downloaded":false,"path":null},)"
                   R"({"name":"base","size":"142 MB","downloaded":false,"path":null},)"
                   R"({"name":"small","size":"466 MB","downloaded":false,"path":null},)"
                   R"({"name":"medium","size":"1.5 GB","downloaded":false,"path":null},)"
                   R"({"name":"large","size":"3.1 GB","downloaded":false,"path":null}])";
    EXPECT_EQ(invoke("list_whisper_models"), nothing);

    fs::create_directories(models() / "ggml-base.bin"); // any kind of entry counts
    std::ofstream(models() / "ggml-large-v3.bin") << "x";
    std::ofstream(models() / "ggml-tiny.bin.tmp") << "x"; // a leftover download is not a model
    auto list = nlohmann::json::parse(*invoke("list_whisper_models"));
    std::vector<bool> downloaded;
    for (const auto& entry : list)
        downloaded.push_back(entry["downloaded"].get<bool>());
    // In table order: base counts through its directory and large through its file, while tiny's
    // ".tmp" leaves it not downloaded.
    EXPECT_EQ(downloaded, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(list[4]["path"], (models() / "ggml-large-v3.bin").string());
    EXPECT_TRUE(list[0]["path"].is_null());
}

TEST_F(ModelFiles, DownloadsThroughARedirectWithProgressPacedByTheClock) {
    struct Case {
        int step_ms;           // each reading of the clock advances it this much
        std::size_t per_event; // body pieces per intermediate event: more than 100 whole ms between two
    };
    // An event needs more than 100 ms since the last one. Steps of 60 reach 120 after two pieces;
    // steps of 50 stand at exactly 100 after two, which is not enough, and reach 150 after three;
    // steps of 101 pass with each piece.
    for (auto [step_ms, per_event] : {Case{60, 2}, Case{50, 3}, Case{101, 1}}) {
        base::log::Capture capture;
        auto reads = std::make_shared<std::atomic<int>>(0);
        // The clock moves only when read, so the pacing depends on the number of pieces and not on
        // the speed of the machine. The first reading gives 0, the next step_ms, and so on.
        provide([reads, step_ms = step_ms] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(step_ms * (*reads)++));
        });
        auto answer = invoke("download_whisper_model", {{"modelName", "Tiny"}});
        ASSERT_EQ(answer, base::answer((models() / "ggml-tiny.bin").string())) << step_ms;
        EXPECT_EQ(read_file(models() / "ggml-tiny.bin"), served);
        EXPECT_FALSE(fs::exists(models() / "ggml-tiny.bin.tmp"));

        auto all = progress();
        ASSERT_GE(all.size(), 2u);
        // The keys stand in alphabetical order here because the payload was parsed and dumped
        // again.
        EXPECT_EQ(
            all.front().dump(),
            R"({"downloaded_bytes":0,"model":"tiny","percent":0.0,"status":"Starting download...","total_bytes":0})");
        // The raw payload keeps the order of record_description, which is what the page receives.
        EXPECT_EQ(
            events->payloads("model-download-progress").back(),
            R"({"model":"tiny","downloaded_bytes":300000,"total_bytes":300000,"percent":100.0,"status":"Download complete!"})");
        // Each piece reads the clock once, so the readings give the number of pieces however the
        // client cuts the body.
        std::size_t pieces = static_cast<std::size_t>(reads->load()) - 1; // one reading when the body begins
        // The first and last events are taken off. The division rounds down because trailing
        // pieces that do not fill an interval give no event: 19 pieces would give 9 events at 60
        // ms, 6 at 50 ms and 19 at 101 ms.
        EXPECT_EQ(all.size() - 2, pieces / per_event) << step_ms;
        std::uint64_t last = 0;
        for (std::size_t i = 1; i + 1 < all.size(); ++i) {
            auto downloaded = all[i]["downloaded_bytes"].get<std::uint64_t>();
            // Starting from 0, this also requires the first paced event to show some bytes.
            EXPECT_GT(downloaded, last);
            last = downloaded;
            EXPECT_EQ(all[i]["total_bytes"], file_size);
            // The same float arithmetic as in the reporter, so the values can be compared exactly.
            float percent = static_cast<float>(downloaded) / static_cast<float>(file_size) * 100.0f;
            EXPECT_EQ(all[i]["percent"].get<float>(), percent);
            EXPECT_EQ(all[i]["status"], fmt::format("Downloading... {:.1f}%", percent));
        }
        // The whole list is compared, so this must come before the deletion, which logs a line of
        // its own.
        EXPECT_EQ(capture.messages(models_target, Level::Info),
                  (std::vector<std::string>{"Downloading model ggml-tiny.bin from " +
                                                loopback.url("/resolve/main/ggml-tiny.bin"),
                                            "Model ggml-tiny.bin downloaded successfully"}));
        // Without the deletion the next case would find the file on disk and answer without
        // downloading.
        ASSERT_EQ(invoke("delete_whisper_model", {{"modelName", "tiny"}}), "null");
        EXPECT_FALSE(fs::exists(models() / "ggml-tiny.bin"));
        EXPECT_TRUE(capture.contains(Level::Info, models_target, "Deleted model ggml-tiny.bin"));
    }
}

TEST_F(ModelFiles, WithoutAStatedLengthTheProgressShowsNoPercentage) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    provide([reads] {
        // At 101 ms per reading each piece gives an event, so the loop below has something to
        // check.
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(101 * (*reads)++));
    });
    ASSERT_TRUE(invoke("download_whisper_model", {{"modelName", "base"}}));
    EXPECT_EQ(read_file(models() / "ggml-base.bin"), served);
    auto all = progress();
    ASSERT_GT(all.size(), 2u);
    for (std::size_t i = 1; i + 1 < all.size(); ++i) {
        EXPECT_EQ(all[i]["total_bytes"], 0);
        EXPECT_EQ(all[i]["percent"], 0.0);
        EXPECT_EQ(all[i]["status"], "Downloading... 0.0%");
    }
    // Completion reports 100 percent even though the total stayed unknown at 0.
    EXPECT_EQ(
        events->payloads("model-download-progress").back(),
        R"({"model":"base","downloaded_bytes":300000,"total_bytes":0,"percent":100.0,"status":"Download complete!"})");
}

// Uses the real clock: the body of 15 bytes is expected within 100 ms of the response head, so no
// paced event falls between the two.
TEST_F(ModelFiles, AQuickBodyGivesTheFirstAndTheLastEventOnly) {
    ASSERT_EQ(invoke("download_whisper_model", {{"modelName", "large"}}),
              base::answer((models() / "ggml-large-v3.bin").string()));
    auto all = progress();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["model"], "large");
    EXPECT_EQ(all[1]["status"], "Download complete!");
}

TEST_F(ModelFiles, AModelOnDiskIsAnsweredWithoutTheNetwork) {
    base::log::Capture capture;
    fs::create_directories(models());
    // Four bytes that are no model: the command asks only whether the file exists, and must leave
    // it as it is.
    std::ofstream(models() / "ggml-large-v3.bin") << "kept";
    EXPECT_EQ(invoke("download_whisper_model", {{"modelName", "LARGE"}}),
              base::answer((models() / "ggml-large-v3.bin").string()));
    EXPECT_EQ(requests, 0);
    // Not even the starting event is sent, because the command answers before the download
    // function is called.
    EXPECT_TRUE(events->all().empty());
    EXPECT_EQ(read_file(models() / "ggml-large-v3.bin"), "kept");
    EXPECT_TRUE(capture.contains(Level::Info, models_target, "Model ggml-large-v3.bin already exists"));
}

TEST_F(ModelFiles, AFailedDownloadLeavesNoModelFile) {
    // error_start is only the beginning of the text, since the rest of a broken transfer's message
    // comes from the HTTP client.
    struct Case {
        const char* model;
        const char* file;
        std::string error_start;
        bool temporary_left;
    };
    // The 404 is refused at the response head, before the temporary file is created. The dropped
    // connection comes after 150000 bytes, so its ".tmp" file stays behind.
    for (const auto& [model, file, error_start, temporary_left] : {
             Case{"small", "ggml-small.bin", "Download failed with status: 404 Not Found", false},
             Case{"Medium", "ggml-medium.bin", "Download error: ", true},
         }) {
        // A new event record, so the last event looked at below belongs to this case.
        provide();
        auto answer = invoke("download_whisper_model", {{"modelName", model}});
        ASSERT_FALSE(answer) << model;
        EXPECT_TRUE(answer.error().starts_with(error_start)) << answer.error();
        EXPECT_FALSE(fs::exists(models() / file)) << model;
        EXPECT_EQ(fs::exists(models() / (std::string(file) + ".tmp")), temporary_left) << model;
        // No event reports a failure; the page keeps the last one it had.
        auto last = progress().back();
        EXPECT_NE(last["status"], "Download complete!");
    }

    // The variable is read at each download, so the change takes effect without registering the
    // commands again. The connection fails before any response head, so no temporary file is made.
    ScopedEnv unreachable(kerbwise::models::model_repository_variable, "http://127.0.0.1:1");
    auto answer = invoke("download_whisper_model", {{"modelName", "tiny"}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to download model: ")) << answer.error();
    EXPECT_FALSE(fs::exists(models() / "ggml-tiny.bin.tmp"));
}

TEST_F(ModelFiles, ASecondDownloadOfTheSameModelIsRefusedWhileTheFirstRuns) {
    // Must be set before the download starts, or the body could be through before the second
    // request is made.
    hold_bodies = true;
    desktop::testing::AnswerSlot first;
    desktop::CommandCall call{"download_whisper_model", {{"modelName", "tiny"}}, "main", first.responder()};
    // Goes to the router directly, because the invoke helper would wait for an answer that cannot
    // come yet.
    router->invoke(runtime, call);
    // The starting event is sent after the model is claimed, so once it is seen the second request
    // is sure to meet the claim.
    ASSERT_TRUE(events->wait_for("model-download-progress", 1));
    // Another spelling of the same name: the claim goes by the model and not by the text.
    EXPECT_EQ(invoke("download_whisper_model", {{"modelName", "TINY"}}),
              base::refuse("Download already in progress"));
    EXPECT_EQ(invoke("delete_whisper_model", {{"modelName", "tiny"}}), "null"); // nothing there yet
    hold_bodies = false;
    EXPECT_TRUE(first.wait(std::chrono::seconds(30)));
    EXPECT_EQ(read_file(models() / "ggml-tiny.bin"), served);
    EXPECT_TRUE(invoke("download_whisper_model", {{"modelName", "tiny"}})); // on disk now: answered at once
}

TEST_F(ModelFiles, RefusesNamesBeforeTouchingTheFileSystem) {
    for (const char* command : {"download_whisper_model", "delete_whisper_model"}) {
        // "large-v3" occurs in a file name but is not a model's name, and the trailing blank in
        // "tiny " is not trimmed.
        for (const char* name : {"huge", "", "large-v3", "tiny "})
            EXPECT_EQ(invoke(command, {{"modelName", name}}), base::refuse("Invalid model name"))
                << command << name;
        // A missing argument and one of the wrong type are refused while the arguments are read,
        // ahead of the name check.
        for (nlohmann::json args : {nlohmann::json::object(), nlohmann::json{{"modelName", 42}}}) {
            auto refused = invoke(command, args);
            ASSERT_FALSE(refused);
            EXPECT_TRUE(
                refused.error().starts_with(std::string("invalid args `modelName` for command `") + command))
                << refused.error();
        }
    }
    // A download creates the models folder as its first step after the checks, so its absence
    // shows that none got that far.
    EXPECT_FALSE(fs::exists(data.path() / "kerbwise"));
    EXPECT_EQ(requests, 0);
}

TEST_F(ModelFiles, WithoutALocalDataFolderNothingIsDownloaded) {
    // Both variables have to go for the data folder to be unknown.
    ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    auto list = nlohmann::json::parse(*invoke("list_whisper_models"));
    ASSERT_EQ(list.size(), 5u);
    for (const auto& entry : list) {
        EXPECT_FALSE(entry["downloaded"].get<bool>());
        EXPECT_TRUE(entry["path"].is_null());
    }
    for (const char* command : {"download_whisper_model", "delete_whisper_model"})
        EXPECT_EQ(invoke(command, {{"modelName", "tiny"}}),
                  base::refuse("Could not find local data directory"));
}

TEST_F(ModelFiles, DeletesOnlyWhatIsThere) {
    base::log::Capture capture;
    EXPECT_EQ(invoke("delete_whisper_model", {{"modelName", "small"}}), "null");
    // Nothing was removed, so nothing may be logged as deleted.
    EXPECT_TRUE(capture.messages(models_target, Level::Info).empty());

    // A directory counts as present, so the command goes on to unlink, which fails on it. That
    // gives a deletion error that does not depend on file permissions.
    fs::create_directories(models() / "ggml-small.bin");
    std::ofstream(models() / "ggml-base.bin.tmp") << "partial";
    EXPECT_EQ(invoke("delete_whisper_model", {{"modelName", "small"}}),
              base::refuse("Failed to delete model: Is a directory"));
    EXPECT_EQ(invoke("delete_whisper_model", {{"modelName", "base"}}), "null");
    EXPECT_TRUE(fs::exists(models() / "ggml-base.bin.tmp")); // a leftover is left alone
}

} // namespace
