/*
 * Parses, indexes, edits and rewrites a tab-separated text file that maps classes and type
 * libraries to shared libraries. Parsing yields a list of lines, with comments kept as text and
 * entries as structures, and three indexes hold positions in that list, so each edit must keep
 * list and indexes in step. Reads go through OpenTrusted, which checks type, owner and mode before
 * the content counts; LoadShared adds a process-wide cache of parsed copies. Update resolves
 * links, locks a sibling file, loads, applies the change and saves if the text differs. Save
 * writes a temporary file and renames it over the target.
 */
#include "platform/automation/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/text_escape.h"

namespace glimmeter::automation {

namespace {

constexpr std::string_view kSource = "Glimmeter registry";
// Fills the fifth field of a class line when there is no LIBID, so that the line still has five
// fields.
constexpr std::string_view kNoTypeLib = "-";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Save builds temporary names with this and RemoveStaleTemporaries recognises them by it, so both
// must use the same text.
constexpr std::string_view kTempInfix = ".tmp.";
// Links followed at most when resolving a registry to write, as the kernel.
constexpr int kMaxLinks = 40;

// Goes into a registry that starts without a file. Each line begins with '#', so Parse later keeps
// it as a comment.
constexpr std::string_view kHeader[] = {
    "# Glimmeter class registry: which shared library makes which class.",
    "# Written by glimmet-register and the libraries' DllRegisterServer; hand edits are kept.",
    "# One entry a line, fields separated by one tab:",
    "#   class<TAB>ProgID<TAB>CLSID<TAB>absolute library path<TAB>LIBID or -",
    "#   typelib<TAB>LIBID<TAB>name<TAB>absolute library path",
};

// The text in quotes, control characters shown as \xNN so that a message
// never carries them to a terminal.
std::string Quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (IsControlChar(c))
      AppendHexEscape(out, c);
    else
      out += c;
  }
  out += "'";
  return out;
}

bool HasControl(std::string_view text) {
  for (char c : text)
    if (IsControlChar(c)) return true;
  return false;
}

// The error number is a parameter because callers may close or unlink something first, which can
// change errno.
[[noreturn]] void RaiseFileError(std::string_view what, const std::filesystem::path& path, int err) {
  Raise(kErrPathFileAccess, std::string(kSource),
        std::string(what) + " '" + path.string() + "': " + std::strerror(err));
}

[[noreturn]] void Refuse(const std::string& why) {
  Raise(kErrPathFileAccess, std::string(kSource), why);
}

// Empty fields are kept: "a\t\tb" gives three, and an empty line gives one empty field, so f[0]
// exists for the caller. The views point into line and must not outlive its text.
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

// Returns the first problem found, or empty text when there is none. Parse and Register share it,
// so an entry that Register accepts also passes when the saved file is read again.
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

// An absolute XDG_CONFIG_HOME wins, then HOME, then the home directory in the user database.
// HOME=/home/a gives /home/a/.config/glimmeter/registry.
std::optional<std::filesystem::path> UserRegistryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (config && config[0] == '/') return std::filesystem::path(config) / "glimmeter" / "registry";
  std::string home;
  // An empty HOME counts as unset and leads to the user database. A relative one does not: it is
  // taken here and gives nullopt below.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    // sysconf returns -1 when there is no fixed limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null. The strings of pw
    // lie in buf, so home takes a copy before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty() || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".config" / "glimmeter" / "registry";
}

// Starts from the running program and not the current directory: /b/bin/tool gives
// /b/glimmeter.reg.
std::optional<std::filesystem::path> BuildTreeRegistryPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return (exe.parent_path() / ".." / "glimmeter.reg").lexically_normal();
}

// Guards g_Override, which SetOverride may change while other threads look up paths.
std::mutex g_OverrideMutex;
std::optional<std::filesystem::path> g_Override;

// A path set by SetOverride beats GLIMMETER_REGISTRY, and an empty variable counts as not set.
std::optional<std::filesystem::path> RegistryOverride() {
  {
    std::lock_guard<std::mutex> lock(g_OverrideMutex);
    if (g_Override) return g_Override;
  }
  const char* env = std::getenv("GLIMMETER_REGISTRY");
  if (env && *env) return std::filesystem::path(env);
  return std::nullopt;
}

