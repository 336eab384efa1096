// The class registry: which shared library makes which class, and where a
// type library lives. A plain text file that a person can read and diff.
//
// File form: one entry a line, fields separated by exactly one tab; lines
// that start with `#` and blank lines are comments and are kept byte for byte
// (a carriage return included). A file may start with a UTF-8 byte order mark,
// which is kept too. Entry lines may end in a carriage return.
//
//   class<TAB><ProgID><TAB><CLSID><TAB><absolute library path><TAB><LIBID or ->
//   typelib<TAB><LIBID><TAB><name><TAB><absolute library path>
//
// for example
//
//   class	Glimmeter.Glimmet	{0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0}	/usr/lib/glimmeter/libGlimmeter.so	{E0717FEE-C0CD-4A84-A32F-AB298CA02565}
//   typelib	{E0717FEE-C0CD-4A84-A32F-AB298CA02565}	Glimmeter	/usr/lib/glimmeter/libGlimmeter.so
//
// GUIDs are written in registry form; reading accepts them with or without
// braces, in any case. A ProgID is matched ignoring letter case and may not
// contain blanks or control characters or look like a GUID. Library paths
// must be absolute and free of control characters, both when registered and
// when read: a registry line can never make the loader search the library
// path or the current directory.
//
// Where the registry is:
// - the file given to Registry::SetOverride, when there is one: that file
//   only, for lookups and writes (the registration tool's --registry and
//   --system);
// - GLIMMETER_REGISTRY, when set and not empty: likewise (tests and CI use it);
// - otherwise writes go to the user's file $XDG_CONFIG_HOME/glimmeter/registry
//   (~/.config/glimmeter/registry), and lookups read that file first, then
//   the system-wide files glimmeter/registry in each folder of
//   $XDG_CONFIG_DIRS (/etc/xdg when unset), then the build tree's registry
//   <directory of the running program>/../glimmeter.reg, so that programs
//   run from the build tree find freshly built libraries.
// A registry file that does not exist is an empty registry. A registry file
// that every user may write, or that belongs to another user than this one
// and root, is refused wherever it is: it decides which code is loaded.
//
// Writing goes through a symbolic link to the file it names, when the link
// and that file are this user's (root's links count too); a lock file beside
// the file keeps writers apart and must be a plain file of this user's.
//
// Example:
//   Registry::Update(Registry::WritePath(), [&](Registry& r) {
//     r.Register(ClassEntry{"Sample.Thing", kClsid, "/opt/sample/libsample.so", kLibId});
//   });
//   std::optional<ClassEntry> e = Registry::Load(path).FindByProgId("sample.thing");
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/automation/guid.h"
#include "platform/automation/names.h"

namespace glimmeter::automation {

struct ClassEntry {
  std::string ProgId;
  Guid Clsid;
  std::string Library;  // absolute path of the shared library
  Guid TypeLib;         // null when the class names no type library

  friend bool operator==(const ClassEntry&, const ClassEntry&) = default;
};

struct TypeLibEntry {
  Guid LibId;
  std::string Name;
  std::string Library;  // absolute path of the shared library

  friend bool operator==(const TypeLibEntry&, const TypeLibEntry&) = default;
};

// Why a ProgID, name or library path cannot be registered, or empty when it
// can. Shared by registration and by reading a file.
std::string ProgIdProblem(std::string_view progId);
std::string TypeLibNameProblem(std::string_view name);
std::string LibraryPathProblem(std::string_view path);

class Registry {
 public:
  // An empty registry; its file starts with a comment on the line form.
  Registry();

  // Process-wide: use this one file for lookups and writes, ahead of
  // GLIMMETER_REGISTRY; nullopt goes back to the usual places.
  static void SetOverride(std::optional<std::filesystem::path> path);

