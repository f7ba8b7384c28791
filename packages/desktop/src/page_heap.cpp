#include "page_heap.hpp"

#include <cstdlib>
#include <string>

namespace desktop {

void set_page_heap_growth() {
    for (const auto& setting : page_heap_settings)
        ::setenv(std::string(setting.variable).c_str(), std::string(setting.value).c_str(), 0);
}

} // namespace desktop
