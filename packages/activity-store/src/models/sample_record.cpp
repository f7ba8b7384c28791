/*
 * Packs telemetry samples into fixed-size little-endian records and unpacks them again. One field
 * list drives writing, reading and the size check, so both directions use the same order.
 * encode_sample appends a bare record, while encode_samples puts a 64-bit count before its
 * records, and decode_samples expects that count.
 */
#include "activity_store/models/sample_record.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace activity_store {
namespace {

static_assert(std::numeric_limits<float>::is_iec559, "the record stores IEEE 754 single precision");

// The unsigned integer of a field's width; floats travel as their bit patterns.
template <class T>
using Bits = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, float>, std::int32_t, T>>;

// Writes the value lowest byte first and returns the position after it, so that calls can be
// chained. A 16-bit 0x1234 becomes 34 12. The caller must already have made room.
template <class T>
std::uint8_t* put(std::uint8_t* at, T value) {
    auto bits = std::bit_cast<Bits<T>>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &bits, sizeof bits);
    } else {
        for (std::size_t i = 0; i < sizeof bits; ++i)
            at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return at + sizeof bits;
}

// The mirror of put. It does not know where the buffer ends, so the caller must have checked that
// the bytes are there.
template <class T>
const std::uint8_t* get(const std::uint8_t* at, T& value) {
    Bits<T> bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, at, sizeof bits);
    } else {
        for (std::size_t i = 0; i < sizeof bits; ++i)
            bits = static_cast<Bits<T>>(bits | static_cast<Bits<T>>(static_cast<Bits<T>>(at[i]) << (8 * i)));
    }
    value = std::bit_cast<T>(bits);
    return at + sizeof bits;
}

// The record's fields are the sample's fields in declaration order.
constexpr auto sample_fields = base::json::description_of<TelemetrySample>();

// Adds up the fields one by one, because sizeof of the whole struct could include padding that the
// record does not hold.
constexpr std::size_t field_bytes() {
    std::size_t total = 0;
    sample_fields.for_each(
        [&](const auto& field) { total += sizeof(typename std::decay_t<decltype(field)>::type); });
    return total;
}
// The buffers are sized with sample_record_size but filled field by field; if the two differed,
// writing would miss the end of the buffer.
static_assert(field_bytes() == sample_record_size);

std::uint8_t* write_record(const TelemetrySample& sample, std::uint8_t* at) {
    sample_fields.for_each([&](const auto& field) { at = put(at, field.get(sample)); });
    return at;
}

} // namespace

void encode_sample(const TelemetrySample& sample, std::vector<std::uint8_t>& out) {
    // Kept as an offset and not a pointer, because resize may move the buffer. What out already
    // holds stays in front.
    std::size_t start = out.size();
    out.resize(start + sample_record_size);
    write_record(sample, out.data() + start);
}

void encode_samples(const std::vector<TelemetrySample>& samples, std::vector<std::uint8_t>& out) {
    std::size_t start = out.size();
    out.resize(start + sizeof(std::uint64_t) + samples.size() * sample_record_size);
    std::uint8_t* at = put(out.data() + start, static_cast<std::uint64_t>(samples.size()));
    for (const auto& sample : samples)
        at = write_record(sample, at);
}

std::expected<std::vector<TelemetrySample>, std::string> decode_samples(std::span<const std::uint8_t> bytes) {
    auto truncated = [] { return std::unexpected(std::string(unexpected_end_of_file_message)); };
    // Has to come first: it makes the count readable and keeps the subtraction below from wrapping
    // around.
    if (bytes.size() < sizeof(std::uint64_t))
        return truncated();
    std::uint64_t count = 0;
    const std::uint8_t* at = get(bytes.data(), count);
    // Dividing, not multiplying, so that no count can overflow the size test.
    if (count > (bytes.size() - sizeof(std::uint64_t)) / sample_record_size)
        return truncated();
    std::vector<TelemetrySample> samples;
    // A larger count only makes the vector grow on the way, so the number in the header does not
    // set the size of the first allocation.
    samples.reserve(std::min<std::uint64_t>(count, max_reserved_samples));
    // The count was checked against the size, so the fields need no checks of their own. Bytes
    // after the last counted record are left unread.
    for (std::uint64_t i = 0; i < count; ++i) {
        TelemetrySample& sample = samples.emplace_back();
        sample_fields.for_each([&](const auto& field) { at = get(at, field.get(sample)); });
    }
    return samples;
}

} // namespace activity_store
