// The property bag's text form: one "key = typed value" line an entry and an
// End line (see property_bag.h). Writing and reading are kept together so
// that each value's form is written and read side by side.
#include "platform/hosting/property_bag.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>

#include "platform/automation/check.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/text_escape.h"
#include "platform/hosting/font.h"

namespace glimmeter::hosting {

using automation::AutomationError;
using automation::Dispatch;
using automation::HResult;
using automation::SafeArray;
using automation::Variant;
using automation::VarType;

namespace {

// Deeper nesting than this in a text is taken as damage, not as data.
constexpr int kMaxArrayDepth = 32;

using automation::EqualsIgnoreCase;

// ---- writing text ----------------------------------------------------------------

bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '$';
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (automation::IsControlChar(c))
          automation::AppendHexEscape(out, c);
        else
          out += c;
    }
  }
  out += '"';
}

void AppendKey(std::string& out, std::string_view key) {
  bool bare = !key.empty();
  for (char c : key) bare = bare && IsBareKeyChar(c);
  if (bare) out += key;
  else AppendQuoted(out, key);
}

template <class T>
void AppendShortest(std::string& out, T value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void AppendDate(std::string& out, automation::Date d) {
  if (std::isfinite(d.Days)) {
    std::string iso = Variant(d).ToString();
    std::optional<automation::Date> back = automation::Date::Parse(iso);
    if (back && back->Days == d.Days) {
      out += iso;
      return;
    }
  }
  AppendShortest(out, d.Days);  // a time the seconds do not hold exactly
}

void AppendFont(std::string& out, const FontDesc& f) {
  auto b = [](bool v) { return v ? "True" : "False"; };
  out += "Font(";
  AppendQuoted(out, f.Name);
  out += ", ";
  AppendShortest(out, f.SizePoints);
  out += ", weight " + std::to_string(f.Weight) + ", charset " + std::to_string(f.Charset);
  out += std::string(", bold ") + b(f.Bold()) + ", italic " + b(f.Italic) + ", underline " + b(f.Underline) +
         ", strikethrough " + b(f.Strikethrough) + ")";
}

void AppendValue(std::string& out, const Variant& v);

// The value of a known type without its type name (an array element, or
// what follows the type name).
void AppendPayload(std::string& out, const Variant& v, VarType vt) {
  switch (vt) {
    case automation::VT_I2: out += std::to_string(v.I2()); break;
    case automation::VT_I4: out += std::to_string(v.I4()); break;
    case automation::VT_I1: out += std::to_string(v.I1()); break;
    case automation::VT_UI1: out += std::to_string(v.UI1()); break;
    case automation::VT_R4: AppendShortest(out, v.R4()); break;
    case automation::VT_R8: AppendShortest(out, v.R8()); break;
    case automation::VT_CY: out += v.ToString(); break;
    case automation::VT_DATE: AppendDate(out, v.DateValue()); break;
    case automation::VT_BSTR: AppendQuoted(out, v.Bstr()); break;
    case automation::VT_BOOL: out += v.BoolValue() ? "True" : "False"; break;
    case automation::VT_DECIMAL: out += v.DecimalValue().ToScaledString(); break;  // 1.50 stays 1.50
    case automation::VT_ERROR: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v.ErrorCode()));
      out += buf;
      break;
    }
    case automation::VT_DISPATCH: {
      Dispatch* d = v.DispatchValue();
      if (!d) {
        out += "Nothing";
        break;
      }
      std::optional<FontDesc> f = ReadFont(d);
      GLIM_CHECK(f.has_value());
      AppendFont(out, *f);
      break;
    }
    case automation::VT_VARIANT: AppendValue(out, v); break;
    default: GLIM_CHECK(!"a value the bag does not keep");
  }
}