  // The files a lookup reads, in order (see the file comment).
  static std::vector<std::filesystem::path> LookupPaths();
  // The system-wide files, in the order of $XDG_CONFIG_DIRS (relative
  // folders ignored; /etc/xdg when none is left): FOLDER/glimmeter/registry.
  static std::vector<std::filesystem::path> SystemPaths();
  // The system-wide file that registration for every user writes: the first
  // of SystemPaths().
  static std::filesystem::path SystemWritePath();
  // The file that registration writes. Fails with error 75 when there is
  // neither GLIMMETER_REGISTRY nor a home directory.
  static std::filesystem::path WritePath();

  // Reads a registry file; a missing file is an empty registry. A file that
  // cannot be read, that every user may write or that another user owns
  // (root aside) fails with 75, a malformed line with 321 "<file>:<line>:
  // <what is wrong>". When a file names one CLSID or ProgID twice, the later
  // line wins, as registering it again would. Takes time linear in the size
  // of the file.
  static Registry Load(const std::filesystem::path& path);
  // As Load, but from the copy this process parsed last: the file is checked
  // again every time, and read again only when its identity, size or
  // modification time changed (or it was modified too recently to tell).
  static std::shared_ptr<const Registry> LoadShared(const std::filesystem::path& path);
  // Reads the text of a registry file; source names it in the errors.
  static Registry Parse(std::string_view text, std::string_view source);

  // Loads path, applies change and saves the result, holding an exclusive
  // lock (the file + ".lock") so that registrations running side by side (a
  // parallel build) lose nothing. A change that changes nothing writes
  // nothing. A path that is a symbolic link writes the file it leads to (see
  // Save).
  static void Update(const std::filesystem::path& path, const std::function<void(Registry&)>& change);

  // ProgID ignoring letter case.
  std::optional<ClassEntry> FindByProgId(std::string_view progId) const;
  std::optional<ClassEntry> FindByClsid(const Guid& clsid) const;
  std::vector<ClassEntry> Classes() const;
  std::vector<TypeLibEntry> TypeLibs() const;

  // Adds an entry, replacing every entry with the same CLSID or ProgID (a
  // type library: the same LIBID) in the place of the first one. An invalid
  // ProgID, name or library path fails with error 5 and changes nothing.
  void Register(ClassEntry entry);
  void Register(TypeLibEntry entry);
  // Remove the entries; false when there was none.
  bool UnregisterClass(const Guid& clsid);
  bool UnregisterTypeLib(const Guid& libId);

  // Writes the registry atomically: a temporary file beside the file, then a
  // rename over it; creates the directory. A path that is a symbolic link
  // writes the file it leads to, and fails with 75 when the link or that file
  // is not this user's (root's links aside). Temporary files that writers
  // which no longer run left beside the file are removed. Fails with 75
  // naming the file.
  void Save(const std::filesystem::path& path) const;
  // The file's text as Save writes it.
  std::string ToText() const;

 private:
  // A comment kept verbatim, an entry, or (monostate) a removed line that
  // the next compaction drops.
  using Line = std::variant<std::monostate, std::string, ClassEntry, TypeLibEntry>;

  void Remove(std::size_t at);
  // Removes the entry that index holds under id; false when there is none.
  bool RemoveEntry(const std::unordered_map<Guid, std::size_t, GuidHash>& index, const Guid& id);
  void CompactIfSparse();
  void Reindex();

  std::vector<Line> m_Lines;
  bool m_ByteOrderMark = false;
  std::size_t m_Removed = 0;
  // Every live entry under each of its keys, as its index in m_Lines: no two
  // live classes share a CLSID or a ProgID, no two type libraries a LIBID.
  std::unordered_map<Guid, std::size_t, GuidHash> m_ByClsid;
  std::unordered_map<std::string, std::size_t, IgnoreCaseHash, IgnoreCaseEqual> m_ByProgId;
  std::unordered_map<Guid, std::size_t, GuidHash> m_ByLibId;
};

}  // namespace glimmeter::automation
