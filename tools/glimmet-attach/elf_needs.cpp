#include "tools/glimmet-attach/elf_needs.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string_view>

namespace glimmeter::attach {
namespace {

// Reads count objects of T at offset; false when the file is shorter.
template <class T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T* out, std::size_t count = 1) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
  return static_cast<bool>(in);
}

}  // namespace

std::optional<std::vector<std::string>> NeededLibraries(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Elf64_Ehdr header{};
  if (!ReadAt(in, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0)
    return std::nullopt;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(in, header.e_shoff, sections.data(), sections.size())) return std::nullopt;

  std::vector<std::string> needed;
  for (const Elf64_Shdr& dynamic : sections) {
    if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[dynamic.sh_link];
    // A file of a few hundred megabytes is the most a program's tables take.
    constexpr std::uint64_t kMaxTable = 64u << 20;
    if (dynamic.sh_size > kMaxTable || strings.sh_size > kMaxTable) return std::nullopt;
    std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
    std::string table(strings.sh_size, '\0');
    if (!ReadAt(in, dynamic.sh_offset, entries.data(), entries.size()) ||
        !ReadAt(in, strings.sh_offset, table.data(), table.size()))
      return std::nullopt;
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= table.size()) continue;
      needed.emplace_back(table.c_str() + entry.d_un.d_val);
    }
  }
  return needed;
}

int QtMajorVersion(const std::vector<std::string>& libs) {
  for (std::string_view lib : libs) {
    if (!lib.starts_with("libQt")) continue;
    const char digit = lib.size() > 5 ? lib[5] : '\0';
    if (digit >= '5' && digit <= '9') return digit - '0';
    if (lib.starts_with("libQtCore.so.4") || lib.starts_with("libQtGui.so.4")) return 4;
  }
  return 0;
}

}  // namespace glimmeter::attach