void AppendArray(std::string& out, const Variant& v, VarType element) {
  out += "Array(";
  out += automation::VarTypeName(element);
  const SafeArray* a = v.ArrayValue();
  if (!a) {
    out += ')';
    return;
  }
  for (std::uint32_t dim = 1; dim <= a->Dimensions(); ++dim) {
    const std::int64_t lower = a->LBound(dim);
    out += ", " + std::to_string(lower) + " To " + std::to_string(a->UBound(dim));
  }
  out += ") {";
  bool first = true;
  for (const Variant& e : a->Elements()) {
    if (!first) out += ", ";
    first = false;
    AppendPayload(out, e, element);
  }
  out += '}';
}

void AppendValue(std::string& out, const Variant& v) {
  const VarType vt = v.TypeCode();
  if (automation::HasFlag(vt, automation::VT_ARRAY)) return AppendArray(out, v, automation::BaseType(vt));
  switch (vt) {
    case automation::VT_EMPTY: out += "Empty"; return;
    case automation::VT_NULL: out += "Null"; return;
    case automation::VT_DISPATCH: AppendPayload(out, v, vt); return;
    default:
      out += automation::VarTypeName(vt);
      out += ' ';
      AppendPayload(out, v, vt);
  }
}

// ---- reading text ------------------------------------------------------------------

// A failure to read one line; carries what is wrong.
struct BadLine {
  std::string What;
};

class Cursor {
 public:
  explicit Cursor(std::string_view line) : m_Rest(line) {}

  void SkipBlanks() {
    while (!m_Rest.empty() && (m_Rest.front() == ' ' || m_Rest.front() == '\t')) m_Rest.remove_prefix(1);
  }
  bool AtEnd() {
    SkipBlanks();
    return m_Rest.empty() || m_Rest.front() == '#';
  }
  bool Peek(char c) {
    SkipBlanks();
    return !m_Rest.empty() && m_Rest.front() == c;
  }
  void Expect(char c, std::string_view where) {
    if (!Peek(c)) Fail(std::string("expected '") + c + "' " + std::string(where));
    m_Rest.remove_prefix(1);
  }
  bool TryTake(char c) {
    if (!Peek(c)) return false;
    m_Rest.remove_prefix(1);
    return true;
  }
  // A run of word characters (letters, digits, '_', '.', '-', '$').
  std::string_view Word() {
    SkipBlanks();
    std::size_t n = 0;
    while (n < m_Rest.size() && IsBareKeyChar(m_Rest[n])) ++n;
    std::string_view w = m_Rest.substr(0, n);
    m_Rest.remove_prefix(n);
    return w;
  }
  // A number-like token: everything up to a blank, ',', ')', '}' or '#'.
  std::string_view Token(std::string_view what) {
    SkipBlanks();
    std::size_t n = 0;
    while (n < m_Rest.size()) {
      const char c = m_Rest[n];
      if (c == ' ' || c == '\t' || c == ',' || c == ')' || c == '}' || c == '#' || c == '"') break;
      ++n;
    }
    if (n == 0) Fail("expected " + std::string(what));
    std::string_view t = m_Rest.substr(0, n);
    m_Rest.remove_prefix(n);
    return t;
  }
  std::string Quoted() {
    SkipBlanks();
    if (m_Rest.empty() || m_Rest.front() != '"') Fail("expected a quoted string");
    m_Rest.remove_prefix(1);
    std::string s;
    for (;;) {
      if (m_Rest.empty()) Fail("the string has no closing quote");
      char c = m_Rest.front();
      m_Rest.remove_prefix(1);
      if (c == '"') return s;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (m_Rest.empty()) Fail("the string has no closing quote");
      char e = m_Rest.front();
      m_Rest.remove_prefix(1);
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'x': {
          unsigned byte = 0;
          if (m_Rest.size() < 2) Fail("\\x needs two hex digits");
          auto r = std::from_chars(m_Rest.data(), m_Rest.data() + 2, byte, 16);
          if (r.ec != std::errc() || r.ptr != m_Rest.data() + 2) Fail("\\x needs two hex digits");
          s += static_cast<char>(byte);
          m_Rest.remove_prefix(2);
          break;
        }
        default: Fail(std::string("unknown escape \\") + e + " in a string");
      }
    }
  }
  [[noreturn]] static void Fail(std::string what) { throw BadLine{std::move(what)}; }
  // "'word' rest", built piece by piece (GCC 12 warns about a chained
  // concatenation in some of the places that call this).
  [[noreturn]] static void FailQuoted(std::string_view word, std::string_view rest) {
    std::string what;
    what.reserve(word.size() + rest.size() + 3);
    what += '\'';
    what += word;
    what += "' ";
    what += rest;
    Fail(std::move(what));
  }

 private:
  std::string_view m_Rest;
};

