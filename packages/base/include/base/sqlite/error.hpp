#pragma once
// A failure of SQLite: its result code and message ("FOREIGN KEY constraint
// failed"), or a row-conversion failure of our own (code 0).

#include <string>

struct sqlite3;

namespace base::sqlite {

struct Error {
    int code = 0;
    std::string message;

    // Where an error text is wanted, an error reads as its message.
    operator std::string() const { return message; }
};

// The failure `code` of a call on `connection`: the connection's message when
// it belongs to this failure, else the code's own text.
Error error_of(sqlite3* connection, int code);

} // namespace base::sqlite
