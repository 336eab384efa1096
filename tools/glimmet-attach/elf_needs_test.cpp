#include "tools/glimmet-attach/elf_needs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace glimmeter::attach {
namespace {

TEST(ElfNeeds, ReadsTheLibrariesAProgramNames) {
  const auto qt = NeededLibraries(QT_PROGRAM);
  ASSERT_TRUE(qt.has_value());
  EXPECT_THAT(*qt, testing::Contains("libQt6Core.so.6"));
  EXPECT_EQ(QtMajorVersion(*qt), 6);

  const auto shell = NeededLibraries("/bin/sh");
  ASSERT_TRUE(shell.has_value());
  EXPECT_THAT(*shell, testing::Contains(testing::StartsWith("libc.so")));
  EXPECT_EQ(QtMajorVersion(*shell), 0);
}

TEST(ElfNeeds, AnythingButAnElfFileHasNoList) {
  const std::string dir = testing::TempDir();
  const struct {
    const char* Name;
    std::string Content;
  } kCases[] = {
      {"script", "#!/bin/sh\necho hello\n"},
      {"empty", ""},
      {"truncated", std::string("\x7f" "ELF\x02\x01\x01", 7)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/elf_needs_" + c.Name;
    std::ofstream(path, std::ios::binary) << c.Content;
    EXPECT_FALSE(NeededLibraries(path).has_value());
  }
  EXPECT_FALSE(NeededLibraries(dir + "/elf_needs_missing_file").has_value());
}

TEST(ElfNeeds, TheQtVersionComesFromTheLibraryNames) {
  const struct {
    std::vector<std::string> Libs;
    int Major;
  } kCases[] = {
      {{"libc.so.6", "libQt6Widgets.so.6"}, 6},
      {{"libQt5Core.so.5"}, 5},
      {{"libQtGui.so.4"}, 4},
      {{"libQtopia.so.1"}, 0},
      {{"libm.so.6"}, 0},
      {{}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.Libs));
    EXPECT_EQ(QtMajorVersion(c.Libs), c.Major);
  }
}

}  // namespace
}  // namespace glimmeter::attach
