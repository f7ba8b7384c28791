/*
 * Wraps one HTTP client and one session id as blocking calls that send a command and wait for its
 * answer. start_session() must succeed first, since the other commands, ready() aside, build their
 * path from the id it stores. Answers pass through read(), which strips the protocol's "value"
 * wrapper or turns the failure into text. Window commands and scripts act on whichever window
 * switch_to() chose last, so the order of calls matters.
 */
#pragma once
// Test support: the few WebDriver commands the real-application tests use,
// spoken to WebKitWebDriver over HTTP.

#include <expected>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kerbwise::testing {

class WebDriver {
  public:
    explicit WebDriver(int port) : m_client("127.0.0.1", port) {
        // Twice the session's script timeout of 90000 ms, so a script that never calls done comes
        // back as the driver's own timeout error and not as a missing answer.
        m_client.set_read_timeout(180, 0);
        m_client.set_connection_timeout(5, 0);
    }

    bool ready() {
        auto response = m_client.Get("/status");
        return response && response->status == 200;
    }

    std::expected<void, std::string> start_session() {
        nlohmann::json capabilities{{"capabilities",
                                     {{"alwaysMatch",
                                       {{"webkitgtk:browserOptions", {{"binary", "/bin/true"}}},
                                        {"timeouts", {{"script", 90000}}}}}}}};
        auto answer = post("/session", capabilities);
        if (!answer)
            return std::unexpected(answer.error());
        m_session = (*answer)["sessionId"].get<std::string>();
        return {};
    }

    // Runs `body` as an async script: it ends by calling done(value).
    std::expected<nlohmann::json, std::string> run(const std::string& body,
                                                   nlohmann::json args = nlohmann::json::array()) {
        // The driver appends its callback after the given args: with two args, done is
        // arguments[2], and the body still reads its own from arguments[0] on.
        std::string script = "const done = arguments[arguments.length - 1]; " + body;
        return post(session_path("/execute/async"), {{"script", script}, {"args", args}});
    }

    // Invokes a command through the page bridge; answers {ok, value|error}.
    nlohmann::json invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        // Both outcomes of the promise go to done, so a refused command is an ordinary answer with
        // ok false, not a WebDriver error. An undefined result becomes null to keep the "value"
        // key present.
        auto answer = run("window.__KERBWISE__.invoke(arguments[0], arguments[1]).then("
                          "(value) => done({ok: true, value: value === undefined ? null : value}),"
                          "(error) => done({ok: false, error: String(error), type: typeof error}));",
                          {name, args});
        // A failure of the session itself takes the same shape, told apart by the "webdriver: "
        // prefix and the lack of "type".
        return answer ? *answer : nlohmann::json{{"ok", false}, {"error", "webdriver: " + answer.error()}};
    }

    std::vector<std::string> window_handles() {
        auto answer = get(session_path("/window/handles"));
        return answer ? answer->get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    bool switch_to(const std::string& handle) {
        return post(session_path("/window"), {{"handle", handle}}).has_value();
    }
    std::expected<nlohmann::json, std::string> navigate(const std::string& url) {
        return post(session_path("/url"), {{"url", url}});
    }
    std::string url() {
        auto answer = get(session_path("/url"));
        return answer && answer->is_string() ? answer->get<std::string>() : std::string();
    }
    // Reloads the current window's page and waits until it has loaded.
    std::expected<nlohmann::json, std::string> refresh() {
        return post(session_path("/refresh"), nlohmann::json::object());
    }
    std::string title() {
        auto answer = get(session_path("/title"));
        return answer && answer->is_string() ? answer->get<std::string>() : std::string();
    }

  private:
    std::string session_path(const std::string& rest) const { return "/session/" + m_session + rest; }

    std::expected<nlohmann::json, std::string> read(const httplib::Result& response) {
        if (!response)
            return std::unexpected(std::string("no answer from WebKitWebDriver"));
        // Parsing without exceptions marks bad JSON as discarded. contains() is false for anything
        // but an object, so a bare list or number is refused here too.
        auto body = nlohmann::json::parse(response->body, nullptr, false);
        if (body.is_discarded() || !body.contains("value"))
            return std::unexpected("unreadable answer: " + response->body);
        // Error answers carry their details in "value" as well, so this comes after the body check
        // and hands the whole error object on as text.
        if (response->status != 200)
            return std::unexpected(body["value"].dump());
        return body["value"];
    }
    std::expected<nlohmann::json, std::string> post(const std::string& path, const nlohmann::json& body) {
        return read(m_client.Post(path, body.dump(), "application/json"));
    }
    std::expected<nlohmann::json, std::string> get(const std::string& path) {
        return read(m_client.Get(path));
    }

    httplib::Client m_client;
    std::string m_session;
};

} // namespace kerbwise::testing
