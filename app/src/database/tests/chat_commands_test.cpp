/*
 * Drives the chat commands through their JSON arguments and checks full-text search, the refusal
 * of a repeated id, the filters on recent context and what a half-failed save leaves behind. The
 * fixture opens the database before a test body runs; the body then stores messages and reads back
 * mostly ids, so the expectations are about which messages come back and in what order. Creation
 * times rise with each save inside a test, which lets the expected lists show newer messages ahead
 * of older ones.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class ChatCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override { init(); }

    // The two contexts are json rather than strings so that a test can pass nullptr for a null
    // context. A failed ASSERT_EQ returns from this helper only; the test body carries on after
    // it.
    void save(const std::string& id, const std::string& role, const std::string& content, json track,
              json car, std::int64_t created_at) {
        json message = {{"id", id},
                        {"conversationId", "conv-1"},
                        {"role", role},
                        {"content", content},
                        {"trackContext", track},
                        {"carContext", car},
                        {"createdAt", created_at}};
        ASSERT_EQ(answer("session_db_save_chat_message", {{"message", message}}), nullptr);
    }

    // Keeps the order of the answer, so comparing the result also checks sorting.
    std::vector<std::string> ids(std::string_view command, const json& args) {
        std::vector<std::string> out;
        for (const auto& message : answer(command, args))
            out.push_back(message["id"]);
        return out;
    }
};

TEST_F(ChatCommandsTest, SearchTakesFts5QuerySyntax) {
    save("braking", "assistant", "Try later braking into La Source", "Spa", "GT3", 1);
    save("turn-one", "user", "How do I take turn one at Monza?", "Monza", "GT3", 2);
    save("one-turn", "assistant", "One more turn of the bias knob", nullptr, nullptr, 3);
    save("mentions", "user", "Monza was fun", "Spa", nullptr, 4);

    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // Bare terms must both occur but in any order, so "turn one" finds one-turn (time 3) and
    // turn-one (time 2); the quoted phrase needs them adjacent and in that order, which drops "One
    // more turn". The column filter drops mentions, whose Monza is in the content and not in the
    // track.
    const std::vector<Case> cases = {
        {"spa", {"mentions", "braking"}}, // case-insensitive, any indexed column
        {"brak*", {"braking"}},
        {"\"turn one\"", {"turn-one"}},
        {"turn one", {"one-turn", "turn-one"}},
        {"track_context:Monza", {"turn-one"}},
        {"monza NOT fun", {"turn-one"}},
        // Not valid FTS5: the failure at the first row gives an empty list.
        {"(", {}},
        {"AND", {}},
        {"spa-francorchamps", {}},
        {"session_context:spa", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids("session_db_search_chat", {{"query", c.query}, {"limit", 10}}), c.ids);
    }
    // A limit of 0 means no rows, not unlimited. A limit of 1 keeps mentions, created at 4, over
    // braking, created at 1.
    EXPECT_EQ(ids("session_db_search_chat", {{"query", "spa"}, {"limit", 0}}), std::vector<std::string>{});
    EXPECT_EQ(ids("session_db_search_chat", {{"query", "spa"}, {"limit", 1}}),
              std::vector<std::string>{"mentions"});
}

TEST_F(ChatCommandsTest, SavingTwiceFailsAndTheMessageIsFoundOnce) {
    save("m1", "assistant", "Brake at the 100 board", "Spa", nullptr, 1);
    // The repeat carries another createdAt and no conversation or track, so the answer below,
    // still showing 1, conv-1 and Spa, proves that the first row was left untouched.
    json again = {
        {"id", "m1"}, {"role", "assistant"}, {"content", "Brake at the 100 board"}, {"createdAt", 2}};
    EXPECT_EQ(error("session_db_save_chat_message", {{"message", again}}),
              "UNIQUE constraint failed: chat_messages.id");
    EXPECT_EQ(
        *call("session_db_search_chat", {{"query", "board"}, {"limit", 10}}),
        R"([{"id":"m1","conversationId":"conv-1","role":"assistant","content":"Brake at the 100 board",)"
        R"("trackContext":"Spa","carContext":null,"sessionContext":null,"createdAt":1}])");
}

TEST_F(ChatCommandsTest, RecentContextVariants) {
    save("spa-gt3", "assistant", "a", "Spa", "GT3", 1);
    save("monza-gt3", "assistant", "b", "Monza", "Porsche GT3 R", 2);
    save("spa-user", "user", "c", "Spa", "GT3", 3);
    save("no-context", "assistant", "d", nullptr, nullptr, 4);
    save("spa-lmp", "assistant", "e", "Spa-Francorchamps", "LMP2", 5);

    struct Case {
        json args;
        std::vector<std::string> ids;
    };
    // The user's message spa-user is in none of the lists: only assistant messages count. Filters
    // match parts of the text without regard to case, so "gt3" finds "Porsche GT3 R". Track and
    // car together widen the result: spa-lmp matches by track alone and monza-gt3 by car alone. An
    // empty track matches any track that is set, which drops no-context, while a null track
    // filters nothing.
    const std::vector<Case> cases = {
        {{{"limit", 10}}, {"spa-lmp", "no-context", "monza-gt3", "spa-gt3"}},
        {{{"track", nullptr}, {"car", nullptr}, {"limit", 10}},
         {"spa-lmp", "no-context", "monza-gt3", "spa-gt3"}},
        {{{"track", "spa"}, {"limit", 10}}, {"spa-lmp", "spa-gt3"}},
        {{{"car", "gt3"}, {"limit", 10}}, {"monza-gt3", "spa-gt3"}},
        {{{"track", "Spa"}, {"car", "GT3"}, {"limit", 10}}, {"spa-lmp", "monza-gt3", "spa-gt3"}},
        {{{"track", ""}, {"limit", 10}}, {"spa-lmp", "monza-gt3", "spa-gt3"}},
        {{{"limit", 2}}, {"spa-lmp", "no-context"}},
        {{{"limit", 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(ids("session_db_get_recent_chat_context", c.args), c.ids);
    }
}

// The two statements of a save share no transaction: a failing index entry
// leaves the message stored but unsearchable.
TEST_F(ChatCommandsTest, AFailedIndexEntryLeavesTheMessageUnindexed) {
    raw_sql("DROP TABLE chat_messages_fts");
    json message = {{"id", "m1"}, {"role", "assistant"}, {"content", "Lift at Eau Rouge"}, {"createdAt", 1}};
    EXPECT_EQ(error("session_db_save_chat_message", {{"message", message}}),
              "no such table: chat_messages_fts");
    // This command does not touch the search index, so it still finds the stored message.
    EXPECT_EQ(ids("session_db_get_recent_chat_context", {{"limit", 5}}), std::vector<std::string>{"m1"});
    EXPECT_EQ(error("session_db_search_chat", {{"query", "Rouge"}, {"limit", 5}}),
              "no such table: chat_messages_fts");
}

} // namespace
} // namespace kerbwise::database::testing
