// Lap files on disk: the header, the compressed block, every refusal of the
// reader, the file names and the session-id rule.

#include "activity_store/models/sample_record.hpp"
#include "activity_store/telemetry/compressed_block.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_file_header.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace activity_store::testing {
namespace {

using namespace telemetry;

// Writes lap files through the production writer or builds them byte by byte, and checks the
// layout, what the reader accepts and the text of its refusals. A file is a 16-byte header
// followed by a block of encoded samples, compressed when bit 0 of the flags is set. `block_of`
// gives the plain block, `craft` puts any header over any body, and `read_error` returns the
// refusal as text. Tests that call `write_telemetry_file` create the folder first. Path names and
// the session-id rule are checked without files.
class TelemetryFileTest : public DataHomeTest {
  protected:
    std::filesystem::path path(std::string_view name = "lap_001.bin") const { return m_home / "abc" / name; }

    // A file of the given header over a plain or compressed block.
    std::filesystem::path craft(const TelemetryFileHeader& header, std::vector<std::uint8_t> body) const {
        // Nothing here is checked or adjusted, so header and body may contradict each other. Each
        // call overwrites the same file: read it before the next one is made.
        auto bytes = header.encode();
        std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
        file.insert(file.end(), body.begin(), body.end());
        write_bytes(path(), file);
        return path();
    }

    static std::vector<std::uint8_t> block_of(const std::vector<TelemetrySample>& samples) {
        std::vector<std::uint8_t> block;
        encode_samples(samples, block);
        return block;
    }

    std::string read_error(const std::filesystem::path& file) const {
        auto samples = read_telemetry_file(file);
        EXPECT_FALSE(samples);
        // A read that succeeds gives an empty string here, since `error()` needs a failed result;
        // the caller's comparison then fails as well.
        return samples ? std::string() : samples.error().to_string();
    }
};

TEST_F(TelemetryFileTest, WrittenFileHasTheHeaderAndReadsBackInOrder) {
    auto samples = lap_samples(3, 500, 120.0f);
    std::filesystem::create_directories(path().parent_path());
    ASSERT_TRUE(write_telemetry_file(path(), samples));

    auto bytes = file_bytes(path());
    ASSERT_GE(bytes.size(), telemetry_header_size);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + telemetry_header_size);
    // 500 samples are 0x01F4, stored low byte first as F4 01. The 2 is the version and the 1 after
    // it the flags, with bit 0 set for a compressed block.
    EXPECT_EQ(header,
              (std::vector<std::uint8_t>{'O', 'B', 'T', 'M', 2, 1, 60, 0, 0xF4, 0x01, 0, 0, 0, 0, 0, 0}));
    auto body = decompress_block(std::span(bytes).subspan(telemetry_header_size));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, block_of(samples));
    EXPECT_EQ(read_telemetry_file(path()).value(), samples);
}

