/*
 * Sets or removes one environment variable for an object's lifetime: the old value is saved before
 * the change, and an empty saved value makes the destructor unset the variable.
 */
#include "test_support/scoped_env.hpp"

#include <cstdlib>

namespace test_support {
namespace {

void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    set_or_remove(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    set_or_remove(m_name, m_old);
}

} // namespace test_support
