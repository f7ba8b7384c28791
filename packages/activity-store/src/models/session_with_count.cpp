#include "activity_store/models/session_with_count.hpp"

#include "base/json/write.hpp"

namespace activity_store {

void write_value(std::string& out, const SessionWithCount& value) {
    base::json::write_value(out, value.session);
    out.pop_back(); // the session object's closing brace: the count joins its keys
    out += R"(,"activityCount":)";
    base::json::write_value(out, value.activity_count);
    out.push_back('}');
}

} // namespace activity_store
