// The inspection tool on a lap file and an active file it has to stop in.

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace activity_store;

// Runs the tool through the shell, which splits `arguments` at spaces, and returns its standard
// output; error text is discarded. `status` gets what pclose returns, a wait status and not the
// plain exit code, so the tests only compare it with 0.
std::string run(const std::string& arguments, int* status) {
    std::string out;
    FILE* pipe = popen((std::string(TELEMETRY_INSPECT) + " " + arguments + " 2>/dev/null").c_str(), "r");
    char buffer[4096];
    // Reads until the tool closes its output, before pclose waits for it; closing earlier could
    // cut the tool off while it is still writing.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

class TelemetryInspectTest : public ::testing::Test {
  protected:
    // Declared before `m_folder`, which is a reference obtained from it: members are initialized
    // in this order.
    test_support::TempFolder m_temp{"kerbwise-inspect"};
    const std::filesystem::path& m_folder = m_temp.path();
    // 1.5 and 0.25 are exact in binary, so they print without rounding digits; the members left
    // out show up as zeros in the expected text.
    TelemetrySample m_sample{.session_time = 1.5f, .track_pct = 0.25f, .lap = 3, .replay_frame = 90};
};

TEST_F(TelemetryInspectTest, PrintsHeaderAndSamples) {
    auto path = m_folder / "lap_003.bin";
    ASSERT_TRUE(telemetry::write_telemetry_file(path, {m_sample}));
    int status = 0;
    EXPECT_EQ(
        run(path.string(), &status),
        R"({"header":{"magic":"OBTM","version":2,"flags":1,"variant":60,"sampleCount":1},"samples":[)"
        R"({"sessionTime":1.5,"trackPct":0.25,"lap":3,"replayFrame":90,"throttle":0,"brake":0,"clutch":0,)"
        R"("steering":0,"gear":0,"speedKmh":0,"rpm":0,"fuelDl":0,"worldX":0.0,"worldY":0.0,"latG":0,"lonG":0,)"
        R"("tireTempAvg":0,"flags":0}]})"
        "\n");
    EXPECT_EQ(status, 0);
    run((m_folder / "missing.bin").string(), &status);
    EXPECT_NE(status, 0);
}

TEST_F(TelemetryInspectTest, PrintsAnActiveFileAndWhereReadingStopped) {
    auto path = m_folder / "_active_abc.bin";
    ASSERT_TRUE(telemetry::append_active_chunk(path, {m_sample}));
    // Four zero bytes after a good chunk are read as a chunk size of 0, which stops the reading.
    // Append mode keeps the first chunk, and the count is explicit because the text is all null
    // characters.
    std::ofstream(path, std::ios::binary | std::ios::app).write("\0\0\0\0", 4);
    int status = 0;
    auto out = run("--active " + path.string(), &status);
    EXPECT_EQ(status, 0);
    // Compares only the start: the end, the warning and the first sample's time. The full sample
    // layout is covered by the test above.
    EXPECT_TRUE(
        out.starts_with(R"({"end":"invalid_length","warnings":["Invalid chunk size 0 in active file, )"
                        R"(stopping recovery"],"samples":[{"sessionTime":1.5,)"))
        << out;
}

} // namespace
