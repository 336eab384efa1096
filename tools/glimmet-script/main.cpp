// glimmet-script: hosts a real Glimmet in a headless container, drives it
// through its dispatch interface with the steps of a JSON file, on the
// fixture objects that file describes, and prints what the control shows.
//
//   glimmet-script [--marks | --json] [--] FILE.json   (FILE "-" reads standard input)
//
// Everything the steps produce goes to standard output: the tree of a
// `dump` (with --marks, each walk mark on a line after its node's; with
// --json, the tree as one JSON document on one line),
// `prop = value` for `get` and each entry of `save`, the lines of `changes`
// (what changed at the walks since the last one, then `--`), `error N: description`
// for a step that failed, `released id` when a fixture object's last
// reference goes. Exit status: 0 when every step ran, whatever failed; 2
// when the file cannot be read or is refused (standard error names the place
// as FILE:LINE:COLUMN: and says what is wrong) or the command line is wrong;
// 1 when the control cannot be hosted or the output cannot be written.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/hosting/font.h"
#include "platform/hosting/headless_container.h"
#include "platform/hosting/property_bag.h"
#include "testing/script/fixture.h"
#include "tools/command_line/command_line.h"

namespace glimmeter::script {
namespace {

using automation::AutomationError;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispId;
using automation::Variant;

constexpr const char* kProgram = "glimmet-script";
// The fixture accepts only the control's saved-state properties by name.
DispId PropertyId(std::string_view property) {
  for (const control::Member& m : control::kPersistedProperties)
    if (m.name == property) return m.id;
  return control::kFont.id;
}

// A property's value as get and save print it: ForeColor unsigned, Enabled
// True or False, Count in decimal, a font as its name and size in points.
std::string Format(std::string_view property, const Variant& value) {
  if (automation::IsObject(value)) {
    std::optional<hosting::FontDesc> font = hosting::ReadFont(value.DispatchValue());
    if (!font) return automation::TypeName(value);
    return font->Name + ", " + Variant(font->SizePoints).ToString();
  }
  if (property == control::kForeColor.name) return std::to_string(static_cast<std::uint32_t>(value.ToInt32()));
  if (property == control::kEnabled.name) return value.ToBool() ? "True" : "False";
  return value.ToString();
}

enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitRefused = 2 };

class Runner {
 public:
  // With marks, a dump shows the walk marks.
  Runner(Fixture& fixture, std::ostream& out, bool marks) : m_Fixture(fixture), m_Out(out), m_Marks(marks) {}
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() { Finish(); }

  // From here on a dump prints the tree's JSON document instead of its text.
  void PrintJson() { m_Json = true; }

  // Creates the control through the registry and gives it a fresh start.
  void Host() {
    m_Host.Create(control::kProgIdGlimmet);
    m_Host.InitNew();
  }

  // Every step in order; a failing step is reported and the next one runs.
  void Run() {
    for (const Step& step : m_Fixture.Steps()) {
      try {
        RunStep(step);
      } catch (const AutomationError& e) {
        m_Out << "error " << e.Number() << ": " << e.Description() << '\n';
      } catch (const std::bad_alloc&) {
        m_Out << "error " << automation::kErrOutOfMemory << ": " << automation::StandardText(automation::kErrOutOfMemory)
              << '\n';
      }
    }
  }

  // Silent from here on: the control goes first, so that it lets go of the
  // objects it watches, then the fixture breaks the cycles among them,
  // unless its objects are left to the end of the program.
  void Finish() noexcept {
    m_Fixture.Silence();
    m_Host.Destroy();
    if (!m_LeaveObjects) m_Fixture.CleanUp();
  }

  // The fixture's objects stay as they are when the runner is done.
  void LeaveObjects() { m_LeaveObjects = true; }

