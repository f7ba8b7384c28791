/*
 * Serves the same reading calls as TextReader, but from a parsed nlohmann::json tree. next_value
 * turns the value in m_pending into a token and, for a container, pushes a frame with an iterator;
 * next_element and next_key use the top frame to set m_pending for the following next_value, and
 * pop it at the end. An inner container must therefore be finished before the outer one goes on.
 */
#include "base/json/value_reader.hpp"

namespace base::json {

Token token_of(const nlohmann::json& value) {
    Token token;
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        token.kind = TokenKind::Null;
        break;
    case nlohmann::json::value_t::boolean:
        token.kind = TokenKind::Bool;
        token.boolean = value.get<bool>();
        break;
    case nlohmann::json::value_t::number_integer: {
        auto n = value.get<std::int64_t>();
        // Non-negative integers become Unsigned however the tree stores them, to match TextReader:
        // a 5 held as a signed number gives the same token as a 5 read from text.
        if (n >= 0) {
            token.kind = TokenKind::Unsigned;
            token.unsigned_value = static_cast<std::uint64_t>(n);
        } else {
            token.kind = TokenKind::Signed;
            token.signed_value = n;
        }
        break;
    }
    case nlohmann::json::value_t::number_unsigned:
        token.kind = TokenKind::Unsigned;
        token.unsigned_value = value.get<std::uint64_t>();
        break;
    case nlohmann::json::value_t::number_float:
        token.kind = TokenKind::Float;
        token.float_value = value.get<double>();
        break;
    case nlohmann::json::value_t::string:
        token.kind = TokenKind::String;
        token.string = value.get_ref<const std::string&>();
        break;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
        token.kind = TokenKind::ArrayBegin;
        break;
    case nlohmann::json::value_t::object:
        token.kind = TokenKind::ObjectBegin;
        break;
    }
    return token;
}

Expected<Token> ValueReader::next_value() {
    // Taken and cleared at once, so a value cannot be read twice; next_element or next_key must
    // supply the next one.
    const nlohmann::json* value = m_pending;
    m_pending = nullptr;
    if (!value)
        return fail("no value to read");
    Token token = token_of(*value);
    if (token.kind == TokenKind::ArrayBegin || token.kind == TokenKind::ObjectBegin)
        m_frames.push_back(Frame{value, value->cbegin()});
    return token;
}

Expected<bool> ValueReader::next_element() {
    // A container must be open, as back() on an empty stack is undefined.
    Frame& frame = m_frames.back();
    if (frame.next == frame.container->cend()) {
        m_frames.pop_back();
        return false;
    }
    // A value the caller leaves unread is simply replaced by the next one.
    m_pending = &*frame.next;
    ++frame.next;
    return true;
}

Expected<std::optional<std::string_view>> ValueReader::next_key() {
    Frame& frame = m_frames.back();
    if (frame.next == frame.container->cend()) {
        m_frames.pop_back();
        return std::optional<std::string_view>();
    }
    m_pending = &frame.next.value();
    // The view refers to the key stored in the object, so advancing the iterator does not affect
    // it.
    std::string_view key = frame.next.key();
    ++frame.next;
    return std::optional<std::string_view>(key);
}

Expected<void> ValueReader::end_fixed_array() {
    // Copied because pop_back destroys the frame, which is still needed for the length check.
    Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.next != frame.container->cend())
        return fail(messages::invalid_length_fewer(frame.container->size()));
    return {};
}

Expected<std::size_t> ValueReader::read_variant(const Token& first, std::span<const std::string_view> ids) {
    auto find = [&](std::string_view id) -> Expected<std::size_t> {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return i;
        return fail(messages::unknown_variant(id, ids.data(), ids.size()));
    };
    if (first.kind == TokenKind::String)
        return find(first.string);
    if (first.kind != TokenKind::ObjectBegin)
        return fail(messages::invalid_type(describe(first), "string or map"));
    // next_value pushed this frame for the object; popping it makes the enclosing container the
    // top again.
    Frame frame = m_frames.back();
    m_frames.pop_back();
    // An empty object stops here too, so cbegin below refers to a real member.
    if (frame.container->size() != 1)
        return fail(std::string(messages::single_key_map));
    auto member = frame.container->cbegin();
    auto index = find(member.key());
    if (!index)
        return index;
    if (!member.value().is_null())
        return fail(messages::invalid_type(describe(token_of(member.value())), "unit"));
    return index;
}

} // namespace base::json
