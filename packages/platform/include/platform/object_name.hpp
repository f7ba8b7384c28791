#pragma once
// Names of the kernel objects that stand in for Windows named objects
// (file mappings, events).

#include <string>
#include <string_view>

namespace platform {

// Gives the objects of one process tree names of their own, so that tests
// and demonstrations run side by side without meeting in /dev/shm.
inline constexpr std::string_view object_prefix_variable = "KERBWISE_SHM_PREFIX";

// The POSIX name of a Windows object name: "/", the prefix from
// KERBWISE_SHM_PREFIX (usually unset), then the Windows name as it stands
// ("Local\IRSDKMemMapFileName" gives "/Local\IRSDKMemMapFileName").
std::string posix_object_name(std::string_view windows_name);

} // namespace platform
