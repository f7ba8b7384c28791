// The active file: chunks appended by the flush command, and what recovery
// makes of whole, damaged and partly saved files.

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/compressed_block.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"

#include <csignal>
#include <sys/resource.h>

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;

// Log target of the lines checked here; filtering by it keeps the lines of other parts out of the
// exact comparisons.
constexpr std::string_view target = "activity_store::telemetry_file";

class ActiveFileTest : public TelemetryTest {
  protected:
    std::filesystem::path active() const { return active_file_path(root(), "abc"); }

    // The chunk lengths of the active file, in order.
    std::vector<std::uint32_t> chunk_lengths() const {
        // Walks the framing without decoding anything: a chunk is a four-byte length, lowest byte
        // first, followed by that many bytes. With the bytes 5 0 0 0 at the start, the length is 5
        // and the next chunk begins at 9. Fewer than four bytes at the end stop the walk.
        auto bytes = file_bytes(active());
        std::vector<std::uint32_t> lengths;
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            std::uint32_t length = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
            lengths.push_back(length);
            at += 4 + length;
        }
        return lengths;
    }

    // An active file of the given chunks, each holding its samples.
    std::vector<std::uint8_t> chunks_of(std::initializer_list<std::vector<TelemetrySample>> chunks) const {
        // Appending adds to whatever is there, so the old file goes first and the result holds
        // just the given chunks. The bytes are returned for building damaged files, and the file
        // itself stays on disk, ready for a recovery.
        std::filesystem::create_directories(folder("abc"));
        std::filesystem::remove(active());
        for (const auto& chunk : chunks)
            EXPECT_TRUE(append_active_chunk(active(), chunk));
        return file_bytes(active());
    }

    // The samples of every recovered file, by lap, in file order.
    std::map<std::string, std::vector<TelemetrySample>> recovered_files() const {
        // The key is the name up to its last underscore, since the part after it comes from the
        // clock. Two files of one lap would share a key and the later would replace the earlier. A
        // file that can't be read throws and fails the test.
        std::map<std::string, std::vector<TelemetrySample>> files;
        for (const auto& name : names_in(folder("abc")))
            if (name.starts_with("recovered_lap"))
                files[name.substr(0, name.rfind('_'))] = read_telemetry_file(folder("abc") / name).value();
        return files;
    }
};

TEST_F(ActiveFileTest, FlushAppendsOneChunkOfWhatArrivedSince) {
    init("abc");
    // With no samples waiting, a flush returns 0 and doesn't even create the folder. A session
    // that was never started gets the same answer, not an error.
    EXPECT_EQ(flush_active("abc"), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder("abc")));
    EXPECT_EQ(flush_active("never-started"), 0u);

    base::log::Capture capture;
    push("abc", lap_samples(1, 40, 10.0f));
    EXPECT_EQ(flush_active("abc"), 40u);
    // What has been flushed is not written again. This call adds neither a chunk nor a log line,
    // as the counts below show.
    EXPECT_EQ(flush_active("abc"), 0u);
    push("abc", lap_samples(2, 25, 20.0f));
    EXPECT_EQ(flush_active("abc"), 25u);
    EXPECT_EQ(chunk_lengths().size(), 2u);
    EXPECT_EQ(capture.messages(target, Level::Debug),
              (std::vector<std::string>{"Flushed 40 active telemetry samples to disk for session abc",
                                        "Flushed 25 active telemetry samples to disk for session abc"}));

    capture.clear();
    // Recovery sorts the samples by lap and writes one file for each, then removes the active
    // file.
    recover_active_file(root(), "abc");
    auto files = recovered_files();
    EXPECT_EQ(files["recovered_lap1"], lap_samples(1, 40, 10.0f));
    EXPECT_EQ(files["recovered_lap2"], lap_samples(2, 25, 20.0f));
    EXPECT_FALSE(std::filesystem::exists(active()));
    auto names = names_in(folder("abc"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(names[0].rfind('_')),
              names[1].substr(names[1].rfind('_'))); // one clock reading
    // The total, 40 + 25 = 65, is logged before the files are written, then one line for each lap
    // in lap order.
    EXPECT_EQ(capture.messages(target, Level::Info),
              (std::vector<std::string>{"Recovering active telemetry file for session abc",
                                        "Recovered 65 telemetry samples from crashed session abc",
                                        "Recovered lap 1 with 40 samples for session abc",
                                        "Recovered lap 2 with 25 samples for session abc"}));
    EXPECT_TRUE(capture.messages(target, Level::Warn).empty());
}

using Bytes = std::vector<std::uint8_t>;

