#include "platform/automation/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/automation/error.h"
#include "platform/automation/names.h"

namespace glimmeter::automation {

namespace {

constexpr std::string_view kSource = "Glimmeter registry";
constexpr std::string_view kNoTypeLib = "-";

constexpr std::string_view kHeader[] = {
    "# Glimmeter class registry: which shared library makes which class.",
    "# Written by glimmet-register and the libraries' DllRegisterServer; hand edits are kept.",
    "# One entry a line, fields separated by one tab:",
    "#   class<TAB>ProgID<TAB>CLSID<TAB>absolute library path<TAB>LIBID or -",
    "#   typelib<TAB>LIBID<TAB>name<TAB>absolute library path",
};

bool IsControl(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The text in quotes, control characters shown as \xNN so that a message
// never carries them to a terminal.
std::string Quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (IsControl(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

bool HasControl(std::string_view text) {
  for (char c : text)
    if (IsControl(c)) return true;
  return false;
}

[[noreturn]] void RaiseFileError(std::string_view what, const std::filesystem::path& path, int err) {
  Raise(kErrPathFileAccess, std::string(kSource),
        std::string(what) + " '" + path.string() + "': " + std::strerror(err));
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

bool IsCommentOrBlank(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

std::string ClassProblem(const ClassEntry& e) {
  if (std::string p = ProgIdProblem(e.ProgId); !p.empty()) return p;
  if (e.Clsid.IsNull()) return "the CLSID is null";
  return LibraryPathProblem(e.Library);
}

std::string TypeLibProblem(const TypeLibEntry& e) {
  if (e.LibId.IsNull()) return "the LIBID is null";
  if (std::string p = TypeLibNameProblem(e.Name); !p.empty()) return p;
  return LibraryPathProblem(e.Library);
}

std::optional<std::filesystem::path> UserRegistryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (config && config[0] == '/') return std::filesystem::path(config) / "glimmeter" / "registry";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty() || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".config" / "glimmeter" / "registry";
}

std::optional<std::filesystem::path> BuildTreeRegistryPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return (exe.parent_path() / ".." / "glimmeter.reg").lexically_normal();
}

std::mutex g_OverrideMutex;
std::optional<std::filesystem::path> g_Override;

std::optional<std::filesystem::path> RegistryOverride() {
  {
    std::lock_guard<std::mutex> lock(g_OverrideMutex);
    if (g_Override) return g_Override;
  }
  const char* env = std::getenv("GLIMMETER_REGISTRY");
  if (env && *env) return std::filesystem::path(env);
  return std::nullopt;
}

// Holds an exclusive advisory lock on a file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) {
    m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_Fd < 0) RaiseFileError("cannot create lock file", path, errno);
    while (::flock(m_Fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(m_Fd);
      RaiseFileError("cannot lock", path, err);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { ::close(m_Fd); }  // closing releases the lock

 private:
  int m_Fd = -1;
};

}  // namespace

std::string ProgIdProblem(std::string_view progId) {
  if (progId.empty()) return "the ProgID is empty";
  for (char c : progId)
    if (IsControl(c) || c == ' ')
      return "the ProgID " + Quote(progId) + " contains a blank or a control character";
  if (progId.front() == '#') return "the ProgID " + Quote(progId) + " starts with '#'";
  if (progId.front() == '{' || Guid::Parse(progId))
    return "the ProgID " + Quote(progId) + " looks like a CLSID";
  return {};
}

std::string TypeLibNameProblem(std::string_view name) {
  if (name.empty()) return "the type library name is empty";
  if (HasControl(name)) return "the type library name " + Quote(name) + " contains a control character";
  return {};
}

std::string LibraryPathProblem(std::string_view path) {
  if (path.empty()) return "the library path is empty";
  if (HasControl(path)) return "the library path " + Quote(path) + " contains a control character";
  if (path.front() != '/') return "the library path " + Quote(path) + " is not absolute";
  return {};
}

Registry::Registry() {
  for (std::string_view line : kHeader) m_Lines.emplace_back(std::string(line));
}

void Registry::SetOverride(std::optional<std::filesystem::path> path) {
  std::lock_guard<std::mutex> lock(g_OverrideMutex);
  g_Override = std::move(path);
}

std::vector<std::filesystem::path> Registry::LookupPaths() {
  if (auto only = RegistryOverride()) return {*only};
  std::vector<std::filesystem::path> paths;
  if (auto user = UserRegistryPath()) paths.push_back(*user);
  if (auto tree = BuildTreeRegistryPath(); tree && (paths.empty() || paths.front() != *tree))
    paths.push_back(*tree);
  return paths;
}

std::filesystem::path Registry::WritePath() {
  if (auto only = RegistryOverride()) return *only;
  if (auto user = UserRegistryPath()) return *user;
  Raise(kErrPathFileAccess, std::string(kSource),
        "no registry file: GLIMMETER_REGISTRY is not set and there is no home directory");
}

Registry Registry::Load(const std::filesystem::path& path) {
  Registry registry;
  // One descriptor for the checks and the read, so that the file checked is
  // the file read even if the name is pointed elsewhere in between.
  // O_NONBLOCK: opening a pipe does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return registry;
    RaiseFileError("cannot read registry", path, errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseFileError("cannot read registry", path, errno);
  // A directory would read as empty, a pipe would never end.
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
    Raise(kErrPathFileAccess, std::string(kSource), "registry '" + path.string() + "' is not a file");
  if (st.st_mode & S_IWOTH)
    Raise(kErrPathFileAccess, std::string(kSource),
          "registry '" + path.string() +
              "' may be written by every user, so it could name any library to load; "
              "refusing to use it (chmod o-w fixes it)");
  // Another user's file in a shared directory (/tmp) decides as much.
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    Raise(kErrPathFileAccess, std::string(kSource),
          "registry '" + path.string() + "' belongs to user " + std::to_string(st.st_uid) +
              ", neither to this user nor to root, so it could name any library to load; refusing to use it");
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("cannot read registry", path, errno);
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::istringstream in(text);
  registry.m_Lines.clear();  // the file's own comments replace the header

  auto fail = [&](std::size_t number, const std::string& what) {
    Raise(kErrBadFileFormat, std::string(kSource),
          path.string() + ":" + std::to_string(number) + ": " + what);
  };
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsCommentOrBlank(line)) {
      registry.m_Lines.emplace_back(line);
      continue;
    }
    std::vector<std::string_view> f = SplitTabs(line);
    if (f[0] == "class") {
      if (f.size() != 5)
        fail(number, "a class line has 5 tab-separated fields, this one has " + std::to_string(f.size()));
      ClassEntry e;
      e.ProgId = f[1];
      auto clsid = Guid::Parse(f[2]);
      if (!clsid) fail(number, Quote(f[2]) + " is not a CLSID");
      e.Clsid = *clsid;
      e.Library = f[3];
      if (f[4] != kNoTypeLib) {
        auto libId = Guid::Parse(f[4]);
        if (!libId) fail(number, Quote(f[4]) + " is not a LIBID (nor '-' for none)");
        e.TypeLib = *libId;
      }
      if (std::string p = ClassProblem(e); !p.empty()) fail(number, p);
      registry.Register(std::move(e));
    } else if (f[0] == "typelib") {
      if (f.size() != 4)
        fail(number, "a typelib line has 4 tab-separated fields, this one has " + std::to_string(f.size()));
      TypeLibEntry e;
      auto libId = Guid::Parse(f[1]);
      if (!libId) fail(number, Quote(f[1]) + " is not a LIBID");
      e.LibId = *libId;
      e.Name = f[2];
      e.Library = f[3];
      if (std::string p = TypeLibProblem(e); !p.empty()) fail(number, p);
      registry.Register(std::move(e));
    } else {
      fail(number, "unknown entry " + Quote(f[0]) +
                       " (an entry starts with 'class' or 'typelib' and a tab)");
    }
  }
  return registry;
}

void Registry::Update(const std::filesystem::path& path,
                      const std::function<void(Registry&)>& change) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) RaiseFileError("cannot create the directory of", path, ec.value());
  FileLock lock(path.string() + ".lock");
  Registry registry = Load(path);
  const std::string before = registry.ToText();
  change(registry);
  if (registry.ToText() != before) registry.Save(path);
}

std::optional<ClassEntry> Registry::FindByProgId(std::string_view progId) const {
  for (const Line& l : m_Lines)
    if (auto* e = std::get_if<ClassEntry>(&l); e && EqualsIgnoreCase(e->ProgId, progId))
      return *e;
  return std::nullopt;
}

std::optional<ClassEntry> Registry::FindByClsid(const Guid& clsid) const {
  for (const Line& l : m_Lines)
    if (auto* e = std::get_if<ClassEntry>(&l); e && e->Clsid == clsid) return *e;
  return std::nullopt;
}

std::optional<TypeLibEntry> Registry::FindTypeLib(const Guid& libId) const {
  for (const Line& l : m_Lines)
    if (auto* e = std::get_if<TypeLibEntry>(&l); e && e->LibId == libId) return *e;
  return std::nullopt;
}

std::vector<ClassEntry> Registry::Classes() const {
  std::vector<ClassEntry> out;
  for (const Line& l : m_Lines)
    if (auto* e = std::get_if<ClassEntry>(&l)) out.push_back(*e);
  return out;
}

std::vector<TypeLibEntry> Registry::TypeLibs() const {
  std::vector<TypeLibEntry> out;
  for (const Line& l : m_Lines)
    if (auto* e = std::get_if<TypeLibEntry>(&l)) out.push_back(*e);
  return out;
}

void Registry::Register(ClassEntry entry) {
  if (std::string p = ClassProblem(entry); !p.empty())
    Raise(kErrInvalidProcedureCall, std::string(kSource), "cannot register a class: " + p);
  auto same = [&](const Line& l) {
    auto* e = std::get_if<ClassEntry>(&l);
    return e && (e->Clsid == entry.Clsid || EqualsIgnoreCase(e->ProgId, entry.ProgId));
  };
  std::size_t at = m_Lines.size();
  for (std::size_t i = 0; i < m_Lines.size();) {
    if (!same(m_Lines[i])) {
      ++i;
    } else if (at == m_Lines.size()) {
      at = i++;
    } else {
      m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (at == m_Lines.size())
    m_Lines.emplace_back(std::move(entry));
  else
    m_Lines[at] = std::move(entry);
}

void Registry::Register(TypeLibEntry entry) {
  if (std::string p = TypeLibProblem(entry); !p.empty())
    Raise(kErrInvalidProcedureCall, std::string(kSource), "cannot register a type library: " + p);
  bool replaced = false;
  for (std::size_t i = 0; i < m_Lines.size();) {
    auto* e = std::get_if<TypeLibEntry>(&m_Lines[i]);
    if (!e || e->LibId != entry.LibId) {
      ++i;
    } else if (!replaced) {
      m_Lines[i++] = entry;
      replaced = true;
    } else {
      m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (!replaced) m_Lines.emplace_back(std::move(entry));
}

bool Registry::UnregisterClass(const Guid& clsid) {
  return std::erase_if(m_Lines, [&](const Line& l) {
           auto* e = std::get_if<ClassEntry>(&l);
           return e && e->Clsid == clsid;
         }) > 0;
}

bool Registry::UnregisterTypeLib(const Guid& libId) {
  return std::erase_if(m_Lines, [&](const Line& l) {
           auto* e = std::get_if<TypeLibEntry>(&l);
           return e && e->LibId == libId;
         }) > 0;
}

std::string Registry::ToText() const {
  std::string out;
  for (const Line& l : m_Lines) {
    if (auto* c = std::get_if<std::string>(&l)) {
      out += *c;
    } else if (auto* e = std::get_if<ClassEntry>(&l)) {
      out += "class\t" + e->ProgId + "\t" + e->Clsid.ToString() + "\t" + e->Library + "\t" +
             (e->TypeLib.IsNull() ? std::string(kNoTypeLib) : e->TypeLib.ToString());
    } else if (auto* t = std::get_if<TypeLibEntry>(&l)) {
      out += "typelib\t" + t->LibId.ToString() + "\t" + t->Name + "\t" + t->Library;
    }
    out += '\n';
  }
  return out;
}

void Registry::Save(const std::filesystem::path& path) const {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) RaiseFileError("cannot create the directory of", path, ec.value());

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) RaiseFileError("cannot write registry", path, errno);

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    RaiseFileError("cannot write registry", path, err);
  };
  // Keep the permissions a person gave the file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) abandon(errno);

  const std::string text = ToText();
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    RaiseFileError("cannot write registry", path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    RaiseFileError("cannot replace registry", path, err);
  }
}

}  // namespace glimmeter::automation
