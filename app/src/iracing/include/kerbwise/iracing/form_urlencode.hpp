#pragma once
// application/x-www-form-urlencoded, as web browsers write a form value:
// ASCII letters, digits and "*-._" stay, a space becomes "+", every other
// byte of the UTF-8 text becomes %XX (upper-case hex). Unlike curl's
// escaping, "~" is encoded and a space is not "%20".

#include <string>
#include <string_view>

namespace kerbwise::iracing {

std::string form_urlencode(std::string_view text);

} // namespace kerbwise::iracing