template <class T>
T ParseInteger(std::string_view token, std::string_view typeName) {
  std::int64_t n = 0;
  auto r = std::from_chars(token.data(), token.data() + token.size(), n);
  if (r.ec != std::errc() || r.ptr != token.data() + token.size())
    Cursor::FailQuoted(token, std::string("is no ").append(typeName).append(" number"));
  if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
    Cursor::Fail(std::string(token) + " is out of the range of " + std::string(typeName));
  return static_cast<T>(n);
}

template <class T>
T ParseFloat(std::string_view token, std::string_view typeName) {
  T x{};
  auto r = std::from_chars(token.data(), token.data() + token.size(), x);
  if (r.ec != std::errc() || r.ptr != token.data() + token.size())
    Cursor::FailQuoted(token, std::string("is no ").append(typeName).append(" number"));
  return x;
}

// A number its type reads itself, exactly (currency, decimal).
template <class T>
Variant ParseExact(std::string_view token, std::string_view typeName) {
  std::optional<T> value = T::Parse(token);
  if (!value) Cursor::FailQuoted(token, std::string("is no ").append(typeName).append(" number"));
  return Variant(*value);
}

bool ParseBool(std::string_view word) {
  if (EqualsIgnoreCase(word, "True")) return true;
  if (EqualsIgnoreCase(word, "False")) return false;
  Cursor::Fail("expected True or False, found '" + std::string(word) + "'");
}

void ExpectWord(Cursor& c, std::string_view word) {
  std::string_view w = c.Word();
  if (!EqualsIgnoreCase(w, word)) Cursor::Fail("expected '" + std::string(word) + "' in the font");
}

// After the word Font.
Variant ParseFont(Cursor& c) {
  c.Expect('(', "after Font");
  FontDesc f;
  f.Name = c.Quoted();
  c.Expect(',', "after the font name");
  f.SizePoints = ParseFloat<double>(c.Token("a font size"), "font size");
  c.Expect(',', "after the font size");
  ExpectWord(c, "weight");
  f.Weight = ParseInteger<std::int16_t>(c.Token("a weight"), "weight");
  c.Expect(',', "after the weight");
  ExpectWord(c, "charset");
  f.Charset = ParseInteger<std::int16_t>(c.Token("a charset"), "charset");
  c.Expect(',', "after the charset");
  ExpectWord(c, "bold");
  const bool bold = ParseBool(c.Word());
  c.Expect(',', "after bold");
  ExpectWord(c, "italic");
  f.Italic = ParseBool(c.Word());
  c.Expect(',', "after italic");
  ExpectWord(c, "underline");
  f.Underline = ParseBool(c.Word());
  c.Expect(',', "after underline");
  ExpectWord(c, "strikethrough");
  f.Strikethrough = ParseBool(c.Word());
  c.Expect(')', "at the end of the font");
  if (bold != f.Bold())
    Cursor::Fail(std::string("bold ") + (bold ? "True" : "False") + " disagrees with weight " +
                 std::to_string(f.Weight));
  try {
    return Variant(StdFont::Create(std::move(f)));
  } catch (const AutomationError& e) {
    Cursor::Fail(e.Description());
  }
}

Variant ParseValue(Cursor& c, int depth);

