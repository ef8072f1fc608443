// Finding the default data files: current directory first, then the copy
// installed beside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cli/datafiles.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// A scratch tree that looks like an install prefix (bin/, share/tolvane/) and
// a working directory, entered for the test's duration.
struct tree {
    fs::path root, before;
    tree() {
        root = fs::temp_directory_path() / ("tolvane-datafiles-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "prefix" / "bin");
        fs::create_directories(root / "prefix" / "share" / "tolvane");
        fs::create_directories(root / "work");
        before = fs::current_path();
        fs::current_path(root / "work");
    }
    ~tree() {
        fs::current_path(before);
        fs::remove_all(root);
    }
    void file(const fs::path& p) const { std::ofstream(root / p) << "x\n"; }
    std::string exe() const { return (root / "prefix" / "bin" / "tolvane").string(); }
    std::string installed(const char* name) const {
        return (root / "prefix" / "share" / "tolvane" / name).lexically_normal().string();
    }
};

TEST(DataFiles, TheCurrentDirectoryComesFirstThenTheInstalledCopy) {
    tree t;
    t.file("prefix/share/tolvane/TASM80.TAB");
    t.file("prefix/share/tolvane/USGARD.H");
    t.file("work/USGARD.H");
    // Installed only: the installed copy.
    EXPECT_EQ(locateDataFile("TASM80.TAB", false, t.exe()), t.installed("TASM80.TAB"));
    // In the current directory too: that one, as always.
    EXPECT_EQ(locateDataFile("USGARD.H", false, t.exe()), "USGARD.H");
    // Named with -t/-h: as given, even when missing.
    EXPECT_EQ(locateDataFile("TASM80.TAB", true, t.exe()), "TASM80.TAB");
    // Neither here nor installed: the name itself, for the usual message.
    EXPECT_EQ(locateDataFile("OTHER.TAB", false, t.exe()), "OTHER.TAB");
    // The executable's location unknown: the name itself.
    EXPECT_EQ(locateDataFile("TASM80.TAB", false, ""), "TASM80.TAB");
}

TEST(DataFiles, ABinaryOutsideAnInstallFindsNoCopy) {
    // A build tree: the binary's ../share/tolvane does not exist, and a
    // directory of the file's name there is no data file.
    tree t;
    fs::create_directories(t.root / "prefix" / "share" / "tolvane" / "USGARD.H");
    EXPECT_EQ(locateDataFile("TASM80.TAB", false, t.exe()), "TASM80.TAB");
    EXPECT_EQ(locateDataFile("USGARD.H", false, t.exe()), "USGARD.H");
}

TEST(DataFiles, TheRunningExecutableIsKnown) {
    // The test binary itself, by its own path: /proc/self/exe, the link that
    // names it, would put the installed copy beside /proc/self.
    const std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::path(exe).is_absolute());
    EXPECT_FALSE(fs::is_symlink(exe)) << exe;
    EXPECT_EQ(fs::path(exe).filename(), "unit_tests") << exe;
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe")) << exe;
}

}  // namespace
}  // namespace tolvane::test