bool IsTrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The file that writing path changes: path itself, or the file its chain of
// symbolic links leads to (which need not exist yet). Every link must be
// this user's or root's, and the file, when there is one, this user's: a
// link planted by someone else could otherwise make us overwrite any file
// of ours.
std::filesystem::path WriteTarget(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // The walk ends at a missing name, which is the file to be created. ENOENT also covers a
      // missing directory on the way; Update and Save create the directories afterwards.
      if (errno == ENOENT) return at;
      RaiseFileError("cannot write registry", at, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) Refuse("registry '" + at.string() + "' is not a file");
      // This ownership rule applies only when a link led here; a file named directly by path is
      // returned without it.
      if (at != path && st.st_uid != ::geteuid())
        Refuse("registry '" + path.string() + "' is a link to '" + at.string() +
               "', which belongs to user " + std::to_string(st.st_uid) +
               ", not to this user; refusing to write through it");
      return at;
    }
    if (!IsTrustedOwner(st.st_uid))
      Refuse("registry '" + path.string() + "' leads through the link '" + at.string() +
             "' of user " + std::to_string(st.st_uid) +
             ", neither this user nor root; refusing to write through it");
    // Forty links are followed; a forty-first raises ELOOP, which also ends a chain that loops.
    if (links == kMaxLinks) RaiseFileError("cannot write registry", path, ELOOP);
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) RaiseFileError("cannot write registry", at, ec.value());
    // A relative link target counts from the link's own directory: /a/b/reg pointing to ../c/reg
    // leads to /a/c/reg.
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
  }
}

// Holds an exclusive advisory lock on a file for its lifetime. The lock file
// is never followed through a link and must be a plain file of this user's:
// a planted link would make us create its target, a file of someone else's
// could be held locked by them for ever.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) {
    // O_NOFOLLOW makes open fail with ELOOP when the name is a link, which the next test reports
    // in its own words. O_CLOEXEC keeps the descriptor out of programs started meanwhile, which
    // would otherwise hold the lock after this object is gone.
    m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (m_Fd < 0 && errno == ELOOP)
      Refuse("lock file '" + path.string() + "' is a symbolic link; refusing to use it");
    if (m_Fd < 0) RaiseFileError("cannot create lock file", path, errno);
    struct stat st {};
    // Asks the descriptor and not the path, so the file checked is the one that gets locked.
    if (::fstat(m_Fd, &st) != 0) Fail(path, "cannot lock", errno);
    if (!S_ISREG(st.st_mode))
      Fail(path, "lock file '" + path.string() + "' is not a plain file; refusing to use it");
    if (st.st_uid != ::geteuid())
      Fail(path, "lock file '" + path.string() + "' belongs to user " + std::to_string(st.st_uid) +
                     ", not to this user; refusing to use it");
    // Waits until the present holder lets go; a signal that interrupts the wait just starts it
    // again.
    while (::flock(m_Fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      Fail(path, "cannot lock", errno);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // The lock file itself stays on disk. If it were removed, a process already waiting on it and a
  // newcomer that creates it afresh would lock two different files.
  ~FileLock() { ::close(m_Fd); }  // closing releases the lock

 private:
  // A constructor that throws does not run the destructor, so the descriptor has to be closed
  // here.
  [[noreturn]] void Fail(const std::filesystem::path& path, const std::string& what, int err) {
    ::close(m_Fd);
    RaiseFileError(what, path, err);
  }
  [[noreturn]] void Fail(const std::filesystem::path&, const std::string& why) {
    ::close(m_Fd);
    Refuse(why);
  }

  int m_Fd = -1;
};

// Removes the temporary files NAME.tmp.PID.N beside target that writers
// which no longer run left behind (killed between writing and renaming).
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  // A bare file name has an empty parent path, which cannot be iterated, so the current directory
  // is named instead.
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = target.filename().string() + std::string(kTempInfix);
  std::error_code ec;
  // Errors only end the loop: leftovers that cannot be listed are no reason to fail a save.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // For "registry.tmp.1234.7" beside "registry" this is "1234.7": process 1234, serial 7.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    long pid = 0;
    std::uint64_t serial = 0;
    const std::string_view pidText = rest.substr(0, dot), serialText = rest.substr(dot + 1);
    auto [pidEnd, pidErr] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    auto [serialEnd, serialErr] =
        std::from_chars(serialText.data(), serialText.data() + serialText.size(), serial);
    // from_chars stops at the first character it cannot use, so "12x" is caught only by comparing
    // the end pointers. This process's own files are skipped because another thread may be writing
    // one. A pid of zero or less would make kill address process groups, and the upper limit keeps
    // the cast below exact.
    if (pidErr != std::errc{} || pidEnd != pidText.data() + pidText.size() || serialErr != std::errc{} ||
        serialEnd != serialText.data() + serialText.size() || pid <= 0 || pid == ::getpid() ||
        pid > std::numeric_limits<pid_t>::max())
      continue;
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone proves that
    // it is gone; EPERM, for instance, means it runs as another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    struct stat st {};
    // lstat does not follow links, so only a plain file of this user's is removed, and not a link
    // that happens to bear such a name.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(it->path().c_str());
  }
}

