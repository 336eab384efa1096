// The shared libraries a program names as its own dependencies, read from
// its ELF file without loading or running it: what glimmet-attach looks at
// to tell a Qt 6 program from any other.
//
// Example:
//   std::optional<std::vector<std::string>> libs = NeededLibraries("/usr/bin/designer");
//   if (libs && QtMajorVersion(*libs) == 6) ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimmeter::attach {

// The DT_NEEDED entries of a 64-bit little-endian ELF file, in file order;
// nullopt for a file that cannot be read or is no such ELF file (a script,
// a text file).
std::optional<std::vector<std::string>> NeededLibraries(const std::filesystem::path& file);

// The major version of the Qt that libs name (libQt6Core.so.6 -> 6,
// libQt5Widgets.so.5 -> 5, libQtCore.so.4 -> 4); 0 when they name none.
int QtMajorVersion(const std::vector<std::string>& libs);

}  // namespace glimmeter::attach