TEST_F(TelemetryFileTest, EmptyListIsAHeaderOverTheCompressedCountAlone) {
    std::filesystem::create_directories(path().parent_path());
    ASSERT_TRUE(write_telemetry_file(path(), {}));
    auto bytes = file_bytes(path());
    EXPECT_EQ(bytes[8], 0); // sample_count
    auto body = decompress_block(std::span(bytes).subspan(telemetry_header_size));
    // An empty list still writes its 8-byte count of zero. That sets it apart from a block of no
    // bytes at all, which the reader refuses.
    EXPECT_EQ(body.value(), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(read_telemetry_file(path()).value(), std::vector<TelemetrySample>());
}

TEST_F(TelemetryFileTest, NanKeepsItsBits) {
    TelemetrySample odd = sample(1, 0);
    // Set after `sample` has run, because that turns `session_time * 60` into an integer, which is
    // undefined for a NaN.
    odd.session_time = std::bit_cast<float>(0x7FC01234u);
    odd.world_x = -std::numeric_limits<float>::infinity();
    std::filesystem::create_directories(path().parent_path());
    ASSERT_TRUE(write_telemetry_file(path(), {odd}));
    auto back = read_telemetry_file(path()).value();
    ASSERT_EQ(back.size(), 1u);
    // A NaN never equals itself, so the bits are compared; the low bits 0x1234 would be lost if a
    // default NaN were written in its place.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back[0].session_time), 0x7FC01234u);
    EXPECT_EQ(back[0].world_x, -std::numeric_limits<float>::infinity());
}

TEST_F(TelemetryFileTest, ReaderTakesWhatTheHeaderAllows) {
    auto samples = lap_samples(1, 3, 10.0f);
    struct Case {
        const char* name;
        std::uint8_t version;
        std::uint8_t flags;
        std::uint32_t claimed_count;
        bool compressed_body;
        std::size_t trailing_bytes;
    };
    // The reader goes by the count inside the block, so 999 in the header still gives three
    // samples. 0xFE is 1111 1110 in binary: every flag but bit 0, hence a plain block. Bytes after
    // the third record are ignored.
    const Case cases[] = {
        {"version 0", 0, 1, 3, true, 0},
        {"version 1", 1, 1, 3, true, 0},
        {"count in the header disagrees", 2, 1, 999, true, 0},
        {"plain block (flags bit 0 clear)", 2, 0, 3, false, 0},
        {"other flag bits ignored", 2, 0xFE, 3, false, 0},
        {"bytes after the last record", 2, 0, 3, false, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryFileHeader header;
        header.version = c.version;
        header.flags = c.flags;
        header.sample_count = c.claimed_count;
        header.variant = 99;
        auto block = block_of(samples);
        block.resize(block.size() + c.trailing_bytes, 0xAB);
        auto body = c.compressed_body ? compress_block(block).value() : block;
        EXPECT_EQ(read_telemetry_file(craft(header, body)).value(), samples);
    }
}

TEST_F(TelemetryFileTest, ReaderRefusals) {
    auto samples = lap_samples(1, 3, 10.0f);
    auto block = block_of(samples);
    // A default header says compressed, so the flags are cleared for the plain bodies below.
    TelemetryFileHeader plain;
    plain.flags = 0;

    EXPECT_EQ(read_error(path("lap_003.bin")),
              "Activity not found: Telemetry file not found: \"" + path("lap_003.bin").string() + "\"");

    // Six correct bytes of a 16-byte header: the short read is reported as an IO error, not as a
    // bad header.
    write_bytes(path(), {'O', 'B', 'T', 'M', 2, 1});
    EXPECT_EQ(read_error(path()), "IO error: unexpected end of file");

    // The body is good, so the version alone is refused.
    TelemetryFileHeader future;
    future.version = 3;
    EXPECT_EQ(read_error(craft(future, compress_block(block).value())),
              "Invalid data: Invalid telemetry file: magic=[79, 66, 84, 77], version=3");
    future.version = 255;
    future.magic = {'X', 'Y', 'Z', 0};
    EXPECT_EQ(read_error(craft(future, {})),
              "Invalid data: Invalid telemetry file: magic=[88, 89, 90, 0], version=255");

    EXPECT_EQ(read_error(craft(plain, {})),
              "Invalid data: Failed to deserialize samples: io error: unexpected end of file");
    // One byte short: the last record is incomplete, and no partial list comes back.
    auto cut = block;
    cut.pop_back();
    EXPECT_EQ(read_error(craft(plain, cut)),
              "Invalid data: Failed to deserialize samples: io error: unexpected end of file");

    TelemetryFileHeader compressed;
    EXPECT_TRUE(read_error(craft(compressed, {1, 2, 3, 4, 5}))
                    .starts_with("Invalid data: Failed to decompress samples: "));
    // Cut off rather than garbled: the decoder runs out of input inside a frame, which has its own
    // message.
    auto frame = compress_block(block).value();
    frame.resize(frame.size() - 3);
    EXPECT_EQ(read_error(craft(compressed, frame)),
              "Invalid data: Failed to decompress samples: compressed block ends inside a frame");

    std::filesystem::create_directories(path("folder.bin"));
    EXPECT_TRUE(read_error(path("folder.bin")).starts_with("IO error: "));
}

// Output past the limit is refused while it is decompressed, whatever the
// frame claims. The block may be several concatenated frames (one stream).
TEST_F(TelemetryFileTest, DecompressionStopsAtTheLimit) {
    // Two frames of 1000 bytes read as one block of 2000. The limit is inclusive: 2000 passes and
    // 1999 refuses.
    auto frame = compress_block(std::vector<std::uint8_t>(1000, 7)).value();
    auto twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(decompress_block(twice, 2000).value(), std::vector<std::uint8_t>(2000, 7));
    EXPECT_EQ(decompress_block(twice, 1999).error(), "decompressed size exceeds 1999 bytes");

    // 64 frames of 1 MiB of zeros and one of a single byte: 64 MiB and one byte from a few kilobytes.
    auto mebibyte = compress_block(std::vector<std::uint8_t>(1024 * 1024, 0)).value();
    auto one_byte = compress_block(std::vector<std::uint8_t>(1, 0)).value();
    std::vector<std::uint8_t> past_limit;
    // 64 times 1048576 is 67108864, exactly the default limit, so the single byte after it is what
    // goes over.
    for (int i = 0; i < 64; ++i)
        past_limit.insert(past_limit.end(), mebibyte.begin(), mebibyte.end());
    past_limit.insert(past_limit.end(), one_byte.begin(), one_byte.end());
    EXPECT_LT(past_limit.size(), 64u * 1024);
    EXPECT_EQ(decompress_block(past_limit).error(), "decompressed size exceeds 67108864 bytes");
}

// A write that fails leaves the earlier file as it was, and no part of the new one.
TEST_F(TelemetryFileTest, FailedWriteKeepsTheEarlierFile) {
    auto first = lap_samples(1, 10, 1.0f);
    std::filesystem::create_directories(path().parent_path());
    ASSERT_TRUE(write_telemetry_file(path(), first));
    StoreResult<void> failed;
    {
        // The freeze covers the one write; `failed` is declared outside so that it can be checked
        // after this scope ends.
        FrozenFolder frozen(path().parent_path());
        if (!frozen.frozen())
            GTEST_SKIP() << "this file system cannot freeze a folder";
        failed = write_telemetry_file(path(), lap_samples(1, 20, 2.0f));
    }
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().to_string().starts_with("IO error: ")) << failed.error().to_string();
    EXPECT_EQ(read_telemetry_file(path()).value(), first);
    EXPECT_EQ(names_in(path().parent_path()), std::vector<std::string>{"lap_001.bin"});
}

TEST(TelemetryPaths, FileNames) {
    // Lap numbers are padded with zeros to three characters, the sign included: 7 gives 007, -1
    // gives -01, and 1000 grows to four. Recovered and incomplete names are not padded.
    const std::pair<std::int32_t, const char*> laps[] = {
        {0, "lap_000.bin"},   {1, "lap_001.bin"},     {7, "lap_007.bin"},  {42, "lap_042.bin"},
        {999, "lap_999.bin"}, {1000, "lap_1000.bin"}, {-1, "lap_-01.bin"}, {-5, "lap_-05.bin"},
    };
    for (auto [lap, name] : laps)
        EXPECT_EQ(lap_file_path("/t", "abc", lap), std::filesystem::path("/t/abc") / name) << lap;
    EXPECT_EQ(active_file_path("/t", "abc"), "/t/abc/_active_abc.bin");
    EXPECT_EQ(recovered_file_name(7, 1781553472), "recovered_lap7_1781553472.bin");
    EXPECT_EQ(incomplete_file_name(12, 1781553472), "incomplete_lap12_1781553472.bin");
    EXPECT_EQ(relative_file_path("abc", lap_file_name(7)), "abc/lap_007.bin");
}

TEST(SessionIdRule, RefusesWhatCannotNameOneFolder) {
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the full length: "abc\0x" has five characters, while a C string would
    // end at the null and pass as `abc`.
    for (auto id : {""sv, "."sv, ".."sv, "a/b"sv, "a\\b"sv, "c:"sv, "/"sv, "abc\0x"sv, "../abc"sv}) {
        auto checked = check_session_id(id);
        ASSERT_FALSE(checked) << id;
        EXPECT_EQ(checked.error().kind(), ActivityStoreError::Kind::InvalidData);
    }
    EXPECT_EQ(check_session_id("a/b").error().to_string(),
              "Invalid data: Session id \"a/b\" cannot name a telemetry folder");
    // Only `.` and `..` are special among the dots: three dots, a leading dot and a space are
    // ordinary folder names.
    for (auto id : {"abc"sv, "iracing_1781553472_spa"sv, "..."sv, "a b"sv, ".hidden"sv})
        EXPECT_TRUE(check_session_id(id)) << id;
}

} // namespace
} // namespace activity_store::testing
