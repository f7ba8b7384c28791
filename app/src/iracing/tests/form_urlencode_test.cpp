// Form encoding of the driver search's text, as browsers encode a form value.

#include "kerbwise/iracing/form_urlencode.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FormUrlencode, KeepsTheSafeSetAndEncodesEveryOtherByte) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    const std::vector<Case> cases = {
        {"fast driver", "fast+driver"},
        {"a&b=c", "a%26b%3Dc"},
        {"x+y", "x%2By"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"", ""},
        {"A-z_0.9*", "A-z_0.9*"},
        {"~/?#%", "%7E%2F%3F%23%25"},
        {"  ", "++"},
        {"\x01\xFF", "%01%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kerbwise::iracing::form_urlencode(c.text), c.encoded) << c.text;
}

} // namespace
