#pragma once
// Test support: a private temporary folder, removed with its contents when
// the object goes. Tests never share a folder, so several runs of one test on
// a machine do not meet.

#include <filesystem>
#include <string_view>

namespace test_support {

class TempFolder {
  public:
    // A new folder "<prefix>-XXXXXX" in the system's temporary folder; throws
    // std::runtime_error when none can be made (a test cannot go on without it).
    explicit TempFolder(std::string_view prefix = "kerbwise-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

} // namespace test_support
