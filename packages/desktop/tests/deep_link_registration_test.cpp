// Registering the URL scheme for the current user.

#include "desktop/deep_link_registration.hpp"
#include "desktop/plugins/deep_link_plugin.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;

// Returns the whole file, or an empty string when it cannot be opened, in which case the searches
// below fail with npos.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command through the shell and returns its standard output. The exit status is dropped,
// and a pipe that cannot be opened gives an empty string.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(DeepLinkRegistration, ExecLineQuotesAndEscapes) {
    struct Row {
        std::string_view path;
        std::string_view exec;
    };
    // Two layers of escaping meet here. Quoting puts a backslash before $, a backtick, a double
    // quote or a backslash, and the desktop file's string rule then doubles every backslash. So $
    // gets two backslashes before it and one backslash in a path becomes four. A percent sign is
    // doubled because a single one starts a field code such as %u.
    for (const Row& row : std::initializer_list<Row>{
             {"/opt/kerbwise/kerbwise", R"("/opt/kerbwise/kerbwise" %u)"},
             {"/home/a b/kerbwise", R"("/home/a b/kerbwise" %u)"},
             {"/x/100%/k", R"("/x/100%%/k" %u)"},
             {"/x/$HOME/`k`", R"("/x/\\$HOME/\\`k\\`" %u)"},
             {"/x/back\\slash", R"("/x/back\\\\slash" %u)"},
             {"/x/\"q\"", R"("/x/\\"q\\"" %u)"},
         }) {
        auto exec = desktop::desktop_exec_line(row.path);
        ASSERT_TRUE(exec) << row.path;
        EXPECT_EQ(*exec, row.exec) << row.path;
    }
    // A desktop entry is read line by line, so a newline in the path would end the Exec value
    // early. Such a path yields no line at all.
    EXPECT_FALSE(desktop::desktop_exec_line("/x/new\nline"));
}

TEST(DeepLinkRegistration, IniValuesKeepTheRestOfTheFile) {
    EXPECT_EQ(desktop::set_ini_value("", "Default Applications", "x-scheme-handler/norvella", "a.desktop"),
              "[Default Applications]\nx-scheme-handler/norvella=a.desktop\n");
    // The key exists already: its value is replaced in place and the other section and key stay as
    // they were.
    std::string existing = "[Added Associations]\ntext/plain=b.desktop;\n\n[Default Applications]\n"
                           "text/html=web.desktop\nx-scheme-handler/norvella=old.desktop\n";
    EXPECT_EQ(
        desktop::set_ini_value(existing, "Default Applications", "x-scheme-handler/norvella", "a.desktop"),
        "[Added Associations]\ntext/plain=b.desktop;\n\n[Default Applications]\ntext/html=web.desktop\n"
        "x-scheme-handler/norvella=a.desktop\n");
    // The section exists without the key and another one follows. The new line goes after the
    // section's last entry, before the blank line, so it does not land under [Other].
    EXPECT_EQ(desktop::set_ini_value("[Default Applications]\ntext/html=web.desktop\n\n[Other]\nk=v\n",
                                     "Default Applications", "x-scheme-handler/norvella", "a.desktop"),
              "[Default "
              "Applications]\ntext/html=web.desktop\nx-scheme-handler/norvella=a.desktop\n\n[Other]\nk=v\n");
}

TEST(DeepLinkRegistration, WritesTheHandlerThatXdgMimeFinds) {
    TempFolder data;
    TempFolder config;
    // The variables send both the registration and the xdg-mime child process, which inherits
    // them, to the temporary folders instead of the user's own. XDG_DATA_DIRS points there too,
    // which keeps installed handlers out of the answer.
    ScopedEnv data_env("XDG_DATA_HOME", data.path().string());
    ScopedEnv config_env("XDG_CONFIG_HOME", config.path().string());
    ScopedEnv dirs_env("XDG_DATA_DIRS", data.path().string());
    {
        // The enclosing block closes the stream, so the existing entry is on disk before the
        // registration reads the file.
        std::ofstream mimeapps(config.path() / "mimeapps.list");
        mimeapps << "[Default Applications]\ntext/html=web.desktop\n";
    }
    desktop::SchemeRegistration registration{"com.norvella.app", "Kerbwise", "/opt/kerbwise/kerbwise"};
    auto registered = desktop::register_url_scheme(registration, "norvella");
    ASSERT_TRUE(registered) << registered.error();

    std::string entry = read(data.path() / "applications" / "com.norvella.app.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/norvella;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"/opt/kerbwise/kerbwise\" %u\n"), std::string::npos) << entry;
    std::string mimeapps = read(config.path() / "mimeapps.list");
    EXPECT_NE(mimeapps.find("text/html=web.desktop"), std::string::npos);
    EXPECT_NE(mimeapps.find("x-scheme-handler/norvella=com.norvella.app.desktop"), std::string::npos);
    // Asks the real tool, which must be installed, so the two files have to agree with each other
    // and not just contain the expected text.
    EXPECT_EQ(command_output("xdg-mime query default x-scheme-handler/norvella"),
              "com.norvella.app.desktop\n");
}

TEST(DeepLinkPlugin, SchemeOfAUrl) {
    EXPECT_EQ(desktop::url_scheme("norvella://auth/callback?token=x"), "norvella");
    EXPECT_EQ(desktop::url_scheme("NORVELLA://auth"), "norvella");
    EXPECT_FALSE(desktop::url_scheme("not a url"));
    EXPECT_FALSE(desktop::url_scheme("/usr/bin/kerbwise"));
}

} // namespace
