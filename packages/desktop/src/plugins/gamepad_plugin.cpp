/*
 * Reads game controllers through libmanette and emits their button changes to the pages as events.
 * Monitor holds the connection to the library: its static callbacks receive the Monitor as user
 * data and pass on to its methods. GamepadButtons decides what counts as a change, and only
 * changes it returns are sent. The Monitor is created in windows_created() and destroyed in
 * shutdown(), which ends the callbacks.
 */
#include "desktop/plugins/gamepad_plugin.hpp"

#include "base/log.hpp"
#include "desktop/app.hpp"

#include <libmanette.h>
#include <vector>

namespace desktop {

namespace {

inline constinit base::log::Target gamepad_log{"desktop::gamepad"};

} // namespace

// libmanette calls back on the main context, which is the window thread's.
struct GamepadPlugin::Monitor {
    // Not owned. It is set before any signal is connected, since send() uses it unchecked.
    App* app = nullptr;
    ManetteMonitor* monitor = nullptr;
    GamepadButtons buttons;
    std::vector<ManetteDevice*> devices; // each with a reference of ours

    // Handlers are disconnected before the references are dropped: the library may hold its own
    // reference, and an object that lives on would call back into a destroyed Monitor.
    ~Monitor() {
        for (ManetteDevice* device : devices) {
            g_signal_handlers_disconnect_by_data(device, this);
            g_object_unref(device);
        }
        if (monitor) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_object_unref(monitor);
        }
    }

    void send(const GamepadButtonChange& change) {
        gamepad_log.debug("Button {} of gamepad {} {}", change.button_index, change.gamepad_index,
                          change.pressed ? "pressed" : "released");
        (void)app->emit(gamepad_button_event, gamepad_button_payload(change));
    }

    // Connected to both the press and the release signal, so the event's type tells which one it
    // was.
    static void button_event(ManetteDevice* device, ManetteEvent* event, gpointer self) {
        auto* monitor = static_cast<Monitor*>(self);
        guint16 code = 0;
        if (!manette_event_get_button(event, &code))
            return;
        bool pressed = manette_event_get_event_type(event) == MANETTE_EVENT_BUTTON_PRESS;
        // No change comes back when there is nothing to report, and then no event is emitted.
        if (auto change =
                monitor->buttons.button(device, code, manette_event_get_hardware_index(event), pressed))
            monitor->send(*change);
    }

    static void connected(ManetteMonitor*, ManetteDevice* device, gpointer self) {
        static_cast<Monitor*>(self)->add(device);
    }

    static void disconnected(ManetteMonitor*, ManetteDevice* device, gpointer self) {
        static_cast<Monitor*>(self)->remove(device);
    }

    // A device can arrive both from the listing at start and from the connected signal. Adding it
    // twice would connect the handlers twice and take a second reference, so a known device is
    // left alone.
    void add(ManetteDevice* device) {
        for (ManetteDevice* known : devices)
            if (known == device)
                return;
        const char* name = manette_device_get_name(device);
        int slot = buttons.connect(device, name ? name : "");
        gamepad_log.info("Gamepad connected: {} (slot {})", name ? name : "unnamed", slot);
        // Keeps the device valid while it is in the list; remove() or the destructor gives the
        // reference back.
        g_object_ref(device);
        devices.push_back(device);
        g_signal_connect(device, "button-press-event", G_CALLBACK(button_event), this);
        g_signal_connect(device, "button-release-event", G_CALLBACK(button_event), this);
    }

    // A device that was never added is passed over without effect.
    void remove(ManetteDevice* device) {
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (*it != device)
                continue;
            // A button held while the device goes is let go, not left pressed.
            for (const auto& change : buttons.disconnect(device))
                send(change);
            // The name belongs to the device, so it is read and logged before our reference goes.
            const char* name = manette_device_get_name(device);
            gamepad_log.info("Gamepad disconnected: {}", name ? name : "unnamed");
            g_signal_handlers_disconnect_by_data(device, this);
            g_object_unref(device);
            devices.erase(it);
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
    }
};

GamepadPlugin::GamepadPlugin() = default;
GamepadPlugin::~GamepadPlugin() = default;

void GamepadPlugin::windows_created(App& app) {
    m_monitor = std::make_unique<Monitor>();
    m_monitor->app = &app;
    m_monitor->monitor = manette_monitor_new();
    // The raw Monitor pointer given to the signals stays good because the object lives on the heap
    // and is released only through m_monitor.
    g_signal_connect(m_monitor->monitor, "device-connected", G_CALLBACK(Monitor::connected), m_monitor.get());
    g_signal_connect(m_monitor->monitor, "device-disconnected", G_CALLBACK(Monitor::disconnected),
                     m_monitor.get());
    // Controllers plugged in before the start are added from this listing, the later ones through
    // the signal above.
    ManetteMonitorIter* devices = manette_monitor_iterate(m_monitor->monitor);
    ManetteDevice* device = nullptr;
    while (manette_monitor_iter_next(devices, &device))
        m_monitor->add(device);
    manette_monitor_iter_free(devices);
    gamepad_log.debug("Reading game controllers natively ({} connected)", m_monitor->devices.size());
}

// Does nothing if windows_created() never ran.
void GamepadPlugin::shutdown(App&) {
    m_monitor.reset();
}

} // namespace desktop
