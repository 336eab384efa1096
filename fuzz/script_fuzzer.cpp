// glimmet-script's reader and runner: a script is read, and when it is not
// refused its steps run against a real Glimmet hosted headless, created
// through the registry, exactly as the program runs them. Whatever the
// script: it is refused with a message, or every step runs (a step that
// fails reports its error), and the run ends with every object released.
//
// The runner is the program's own, taken from its source; only its output is
// thrown away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string_view>

#define main GlimmetScriptProgramMain  // the program's entry point is not this target's
#include "tools/glimmet-script/main.cpp"
#undef main

#include "platform/automation/check.h"

namespace {

// Swallows what the runner prints.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The control is found in the registry of the build that made this target.
  ::setenv("GLIMMETER_REGISTRY", GLIMMETER_FUZZ_REGISTRY, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullBuffer sink;
  std::ostream out(&sink);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<glimmeter::script::Fixture> fixture;
  try {
    fixture = glimmeter::script::Fixture::Load(text, out);
  } catch (const glimmeter::script::FixtureError& e) {
    GLIM_CHECK(*e.what() != '\0');
    return 0;
  }
  {
    glimmeter::script::Runner runner(*fixture, out);
    runner.Host();  // fails, and so aborts, when the control cannot be hosted
    runner.Run();
  }
  return 0;
}
