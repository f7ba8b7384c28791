#pragma once
// Test support: an environment variable set (or, given nothing, removed) for
// the life of the object, and put back as it was after it.

#include <optional>
#include <string>
#include <utility>

namespace test_support {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    // A null `value` removes the variable.
    ScopedEnv(std::string name, const char* value)
        : ScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace test_support
