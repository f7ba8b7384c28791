/*
 * Gives pages named key-value stores, each backed by one file in the application's data folder.
 * Every command names its store in the "path" argument; open() loads it on first use and keeps it
 * in m_stores, and handle() then works on that copy in memory. Changes reach the disk on "save" or
 * at shutdown, guided by the store's dirty flag.
 */
#include "desktop/plugins/store_plugin.hpp"

#include "base/json/command_args.hpp"
#include "base/log.hpp"
#include "desktop/app.hpp"
#include "desktop/store_file.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace desktop {

namespace {

inline constinit base::log::Target store_log{"desktop::store"};

constexpr std::array<std::string_view, 11> store_commands{
    "get", "set", "has", "delete", "clear", "keys", "values", "entries", "length", "save", "reload"};

} // namespace

// The name becomes a file name inside the stores folder. Without separators or a leading dot it
// cannot lead out of it: "settings.json" passes, "../settings" and "a/b" do not.
bool is_valid_store_name(std::string_view name) {
    return !name.empty() && name.size() <= 128 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
           });
}

std::expected<void, std::string> StorePlugin::setup(App& app) {
    auto dir = app.data_dir();
    if (dir)
        m_folder = *dir / "stores";
    return {}; // without a data folder every store command fails on its own
}

// Returns the cached store, or reads it from its file. For "reload" the file is read even when the
// store is cached, and the fresh values replace any unsaved changes. If that read fails, the
// cached store stays as it was.
std::expected<StorePlugin::Store*, std::string> StorePlugin::open(const CommandCall& call) {
    auto name = base::json::read_command_arg<std::string>(call.args, call.name, "path");
    if (!name)
        return std::unexpected(name.error());
    if (!is_valid_store_name(*name))
        return std::unexpected(fmt::format("invalid store name {}", nlohmann::json(*name).dump()));
    if (m_folder.empty())
        return std::unexpected(std::string("Could not find data directory"));
    auto found = m_stores.find(*name);
    if (found != m_stores.end() && call.name != "reload")
        return &found->second;
    auto values = load_store_file(m_folder / *name);
    if (!values)
        return std::unexpected(values.error());
    return &(m_stores[*name] = Store{std::move(*values), false});
}

std::expected<void, std::string> StorePlugin::save(const std::string& name, Store& store) const {
    if (auto saved = save_store_file(m_folder / name, store.values); !saved)
        return std::unexpected(fmt::format("cannot write store {}: {}", name, saved.error()));
    // Cleared after a successful write only, so a failed save is tried again at shutdown.
    store.dirty = false;
    return {};
}

bool StorePlugin::handle(App&, CommandCall& call) {
    // Tested before open(), so that another plugin's command does not load a store or get an
    // argument error from here.
    if (std::find(store_commands.begin(), store_commands.end(), call.name) == store_commands.end())
        return false;
    auto opened = open(call);
    if (!opened) {
        call.respond(base::refuse(opened.error()));
        return true;
    }
    Store& store = **opened;
    auto key = [&]() { return base::json::read_command_arg<std::string>(call.args, call.name, "key"); };
    const std::string& command = call.name;
    if (command == "get" || command == "has" || command == "delete" || command == "set") {
        auto name = key();
        if (!name) {
            call.respond(base::refuse(name.error()));
            return true;
        }
        // Read before any change, because "delete" answers whether the key existed before it was
        // erased.
        bool present = store.values.contains(*name);
        if (command == "get") {
            // The presence test matters: operator[] on a missing key would insert a null entry. A
            // missing key and a stored null both answer null.
            call.respond(present ? store.values[*name].dump() : std::string("null"));
        } else if (command == "has") {
            call.respond(present ? "true" : "false");
        } else if (command == "delete") {
            // The |= keeps an earlier unsaved change marked when this delete finds nothing.
            store.dirty |= store.values.erase(*name) > 0;
            call.respond(present ? "true" : "false");
        } else {
            auto value = base::json::read_command_arg<nlohmann::json>(call.args, call.name, "value");
            if (!value) {
                call.respond(base::refuse(value.error()));
                return true;
            }
            // The argument is plain json while the store holds ordered_json, so the value is
            // converted through its text.
            store.values[*name] = nlohmann::ordered_json::parse(value->dump());
            store.dirty = true;
            call.respond(base::answer_null());
        }
        return true;
    }
    if (command == "clear") {
        store.values = nlohmann::ordered_json::object();
        store.dirty = true;
        call.respond(base::answer_null());
    } else if (command == "length") {
        call.respond(std::to_string(store.values.size()));
    } else if (command == "keys" || command == "values" || command == "entries") {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // The three listings walk the same order and so line up. A store {"b":1,"a":2} gives
        // ["b","a"], [1,2] and [["b",1],["a",2]].
        for (const auto& [name, value] : store.values.items()) {
            if (command == "keys")
                list.push_back(name);
            else if (command == "values")
                list.push_back(value);
            else
                list.push_back(nlohmann::ordered_json::array({name, value}));
        }
        call.respond(list.dump());
    } else if (command == "save") {
        auto name = base::json::read_command_arg<std::string>(call.args, call.name, "path");
        // Dereferencing name is sound because open() has already read this same argument
        // successfully.
        auto saved = save(*name, store);
        call.respond(saved ? base::answer_null() : base::refuse(saved.error()));
    } else { // reload
        // open() has already replaced the values from the file, so just the answer remains.
        call.respond(base::answer_null());
    }
    return true;
}

std::optional<PermissionManifest> StorePlugin::permissions() const {
    return PermissionManifest::for_commands("store", store_commands);
}

// Writes the stores with unsaved changes. A failure is logged and the loop goes on, so one bad
// file does not cost the others their changes.
void StorePlugin::shutdown(App&) {
    for (auto& [name, store] : m_stores)
        if (store.dirty)
            if (auto saved = save(name, store); !saved)
                store_log.error("{}", saved.error());
}

} // namespace desktop