 private:
  void RunStep(const Step& step) {
    switch (step.Op) {
      case Step::Kind::Add:
        CallWithObject(control::kAdd.id, step);
        return;
      case Step::Kind::RefreshObj:
        CallWithObject(control::kRefreshOBJ.id, step);
        return;
      case Step::Kind::Remove: {
        Variant args[] = {Variant(step.Name)};
        automation::InvokeById(Control(), control::kRemove.id, automation::DISPATCH_METHOD, args);
        return;
      }
      case Step::Kind::Refresh:
        automation::InvokeById(Control(), control::kRefresh.id, automation::DISPATCH_METHOD, {});
        return;
      case Step::Kind::Dump:
        Dump();
        return;
      case Step::Kind::Changes:
        Changes();
        return;
      case Step::Kind::Assign:
        m_Fixture.Assign(step);
        return;
      case Step::Kind::Drop:
        m_Fixture.Drop(step.Id);
        return;
      case Step::Kind::Destroy:
        Control();
        m_Host.Destroy();
        return;
      case Step::Kind::Get: {
        const Variant value =
            automation::InvokeById(Control(), PropertyId(step.Name), automation::DISPATCH_PROPERTYGET, {});
        m_Out << step.Name << " = " << Format(step.Name, value) << '\n';
        return;
      }
      case Step::Kind::Set: {
        Dispatch* control = Control();
        // A font is assigned by reference, everything else by value.
        // A font is set by reference, every other value assigned.
        const auto kind = step.Value.FontSpec ? automation::PutKind::Set : automation::PutKind::Let;
        automation::PutById(control, PropertyId(step.Name), Make(step.Value), kind);
        return;
      }
      case Step::Kind::Mode:
        Control();
        m_Host.SetUserMode(step.UserMode);
        return;
      case Step::Kind::Save: {
        Control();
        const hosting::PropertyBag bag = m_Host.Save();
        for (const hosting::PropertyBag::Entry& e : bag.Entries())
          m_Out << e.Key << " = " << Format(e.Key, bag.ReadProperty(e.Key, Variant())) << '\n';
        return;
      }
      case Step::Kind::Load: {
        Control();
        hosting::PropertyBag bag;
        // Null equals nothing, so every entry is stored, whatever its value.
        for (const auto& [key, value] : step.Entries) bag.WriteProperty(key, Make(value), Variant::Null());
        m_Host.Load(bag);
        return;
      }
    }
  }

  // The value a step gives, with a new font object for a font.
  static Variant Make(const PropertyValue& value) {
    if (!value.FontSpec) return value.Value;
    hosting::FontDesc desc = hosting::DefaultFontDesc();
    desc.Name = value.FontSpec->Name;
    desc.SizePoints = value.FontSpec->Size;
    ComPtr<hosting::StdFont> font = hosting::StdFont::Create(std::move(desc));
    return Variant(font->AsDispatch());
  }

  // The control's dispatch interface; 91 once it is destroyed.
  Dispatch* Control() const {
    Dispatch* control = m_Host.Control();
    if (!control) automation::Raise(automation::kErrObjectNotSet, kProgram);
    return control;
  }

  // Add and RefreshOBJ: the object by reference, the name as a string, as
  // the control's hosts pass them.
  void CallWithObject(DispId id, const Step& step) {
    Dispatch* control = Control();
    ComPtr<Dispatch> obj(step.NullObject ? nullptr : m_Fixture.Object(step.Id));
    Variant args[] = {Variant::ByRef(&obj), Variant(step.Name)};
    automation::InvokeById(control, id, automation::DISPATCH_METHOD, args);
  }

  // The text that the control hands out through get of its interface I.
  template <class I>
  std::string TextOf(automation::HResult (I::*get)(std::string*) noexcept) {
    auto text = automation::QueryInterface<I>(Control());
    if (!text) automation::Raise(automation::kErrNoSuchInterface, kProgram);
    std::string out;
    const automation::HResult hr = (text.Get()->*get)(&out);
    if (automation::Failed(hr)) throw automation::FromStatus(hr, kProgram);
    return out;
  }

  void DumpJson() {
    const std::string document = TextOf(&control::TreeJson::GetJson);
    m_Out << document;
    if (document.empty() || document.back() != '\n') m_Out << '\n';
  }

  void Dump() {
    if (m_Json) {
      DumpJson();
      return;
    }
    const std::string dump =
        m_Marks ? TextOf(&control::MarkedTreeText::GetMarkedDump) : TextOf(&control::TreeText::GetDump);
    m_Out << dump;
    if (!dump.empty() && dump.back() != '\n') m_Out << '\n';
    m_Out << "--\n";
  }

  // What changed at the walks since the last changes step.
  void Changes() {
    m_Out << TextOf(&control::ChangeText::TakeChanges);
  }

