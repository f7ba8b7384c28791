// Where redirects may lead: http and https only, and never from a public
// server into this machine or its local networks.

#include "kerbwise/redirect_policy.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RedirectPolicy, KnowsLocalNetworkAddresses) {
    for (std::string_view local :
         {"127.0.0.1", "127.8.9.10", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
          "169.254.169.254", "100.64.0.1", "0.0.0.0", "::1", "::", "fd00::1", "fc12::3", "fe80::1",
          "fe80::1%eth0", "::ffff:127.0.0.1", "::ffff:192.168.0.2", "not an address", "",
          // multicast and reserved, the broadcast address among them
          "224.0.0.251", "239.255.255.250", "240.0.0.1", "255.255.255.255", "ff02::1",
          // IPv6 forms that carry a local IPv4 address
          "64:ff9b::10.0.0.1", "64:ff9b::7f00:1", "2002:c0a8:0101::1", "2002:7f00:1::", "::10.0.0.1",
          "::127.0.0.1", "64:ff9b:1::8.8.8.8"})
        EXPECT_TRUE(kerbwise::is_local_network_address(local)) << local;
    for (std::string_view public_address :
         {"8.8.8.8", "172.32.0.1", "100.128.0.1", "1.1.1.1", "2001:db8::1", "2606:4700::1111",
          "::ffff:8.8.8.8", "169.255.0.1", "223.255.255.255", "64:ff9b::8.8.8.8", "2002:0808:0808::1",
          "::8.8.8.8"})
        EXPECT_FALSE(kerbwise::is_local_network_address(public_address)) << public_address;
}

TEST(RedirectPolicy, FollowsOnlyWhatIsSafe) {
    EXPECT_TRUE(kerbwise::check_redirect_target("https://example.com/a"));
    EXPECT_TRUE(kerbwise::check_redirect_target("HTTP://example.com/a"));
    EXPECT_EQ(kerbwise::check_redirect_target("file:///etc/hostname").error(),
              "redirect to \"file:///etc/hostname\" refused: only http and https are followed");
    EXPECT_FALSE(kerbwise::check_redirect_target("ftp://example.com/"));

    EXPECT_TRUE(kerbwise::check_redirect_peer("93.184.216.34", "93.184.216.35"));
    EXPECT_TRUE(kerbwise::check_redirect_peer("127.0.0.1", "127.0.0.1")); // a local server redirects locally
    EXPECT_TRUE(kerbwise::check_redirect_peer("192.168.1.5", "8.8.8.8"));
    EXPECT_EQ(kerbwise::check_redirect_peer("93.184.216.34", "127.0.0.1").error(),
              "redirect from a public server to the local network address 127.0.0.1 refused");
    EXPECT_FALSE(kerbwise::check_redirect_peer("2606:4700::1111", "fe80::1"));
    // A first server whose address is unknown counts as public.
    EXPECT_FALSE(kerbwise::check_redirect_peer("", "192.168.1.1"));
    EXPECT_TRUE(kerbwise::check_redirect_peer("", "8.8.8.8"));
}

} // namespace
