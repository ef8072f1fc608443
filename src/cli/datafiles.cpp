// Locating the default data files.
#include "cli/datafiles.h"

#include <filesystem>
#include <system_error>

namespace tolvane {

namespace fs = std::filesystem;

std::string locateDataFile(const std::string& name, bool given, const std::string& executable) {
    std::error_code ec;
    if (given || executable.empty() || fs::exists(name, ec)) return name;
    // For /opt/bin/tolvane this is /opt/bin/../share/tolvane/NAME, which lexically_normal() below
    // shortens to /opt/share/tolvane/NAME.
    const fs::path installed = fs::path(executable).parent_path() / INSTALLED_DATA_DIR / name;
    if (fs::is_regular_file(installed, ec)) return installed.lexically_normal().string();
    return name;
}

std::string executablePath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // An empty path makes locateDataFile skip the installed copy, so a failed lookup leaves only
    // the current directory.
    return ec ? std::string() : exe.string();
}

}  // namespace tolvane
