#pragma once
// The real locations, from the XDG base-directory variables with their
// standard fallbacks under $HOME.

#include "platform/Paths.h"

namespace wordlark {

Paths xdgPaths();

// The folder that holds the program's sounds and help page, or an empty
// path when there is none. Looked for, in order: for a program that runs
// from its build folder `buildTree`, the source tree's `sourceResources`;
// beside an installed program (`<prefix>/bin/x` → `<prefix>/share/wordlark`);
// in $XDG_DATA_HOME and each of $XDG_DATA_DIRS (`…/wordlark`). A folder
// counts when it has both `sounds` and `help`.
std::filesystem::path findResources(const std::filesystem::path& program, const std::filesystem::path& buildTree,
                                    const std::filesystem::path& sourceResources);

}  // namespace wordlark
