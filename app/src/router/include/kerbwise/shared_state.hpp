#pragma once
// A piece of a module's state that its commands share: a shared handle to
// its own asynchronous mutex. Commands that touch different pieces never
// wait for each other, and a task that outlives its command keeps its own
// handle to the one piece it needs.

#include "desktop/async_mutex.hpp"

#include <memory>
#include <utility>

namespace kerbwise {

template <class T>
using Shared = std::shared_ptr<desktop::AsyncLocked<T>>;

template <class T, class... Args>
Shared<T> make_shared_state(Args&&... args) {
    return std::make_shared<desktop::AsyncLocked<T>>(std::forward<Args>(args)...);
}

} // namespace kerbwise
