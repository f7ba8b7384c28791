#include "base/json/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base::json {
namespace {

// The shortest decimal digits of a finite, non-zero value with the exponent of
// its last digit: value = digits * 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <class Float>
Decimal shortest_decimal(Float value) {
    std::array<char, 64> buffer{};
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    (void)ec; // 64 bytes always hold the shortest scientific form
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    Decimal decimal;
    if (!text.empty() && text.front() == '-') {
        decimal.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    for (char c : mantissa)
        if (c != '.')
            decimal.digits.push_back(c);
    decimal.exponent = exponent - static_cast<int>(decimal.digits.size()) + 1;
    return decimal;
}

// Lays out digits as the JSON writer does: plain decimals while the number
// has at most `max_integer_digits` digits before the point and no more than
// five leading zeros after it, scientific otherwise.
template <class Float>
void append_layout(std::string& out, Float value, int max_integer_digits) {
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    Decimal d = shortest_decimal(value);
    if (d.negative)
        out.push_back('-');
    const int length = static_cast<int>(d.digits.size());
    const int k = d.exponent;
    const int kk = length + k; // 10^(kk-1) <= |value| < 10^kk
    if (k >= 0 && kk <= max_integer_digits) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_integer_digits) {
        out.append(d.digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        out.push_back(d.digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(d.digits, 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
}

} // namespace

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_layout(out, value, 16);
}

void append_f32(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_layout(out, value, 13);
}

float narrow_to_f32(double value) {
    // FLT_MAX plus half of its last unit: from here on round-to-nearest gives infinity.
    constexpr double overflow = 0x1.ffffffp127;
    if (value >= overflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -overflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::string display_float(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    Decimal d = shortest_decimal(value);
    std::string out = d.negative ? "-" : "";
    const int length = static_cast<int>(d.digits.size());
    const int kk = length + d.exponent;
    if (d.exponent >= 0) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent), '0');
        out += ".0";
    } else if (kk > 0) {
        out.append(d.digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    }
    return out;
}

} // namespace base::json
