// Small text forms of the layer: accelerators, versions, event and store
// names, and which addresses may be opened outside.

#include "desktop/accelerator.hpp"
#include "desktop/app_context.hpp"
#include "desktop/event_name.hpp"
#include "desktop/plugins/store_plugin.hpp"
#include "desktop/system_open.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

using desktop::SemanticVersion;

// Each row is parsed on its own and compared as a modifier bit mask plus a GDK key value, so the
// order of the parts cannot matter: "Home+Shift" puts the key first and still gives Shift with
// GDK_KEY_Home. Names match in any letter case, and in "Ctrl++" the first plus separates while the
// second is the key.
TEST(Accelerator, ParsesModifiersInAnyOrder) {
    struct Row {
        std::string_view text;
        std::uint8_t modifiers;
        // GDK key values of printable ASCII characters equal their character codes, which is why
        // rows can expect 'k' or '1' directly. Letters are expected in lower case, even for
        // "KeyA".
        unsigned key;
    };
    for (const Row& row : std::initializer_list<Row>{
             {"CommandOrControl+Shift+Space", desktop::Control | desktop::Shift, GDK_KEY_space},
             {"Shift+CmdOrCtrl+space", desktop::Control | desktop::Shift, GDK_KEY_space},
             {"Alt+F9", desktop::Alt, GDK_KEY_F9},
             {"ctrl+k", desktop::Control, 'k'},
             {"Super+KeyA", desktop::Super, 'a'},
             {"Ctrl+Digit1", desktop::Control, '1'},
             {"F13", 0, GDK_KEY_F13},
             {"Ctrl++", desktop::Control, GDK_KEY_plus},
             {"Home+Shift", desktop::Shift, GDK_KEY_Home},
             // The keys the page may take system-wide on their own.
             {"CapsLock", 0, GDK_KEY_Caps_Lock},
             {"ScrollLock", 0, GDK_KEY_Scroll_Lock},
             {"NumLock", 0, GDK_KEY_Num_Lock},
             {"Pause", 0, GDK_KEY_Pause},
             {"PrintScreen", 0, GDK_KEY_Print},
             {"Insert", 0, GDK_KEY_Insert},
             {"PageDown", 0, GDK_KEY_Page_Down},
             {"Numpad0", 0, GDK_KEY_KP_0},
             {"Numpad9", 0, GDK_KEY_KP_9},
             {"NumpadAdd", 0, GDK_KEY_KP_Add},
             {"NumpadSubtract", 0, GDK_KEY_KP_Subtract},
             {"NumpadMultiply", 0, GDK_KEY_KP_Multiply},
             {"NumpadDivide", 0, GDK_KEY_KP_Divide},
             {"NumpadDecimal", 0, GDK_KEY_KP_Decimal},
             {"NumpadEnter", 0, GDK_KEY_KP_Enter},
         }) {
        auto parsed = desktop::parse_accelerator(row.text);
        // The checks below dereference the result, so a failed parse has to end the test here.
        ASSERT_TRUE(parsed) << row.text << ": " << parsed.error();
        EXPECT_EQ(parsed->modifiers, row.modifiers) << row.text;
        EXPECT_EQ(parsed->key, row.key) << row.text;
    }
    // An accelerator needs exactly one known key: modifiers alone, two keys, an unknown name and
    // an empty text are each refused.
    for (std::string_view bad : {"", "Ctrl+Shift", "A+B", "Ctrl+NoSuchKey", "F25", "Ctrl++Shift+"})
        EXPECT_FALSE(desktop::parse_accelerator(bad)) << bad;
}

TEST(SemanticVersion, ParsesAndOrders) {
    auto current = SemanticVersion::parse("0.3.26");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->major, 0u);
    EXPECT_EQ(current->minor, 3u);
    EXPECT_EQ(current->patch, 26u);
    // Parts compare as numbers, not as text: 0.10.0 is above 0.3.26 because 10 > 3, although "1"
    // sorts before "3".
    EXPECT_LT(*current, *SemanticVersion::parse("0.3.27"));
    EXPECT_LT(*current, *SemanticVersion::parse("0.10.0"));
    // A pre-release comes before the release it leads to.
    EXPECT_LT(*SemanticVersion::parse("0.3.27-beta.1"), *SemanticVersion::parse("0.3.27"));
    // A leading "v" and the build suffix take no part in equality.
    EXPECT_EQ(*current, *SemanticVersion::parse("v0.3.26+build.7"));
    for (std::string_view bad : {"0.3", "0.3.x", "01.2.3", "1.2.3-", ""})
        EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
}

TEST(Names, EventsAndStores) {
    for (std::string_view good : {"deep-link-received", "popup:show-message", "deep-link://new-url", "a_b"})
        EXPECT_TRUE(desktop::is_valid_event_name(good)) << good;
    for (std::string_view bad : {"", "with space", "quote\"", "new\nline"})
        EXPECT_FALSE(desktop::is_valid_event_name(bad)) << bad;
    EXPECT_TRUE(desktop::is_valid_store_name("settings.json"));
    // A separator of either kind or a leading dot is refused, so a store name cannot lead to
    // another folder.
    for (std::string_view bad : {"", "../x", "a/b", ".hidden", "x\\y"})
        EXPECT_FALSE(desktop::is_valid_store_name(bad)) << bad;
}

TEST(SystemOpen, OnlyWebMailAndTelephoneAddresses) {
    for (std::string_view good :
         {"https://example.com/x", "http://localhost:3000", "mailto:someone@example.com", "tel:0044123"})
        EXPECT_TRUE(desktop::may_open_externally(good)) << good;
    EXPECT_TRUE(desktop::may_open_externally("https://ab"));
    for (std::string_view bad :
         {"file:///etc/passwd", "https://", "https://a", "https://a\nb", "https://.x", "javascript:alert(1)",
          "ftp://x", "tel:", "tel:+44123", " https://x", "smb://host/share"})
        EXPECT_FALSE(desktop::may_open_externally(bad)) << bad;
    // Starts empty, so that a callback that never ran can be told from one that ran and reported a
    // refusal.
    std::optional<desktop::OpenResult> refused;
    desktop::open_with_system("file:///etc/passwd", [&](desktop::OpenResult opened) { refused = opened; });
    ASSERT_TRUE(refused) << "refused at once";
    EXPECT_FALSE(*refused);
}

} // namespace
