#pragma once
// Events from the native side to the pages: global events of the web view,
// delivered to every window. Callable from any thread; an emission that
// fails is dropped, never a command's error.

#include <memory>
#include <string>
#include <string_view>

namespace desktop {
class App;
}

namespace kerbwise {

class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// The application's own events; the application must outlive the sink's users.
std::shared_ptr<EventSink> app_event_sink(desktop::App& app);

} // namespace kerbwise
