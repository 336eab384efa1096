// The property bag's text reader. Whatever the text: the sound entries all
// lie on lines before the damage and each reads back; a damaged bag never
// hands out a default, so a load that reads its keys in order stops at the
// first key it cannot trust, with 321 naming it; what was kept writes out and
// reads back whole, to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/hosting/property_bag.h"

namespace {

using glimmeter::automation::AutomationError;
using glimmeter::automation::Variant;
using glimmeter::hosting::PropertyBag;

// Reads key; true when it read, false when it failed as a damaged bag must.
bool Reads(const PropertyBag& bag, const std::string& key) {
  try {
    (void)bag.ReadProperty(key, Variant("default"));
    return true;
  } catch (const AutomationError& e) {
    GLIM_CHECK(e.Number() == glimmeter::automation::kErrBadFileFormat);
    GLIM_CHECK(e.Description().find("'" + key + "'") != std::string::npos);
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const PropertyBag bag = PropertyBag::FromText(text);
  for (const PropertyBag::Entry& e : bag.Entries()) {
    GLIM_CHECK(bag.HasKey(e.Key));
    GLIM_CHECK(Reads(bag, e.Key));
  }
  // A key the bag does not hold: the default when the text was sound, else
  // the failure.
  const std::string absent = "no such key \x01";
  GLIM_CHECK(!bag.HasKey(absent));
  GLIM_CHECK(Reads(bag, absent) == !bag.IsCorrupt());
  if (bag.IsCorrupt()) GLIM_CHECK(bag.Entries().size() < bag.Damage()->Line);

  const std::string saved = bag.ToText();
  const PropertyBag again = PropertyBag::FromText(saved);
  GLIM_CHECK(!again.IsCorrupt());
  GLIM_CHECK(again.Entries().size() == bag.Entries().size());
  GLIM_CHECK(again.ToText() == saved);
  return 0;
}