// What tells one version of a file from another without reading it.
struct FileStamp {
  // Device and inode together identify the file itself, so a new file renamed over the path
  // normally shows even if size and times agree.
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  // Also moves when mode or owner change, and cannot be set back the way Modified can, so an edit
  // that restores the old modification time still shows.
  timespec Changed{};

  static FileStamp Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileStamp& o) const {
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return Device == o.Device && Inode == o.Inode && Size == o.Size && same(Modified, o.Modified) &&
           same(Changed, o.Changed);
  }
};

// A registry file as read: nullopt text for a file that does not exist.
struct TrustedFile {
  std::optional<std::string> Text;
  // Stays all zero for a missing file. LoadShared uses that to tell it from an unchanged file,
  // whose Text is empty as well.
  FileStamp Stamp;
};

// Opens path, refuses it unless it is a file that only this user (or root)
// can have written, and reads it through the same descriptor, so the file
// checked is the file read even if the name is pointed elsewhere in between.
// With known, a file whose stamp is that is not read (Text stays empty).
TrustedFile OpenTrusted(const std::filesystem::path& path, const FileStamp* known = nullptr) {
  TrustedFile file;
  // O_NONBLOCK: opening a pipe does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ENOTDIR means that some parent in the path is not a directory, so there can be no file and
    // it counts as missing.
    if (errno == ENOENT || errno == ENOTDIR) return file;
    RaiseFileError("cannot read registry", path, errno);
  }
  // Closes the descriptor on each way out, including the raises below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseFileError("cannot read registry", path, errno);
  // A directory would read as empty, a pipe would never end.
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) Refuse("registry '" + path.string() + "' is not a file");
  if (st.st_mode & S_IWOTH)
    Refuse("registry '" + path.string() +
           "' may be written by every user, so it could name any library to load; "
           "refusing to use it (chmod o-w fixes it)");
  // Another user's file in a shared directory (/tmp) decides as much.
  if (!IsTrustedOwner(st.st_uid))
    Refuse("registry '" + path.string() + "' belongs to user " + std::to_string(st.st_uid) +
           ", neither to this user nor to root, so it could name any library to load; refusing to use it");
  // Taken before the content is read: if the file changes during the read, the stamp is the older
  // one and the next comparison tends to fail, which causes a fresh read.
  file.Stamp = FileStamp::Of(st);
  // Must come after the checks, so that a known file made writable by everyone since is still
  // refused. Only for regular files does a stamp say anything about the content.
  if (known && *known == file.Stamp && S_ISREG(st.st_mode)) return file;
  std::string text;
  // The size is only a hint for the allocation; the loop reads up to the end of the file, even if
  // it has grown.
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("cannot read registry", path, errno);
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  file.Text = std::move(text);
  return file;
}