// Joins byte pieces so each damaged file below can be read as a list of its parts.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The counterpart of chunk_lengths(): the lowest byte comes first, so 258 becomes 2, 1, 0, 0.
Bytes length_field(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

TEST_F(ActiveFileTest, RecoveryOfDamagedFiles) {
    // All three are samples of lap 1, so whatever is recovered ends up in one file. Their
    // different starting values show which chunks are in it and in what order.
    const auto first = lap_samples(1, 10, 1.0f);
    const auto second = lap_samples(1, 10, 2.0f);
    const auto third = lap_samples(1, 10, 3.0f);
    auto joined = [](std::initializer_list<std::vector<TelemetrySample>> parts) {
        std::vector<TelemetrySample> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // Each call replaces the active file, so only the returned bytes matter here; the cases write
    // their own file.
    const Bytes c1 = chunks_of({first}), c2 = chunks_of({second}), c3 = chunks_of({third});
    Bytes corrupt = c2;
    // Four bytes of length come first, so this is byte 6 of the compressed frame. The length
    // itself stays intact, which is what lets recovery step over the chunk.
    corrupt[4 + 6] ^= 0xFF; // inside the frame's header
    // A chunk that decompresses to a block shorter than its count.
    Bytes short_block(8, 0);
    // The block announces five samples but ends after its eight bytes.
    short_block[0] = 5;
    Bytes short_frame = compress_block(short_block).value();
    // The length field is correct, so only the content is bad and the next chunk can still be
    // found.
    Bytes undecodable = cat({length_field(static_cast<std::uint32_t>(short_frame.size())), short_frame});

    struct Case {
        const char* name;
        Bytes file;
        std::vector<TelemetrySample> recovered;
        std::vector<std::string> warnings;
    };
    // Damage to the framing stops the recovery, because the place of the next chunk is unknown: a
    // chunk cut short, a length of 0, or 67108865, one more than 64 * 1024 * 1024. Damage inside a
    // chunk costs that chunk alone. One to three stray bytes are too few for a length and end the
    // file without a warning.
    const Case cases[] = {
        {"ends after a chunk", cat({c1, c2}), joined({first, second}), {}},
        {"one stray byte", cat({c1, c2, {7}}), joined({first, second}), {}},
        {"three stray bytes", cat({c1, c2, {7, 7, 7}}), joined({first, second}), {}},
        {"last chunk cut short",
         cat({c1, Bytes(c2.begin(), c2.end() - 5)}),
         first,
         {"Error reading active file chunk data: unexpected end of file"}},
        {"length 0",
         cat({c1, c2, length_field(0), {1, 2, 3}}),
         joined({first, second}),
         {"Invalid chunk size 0 in active file, stopping recovery"}},
        {"length above 64 MiB",
         cat({length_field(67108865), c1}),
         {},
         {"Invalid chunk size 67108865 in active file, stopping recovery"}},
        {"chunk that does not decode",
         cat({c1, undecodable, c3}),
         joined({first, third}),
         {"Failed to deserialize recovered chunk: io error: unexpected end of file"}},
        {"empty file", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(active(), c.file);
        base::log::Capture capture;
        recover_active_file(root(), "abc");
        // Where nothing was recovered, the lookup creates an empty list, which matches the cases
        // that expect none.
        EXPECT_EQ(recovered_files()["recovered_lap1"], c.recovered);
        EXPECT_EQ(capture.messages(target, Level::Warn), c.warnings);
        EXPECT_EQ(capture.messages(target, Level::Info).front(),
                  "Recovering active telemetry file for session abc");
        // The active file goes even if little or nothing in it was readable, since another attempt
        // would find no more.
        EXPECT_FALSE(std::filesystem::exists(active()));
        // Empties the folder, so the next case can't find this one's recovered file.
        for (const auto& name : names_in(folder("abc")))
            std::filesystem::remove(folder("abc") / name);
    }

    // A corrupt frame in the middle is passed over; the chunks after it still count.
    write_bytes(active(), cat({c1, corrupt, c3}));
    base::log::Capture capture;
    recover_active_file(root(), "abc");
    EXPECT_EQ(recovered_files()["recovered_lap1"], joined({first, third}));
    auto warnings = capture.messages(target, Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the beginning is compared, as the rest is the decompressor's own message.
    EXPECT_TRUE(warnings[0].starts_with("Failed to decompress recovered chunk: ")) << warnings[0];
}

// A lap file counts only for the samples it holds: late samples of a flushed
// lap that reached the active file are recovered, the rest is not written twice.
TEST_F(ActiveFileTest, LapFileSparesOnlyTheSamplesItHolds) {
    // Both belong to lap 3 but start at different values, so the late samples are not among those
    // in the lap file.
    auto lap3 = lap_samples(3, 20, 30.0f);
    auto late = lap_samples(3, 4, 40.0f);
    auto lap4 = lap_samples(4, 6, 50.0f);
    std::filesystem::create_directories(folder("abc"));
    ASSERT_TRUE(write_telemetry_file(lap_file_path(root(), "abc", 3), lap3));
    auto lap_file_before = file_bytes(lap_file_path(root(), "abc", 3));

    chunks_of({lap3, lap4});
    base::log::Capture capture;
    recover_active_file(root(), "abc");
    EXPECT_TRUE(capture.contains(Level::Debug, target, "Lap 3 already has a file, skipping recovery"));
    // Lap 3 is complete in its own file, so only lap 4 gets a recovered one.
    EXPECT_EQ(recovered_files(),
              (std::map<std::string, std::vector<TelemetrySample>>{{"recovered_lap4", lap4}}));
    EXPECT_EQ(file_bytes(lap_file_path(root(), "abc", 3)), lap_file_before);

    // Clears away the recovered lap 4 file, so the second round starts with the lap file alone.
    std::filesystem::remove(folder("abc") / names_in(folder("abc")).back());
    chunks_of({lap3, late});
    recover_active_file(root(), "abc");
    // The active file held 24 samples of lap 3; the 20 already in the lap file are left out and
    // the 4 late ones are written.
    EXPECT_EQ(recovered_files()["recovered_lap3"], late);
}

// Samples that exist only in the active file keep it until a recovery has written them.
TEST_F(ActiveFileTest, ActiveFileStaysWhenARecoveredFileCannotBeWritten) {
    auto samples = lap_samples(7, 12, 70.0f);
    chunks_of({samples});
    {
        // The folder refuses new files until this block ends, so the recovery can read the samples
        // but can't save them.
        FrozenFolder frozen(folder("abc"));
        if (!frozen.frozen())
            GTEST_SKIP() << "this file system cannot freeze a folder";
        base::log::Capture capture;
        recover_active_file(root(), "abc");
        auto warnings = capture.messages(target, Level::Warn);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_TRUE(warnings[0].starts_with("Failed to write recovered lap 7: IO error: ")) << warnings[0];
        EXPECT_EQ(warnings[1], "Keeping the active telemetry file of session abc for the next recovery");
    }
    EXPECT_TRUE(std::filesystem::exists(active()));
    // The folder accepts files again, and the kept active file yields all its samples. Only after
    // that is it removed.
    recover_active_file(root(), "abc");
    EXPECT_EQ(recovered_files()["recovered_lap7"], samples);
    EXPECT_FALSE(std::filesystem::exists(active()));
}

// A chunk the disk took only part of is cut off again, so later chunks stay readable.
TEST_F(ActiveFileTest, FailedAppendLeavesNoPartOfAChunk) {
    init("abc");
    push("abc", lap_samples(1, 10, 1.0f));
    EXPECT_EQ(flush_active("abc"), 10u);
    auto size_before = std::filesystem::file_size(active());

    // Many samples, so the chunk is sure to be larger than the ten bytes the limit leaves free.
    push("abc", lap_samples(1, 200, 2.0f));
    // By default this signal ends the process when a file grows past its limit. Ignored, it lets
    // the write fail with an ordinary error instead.
    auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Room for ten more bytes: the four of the length field and six of the frame could reach the
    // disk before the write is refused. Only the soft limit is lowered, so it can be raised again.
    tight.rlim_cur = size_before + 10;
    setrlimit(RLIMIT_FSIZE, &tight);
    auto failed = call(activity_flush_active_telemetry, {{"sessionId", "abc"}});
    // Restored before any check runs, because the limit applies to every file this process writes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, ignored);
    EXPECT_EQ(failed, base::refuse("IO error: File too large"));
    // Back to the old size, so no partial chunk is left. Otherwise the next chunk would be read as
    // the rest of the broken one.
    EXPECT_EQ(std::filesystem::file_size(active()), size_before);

    push("abc", lap_samples(1, 5, 3.0f));
    // Only the five new samples are written; the batch of the refused flush does not come back.
    EXPECT_EQ(flush_active("abc"), 5u);
    recover_active_file(root(), "abc");
    // The file reads as if the failed flush had never happened: the first ten samples, then the
    // last five.
    auto expected = lap_samples(1, 10, 1.0f);
    auto last = lap_samples(1, 5, 3.0f);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(recovered_files()["recovered_lap1"], expected);
}

} // namespace
} // namespace activity_store::testing
