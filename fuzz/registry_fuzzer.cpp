// The registry parser: any text is read or refused with 321 naming its line;
// a text that reads saves to a text that reads back to the same entries and
// saves the same again, with every comment line and the byte order mark kept
// byte for byte, and every entry found by its CLSID and its ProgID.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/registry.h"

namespace {

using glimmeter::automation::AutomationError;
using glimmeter::automation::Registry;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The comment and blank lines of a registry text, as written.
std::vector<std::string_view> Comments(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view line = raw;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') out.push_back(raw);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Registry> first;
  try {
    first = Registry::Parse(text, "input");
  } catch (const AutomationError& e) {
    GLIM_CHECK(e.Number() == glimmeter::automation::kErrBadFileFormat);
    GLIM_CHECK(e.Description().starts_with("input:"));
    return 0;
  }
  const std::string saved = first->ToText();
  const Registry again = Registry::Parse(saved, "saved");  // throws, and so aborts, if the save cannot be read
  GLIM_CHECK(again.ToText() == saved);
  GLIM_CHECK(again.Classes() == first->Classes());
  GLIM_CHECK(again.TypeLibs() == first->TypeLibs());
  GLIM_CHECK(Comments(saved) == Comments(text));
  GLIM_CHECK(saved.starts_with(kByteOrderMark) == text.starts_with(kByteOrderMark));
  for (const auto& e : first->Classes()) {
    GLIM_CHECK(first->FindByClsid(e.Clsid) == e);
    GLIM_CHECK(first->FindByProgId(e.ProgId) == e);
  }
  // The LIBID index holds every type library once: removing each by its id
  // leaves none, and the classes as they were.
  Registry rest = *first;
  for (const auto& t : first->TypeLibs()) GLIM_CHECK(rest.UnregisterTypeLib(t.LibId));
  GLIM_CHECK(rest.TypeLibs().empty());
  GLIM_CHECK(rest.Classes() == first->Classes());
  return 0;
}