// The process's parsed copies, by the path they were read from.
struct CachedRegistry {
  FileStamp Stamp;
  // Const and shared, so callers can go on using a copy after its cache entry is replaced or
  // erased.
  std::shared_ptr<const Registry> Parsed;
};
// Held for the lookup and for the store, not while a file is read and parsed. Two threads may
// therefore parse the same file at once, and the later store stays.
std::mutex g_CacheMutex;
std::unordered_map<std::string, CachedRegistry> g_Cache;

// A file modified less than this before it was read may change again
// without its stamp showing it: file times only move on a clock tick.
constexpr long kStampSettleSeconds = 2;

// With a modification time of 100 s, a stamp is unsettled at 102 s and settled from 103 s on. A
// time in the future stays unsettled until the clock has passed it.
bool IsSettled(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return stamp.Modified.tv_sec + kStampSettleSeconds < now.tv_sec;
}

}  // namespace

std::string ProgIdProblem(std::string_view progId) {
  if (progId.empty()) return "the ProgID is empty";
  for (char c : progId)
    if (IsControlChar(c) || c == ' ')
      return "the ProgID " + Quote(progId) + " contains a blank or a control character";
  if (progId.front() == '#') return "the ProgID " + Quote(progId) + " starts with '#'";
  // Callers pass a ProgID or a CLSID through the same argument, so a ProgID that reads as a CLSID
  // would be taken for one.
  if (progId.front() == '{' || Guid::Parse(progId))
    return "the ProgID " + Quote(progId) + " looks like a CLSID";
  return {};
}

// Blanks are allowed here, unlike in a ProgID. A tab or line break would split the entry when it
// is read back.
std::string TypeLibNameProblem(std::string_view name) {
  if (name.empty()) return "the type library name is empty";
  if (HasControl(name)) return "the type library name " + Quote(name) + " contains a control character";
  return {};
}

// Looks at the text only. Whether the library exists shows when it is loaded, so a class can be
// registered before its library is installed.
std::string LibraryPathProblem(std::string_view path) {
  if (path.empty()) return "the library path is empty";
  if (HasControl(path)) return "the library path " + Quote(path) + " contains a control character";
  if (path.front() != '/') return "the library path " + Quote(path) + " is not absolute";
  return {};
}

Registry::Registry() {
  for (std::string_view line : kHeader) m_Lines.emplace_back(std::string(line));
}

// Passing nullopt withdraws the override, and GLIMMETER_REGISTRY counts again.
void Registry::SetOverride(std::optional<std::filesystem::path> path) {
  std::lock_guard<std::mutex> lock(g_OverrideMutex);
  g_Override = std::move(path);
}

std::vector<std::filesystem::path> Registry::SystemPaths() {
  std::vector<std::filesystem::path> paths;
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = dirs ? dirs : "";
  // "/a:rel:/b:/a" gives /a/glimmeter/registry and /b/glimmeter/registry: the relative folder and
  // the repeat drop out.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // Relative folders are to be ignored, as for XDG_CONFIG_HOME.
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path file = std::filesystem::path(dir) / "glimmeter" / "registry";
      if (std::find(paths.begin(), paths.end(), file) == paths.end()) paths.push_back(std::move(file));
    }
  }
  if (paths.empty()) paths.push_back(std::filesystem::path("/etc/xdg") / "glimmeter" / "registry");
  return paths;
}

// front() is valid because SystemPaths falls back to /etc/xdg when it would otherwise be empty.
std::filesystem::path Registry::SystemWritePath() { return SystemPaths().front(); }

std::vector<std::filesystem::path> Registry::LookupPaths() {
  // The override replaces the whole list instead of going in front of it, so a class missing there
  // is not found elsewhere.
  if (auto only = RegistryOverride()) return {*only};
  std::vector<std::filesystem::path> paths;
  auto add = [&](std::filesystem::path p) {
    // A path that turns up twice keeps its earlier place, and so its higher precedence.
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(std::move(p));
  };
  // The order is the precedence, as the first file with a class wins: the user's file, the
  // system's, then the build tree's.
  if (auto user = UserRegistryPath()) add(*user);
  for (std::filesystem::path& system : SystemPaths()) add(std::move(system));
  if (auto tree = BuildTreeRegistryPath()) add(*tree);
  return paths;
}