  Fixture& m_Fixture;
  std::ostream& m_Out;
  bool m_Marks;
  bool m_Json = false;
  bool m_LeaveObjects = false;
  hosting::HeadlessContainer m_Host;
};

// At its end the program leaves the fixture's objects to the system: once
// silenced they print nothing and write nothing, and freeing a model of a
// million objects one by one costs a fifth of a second or more. Where
// leaks are looked for (the sanitizers) or the program runs inside another
// (the fuzzer builds it with main renamed), they are freed as usual.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMET_SCRIPT_CHECKS_LEAKS
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(main)
#define GLIMMET_SCRIPT_CHECKS_LEAKS
#endif
#ifdef GLIMMET_SCRIPT_CHECKS_LEAKS
constexpr bool kLeaveObjectsAtExit = false;
#else
constexpr bool kLeaveObjectsAtExit = true;
#endif

// Asks for huge pages over the whole 2 MB pages inside [first, first + size).
void AdviseHugePages(const void* first, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(first) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A model of a million objects is half a gigabyte of small blocks, and a
// page fault for every 4 KB of them costs about as much as reading the file.
// For a large file the heap grows once by about what the objects will take
// (three times the text), in huge pages where the system gives them on
// request, and blocks up to 32 MB come from it too. Only a hint: where it
// cannot be had, nothing changes.
void PrepareHeap(std::size_t textSize) {
  if (textSize < (16u << 20)) return;
  const std::size_t room = std::min<std::size_t>(3 * textSize, 1u << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc allows
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(room));
  mallopt(M_TOP_PAD, static_cast<int>(room));
  char* before = static_cast<char*>(sbrk(0));
  void* volatile probe = malloc(16 << 20);  // more than the heap holds: it takes its room now
  free(probe);
  char* after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);
  if (before != reinterpret_cast<char*>(-1) && after > before)
    AdviseHugePages(before, static_cast<std::size_t>(after - before));
}

// The whole input, or nullopt with the reason in error.
std::optional<std::string> ReadInput(const std::string& path, std::string& error) {
  if (path == "-") {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad()) {
      error = "cannot read standard input";
      return std::nullopt;
    }
    return text;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Straight into one string: a model of a million objects is 130 MB.
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (text.empty() && in.gcount() == static_cast<std::streamsize>(sizeof buffer)) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec) {
        PrepareHeap(static_cast<std::size_t>(size));
        text.reserve(static_cast<std::size_t>(size));
        AdviseHugePages(text.data(), text.capacity());
      }
    }
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return text;
}

constexpr std::string_view kUsage =
    "usage: glimmet-script [--marks | --json] [--] FILE.json\n"
    "  Hosts the control headless on the objects that FILE.json describes, runs\n"
    "  its steps and prints what the control shows. FILE \"-\" reads standard input.\n"
    "  --marks    a dump shows each walk mark on a line after its node's\n"
    "  --json     a dump prints the tree as one JSON document on one line\n"
    "  --         ends the options, for a FILE that starts with \"-\"\n"
    "  --help     shows this text; --version shows the program's version\n"
    "  Exit status: 0 when every step ran, whatever failed; 2 when the file cannot\n"
    "  be read or is refused (FILE:LINE:COLUMN: and what is wrong, on standard\n"
    "  error) or the command line is wrong; 1 when the control cannot be hosted or\n"
    "  the output cannot be written.\n";

int Main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);  // only the streams write; large dumps go faster
  if (auto answered = tools::AnswerStandardOptions(argc, argv, kProgram, kUsage)) return *answered;
  bool marks = false;
  bool json = false;
  std::optional<std::string> file;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--marks") {
      marks = true;
    } else if (!optionsDone && a == "--json") {
      json = true;
    } else if (!optionsDone && a.size() > 1 && a.front() == '-') {
      return tools::UsageError(kProgram, "unknown option '" + std::string(a) + "'", kUsage);
    } else if (file) {
      return tools::UsageError(kProgram, "one file at a time", kUsage);
    } else if (a.empty()) {
      return tools::UsageError(kProgram, "the file name is empty", kUsage);
    } else {
      file = std::string(a);
    }
  }
  if (!file) return tools::UsageError(kProgram, "no file given", kUsage);
  const std::string& path = *file;
  // As compilers name it: the file, or <stdin>.
  const std::string shown = path == "-" ? "<stdin>" : path;
  std::string error;
  const std::optional<std::string> text = ReadInput(path, error);
  if (!text) {
    std::cerr << kProgram << ": " << error << '\n';
    return kExitRefused;
  }

  std::unique_ptr<Fixture> fixture;
  try {
    fixture = Fixture::Load(*text, std::cout);
  } catch (const FixtureError& e) {
    std::cerr << shown << ':' << e.Line() << ':' << e.Column() << ": " << e.Message() << '\n';
    return kExitRefused;
  }

  {
    Runner runner(*fixture, std::cout, marks);
    if (json) runner.PrintJson();
    try {
      runner.Host();
    } catch (const AutomationError& e) {
      std::cerr << kProgram << ": cannot host " << control::kProgIdGlimmet << ": error " << e.Number() << ": "
                << e.Description() << '\n';
      return kExitFailure;
    }
    runner.Run();
    if (kLeaveObjectsAtExit) runner.LeaveObjects();
  }
  if (kLeaveObjectsAtExit) static_cast<void>(fixture.release());
  std::cout.flush();
  if (!std::cout) {
    std::cerr << kProgram << ": cannot write the output\n";
    return kExitFailure;
  }
 
  return kExitOk;
}

}  // namespace
}  // namespace glimmeter::script

int main(int argc, char** argv) {
  try {
    return glimmeter::script::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "glimmet-script: " << e.what() << '\n';
    return glimmeter::script::kExitFailure;
  }
}
