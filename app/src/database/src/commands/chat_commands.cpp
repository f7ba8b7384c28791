#include "command_bodies.hpp"
#include "kerbwise/database/records/chat_message.hpp"

namespace kerbwise::database::commands {
namespace {

const std::string& select_assistant_messages() {
    static const std::string sql = "SELECT " + column_list(declared_columns<ChatMessage>()) +
                                   " FROM chat_messages WHERE role = 'assistant'";
    return sql;
}

} // namespace

// The message, then its full-text entry, under one hold of the lock. There is
// no transaction: when the second statement fails the message stays, unindexed.
base::CommandResult session_db_save_chat_message(DatabaseSlot& database, const CommandArgs& args) {
    auto message = KW_TRY(args.required<ChatMessage>("message"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = insert_statement("chat_messages", declared_columns<ChatMessage>());
    KW_TRY(answer_insert(lock.connection(), sql, message));
    return answer_write(lock.connection(),
                        "INSERT INTO chat_messages_fts(rowid, content, track_context, car_context) "
                        "SELECT rowid, content, track_context, car_context FROM chat_messages WHERE id = ?1",
                        message.id);
}

// The query is FTS5 syntax, bound as the MATCH operand. A query FTS5 rejects
// fails at the first step and so answers an empty list.
base::CommandResult session_db_search_chat(DatabaseSlot& database, const CommandArgs& args) {
    auto query = KW_TRY(args.required<std::string>("query"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = "SELECT " + column_list(declared_columns<ChatMessage>(), "m") +
                                   " FROM chat_messages m JOIN chat_messages_fts fts ON m.rowid = fts.rowid"
                                   " WHERE chat_messages_fts MATCH ?1 ORDER BY m.created_at DESC LIMIT ?2";
    return answer_rows<ChatMessage>(lock.connection(), sql, query, limit);
}

// The newest assistant replies; with both texts, a reply about either the
// track or the car qualifies. An empty text is a given filter.
base::CommandResult session_db_get_recent_chat_context(DatabaseSlot& database, const CommandArgs& args) {
    auto track = KW_TRY(args.optional<std::string>("track"));
    auto car = KW_TRY(args.optional<std::string>("car"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    base::sqlite::Connection& connection = lock.connection();
    const std::string& select = select_assistant_messages();
    if (track && car) {
        static const std::string sql =
            select + " AND (track_context LIKE ?1 OR car_context LIKE ?2) ORDER BY created_at DESC LIMIT ?3";
        return answer_rows<ChatMessage>(connection, sql, contains_pattern(*track), contains_pattern(*car),
                                        limit);
    }
    if (track) {
        static const std::string sql =
            select + " AND track_context LIKE ?1 ORDER BY created_at DESC LIMIT ?2";
        return answer_rows<ChatMessage>(connection, sql, contains_pattern(*track), limit);
    }
    if (car) {
        static const std::string sql = select + " AND car_context LIKE ?1 ORDER BY created_at DESC LIMIT ?2";
        return answer_rows<ChatMessage>(connection, sql, contains_pattern(*car), limit);
    }
    static const std::string sql = select + " ORDER BY created_at DESC LIMIT ?1";
    return answer_rows<ChatMessage>(connection, sql, limit);
}

} // namespace kerbwise::database::commands
