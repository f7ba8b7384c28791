#pragma once
// The text guard in front of the assistant's SQL. It admits only text that
// begins with SELECT and names none of the writing or schema words, and caps
// the rows of a statement without a LIMIT of its own. The tests run on a copy
// upper-cased with the full Unicode mapping and trimmed of Unicode White_Space;
// the statement that runs is built from the text as given.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kerbwise::database {

inline constexpr std::string_view only_select_message = "Only SELECT queries are allowed";
inline constexpr std::uint32_t max_appended_row_limit = 100;

// The statement text to compile, or the refusal ("Only SELECT queries are
// allowed", "DELETE is not allowed", …). Unless the first statement carries
// LIMIT, the cap " LIMIT " + min(requested_limit, 100) goes right after its
// last token, so a trailing ";" or comment can neither push the cap out of the
// statement nor stand in for it.
std::expected<std::string, std::string> guarded_statement_text(std::string_view sql,
                                                               std::uint32_t requested_limit);

// The length of `sql` up to the end of the last token of its first statement:
// white space, comments and what follows the first top-level ";" are left out.
std::size_t first_statement_length(std::string_view sql);

} // namespace kerbwise::database
