// The telemetry sample: its JSON list, its reading with the exact messages, and
// the 37-byte record with the list form that the telemetry files hold.

#include "activity_store/models/sample_record.hpp"
#include "activity_store/models/telemetry_sample.hpp"
#include "base/json/read.hpp"

#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace activity_store;

// Distinct values in every field, so that the byte layout shows each offset.
TelemetrySample marked() {
    // The bytes within each multi-byte integer differ too, so a swapped byte order shows: 0x0102
    // must be stored as 02 01. The values -128, 127 and 0x81 would reveal a signed field treated
    // as unsigned, or the reverse.
    return TelemetrySample{1.0f,   0.5f,   0x0102, 0x03040506, 7,    8,    9,   -1,   -2,
                           0x0a0b, 0x0c0d, 0x0e0f, -2.0f,      2.0f, -128, 127, 0x10, 0x81};
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Each byte gives exactly two digits, so byte n starts at character 2n of the result.
    for (std::uint8_t b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

TEST(TelemetrySampleJson, WritesCompactListsWithShortestFloats) {
    EXPECT_EQ(serialize_telemetry_samples({}), "[]");
    EXPECT_EQ(serialize_telemetry_samples({marked()}),
              R"([{"sessionTime":1.0,"trackPct":0.5,"lap":258,"replayFrame":50595078,"throttle":7,"brake":8,)"
              R"("clutch":9,"steering":-1,"gear":-2,"speedKmh":2571,"rpm":3085,"fuelDl":3599,"worldX":-2.0,)"
              R"("worldY":2.0,"latG":-128,"lonG":127,"tireTempAvg":16,"flags":129}])");

    struct Case {
        float value;
        std::string text;
    };
    // Whole numbers keep a ".0" and negative zero keeps its sign. JSON has no NaN or infinity, so
    // both become null, which the reader refuses for a float field: such a sample can be written
    // but not read back.
    const std::vector<Case> floats = {
        {0.1f, "0.1"},
        {12.0f, "12.0"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {123.456f, "123.456"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : floats) {
        TelemetrySample sample;
        sample.session_time = c.value;
        std::string text = serialize_telemetry_samples({sample});
        // sessionTime is the first key, so cutting at the first comma leaves only the value under
        // test and ignores the other fields.
        EXPECT_EQ(text.substr(0, text.find(',')), R"([{"sessionTime":)" + c.text) << c.text;
    }
}

std::string read_message(const std::string& json) {
    // Success is turned into the text "ok", so accepted and refused inputs can share one table.
    auto sample = TelemetrySample::deserialize(nlohmann::json::parse(json));
    return sample ? "ok" : sample.error().message;
}

// A sample object in which one key holds `value` (JSON text).
std::string with(const std::string& key, const std::string& value) {
    // The ordered JSON type keeps the keys in written order. Assigning to a known key replaces its
    // value in place, an unknown key is added at the end, and an empty `value` removes the key.
    auto object = nlohmann::ordered_json::parse(serialize_telemetry_samples({marked()}))[0];
    if (value.empty())
        object.erase(key);
    else
        object[key] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

TEST(TelemetrySampleJson, ReadingRefusals) {
    struct Case {
        std::string input;
        std::string message;
    };
    // Integer fields are checked against the limits of their type, and a floating-point number is
    // refused even when whole, as with 3.0 for lap. Floats have no range check, so a trackPct of
    // 1.5 passes. When several fields are missing, the message names the first in field order. A
    // plain list is accepted too, if it has exactly 18 elements; too few and too many give
    // different messages.
    const std::vector<Case> cases = {
        {with("throttle", "255"), "ok"},
        {with("throttle", "256"), "invalid value: integer `256`, expected u8"},
        {with("gear", "-128"), "ok"},
        {with("gear", "128"), "invalid value: integer `128`, expected i8"},
        {with("gear", "-129"), "invalid value: integer `-129`, expected i8"},
        {with("latG", "130"), "invalid value: integer `130`, expected i8"},
        {with("replayFrame", "4294967295"), "ok"},
        {with("replayFrame", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {with("lap", "-1"), "invalid value: integer `-1`, expected u16"},
        {with("lap", "3.0"), "invalid type: floating point `3.0`, expected u16"},
        {with("lap", R"("3")"), "invalid type: string \"3\", expected u16"},
        {with("rpm", "2.5"), "invalid type: floating point `2.5`, expected u16"},
        {with("sessionTime", "null"), "invalid type: null, expected f32"},
        {with("trackPct", "1.5"), "ok"},
        {with("worldX", "1e300"), "ok"},
        {with("extra", "[1,2]"), "ok"},
        {R"({"sessionTime":1,"trackPct":0})", "missing field `lap`"},
        {R"([1,0.5,1,2,3,4,5,6,7,8,9,10,11.5,12.5,13,14,15])",
         "invalid length 17, expected struct TelemetrySample with 18 elements"},
        {R"([1,0.5,1,2,3,4,5,6,7,8,9,10,11.5,12.5,13,14,15,16])", "ok"},
        {R"([1,0.5,1,2,3,4,5,6,7,8,9,10,11.5,12.5,13,14,15,16,17])",
         "invalid length 19, expected fewer elements in array"},
        {"[]", "invalid length 0, expected struct TelemetrySample with 18 elements"},
        {R"("sample")", "invalid type: string \"sample\", expected struct TelemetrySample"},
        {"null", "invalid type: null, expected struct TelemetrySample"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_message(c.input), c.message) << c.input;

    // A key in other letter case is skipped like any unknown key.
    auto renamed = nlohmann::ordered_json::parse(with("sessionTime", ""));
    // The correctly spelled key was removed above, so this one could only satisfy the reader if
    // letter case were ignored.
    renamed["SessionTime"] = 1;
    EXPECT_EQ(read_message(renamed.dump()), "missing field `sessionTime`");
    // An integer float field reads as the nearest float and writes back whole.
    auto integer_time = TelemetrySample::deserialize(nlohmann::json::parse(with("sessionTime", "12")));
    ASSERT_TRUE(integer_time);
    EXPECT_EQ(integer_time->session_time, 12.0f);
    auto huge = TelemetrySample::deserialize(nlohmann::json::parse(with("worldX", "-1e300")));
    ASSERT_TRUE(huge);
    // -1e300 is finite as a double but beyond the range of a float, so it becomes negative
    // infinity instead of being refused.
    EXPECT_EQ(huge->world_x, -std::numeric_limits<float>::infinity());
}

TEST(SampleRecord, FixedLittleEndianLayout) {
    std::vector<std::uint8_t> bytes;
    encode_sample(marked(), bytes);
    // The fields are packed without padding: replayFrame starts at byte 10, right after the two
    // bytes of lap, where a plain struct copy would usually align it to 12.
    ASSERT_EQ(bytes.size(), sample_record_size);
    EXPECT_EQ(hex(bytes), "0000803f"     // sessionTime 1.0
                          "0000003f"     // trackPct 0.5
                          "0201"         // lap
                          "06050403"     // replayFrame
                          "070809"       // throttle, brake, clutch
                          "fffe"         // steering -1, gear -2
                          "0b0a0d0c0f0e" // speedKmh, rpm, fuelDl
                          "000000c0"     // worldX -2.0
                          "00000040"     // worldY 2.0
                          "807f1081");   // latG, lonG, tireTempAvg, flags

    std::vector<std::uint8_t> empty;
    encode_samples({}, empty);
    // An empty list is still eight bytes long, because the 64-bit count is written even when it is
    // 0.
    EXPECT_EQ(empty, std::vector<std::uint8_t>(8, 0));
    std::vector<std::uint8_t> three;
    encode_samples({marked(), marked(), marked()}, three);
    EXPECT_EQ(three.size(), 8 + 3 * sample_record_size);
    // Sixteen hex digits are the eight bytes of the count, lowest byte first, so 3 begins with 03.
    // The whole is 8 + 3 * 37 = 119 bytes.
    EXPECT_EQ(hex(three).substr(0, 16), "0300000000000000");
}

TEST(SampleRecord, RoundTripKeepsFloatBitPatterns) {
    std::vector<TelemetrySample> samples(4, marked());
    // The quiet bit is clear in 0x7fa00001. Passing the value through a conversion to double and
    // back would typically set it and give 0x7fe00001, so the codec has to move raw bits.
    samples[0].session_time = std::bit_cast<float>(0x7fa00001u); // signalling NaN with a payload
    samples[1].track_pct = std::bit_cast<float>(0xffc12345u);    // negative quiet NaN
    samples[2].world_x = -0.0f;
    samples[3].world_y = std::numeric_limits<float>::infinity();
    std::vector<std::uint8_t> bytes;
    encode_samples(samples, bytes);
    bytes.insert(bytes.end(), {0xde, 0xad}); // trailing bytes are ignored

    auto decoded = decode_samples(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), samples.size());
    std::vector<std::uint8_t> again;
    encode_samples(*decoded, again);
    // The encoded bytes are compared, not the samples, because a NaN never equals itself. The two
    // extra bytes are cut off, as encoding again does not produce them.
    EXPECT_EQ(again, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 2));
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[0].session_time), 0x7fa00001u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[1].track_pct), 0xffc12345u);
    // -0.0f == 0.0f is true, so only the sign bit can show that negative zero survived.
    EXPECT_TRUE(std::signbit((*decoded)[2].world_x));
}

TEST(SampleRecord, TruncatedInputFailsAsAWhole) {
    std::vector<std::uint8_t> three;
    encode_samples({marked(), marked(), marked()}, three);
    std::vector<std::uint8_t> max_count(8, 0xff); // a count of 2^64-1 and nothing after it
    std::vector<std::uint8_t> huge_count = three;
    // Byte 7 is the highest byte of the little-endian count, so 0x80 sets bit 63 while the low
    // byte stays 3. Reserving memory for that many records would throw, whereas the decoder has to
    // return its usual error.
    huge_count[7] = 0x80; // 2^63 + 3 records claimed, three present

    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* what;
    };
    // The full input is 119 bytes. The third case keeps 118 and the fourth 8 + 74 + 10 = 92, which
    // leaves 10 of the last record's 37 bytes. Complete records before the cut are not returned.
    const std::vector<Case> cases = {
        {{}, "no count"},
        {{1, 0, 0, 0}, "half a count"},
        {std::vector<std::uint8_t>(three.begin(), three.end() - 1), "third record one byte short"},
        {std::vector<std::uint8_t>(three.begin(), three.begin() + 8 + 2 * 37 + 10),
         "inside the third record"},
        {max_count, "largest count, no records"},
        {huge_count, "count beyond what an allocation could hold"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_samples(c.bytes);
        // This has to stop the test on failure, since calling error() on a result that holds a
        // value is undefined.
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error(), "io error: unexpected end of file") << c.what;
    }
    // Eight zero bytes are a complete, empty list, unlike input that ends before its count does.
    EXPECT_EQ(decode_samples(std::vector<std::uint8_t>(8, 0))->size(), 0u);
}

} // namespace
