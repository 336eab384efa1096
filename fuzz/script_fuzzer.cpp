// glimmet-script's reader and runner: the program itself (its main, built
// into this target under another name) reads the script from standard input
// and, when it is not refused, runs its steps against a real Glimmet hosted
// headless and created through the registry. Whatever the script, the
// program refuses it (exit status 2) or runs every step (0); status 1 (the
// control could not be hosted, or an error escaped the reader or a step) is
// a finding. What the program prints is thrown away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/automation/check.h"

// tools/glimmet-script/main.cpp, compiled with main renamed.
int GlimmetScriptProgramMain(int argc, char** argv);

namespace {

// Swallows what the program prints, and never fails.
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
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::streambuf* oldIn = std::cin.rdbuf(in.rdbuf());
  std::streambuf* oldOut = std::cout.rdbuf(&sink);
  std::streambuf* oldErr = std::cerr.rdbuf(&sink);
  std::cin.clear();
  std::string program = "glimmet-script", input = "-";
  char* argv[] = {program.data(), input.data(), nullptr};
  const int status = GlimmetScriptProgramMain(2, argv);
  std::cin.rdbuf(oldIn);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  std::cout.clear();
  GLIM_CHECK(status == 0 || status == 2);
  return 0;
}