// Does not fall back to a system or build tree file, which LookupPaths offers for reading.
std::filesystem::path Registry::WritePath() {
  if (auto only = RegistryOverride()) return *only;
  if (auto user = UserRegistryPath()) return *user;
  Raise(kErrPathFileAccess, std::string(kSource),
        "no registry file: GLIMMETER_REGISTRY is not set and there is no home directory");
}

Registry Registry::Load(const std::filesystem::path& path) {
  TrustedFile file = OpenTrusted(path);
  // A missing file gives a registry with the explanatory header, which the first save then writes
  // out. An existing empty file gives one with no lines.
  return file.Text ? Parse(*file.Text, path.string()) : Registry();
}

std::shared_ptr<const Registry> Registry::LoadShared(const std::filesystem::path& path) {
  const std::string key = path.string();
  std::optional<CachedRegistry> cached;
  {
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    // The copy shares ownership of the parsed registry, so it stays alive if another thread erases
    // the entry once the lock is released.
    if (auto it = g_Cache.find(key); it != g_Cache.end()) cached = it->second;
  }
  // The checks run every time; only reading and parsing are saved.
  TrustedFile file = OpenTrusted(path, cached ? &cached->Stamp : nullptr);
  // Text is empty both for an unchanged and for a missing file. The missing one has inode 0 and
  // goes on to become a new registry.
  if (!file.Text && cached && cached->Stamp == file.Stamp && file.Stamp.Inode != 0) return cached->Parsed;
  auto parsed = std::make_shared<const Registry>(file.Text ? Parse(*file.Text, key) : Registry());
  std::lock_guard<std::mutex> lock(g_CacheMutex);
  // A file changed in the last seconds is not kept, so it is parsed on each call until its stamp
  // has settled. A missing file loses its old entry in the same way.
  if (file.Text && IsSettled(file.Stamp))
    g_Cache[key] = CachedRegistry{file.Stamp, parsed};
  else
    g_Cache.erase(key);
  return parsed;
}

Registry Registry::Parse(std::string_view text, std::string_view source) {
  Registry registry;
  registry.m_Lines.clear();  // the file's own comments replace the header
  if (text.starts_with(kByteOrderMark)) {
    registry.m_ByteOrderMark = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  // Does not return, so the values tested before a call to it may be used after the test. The
  // message begins like "path:2: ".
  auto fail = [&](std::size_t number, const std::string& what) {
    Raise(kErrBadFileFormat, std::string(kSource), std::string(source) + ":" + std::to_string(number) + ": " + what);
  };
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    // A last line without a line break is taken whole, and a break at the very end adds no empty
    // line, so parsing and writing again does not make the file grow.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    std::string_view line = raw;
    // The carriage return is dropped for entries only, which ToText then writes without it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (IsCommentOrBlank(line)) {
      registry.m_Lines.emplace_back(std::string(raw));  // every byte, carriage returns too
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
      // Checked here although Register checks again, so that the error is a file format one with
      // the line number.
      if (std::string p = ClassProblem(e); !p.empty()) fail(number, p);
      // Register replaces, so within one file the later of two lines with the same CLSID or ProgID
      // wins and takes the earlier one's place.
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
      // One unknown line fails the whole file; its other entries are not used either.
      fail(number, "unknown entry " + Quote(f[0]) + " (an entry starts with 'class' or 'typelib' and a tab)");
    }
  }
  registry.CompactIfSparse();
  return registry;
}

void Registry::Update(const std::filesystem::path& path,
                      const std::function<void(Registry&)>& change) {
  // Resolved before locking, so that writers who come through different links to one file meet at
  // the same lock file.
  const std::filesystem::path target = WriteTarget(path);
  std::error_code ec;
  // The directory must exist first, because the lock file is created in it.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) RaiseFileError("cannot create the directory of", target, ec.value());
  FileLock lock(target.string() + ".lock");
  // Loaded only once the lock is held, so that what another process has just written is kept and
  // not overwritten with an older state.
  Registry registry = Load(target);
  // Compared with the text this registry would write, not with the file's bytes, so entry lines
  // ending in carriage returns do not alone cause a rewrite.
  const std::string before = registry.ToText();
  // If the callback throws, nothing is saved and the lock is released.
  change(registry);
  if (registry.ToText() != before) registry.Save(target);
}