Variant ParsePayload(Cursor& c, VarType vt, int depth) {
  using namespace glimmeter::automation;
  switch (vt) {
    case VT_I2: return Variant(ParseInteger<std::int16_t>(c.Token("an I2 number"), "I2"));
    case VT_I4: return Variant(ParseInteger<std::int32_t>(c.Token("an I4 number"), "I4"));
    case VT_I1: return Variant(ParseInteger<std::int8_t>(c.Token("an I1 number"), "I1"));
    case VT_UI1: return Variant(ParseInteger<std::uint8_t>(c.Token("a UI1 number"), "UI1"));
    case VT_R4: return Variant(ParseFloat<float>(c.Token("an R4 number"), "R4"));
    case VT_R8: return Variant(ParseFloat<double>(c.Token("an R8 number"), "R8"));
    case VT_CY: return ParseExact<Currency>(c.Token("a CY number"), "CY");
    case VT_DATE: {
      std::string_view t = c.Token("a date");
      if (std::optional<Date> d = Date::Parse(t)) return Variant(*d);
      const Date d{ParseFloat<double>(t, "DATE")};
      // A day count past the calendar could not be written back.
      if (std::isfinite(d.Days) && !d.InRange()) Cursor::Fail(std::string(t) + " is out of the range of DATE");
      return Variant(d);
    }
    case VT_DECIMAL: return ParseExact<automation::Decimal>(c.Token("a DECIMAL number"), "DECIMAL");
    case VT_ERROR: {
      std::string_view t = c.Token("an error code");
      std::uint32_t code = 0;
      if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X'))
        Cursor::FailQuoted(t, "is no error code (0x...)");
      auto r = std::from_chars(t.data() + 2, t.data() + t.size(), code, 16);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        Cursor::FailQuoted(t, "is no error code (0x...)");
      return Variant::Error(static_cast<HResult>(code));
    }
    case VT_BSTR: return Variant(c.Quoted());
    case VT_BOOL: return Variant(ParseBool(c.Word()));
    case VT_DISPATCH: {
      std::string_view w = c.Word();
      if (w == "Nothing") return Variant(static_cast<Dispatch*>(nullptr));
      if (w == "Font") return ParseFont(c);
      Cursor::Fail("expected Nothing or Font(...), found '" + std::string(w) + "'");
    }
    case VT_VARIANT: return ParseValue(c, depth);
    default: Cursor::Fail("values of type " + std::string(VarTypeName(vt)) + " are not kept");
  }
}

// Unknown objects cannot be saved, so neither can arrays of them.
bool IsKeptElementType(VarType vt) {
  return automation::IsArrayElementType(vt) && vt != automation::VT_UNKNOWN;
}

// After the word Array.
Variant ParseArray(Cursor& c, int depth) {
  if (depth >= kMaxArrayDepth) Cursor::Fail("arrays nested too deeply");
  c.Expect('(', "after Array");
  std::string_view typeName = c.Word();
  std::optional<VarType> element = automation::VarTypeFromName(typeName);
  if (!element || !IsKeptElementType(*element))
    Cursor::FailQuoted(typeName, "is no array element type");
  std::vector<SafeArray::Bound> dims;
  long double total = 1;
  while (c.TryTake(',')) {
    const auto lower = ParseInteger<std::int32_t>(c.Token("a lower bound"), "bound");
    ExpectWord(c, "To");
    const auto upper = ParseInteger<std::int32_t>(c.Token("an upper bound"), "bound");
    const std::int64_t count = std::int64_t{upper} - lower + 1;
    if (count < 0) Cursor::Fail("the upper bound " + std::to_string(upper) + " is below the lower bound");
    dims.push_back({lower, static_cast<std::uint32_t>(count)});
    total *= static_cast<long double>(count);
  }
  c.Expect(')', "after the array bounds");
  if (dims.empty()) return Variant::UnsizedArray(*element);
  c.Expect('{', "before the array elements");
  std::vector<Variant> elements;
  if (!c.TryTake('}')) {
    do {
      // Never more elements than the bounds hold: the text decides no allocation.
      if (static_cast<long double>(elements.size()) >= total) Cursor::Fail("more elements than the bounds hold");
      elements.push_back(ParsePayload(c, *element, depth + 1));
    } while (c.TryTake(','));
    c.Expect('}', "after the array elements");
  }
  if (static_cast<long double>(elements.size()) != total) {
    // NOTE: the bounds may hold more than 64 bits count; a cast would wrap.
    char held[64];
    std::snprintf(held, sizeof held, "%.0Lf", total);
    Cursor::Fail(std::string("the bounds hold ") + held + " elements, the text lists " +
                 std::to_string(elements.size()));
  }
  std::unique_ptr<SafeArray> a;
  try {
    a = SafeArray::Create(*element, std::move(dims));
  } catch (const AutomationError& e) {
    Cursor::Fail("the array cannot be made: " + e.Description());
  }
  std::span<Variant> stored = a->Elements();
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = std::move(elements[i]);
  return Variant(std::move(a));
}

