// Which addresses a request chosen from outside may connect to.

#include "kerbwise/public_address.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PublicAddress, KnowsThePublicInternetFromEverythingElse) {
    for (std::string_view other : {
             "127.0.0.1",
             "127.0.0.2",
             "127.255.255.254", // loopback
             "10.0.0.1",
             "172.16.0.1",
             "172.31.255.255",
             "192.168.1.1", // private
             "169.254.1.1",
             "169.254.169.254", // link-local, cloud metadata
             "100.64.0.1",
             "100.127.255.255", // shared address space
             "0.0.0.0",
             "0.1.2.3", // this network
             "224.0.0.1",
             "239.255.255.250", // multicast
             "240.0.0.1",
             "255.255.255.255", // reserved, broadcast
             "::1",
             "::", // loopback, unspecified
             "fc00::1",
             "fd12:3456::7", // unique-local
             "fe80::1",
             "fe80::1%eth0", // link-local, scoped
             "ff02::1",      // multicast
             "::ffff:127.0.0.1",
             "::ffff:8.8.8.8",
             "::ffff:7f00:1", // IPv4-mapped
             "::127.0.0.1",   // IPv4-compatible
             "64:ff9b::7f00:1",
             "64:ff9b::10.1.2.3", // NAT64 to a local IPv4
             "localhost",
             "example.com",
             "",
             "127.1",
             "1.2.3.4.5", // not numeric addresses
         })
        EXPECT_FALSE(kerbwise::is_public_address(other)) << other;
    for (std::string_view public_address :
         {"8.8.8.8", "1.1.1.1", "93.184.216.34", "172.32.0.1", "172.15.255.255", "100.128.0.1",
          "100.63.255.255", "169.255.0.1", "192.169.0.1", "223.255.255.255", "2606:4700::1111",
          "2a00:1450:4001::200e", "64:ff9b::808:808"})
        EXPECT_TRUE(kerbwise::is_public_address(public_address)) << public_address;
}

TEST(PublicAddress, TheCheckOfAConnectionExemptsOnlyTheMakersOrigin) {
    auto check = kerbwise::public_connection_check("https://api.maker.example");
    EXPECT_TRUE(check("https://example.com/page", "93.184.216.34"));
    // The same origin despite the capitals and the spelled-out default port, so the private
    // address is let through.
    EXPECT_TRUE(check("https://API.maker.example:443/api/x", "10.0.0.7"));
    // The refusal gives the host without the rest of the url.
    EXPECT_EQ(check("http://intranet.example/", "10.1.2.3"),
              std::unexpected(
                  std::string("refused to connect to 10.1.2.3 (intranet.example): not a public address")));
    EXPECT_FALSE(check("http://api.maker.example/", "10.0.0.7"));       // another scheme
    EXPECT_FALSE(check("https://api.maker.example:8443/", "10.0.0.7")); // another port
    // With no exempt origin, the address alone counts.
    EXPECT_FALSE(kerbwise::public_connection_check("")("https://api.maker.example/", "127.0.0.1"));
}

} // namespace
