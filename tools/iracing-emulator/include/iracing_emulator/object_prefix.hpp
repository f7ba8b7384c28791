#pragma once
// Gives the shared-memory objects of one test names of their own
// (KERBWISE_SHM_PREFIX), so that tests run side by side, and removes whatever
// the test left behind, also after a killed emulator.

#include <string>

namespace iracing_emulator {

class ScopedObjectPrefix {
  public:
    // "kwtest-<pid>-<n>-", new for every instance.
    ScopedObjectPrefix();
    // A prefix chosen elsewhere, for an emulator that writes the objects of a
    // program started with that prefix.
    explicit ScopedObjectPrefix(std::string prefix);
    ~ScopedObjectPrefix(); // removes the simulators' objects under the prefix, unsets the variable
    ScopedObjectPrefix(const ScopedObjectPrefix&) = delete;
    ScopedObjectPrefix& operator=(const ScopedObjectPrefix&) = delete;

    const std::string& prefix() const { return m_prefix; }

  private:
    std::string m_prefix;
};

} // namespace iracing_emulator