Variant ParseValue(Cursor& c, int depth) {
  std::string_view w = c.Word();
  if (w.empty()) Cursor::Fail("expected a value");
  if (w == "Empty") return Variant();
  if (w == "Null") return Variant::Null();
  if (w == "Nothing") return Variant(static_cast<Dispatch*>(nullptr));
  if (w == "Font") return ParseFont(c);
  if (w == "Array") return ParseArray(c, depth);
  std::optional<VarType> vt = automation::VarTypeFromName(w);
  if (!vt || !automation::IsPlainType(*vt))
    Cursor::FailQuoted(w, "is no value type");
  return ParsePayload(c, *vt, depth);
}

}  // namespace

std::string PropertyBag::ToText() const {
  std::string out;
  for (const Entry& e : m_Entries) {
    AppendKey(out, e.Key);
    out += " = ";
    AppendValue(out, e.Value);
    out += '\n';
  }
  out += "End\n";
  return out;
}

PropertyBag PropertyBag::FromText(std::string_view text) {
  PropertyBag bag;
  std::size_t lineNo = 0;
  bool ended = false;
  std::string key;  // of the line being read, once it is known
  auto damage = [&](std::size_t line, std::string what) {
    bag.m_Damage = Corruption{line, std::move(key), std::move(what)};
  };
  // A byte order mark is no part of the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  try {
    while (!text.empty()) {
      ++lineNo;
      key.clear();
      const std::size_t nl = text.find('\n');
      const bool complete = nl != std::string_view::npos;
      std::string_view line = text.substr(0, complete ? nl : text.size());
      text.remove_prefix(complete ? nl + 1 : text.size());
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

      Cursor c(line);
      if (c.AtEnd()) continue;  // blank or comment
      if (ended) {
        damage(lineNo, "text after the End line");
        return bag;
      }
      try {
        if (c.Peek('"')) {
          key = c.Quoted();
        } else {
          key = std::string(c.Word());
          if (key == "End" && c.AtEnd()) {
            ended = true;
            continue;
          }
          if (key.empty()) Cursor::Fail("expected a key");
        }
        c.Expect('=', "after the key");
        Variant value = ParseValue(c, 0);
        if (!c.AtEnd()) Cursor::Fail("unexpected text after the value");
        // A last line without its line end may be cut short, even when it reads.
        if (!complete) Cursor::Fail("the line is cut short");
        std::string folded = Fold(key);
        if (bag.m_Index.count(folded)) Cursor::Fail("'" + key + "' is there twice");
        bag.m_Entries.push_back({key, std::move(value)});
        bag.m_Index.emplace(std::move(folded), bag.m_Entries.size() - 1);
      } catch (BadLine& bad) {
        damage(lineNo, std::move(bad.What));
        return bag;
      }
    }
    key.clear();
    if (!ended) damage(lineNo + 1, "the text ends before its End line");
  } catch (const std::exception& e) {
    damage(lineNo, std::string("unreadable: ") + e.what());
  }
  return bag;
}

}  // namespace glimmeter::hosting
