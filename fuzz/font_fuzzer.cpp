// The font object's properties: a run of puts and gets of every property with
// values of every kind. Whatever was put, the font stays valid (a put that
// would make it invalid fails with a numbered error and changes nothing),
// Bold and Weight stay one fact, subscribers hear each change that was made,
// and the font reads back the same through late binding and through a
// property bag's text.
//
// Input: pairs of bytes (property, value kind), each followed by the bytes
// its value is made from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/late_bound.h"
#include "platform/hosting/font.h"
#include "platform/hosting/property_bag.h"

namespace {

using namespace glimmeter::automation;
using glimmeter::hosting::FontDesc;
using glimmeter::hosting::PropertyBag;
using glimmeter::hosting::StdFont;

constexpr const char* kProperties[] = {"Name",      "Size",   "Bold",    "Italic", "Underline",
                                       "Strikethrough", "Weight", "Charset", "NoSuchProperty"};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  bool Empty() const { return m_At >= m_Size; }
  std::uint8_t Byte() { return Empty() ? 0 : m_Data[m_At++]; }
  template <typename T>
  T Raw() {
    T value{};
    const std::size_t n = std::min(sizeof value, m_Size - std::min(m_At, m_Size));
    std::memcpy(&value, m_Data + m_At, n);
    m_At += n;
    return value;
  }
  std::string Text() {
    const std::size_t n = std::min<std::size_t>(Byte() % 48, m_Size - std::min(m_At, m_Size));
    std::string s(reinterpret_cast<const char*>(m_Data + m_At), n);
    m_At += n;
    return s;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_At = 0;
};

Variant Value(std::uint8_t kind, Input& in) {
  switch (kind % 11) {
    case 0: return Variant(in.Raw<std::int16_t>());
    case 1: return Variant(in.Raw<std::int32_t>());
    case 2: return Variant(in.Raw<double>());
    case 3: return Variant(in.Raw<float>());
    case 4: return Variant(Currency{in.Raw<std::int64_t>()});
    case 5: return Variant(in.Text());
    case 6: return Variant((in.Byte() & 1) != 0);
    case 7: return Variant();
    case 8: return Variant::Null();
    case 9: return Variant(in.Raw<std::uint8_t>());
    default: return Variant(Date{in.Raw<double>()});
  }
}

void CheckValid(const FontDesc& d) {
  try {
    glimmeter::hosting::ValidateFontDesc(d);
  } catch (const AutomationError&) {
    GLIM_CHECK(!"the font became invalid");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComPtr<StdFont> font = StdFont::Create(glimmeter::hosting::DefaultFontDesc());
  int heard = 0;
  font->Subscribe([&] { ++heard; });
  Dispatch* disp = font->AsDispatch();
  Input in(data, size);
  int changes = 0;
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const char* property = kProperties[in.Byte() % std::size(kProperties)];
    const std::uint8_t kind = in.Byte();
    const FontDesc before = font->Desc();
    if (kind & 0x80) {
      try {
        (void)GetProperty(disp, property);
      } catch (const AutomationError& e) {
        GLIM_CHECK(std::string_view(property) == "NoSuchProperty");
        GLIM_CHECK(e.Number() == kErrMemberNotFound);
      }
      GLIM_CHECK(font->Desc() == before);
      continue;
    }
    const Variant value = Value(kind, in);
    try {
      PutProperty(disp, property, value);
      ++changes;
    } catch (const AutomationError& e) {
      GLIM_CHECK(e.Number() > 0);
      GLIM_CHECK(font->Desc() == before);  // a failed put changes nothing
    }
    const FontDesc d = font->Desc();
    CheckValid(d);
    GLIM_CHECK(GetProperty(disp, "Bold").ToBool() == d.Bold());
    GLIM_CHECK(GetProperty(disp, "Weight").ToInt32() == d.Weight);
    GLIM_CHECK(GetProperty(disp, "Name").Bstr() == d.Name);
  }
  GLIM_CHECK(heard == changes);
  GLIM_CHECK(glimmeter::hosting::ReadFont(disp) == font->Desc());

  // The same font through a bag's text.
  PropertyBag bag;
  bag.WriteProperty("Font", Variant(disp), Variant());
  const PropertyBag back = PropertyBag::FromText(bag.ToText());
  GLIM_CHECK(!back.IsCorrupt());
  const Variant read = back.ReadProperty("Font", Variant());
  GLIM_CHECK(glimmeter::hosting::ReadFont(read.DispatchValue()) == font->Desc());
  return 0;
}