std::optional<ClassEntry> Registry::FindByProgId(std::string_view progId) const {
  // The result is a copy and stays valid after later edits. std::get relies on the index pointing
  // only at class lines.
  if (auto it = m_ByProgId.find(progId); it != m_ByProgId.end()) return std::get<ClassEntry>(m_Lines[it->second]);
  return std::nullopt;
}

std::optional<ClassEntry> Registry::FindByClsid(const Guid& clsid) const {
  if (auto it = m_ByClsid.find(clsid); it != m_ByClsid.end()) return std::get<ClassEntry>(m_Lines[it->second]);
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

// The keys are read from the line, so the indexes are cleared before it is overwritten. The line
// stays as an empty slot, which keeps the positions of the others valid.
void Registry::Remove(std::size_t at) {
  if (auto* c = std::get_if<ClassEntry>(&m_Lines[at])) {
    m_ByClsid.erase(c->Clsid);
    m_ByProgId.erase(c->ProgId);
  } else if (auto* t = std::get_if<TypeLibEntry>(&m_Lines[at])) {
    m_ByLibId.erase(t->LibId);
  }
  m_Lines[at] = std::monostate{};
  ++m_Removed;
}

// With 10 lines, four removed ones stay and the fifth triggers the cleanup. That shifts the
// remaining lines, so positions held from before are useless afterwards and callers do this last.
void Registry::CompactIfSparse() {
  // Removing marks lines and dropping them waits until they are half, so a
  // run of removals costs time in proportion to the lines, not its square.
  if (m_Removed == 0 || m_Removed * 2 < m_Lines.size()) return;
  std::erase_if(m_Lines, [](const Line& l) { return std::holds_alternative<std::monostate>(l); });
  m_Removed = 0;
  Reindex();
}

// emplace keeps the first of equal keys, but Register leaves no duplicates that could make a
// difference.
void Registry::Reindex() {
  m_ByClsid.clear();
  m_ByProgId.clear();
  m_ByLibId.clear();
  for (std::size_t i = 0; i < m_Lines.size(); ++i) {
    if (auto* c = std::get_if<ClassEntry>(&m_Lines[i])) {
      m_ByClsid.emplace(c->Clsid, i);
      m_ByProgId.emplace(c->ProgId, i);
    } else if (auto* t = std::get_if<TypeLibEntry>(&m_Lines[i])) {
      m_ByLibId.emplace(t->LibId, i);
    }
  }
}

void Registry::Register(ClassEntry entry) {
  if (std::string p = ClassProblem(entry); !p.empty())
    Raise(kErrInvalidProcedureCall, std::string(kSource), "cannot register a class: " + p);
  // At most two lines have the CLSID or the ProgID; the new entry takes the
  // place of the first and the other goes.
  std::optional<std::size_t> byId, byName;
  if (auto it = m_ByClsid.find(entry.Clsid); it != m_ByClsid.end()) byId = it->second;
  if (auto it = m_ByProgId.find(entry.ProgId); it != m_ByProgId.end()) byName = it->second;
  std::size_t at = m_Lines.size();
  if (byId || byName) {
    at = std::min(byId.value_or(m_Lines.size()), byName.value_or(m_Lines.size()));
    const std::size_t other = std::max(byId.value_or(at), byName.value_or(at));
    if (other != at) Remove(other);
    // Drops the old line's keys, of which one may differ from the new entry's and would otherwise
    // still lead here.
    Remove(at);
    // The slot is filled again at once, so it must not count as removed.
    --m_Removed;
    m_Lines[at] = std::move(entry);
  } else {
    m_Lines.emplace_back(std::move(entry));
  }
  // entry has been moved from, so the keys come from the stored line.
  const auto& e = std::get<ClassEntry>(m_Lines[at]);
  m_ByClsid.emplace(e.Clsid, at);
  m_ByProgId.emplace(e.ProgId, at);
  CompactIfSparse();
}

void Registry::Register(TypeLibEntry entry) {
  if (std::string p = TypeLibProblem(entry); !p.empty())
    Raise(kErrInvalidProcedureCall, std::string(kSource), "cannot register a type library: " + p);
  if (auto it = m_ByLibId.find(entry.LibId); it != m_ByLibId.end()) {
    // The LIBID is the same, so the index already points to the right line.
    m_Lines[it->second] = std::move(entry);
    return;
  }
  // Indexed before the line is added, while size() is still its future position and entry has not
  // been moved from.
  m_ByLibId.emplace(entry.LibId, m_Lines.size());
  m_Lines.emplace_back(std::move(entry));
}

bool Registry::RemoveEntry(const std::unordered_map<Guid, std::size_t, GuidHash>& index, const Guid& id) {
  auto it = index.find(id);
  if (it == index.end()) return false;
  // Remove erases this key from the very map that index refers to, so the iterator is not used
  // after this call.
  Remove(it->second);
  CompactIfSparse();
  return true;
}

bool Registry::UnregisterClass(const Guid& clsid) { return RemoveEntry(m_ByClsid, clsid); }

bool Registry::UnregisterTypeLib(const Guid& libId) { return RemoveEntry(m_ByLibId, libId); }

// Ends each written line with a line break, so a file whose last line had none gains one.
std::string Registry::ToText() const {
  std::string out;
  if (m_ByteOrderMark) out += kByteOrderMark;
  for (const Line& l : m_Lines) {
    if (auto* c = std::get_if<std::string>(&l)) {
      out += *c;
    } else if (auto* e = std::get_if<ClassEntry>(&l)) {
      out += "class\t" + e->ProgId + "\t" + e->Clsid.ToString() + "\t" + e->Library + "\t" +
             (e->TypeLib.IsNull() ? std::string(kNoTypeLib) : e->TypeLib.ToString());
    } else if (auto* t = std::get_if<TypeLibEntry>(&l)) {
      out += "typelib\t" + t->LibId.ToString() + "\t" + t->Name + "\t" + t->Library;
    } else {
      continue;  // removed
    }
    out += '\n';
  }
  return out;
}

void Registry::Save(const std::filesystem::path& path) const {
  // Renaming onto the link would replace the link itself; the resolved target keeps it in place.
  const std::filesystem::path target = WriteTarget(path);
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) RaiseFileError("cannot create the directory of", target, ec.value());
  RemoveStaleTemporaries(target);

  // Keeps threads of this process apart, as the pid in the name keeps processes apart.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // The file lies beside the target because a rename replaces a file in one step only within a
    // file system.
    temp = target.string() + std::string(kTempInfix) + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
    // O_EXCL fails if the name exists at all, even as a link, so nothing already there is written
    // to; the loop then tries the next number.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Another name would not help against an error such as a full disk or a read-only directory.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) RaiseFileError("cannot write registry", target, errno);

  // Takes the error as an argument because close and unlink may change errno before it is
  // reported.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    RaiseFileError("cannot write registry", target, err);
  };
  // Keep the permissions a person gave the file.
  struct stat st {};
  // For a new registry stat fails and the mode from open stays. The mask strips the file type
  // bits, which fchmod does not take.
  if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) abandon(errno);

  const std::string text = ToText();
  std::size_t done = 0;
  // write may accept only part of the text, so the rest is sent from where it stopped.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon(errno);
    done += static_cast<std::size_t>(n);
  }
  // Without this, a power failure after the rename could leave the registry's name on a file whose
  // content never reached the disk.
  if (::fsync(fd) != 0) abandon(errno);
  // close can still report a delayed write error. The descriptor must not be closed a second time,
  // so abandon is not used here.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    RaiseFileError("cannot write registry", target, err);
  }
  // Readers that open the path get the whole old file or the whole new one, and a reader with the
  // old one open can finish with it.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    RaiseFileError("cannot replace registry", target, err);
  }
}

}  // namespace glimmeter::automation
