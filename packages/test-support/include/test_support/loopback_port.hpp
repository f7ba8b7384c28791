#pragma once
// Test support: ports on the loopback interface, for servers a test starts
// (never a fixed port: other runs share the machine).

namespace test_support {

// A port nothing listens on now (the system's choice for port 0).
int free_port();

// Whether a server on this machine accepts connections on the port.
bool accepts_connections(int port);

} // namespace test_support
