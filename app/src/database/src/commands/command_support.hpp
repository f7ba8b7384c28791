#pragma once
// What the session_db_ command bodies share: the table entries that hand a
// body its arguments under the command's name, the way to the locked
// connection, and the generic statement runs (writers answer null, list
// readers skip unreadable rows and end quietly at a stepping failure, single
// readers answer the record or null).

#include "base/command_result.hpp"
#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "base/sqlite/row_mapping.hpp"
#include "kerbwise/database/database_slot.hpp"
#include "kerbwise/database/row_rules.hpp"
#include "kerbwise/database/session_db_command_table.hpp"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kerbwise::database {

inline constinit base::log::Target database_log{"kerbwise::database"};

using base::json::CommandArgs;
using base::sqlite::bind_row;
using base::sqlite::bind_values;
using base::sqlite::column_list;
using base::sqlite::declared_columns;
using base::sqlite::declared_row_layout;
using base::sqlite::insert_statement;
using base::sqlite::OnConflict;
using base::sqlite::read_row;
using base::sqlite::Statement;

using CommandBody = base::CommandResult (*)(DatabaseSlot& database, const CommandArgs& args);

template <std::size_t N>
struct CommandName {
    char text[N]{};
    constexpr CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

using QueryBegin = std::expected<PreparedQuery, std::string> (*)(DatabaseSlot& database,
                                                                 const CommandArgs& args);

template <CommandName Name, CommandBody Body>
base::CommandResult run_command(DatabaseSlot& database, const nlohmann::json& args) {
    return Body(database, CommandArgs(args, Name.view()));
}

template <CommandName Name, QueryBegin Begin>
std::expected<PreparedQuery, std::string> begin_command(DatabaseSlot& database, const nlohmann::json& args) {
    return Begin(database, CommandArgs(args, Name.view()));
}

// The table entry of a body: each body reads its arguments under the name
// given here, and nowhere else.
template <CommandName Name, CommandBody Body>
constexpr SessionDbCommand command() {
    return SessionDbCommand{Name.view(), &run_command<Name, Body>};
}

// The entry of a command whose reading may finish beside later commands:
// the whole body, and its first half.
template <CommandName Name, CommandBody Body, QueryBegin Begin>
constexpr SessionDbCommand split_command() {
    return SessionDbCommand{Name.view(), &run_command<Name, Body>, &begin_command<Name, Begin>};
}

// The open database under its lock, or the text the command answers.
inline std::expected<DatabaseLock, std::string> lock_database(DatabaseSlot& slot) {
    Database* database = KW_TRY(slot.get());
    return database->lock();
}

// A LIKE pattern that finds `text` anywhere; "%" and "_" inside it keep their
// wildcard meaning.
inline std::string contains_pattern(std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append("%").append(text).append("%");
    return pattern;
}

template <class... Params>
std::expected<void, std::string> execute(base::sqlite::Connection& connection, std::string_view sql,
                                         const Params&... params) {
    auto statement = KW_TRY(connection.prepare(sql));
    KW_TRY(bind_values(statement, params...));
    return statement.run();
}

// Runs a writer; null however many rows it changed.
template <class... Params>
base::CommandResult answer_write(base::sqlite::Connection& connection, std::string_view sql,
                                 const Params&... params) {
    KW_TRY(execute(connection, sql, params...));
    return base::answer_null();
}

template <base::sqlite::StoredRecord T>
base::CommandResult answer_insert(base::sqlite::Connection& connection, std::string_view sql,
                                  const T& record) {
    auto statement = KW_TRY(connection.prepare(sql));
    KW_TRY(bind_row(statement, declared_row_layout<T>(), record));
    KW_TRY(statement.run());
    return base::answer_null();
}

template <base::sqlite::StoredRecord T, class... Params>
base::CommandResult answer_rows(base::sqlite::Connection& connection, std::string_view sql,
                                const Params&... params) {
    auto statement = KW_TRY(connection.prepare(sql));
    KW_TRY(bind_values(statement, params...));
    std::string out = "[";
    bool first = true;
    while (true) {
        auto row = statement.step();
        if (!row || !*row)
            break;
        auto record = read_row(statement, declared_row_layout<T>());
        if (!record)
            continue;
        if (!first)
            out += ',';
        first = false;
        base::json::write_value(out, *record);
    }
    out += ']';
    return out;
}

template <base::sqlite::StoredRecord T, class... Params>
base::CommandResult answer_optional_row(base::sqlite::Connection& connection, std::string_view sql,
                                        const Params&... params) {
    auto statement = KW_TRY(connection.prepare(sql));
    KW_TRY(bind_values(statement, params...));
    if (!KW_TRY(statement.step()))
        return base::answer_null();
    auto record = KW_TRY(read_row(statement, declared_row_layout<T>()));
    return base::answer(record);
}

// The body of a command that stores the record under `Key` as one new row of
// `Table`, naming every column.
template <base::sqlite::StoredRecord T, CommandName Key, CommandName Table>
base::CommandResult insert_command(DatabaseSlot& database, const CommandArgs& args) {
    auto record = KW_TRY(args.required<T>(Key.view()));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = insert_statement(Table.view(), declared_columns<T>());
    return answer_insert(lock.connection(), sql, record);
}

// The first column of the first row as T; nothing when there is no row.
template <class T, class... Params>
std::expected<std::optional<T>, std::string> first_value(base::sqlite::Connection& connection,
                                                         std::string_view sql, const Params&... params) {
    auto statement = KW_TRY(connection.prepare(sql));
    KW_TRY(bind_values(statement, params...));
    if (!KW_TRY(statement.step()))
        return std::optional<T>();
    return std::optional<T>(KW_TRY(base::sqlite::read_column<T>(statement, 0, session_db_rows)));
}

} // namespace kerbwise::database
