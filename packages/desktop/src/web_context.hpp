#pragma once
// The one web context that both windows share: the page scheme served from
// the built-in files (and its bridge path handed to the application), the
// persistent website-data folder (local storage survives restarts), and,
// for a --automation start only, WebDriver control.

#include "desktop/app_context.hpp"
#include "desktop/window.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

class WebContextHost {
  public:
    // Hands the view that a WebDriver session asks for.
    using AutomationView = std::function<WebKitWebView*()>;
    // Takes a request to the bridge path and finishes it, now or later.
    using BridgeRequests = std::function<void(WebKitURISchemeRequest*)>;

    static std::expected<std::unique_ptr<WebContextHost>, std::string>
    create(const AppContext& context, const std::filesystem::path& data_dir, Automation automation,
           AutomationView automation_view, BridgeRequests bridge_requests);
    ~WebContextHost();
    WebContextHost(const WebContextHost&) = delete;
    WebContextHost& operator=(const WebContextHost&) = delete;

    WebKitWebContext* context() const { return m_context; }

    // The address that loads a page path ("index.html", "/popup.html").
    std::string page_url(std::string_view page) const;
    // The origin of the application's own pages, and whether an address lies in it.
    const std::string& origin() const { return m_origin; }
    bool is_own_uri(std::string_view uri) const;

    // A request of the page scheme: the bridge path to the application, any
    // other path to the built-in files.
    void serve(WebKitURISchemeRequest* request) const;

  private:
    WebContextHost() = default;

    const AppContext* m_app_context = nullptr;
    std::string m_origin;
    WebKitWebContext* m_context = nullptr;
    AutomationView m_automation_view;
    BridgeRequests m_bridge_requests;
};

} // namespace desktop
