// Where the program finds its sounds and help page: beside an installed
// program, in the XDG data folders, or in the source tree for a program that
// still runs from its build folder.

#include "platform/linux/XdgPaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace wordlark::testing {
namespace {

namespace fs = std::filesystem;

// A resources folder: `sounds` and `help`, or only one of them.
void makeResources(const fs::path& folder, bool complete = true) {
    fs::create_directories(folder / "sounds");
    if (complete) fs::create_directories(folder / "help");
}

void makeProgram(const fs::path& program) {
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "";
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ResourceLocation, FindsTheFirstCompleteFolderInOrder) {
    struct Case {
        const char* name;
        const char* program;           // under the temporary root
        std::vector<const char*> made;  // complete resource folders
        std::vector<const char*> partial;  // folders with sounds only
        const char* expected;          // "" for none
    };
    const Case cases[] = {
        {"installed beside the program", "prefix/bin/wordlark", {"prefix/share/wordlark", "data/wordlark"}, {},
         "prefix/share/wordlark"},
        {"run from the build folder: the source tree first", "build/src/wordlark",
         {"source/resources", "sys/wordlark"}, {}, "source/resources"},
        {"moved program: the user's data folder", "elsewhere/wordlark", {"home/wordlark", "sys/wordlark"}, {},
         "home/wordlark"},
        {"then the system data folders in order", "elsewhere/wordlark", {"sys/wordlark", "sys2/wordlark"}, {},
         "sys/wordlark"},
        {"a folder without the help page does not count", "prefix/bin/wordlark", {"sys2/wordlark"},
         {"prefix/share/wordlark"}, "sys2/wordlark"},
        {"a program outside the build folder never uses the source tree", "elsewhere/wordlark",
         {"source/resources"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        ScopedEnv home("XDG_DATA_HOME", (root.path() / "home").string());
        ScopedEnv dirs("XDG_DATA_DIRS", (root.path() / "sys").string() + ":relative/ignored:" +
                                            (root.path() / "sys2").string());
        makeProgram(root.path() / c.program);
        for (const char* folder : c.made) makeResources(root.path() / folder);
        for (const char* folder : c.partial) makeResources(root.path() / folder, false);
        fs::create_directories(root.path() / "build");
        const fs::path found =
            findResources(root.path() / c.program, root.path() / "build", root.path() / "source" / "resources");
        EXPECT_EQ(found, *c.expected ? root.path() / c.expected : fs::path());
    }
}

}  // namespace
}  // namespace wordlark::testing
