// Bridge messages with bytes: the frame the page's bridge sends to the page
// scheme becomes the same message as by script message, its byte arguments
// binary values; anything else is refused whole.

#include "desktop/bridge_frame.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

std::string frame(const std::string& header, const std::string& parts) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    return out + header + parts;
}

TEST(BridgeFrame, ByteArgumentsBecomeBinaryValuesBesideTheJsonOnes) {
    std::string audio("RIFF\0\xff\x01", 7);
    auto message = desktop::decode_bridge_frame(frame(
        R"({"t":"tok","k":"invoke","n":"transcribe_audio","a":{"sttProvider":"whisper"},"b":[["audioData",7],["empty",0]]})",
        audio));
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ((*message)["n"], "transcribe_audio");
    EXPECT_FALSE(message->contains("b"));
    const json& args = (*message)["a"];
    EXPECT_EQ(args["sttProvider"], "whisper");
    ASSERT_TRUE(args["audioData"].is_binary());
    EXPECT_EQ(std::string(args["audioData"].get_binary().begin(), args["audioData"].get_binary().end()),
              audio);
    EXPECT_TRUE(args["empty"].get_binary().empty());

    // Without parts it is a message like any other.
    auto plain = desktop::decode_bridge_frame(frame(R"({"t":"tok","k":"answer","n":"ticket"})", ""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, json::parse(R"({"t":"tok","k":"answer","n":"ticket","a":{}})"));
}

TEST(BridgeFrame, AnythingElseIsRefusedWhole) {
    std::string refused = "The bridge message is malformed";
    std::string header = R"({"t":"tok","k":"invoke","n":"x","b":[["data",3]]})";
    std::string long_header(4, '\xff');
    for (const std::string& body : std::vector<std::string>{
             "", "\x02\0\0",
             long_header + "{}",                                     // a header longer than the body
             frame("[1]", ""),                                       // not an object
             frame("{broken", ""),                                   // not JSON
             frame(R"({"a":[1]})", ""),                              // arguments that are no object
             frame(header, "ab"),                                    // fewer bytes than announced
             frame(header, "abcd"),                                  // more bytes than announced
             frame(R"({"b":[["data",-1]]})", ""),                    // a count that is no unsigned number
             frame(R"({"b":[["data"]]})", ""),                       // a part without its count
             frame(R"({"b":{"data":1}})", "a"),                      // parts that are no list
             frame(R"({"b":[[5,1]]})", "a"),                         // a name that is no text
             frame(R"({"b":[["data",18446744073709551615]]})", "a"), // a count beyond the body
         })
        EXPECT_EQ(desktop::decode_bridge_frame(body), std::unexpected(refused)) << json(body).dump();
}

} // namespace
