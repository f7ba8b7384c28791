#pragma once
// Test support: a scriptable HTTP service on 127.0.0.1 standing in for the
// outside services (the maker's server, a local model server, an
// OpenAI-compatible endpoint). It records every request as it arrived,
// answers each route with its scripted reply (one of its own for a request
// that carries a given bearer token, where one is scripted, or one made from
// the request), can hold its answers back (to see who waits for whom), answer
// after a delay as a slow model does, stall before the head or cut a body short,
// and tells how many connections its clients opened.

#include "test_support/busy_machine_budget.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kerbwise::testing {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query; // the raw text after "?", empty when none
    std::string target;
    httplib::Headers headers;
    std::string body;
    httplib::MultipartFormDataMap parts;
    int client_port = 0;

    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool carries_token(const std::string& token) const {
        return header("Authorization") == "Bearer " + token;
    }
};

enum class ReplyEnding {
    Whole,
    CutMidBody,      // the head and half of the body, then the connection closes
    StallBeforeHead, // nothing at all until the double stops
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    ReplyEnding ending = ReplyEnding::Whole;
    std::chrono::milliseconds delay{0}; // from the request's arrival to the answer
};

class ServiceDouble {
  public:
    ServiceDouble() : ServiceDouble(0) {}
    // A fixed port (0: any free one); bound() tells whether it could be had.
    explicit ServiceDouble(int port) {
        m_server.Get(".*", [this](const auto& request, auto& response) { answer(request, response); });
        m_server.Post(".*", [this](const auto& request, auto& response) { answer(request, response); });
        m_server.set_keep_alive_timeout(1); // a client's idle connection holds the double's end for no longer
        m_port = port == 0 ? m_server.bind_to_any_port("127.0.0.1")
                           : (m_server.bind_to_port("127.0.0.1", port) ? port : -1);
        if (m_port <= 0)
            return;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServiceDouble() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_held = false;
        }
        m_changed.notify_all();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    bool bound() const { return m_port > 0; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // The reply to every later request for this method and path.
    void reply(const std::string& method, const std::string& path, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[{method, path}] = std::move(reply);
    }
    // The reply to every later request for this method and path, made from the request.
    void reply_with(const std::string& method, const std::string& path,
                    std::function<Reply(const SeenRequest&)> make) {
        std::lock_guard lock(m_mutex);
        m_makers[{method, path}] = std::move(make);
    }

    // The reply to every later request for this method and path that carries
    // this bearer token: each account the double stands for answers as its own.
    void reply_to_token(const std::string& token, const std::string& method, const std::string& path,
                        Reply reply) {
        std::lock_guard lock(m_mutex);
        m_token_replies[{token, method, path}] = std::move(reply);
    }

    // Requests are recorded as they come, but answered only after release().
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }

    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Those for this method and path that carried this bearer token, as they arrived.
    std::vector<SeenRequest> requests_with_token(const std::string& token, const std::string& method,
                                                 const std::string& path) const {
        std::lock_guard lock(m_mutex);
        std::vector<SeenRequest> found;
        for (const auto& request : m_requests)
            if (request.method == method && request.path == path && request.carries_token(token))
                found.push_back(request);
        return found;
    }
    SeenRequest last_request() const {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? SeenRequest{} : m_requests.back();
    }
    // Waits until `count` requests have arrived; false when they did not in time.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds limit = test_support::busy_machine_budget) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
    }
    // Distinct connections the requests came over.
    std::size_t connections() const {
        std::lock_guard lock(m_mutex);
        std::set<int> ports;
        for (const auto& request : m_requests)
            ports.insert(request.client_port);
        return ports.size();
    }

  private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Reply reply{404, "no reply scripted", "text/plain", ReplyEnding::Whole};
        {
            std::unique_lock lock(m_mutex);
            auto query = request.target.find('?');
            m_requests.push_back(
                {request.method, request.path,
                 query == std::string::npos ? std::string() : request.target.substr(query + 1),
                 request.target, request.headers, request.body, request.files, request.remote_port});
            m_changed.notify_all();
            if (auto found = m_token_replies.find({bearer_token(request), request.method, request.path});
                found != m_token_replies.end())
                reply = found->second;
            else if (auto made = m_makers.find({request.method, request.path}); made != m_makers.end())
                reply = made->second(m_requests.back());
            else if (auto found = m_replies.find({request.method, request.path}); found != m_replies.end())
                reply = found->second;
            m_changed.wait_for(lock, reply.delay, [&] { return m_stopping; });
            m_changed.wait(lock, [&] {
                return m_stopping || (!m_held && reply.ending != ReplyEnding::StallBeforeHead);
            });
            if (m_stopping)
                return;
        }
        response.status = reply.status;
        if (reply.ending == ReplyEnding::CutMidBody) {
            std::string body = reply.body;
            response.set_content_provider(body.size(), reply.content_type,
                                          [body](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write(body.data(), body.size() / 2);
                                              return false;
                                          });
            return;
        }
        response.set_content(reply.body, reply.content_type);
    }

    static std::string bearer_token(const httplib::Request& request) {
        constexpr std::string_view scheme = "Bearer ";
        const std::string authorization = request.get_header_value("Authorization");
        return authorization.starts_with(scheme) ? authorization.substr(scheme.size()) : std::string();
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::pair<std::string, std::string>, Reply> m_replies;
    std::map<std::pair<std::string, std::string>, std::function<Reply(const SeenRequest&)>> m_makers;
    std::map<std::tuple<std::string, std::string, std::string>, Reply> m_token_replies;
    std::vector<SeenRequest> m_requests;
    bool m_held = false;
    bool m_stopping = false;
};

// A listener that takes each connection and closes it without a word: a
// request sent there gets no response head at all. It counts the connections
// it took, so that a test can tell that nothing reached it.
class HangUpListener {
  public:
    HangUpListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (true) {
                int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0 || m_stopping)
                    break;
                ++m_accepted;
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, 0); // the request's first bytes
                ::close(client);
            }
        });
    }
    ~HangUpListener() {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    HangUpListener(const HangUpListener&) = delete;
    HangUpListener& operator=(const HangUpListener&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

  private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace kerbwise::testing
