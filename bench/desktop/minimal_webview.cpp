// The baseline of the start-up benchmark: the least WebKitGTK program that
// shows a one-line page and hears one message from it. Prints "ready" then.

#include <cstdio>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gboolean heard(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer) {
    std::printf("ready\n");
    // Stdout is a pipe when the benchmark starts this program, hence fully buffered. Without the
    // flush, the line would sit in the buffer while the main loop runs on, and the reader would
    // wait for it.
    std::fflush(stdout);
    webkit_script_message_reply_return_error_message(reply, "done");
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede gtk_init, which opens the display; it keeps GTK on X11 even within a Wayland
    // session.
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Registered before the page loads, since its inline script posts as soon as it is parsed and
    // needs the handler to exist.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(heard), nullptr);
    // The content manager is a construct-only property, so it is given at creation.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<script>window.webkit.messageHandlers.bench.postMessage('hi')</script>",
                              "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
}
