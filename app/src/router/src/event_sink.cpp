#include "kerbwise/event_sink.hpp"

#include "desktop/app.hpp"

namespace kerbwise {

namespace {

class AppEventSink final : public EventSink {
  public:
    explicit AppEventSink(desktop::App& app) : m_app(app) {}
    void emit(std::string_view event, std::string payload_json) override {
        (void)m_app.emit(event, std::move(payload_json)); // the page may be gone or the program ending
    }

  private:
    desktop::App& m_app;
};

} // namespace

std::shared_ptr<EventSink> app_event_sink(desktop::App& app) {
    return std::make_shared<AppEventSink>(app);
}

} // namespace kerbwise
