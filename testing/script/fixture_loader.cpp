// Reads a fixture file: checks it against the format and builds the classes,
// objects and steps it describes.
#include "testing/script/fixture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/variant.h"
#include "testing/script/internal/fixture_objects.h"
#include "testing/script/internal/json_reader.h"

namespace glimmeter::script {

using automation::AutomationError;
using automation::CallArgs;
using automation::ComPtr;
using automation::Dispatch;
using automation::DispatchClass;
using automation::DispatchObject;
using automation::Guid;
using automation::InvokeKind;
using automation::ParamDesc;
using automation::SafeArray;
using automation::TypeRef;
using automation::Variant;
using automation::VarType;
// Keys of a JSON object come in name order, the last of equal keys kept:
// nothing the runner shows depends on the order of keys (steps, members,
// items and constants are arrays).
using Json = JsonValue;

namespace {

// A refusal while loading: where in the text, and what.
struct Refusal {
  std::size_t Offset;
  std::string What;
};

// Where a value is in the file, as a JSON pointer ("/objects/t1/values"): a
// chain of its parents' places, made into text only for a message. A Path
// must not outlive the Path and the key it was made from.
class Path {
 public:
  Path() = default;  // the whole file
  Path(const Path& parent, std::string_view key) : m_Parent(&parent), m_Key(key), m_IsKey(true) {}
  Path(const Path& parent, std::size_t index) : m_Parent(&parent), m_Index(index) {}

  std::string Text() const {
    if (!m_Parent) return {};
    std::string out = m_Parent->Text() + "/";
    if (!m_IsKey) return out + std::to_string(m_Index);
    for (char c : m_Key) {
      if (c == '~') out += "~0";
      else if (c == '/') out += "~1";
      else out += c;
    }
    return out;
  }

 private:
  const Path* m_Parent = nullptr;
  std::string_view m_Key;
  std::size_t m_Index = 0;
  bool m_IsKey = false;
};

const Path kFile;

[[noreturn]] void Fail(const Json& at, const Path& path, const std::string& what) {
  const std::string place = path.Text();
  throw Refusal{at.Offset(), place.empty() ? what : place + ": " + what};
}

std::string Quote(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// A short rendering of a piece of the file, for messages.
std::string Show(const Json& j) {
  std::string s = j.Dump();
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

std::string_view JsonKind(const Json& j) {
  switch (j.Type()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Object: return "an object";
    case Json::Kind::Array: return "an array";
    case Json::Kind::String: return "a string";
    case Json::Kind::Boolean: return "a Boolean";
    default: return "a number";
  }
}

// The kinds of value a piece of the file is expected to be.
enum class Want { Object, Array, String, Boolean };

void Expect(const Json& j, Want type, std::string_view what, const Path& path) {
  bool ok = false;
  switch (type) {
    case Want::Object: ok = j.IsObject(); break;
    case Want::Array: ok = j.IsArray(); break;
    case Want::String: ok = j.IsString(); break;
    case Want::Boolean: ok = j.IsBoolean(); break;
  }
  if (!ok) Fail(j, path, "expected " + std::string(what) + ", found " + std::string(JsonKind(j)));
}

// Refuses keys other than allowed and requires those marked with a '!'
// prefix; gives the value of each key allowed, in their order (nullopt for
// one not given).
template <std::size_t N>
std::array<std::optional<Json>, N> KeysOf(const Json& obj, const Path& path, const std::string_view (&keys)[N]) {
  std::array<std::optional<Json>, N> values;
  for (const Json::Member& m : obj) {
    std::size_t k = 0;
    for (; k < N; ++k)
      if ((keys[k].front() == '!' ? keys[k].substr(1) : keys[k]) == m.Key) break;
    if (k == N) throw Refusal{m.KeyOffset, Path(path, m.Key).Text() + ": unknown key " + Quote(m.Key)};
    values[k] = m.Value;
  }
  for (std::size_t k = 0; k < N; ++k)
    if (keys[k].front() == '!' && !values[k]) Fail(obj, path, "missing key " + Quote(keys[k].substr(1)));
  return values;
}

template <std::size_t N>
void CheckKeys(const Json& obj, const Path& path, const std::string_view (&keys)[N]) {
  KeysOf(obj, path, keys);
}

std::int64_t IntegerIn(const Json& j, const Path& path, std::int64_t lo, std::int64_t hi,
                       std::string_view type) {
  if (!j.IsInteger()) Fail(j, path, "expected an integer, found " + Show(j));
  bool fits;
  std::int64_t v = 0;
  if (j.IsUnsigned()) {
    const std::uint64_t u = j.Unsigned();
    fits = u <= static_cast<std::uint64_t>(hi);
    v = fits ? static_cast<std::int64_t>(u) : 0;
  } else {
    v = j.Integer();
    fits = v >= lo && v <= hi;
  }
  if (!fits) Fail(j, path, Show(j) + " does not fit " + std::string(type));
  return v;
}

// A number that arrives as int32 whatever its sign: statuses such as
// 0x8004270F may be written unsigned.
std::int32_t StatusNumber(const Json& j, const Path& path, std::string_view type) {
  const std::int64_t v = IntegerIn(j, path, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::uint32_t>::max(), type);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

bool IsNumeric(VarType t) { return automation::IsNumberType(t); }

// The value as an element of an array of that type: exactly that type, or a
// number that the element type holds without change.
std::optional<Variant> FitTo(const Variant& v, VarType element) {
  if (element == automation::VT_VARIANT || v.TypeCode() == element) return v;
  if (!IsNumeric(element) || !IsNumeric(v.TypeCode())) return std::nullopt;
  try {
    Variant c = v.ChangeType(element);
    if (automation::Equals(c, v)) return c;
  } catch (const AutomationError&) {
  }
  return std::nullopt;
}

// The type names that a member or an array may declare.
std::optional<VarType> TypeCodeName(std::string_view name) {
  auto vt = automation::VarTypeFromName(name);
  if (!vt || *vt == automation::VT_EMPTY || *vt == automation::VT_NULL) return std::nullopt;
  return vt;
}

Guid MakeGuid(std::uint32_t kind, std::size_t n) {
  Guid g;
  g.Data1 = 0x6A1D5C00u + kind;
  g.Data2 = static_cast<std::uint16_t>(n >> 16);
  g.Data3 = static_cast<std::uint16_t>(n & 0xFFFF);
  g.Data4 = {0x9E, 0x51, 0x47, 0x1A, 0x33, 0xC0, 0x7B, 0x02};
  return g;
}

// The place of a byte in the text, 1-based, as line and column.
FixtureError ErrorAt(std::string_view text, std::size_t offset, const std::string& what) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return FixtureError(line, column, what);
}

// Refuses nesting that could exhaust the stack of whoever walks the document.
void CheckNesting(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > Fixture::kMaxNesting)
        throw ErrorAt(text, i, "nesting deeper than " + std::to_string(Fixture::kMaxNesting) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Asks nlohmann's parser why the text is not JSON, for its message and
// place; stoppedAt is where our reader stopped.
FixtureError SyntaxError(std::string_view text, std::size_t stoppedAt) {
  struct Why : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
      Message = e.what();
      return false;
    }
    std::string Message;
  } why;
  nlohmann::json::sax_parse(text.begin(), text.end(), &why);
  std::string what = why.Message;
  // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
  const std::size_t at = what.find("at line ");
  if (at != std::string::npos) {
    std::size_t line = 0, column = 0;
    const char* p = what.c_str() + at + 8;
    char* end = nullptr;
    line = std::strtoul(p, &end, 10);
    if (std::string_view(end).starts_with(", column ")) {
      column = std::strtoul(end + 9, &end, 10);
      if (std::string_view(end).starts_with(": ")) return FixtureError(line, column, end + 2);
    }
  }
  // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the
  // place is ours, the start of the number.
  if (const std::size_t close = what.find("] "); what.starts_with("[json.exception.") && close != std::string::npos)
    what.erase(0, close + 2);
  if (what.empty()) what = "syntax error";
  return ErrorAt(text, stoppedAt, what);
}

// The integer types a value may name, their ranges and their variants: for
// a value read the document's way and one read straight from the text.
struct IntegerType {
  std::string_view Name;
  std::int64_t Lo;
  std::int64_t Hi;
  automation::Variant (*Make)(std::int64_t);
};
constexpr IntegerType kIntegerTypes[] = {
    {"I4", INT32_MIN, INT32_MAX, [](std::int64_t v) { return automation::Variant(static_cast<std::int32_t>(v)); }},
    {"I2", -32768, 32767, [](std::int64_t v) { return automation::Variant(static_cast<std::int16_t>(v)); }},
    {"I1", -128, 127, [](std::int64_t v) { return automation::Variant(static_cast<std::int8_t>(v)); }},
    {"UI1", 0, 255, [](std::int64_t v) { return automation::Variant(static_cast<std::uint8_t>(v)); }},
};

const IntegerType* IntegerTypeNamed(std::string_view name) {
  for (const IntegerType& t : kIntegerTypes)
    if (t.Name == name) return &t;
  return nullptr;
}

// Whether d is a value of type (R4 or R8), and the variant that holds it.
bool FitsReal(std::string_view type, double d) { return std::isfinite(d) && !(type == "R4" && std::fabs(d) > FLT_MAX); }
automation::Variant RealValue(std::string_view type, double d) {
  return type == "R4" ? automation::Variant(static_cast<float>(d)) : automation::Variant(d);
}

// Reads JSON that the first pass found well formed straight from the text,
// for the usual shapes only: each reading says whether it found what it
// wanted, so that the caller can leave anything else to the document reader.
class TextCursor {
 public:
  TextCursor(std::string_view text, std::size_t at) : m_Text(text), m_Pos(at) {}

  std::size_t Offset() const { return m_Pos; }

  void Space() {
    while (m_Pos < m_Text.size() && IsSpace(m_Text[m_Pos])) ++m_Pos;
  }

  // Takes c when it comes next, after white space.
  bool Take(char c) {
    Space();
    if (m_Pos >= m_Text.size() || m_Text[m_Pos] != c) return false;
    ++m_Pos;
    return true;
  }

  // Takes w (true, false or null) when it comes next.
  bool Word(std::string_view w) {
    Space();
    if (m_Text.substr(m_Pos, w.size()) != w) return false;
    m_Pos += w.size();
    return true;
  }

  // A string without escapes, its value pointing into the text.
  bool PlainString(std::string_view& out) {
    if (!Take('"')) return false;
    const std::size_t begin = m_Pos;
    for (; m_Pos < m_Text.size(); ++m_Pos) {
      const char c = m_Text[m_Pos];
      if (c == '\\') return false;
      if (c == '"') {
        out = m_Text.substr(begin, m_Pos++ - begin);
        return true;
      }
    }
    return false;
  }

  // An integer without fraction or exponent that fits 64 bits.
  bool Integer(std::int64_t& out) {
    const std::string_view token = NumberToken();
    if (token.empty() || token.find_first_of(".eE") != std::string_view::npos) return false;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc() && end == token.data() + token.size();
  }

  // Any number as a double, as the document reader reads it when in range.
  bool Number(double& out) {
    const std::string_view token = NumberToken();
    if (token.empty()) return false;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc() && end == token.data() + token.size();
  }

  // Past one value, whatever it holds.
  void SkipValue() {
    Space();
    int depth = 0;
    while (m_Pos < m_Text.size()) {
      const char c = m_Text[m_Pos];
      if (c == '"') {
        for (++m_Pos; m_Pos < m_Text.size() && m_Text[m_Pos] != '"'; ++m_Pos)
          if (m_Text[m_Pos] == '\\') ++m_Pos;
        ++m_Pos;
      } else if (c == '{' || c == '[') {
        ++depth;
        ++m_Pos;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return;
        --depth;
        ++m_Pos;
      } else if (c == ',' && depth == 0) {
        return;
      } else {
        ++m_Pos;
      }
      if (depth == 0 && (c == '"' || c == '}' || c == ']')) return;
    }
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::string_view NumberToken() {
    Space();
    const std::size_t begin = m_Pos;
    while (m_Pos < m_Text.size() && (std::isdigit(static_cast<unsigned char>(m_Text[m_Pos])) || m_Text[m_Pos] == '-' ||
                                     m_Text[m_Pos] == '+' || m_Text[m_Pos] == '.' || m_Text[m_Pos] == 'e' ||
                                     m_Text[m_Pos] == 'E'))
      ++m_Pos;
    return m_Text.substr(begin, m_Pos - begin);
  }

  std::string_view m_Text;
  std::size_t m_Pos;
};

}  // namespace

// Reads one file into a fixture, section by section.
class Loader {
 public:
  Loader(Fixture& f, std::string_view text) : m_F(f), m_Text(text) {}

  void Run(JsonDocument& file) {
    const Json doc = file.Root();
    Expect(doc, Want::Object, "an object", kFile);
    CheckKeys(doc, kFile, {"enums", "classes", "objects", "run"});
    automation::TypeLibraryBuilder builder("Fixtures", MakeGuid(0, 0));
    if (doc.Contains("enums")) Enums(doc["enums"], builder);
    if (doc.Contains("classes")) Classes(doc["classes"], builder);
    try {
      m_F.m_Library = builder.Build();
    } catch (const AutomationError& e) {
      Fail(doc.Contains("classes") ? doc["classes"] : doc, Path(kFile, "classes"), e.Description());
    }
    Bind();
    if (doc.Contains("objects")) {
      const Json objects = doc["objects"];
      // In the order of the text first; a file refused that way, or one that
      // gives an id twice, is read again in id order, which names the fault
      // of the lowest id and keeps the last of equal ids.
      bool made = false;
      if (objects.IsObject()) {
        try {
          made = ObjectsAsRead(file.SkippedMembersAsRead());
        } catch (const Refusal&) {
        }
        if (!made) {
          m_References = {};
          m_F.DiscardObjects();
        }
      }
      if (!made) Objects(objects, file.SkippedMembers());
    }
    if (doc.Contains("run")) Steps(doc["run"]);
  }

 private:
  // Type names share one space, letter case ignored, as in a type library.
  void Declare(const std::string& name, const Json& at, const Path& path) {
    if (name.empty()) Fail(at, path, "a name may not be empty");
    auto [it, fresh] = m_TypeNames.emplace(automation::FoldCase(name), path.Text());
    if (!fresh) Fail(at, path, "the name " + Quote(name) + " is already used at " + it->second);
  }

  void Enums(const Json& enums, automation::TypeLibraryBuilder& b) {
    const Path sectionPath(kFile, "enums");
    Expect(enums, Want::Object, "an object", sectionPath);
    std::size_t n = 0;
    for (const Json::Member& it : enums) {
      const std::string name(it.Key);
      const Path path(sectionPath, name);
      Declare(name, it.Value, path);
      Expect(it.Value, Want::Array, "an array of [name, value] pairs", path);
      auto& e = b.Enum(name, MakeGuid(1, ++n));
      for (std::size_t i = 0; i < it.Value.Size(); ++i) {
        const Json pair = it.Value[i];
        const Path at(path, i);
        if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsString())
          Fail(pair, at, "expected a [name, value] pair, found " + Show(pair));
        const auto value = IntegerIn(pair[1], Path(at, std::size_t{1}), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), "I4");
        e.Constant(std::string(pair[0].String()), Variant(static_cast<std::int32_t>(value)));
      }
      m_Enums.insert(name);
    }
  }

  TypeRef MemberType(const Json& j, const Path& path) {
    Expect(j, Want::String, "a type name", path);
    const std::string name(j.String());
    if (auto vt = TypeCodeName(name)) return *vt;
    if (m_Enums.contains(name)) return TypeRef::Named(name);
    if (auto c = m_ClassOf.find(name); c != m_ClassOf.end()) return TypeRef::Named(c->second->Interface);
    Fail(j, path, "unknown type " + Quote(name));
  }

  void Classes(const Json& classes, automation::TypeLibraryBuilder& b) {
    const Path sectionPath(kFile, "classes");
    Expect(classes, Want::Object, "an object", sectionPath);
    // Names first, so that members may return classes declared later.
    for (const Json::Member& it : classes) {
      const Path path(sectionPath, it.Key);
      Declare(std::string(it.Key), it.Value, path);
      Expect(it.Value, Want::Object, "an object", path);
      CheckKeys(it.Value, path, {"interface", "typeinfo", "members"});
      auto cls = std::make_unique<FixtureClass>();
      cls->Name = it.Key;
      cls->Interface = "_" + cls->Name;
      if (it.Value.Contains("interface")) {
        const Json i = it.Value["interface"];
        Expect(i, Want::String, "a string", Path(path, "interface"));
        cls->Interface = i.String();
      }
      Declare(cls->Interface, it.Value.Contains("interface") ? it.Value["interface"] : it.Value,
              Path(path, "interface"));
      if (it.Value.Contains("typeinfo")) {
        const Json t = it.Value["typeinfo"];
        Expect(t, Want::Boolean, "true or false", Path(path, "typeinfo"));
        cls->TypeInfo = t.Boolean();
      }
      m_ClassOf.emplace(cls->Name, cls.get());
      m_F.m_Classes.push_back(std::move(cls));
    }
    std::size_t n = 0;
    for (const Json::Member& it : classes) {
      FixtureClass& cls = *m_F.m_Classes[n];
      const Path path(sectionPath, it.Key);
      if (it.Value.Contains("members")) Members(it.Value["members"], Path(path, "members"), cls);
      auto& iface = b.Interface(cls.Interface, MakeGuid(2, n + 1));
      for (const MemberEntry& m : cls.Members) iface.Member(Describe(m));
      b.CoClass(cls.Name, MakeGuid(3, n + 1)).Implements(cls.Interface);
      ++n;
    }
  }

  void Members(const Json& members, const Path& path, FixtureClass& cls) {
    Expect(members, Want::Array, "an array", path);
    cls.FieldOf.reserve(members.Size());
    for (std::size_t i = 0; i < members.Size(); ++i) {
      const Json m = members[i];
      const Path at(path, i);
      Expect(m, Want::Object, "an object", at);
      const auto [name, kindName, type, params] = KeysOf(m, at, {"!name", "!kind", "type", "params"});
      MemberEntry member;
      Expect(*name, Want::String, "a string", Path(at, "name"));
      member.Name = name->String();
      if (member.Name.empty()) Fail(*name, Path(at, "name"), "a name may not be empty");
      Expect(*kindName, Want::String, "a string", Path(at, "kind"));
      const std::string_view kind = kindName->String();
      if (kind == "get") member.Kind = InvokeKind::PropertyGet;
      else if (kind == "let") member.Kind = InvokeKind::PropertyPut;
      else if (kind == "set") member.Kind = InvokeKind::PropertyPutRef;
      else if (kind == "method") member.Kind = InvokeKind::Func;
      else Fail(*kindName, Path(at, "kind"), "unknown kind " + Quote(kind) + " (get, let, set or method)");
      if (type) member.Type = MemberType(*type, Path(at, "type"));
      if (params)
        member.Params = static_cast<std::size_t>(IntegerIn(*params, Path(at, "params"), 0, 16, "0 to 16 parameters"));
      // One field per name; the kinds seen on it find a member listed twice.
      auto [field, fresh] = cls.FieldOf.emplace(member.Name, cls.FieldNames.size());
      if (fresh) {
        cls.FieldNames.push_back(member.Name);
        cls.FieldParams.push_back(0);
        cls.FieldKinds.push_back(0);
      }
      const auto kindBit = static_cast<std::uint8_t>(member.Kind);  // each kind is a bit of its own
      if (cls.FieldKinds[field->second] & kindBit)
        Fail(m, at, "member " + Quote(member.Name) + " of this kind is listed twice");
      cls.FieldKinds[field->second] |= kindBit;
      member.FieldIndex = field->second;
      cls.FieldParams[member.FieldIndex] = std::max(cls.FieldParams[member.FieldIndex], member.Params);
      cls.Members.push_back(std::move(member));
    }
  }

  static automation::MemberDesc Describe(const MemberEntry& m) {
    automation::MemberDesc d;
    d.Name = m.Name;
    d.Kind = m.Kind;
    for (std::size_t p = 0; p < m.Params; ++p) {
      std::string name = "p";  // appended, not "p" + ...: GCC 12 warns falsely about the latter
      name += std::to_string(p + 1);
      d.Params.push_back({.Name = std::move(name), .Type = automation::VT_VARIANT, .ByRef = true});
    }
    if (m.Kind == InvokeKind::PropertyPut || m.Kind == InvokeKind::PropertyPutRef) {
      d.Params.push_back({.Name = "vData", .Type = m.Type});
    } else {
      d.Return = m.Type;
    }
    return d;
  }
  void Bind() {
    for (auto& cls : m_F.m_Classes) {
      cls->Dispatch = std::make_unique<DispatchClass>(m_F.m_Library->Find(cls->Interface),
                                                      m_F.m_Library->Find(cls->Name),
                                                      cls->TypeInfo ? DispatchClass::TypeInfo::Told
                                                                    : DispatchClass::TypeInfo::Hidden);
      for (const MemberEntry& m : cls->Members) {
        const std::size_t field = m.FieldIndex;
        if (m.Kind == InvokeKind::PropertyPut || m.Kind == InvokeKind::PropertyPutRef) {
          cls->Dispatch->On<FixtureObject>(m.Name, m.Kind, [field](FixtureObject& self, CallArgs& args) {
            self.Write(field, args[args.Count() - 1]);
            return Variant();
          });
        } else {
          cls->Dispatch->On<FixtureObject>(m.Name, m.Kind, [field](FixtureObject& self, CallArgs& args) {
            return self.Read(field, args);
          });
        }
      }
    }
  }


  // One object's part of the file, already checked as JSON when the file was read.
  void ReadPart(JsonDocument& part, std::size_t start) {
    if (part.Read(m_Text, start, false)) throw Refusal{start, "syntax error"};
  }

  // The class an object names, or a refusal at the name.
  const FixtureClass& ClassNamed(std::string_view name, std::size_t at, const Path& path) {
    if (m_LastClass && name == m_LastClass->Name) return *m_LastClass;  // objects of one class mostly come together
    auto k = m_ClassOf.find(std::string(name));
    if (k == m_ClassOf.end()) throw Refusal{at, Path(path, "class").Text() + ": unknown class " + Quote(name)};
    m_LastClass = k->second;
    return *k->second;
  }

  // The class of an object's part read whole, checked as the format wants it.
  const FixtureClass& ClassOfPart(JsonDocument& part, std::size_t start, const Path& path) {
    ReadPart(part, start);
    const Json entry = part.Root();
    Expect(entry, Want::Object, "an object", path);
    CheckKeys(entry, path, {"!class", "values"});
    const Json c = entry["class"];
    Expect(c, Want::String, "a class name", Path(path, "class"));
    return ClassNamed(c.String(), c.Offset(), path);
  }

  void MakeObject(std::string_view id, const FixtureClass& cls) {
    FixtureObject* obj = FixtureObject::Create(m_F, cls, m_F.m_Objects.size());
    m_F.m_Objects.push_back({std::string(id), ComPtr<Dispatch>::Adopt(obj->AsDispatch()), obj});
  }

  // Gives the object numbered n the values of a part's "values".
  void SetValues(std::size_t n, const Json& values, const Path& path) {
    Expect(values, Want::Object, "an object", path);
    FixtureObject* obj = m_F.m_Objects[n].Alive;
    const FixtureClass& cls = obj->Class();
    for (const Json::Member& v : values) {
      const Path at(path, v.Key);
      auto field = cls.FieldOf.find(v.Key);
      if (field == cls.FieldOf.end())
        Fail(v.Value, at, "class " + Quote(cls.Name) + " has no member " + Quote(v.Key));
      obj->Fields()[field->second] = ParseField(v.Value, at, cls.FieldParams[field->second] > 0, true);
    }
  }

  // Every object, each checked in id order, so that of several faults the
  // one of the lowest id is named.
  void Objects(const Json& objects, const std::vector<JsonDocument::Skipped>& entries) {
    const Path sectionPath(kFile, "objects");
    Expect(objects, Want::Object, "an object", sectionPath);
    // Every object is made before any value is read, so that a value may
    // refer to any object.
    JsonDocument part;
    m_F.m_Objects.reserve(entries.size());
    for (const JsonDocument::Skipped& e : entries) MakeObject(e.Key, ClassOfPart(part, e.Start, Path(sectionPath, e.Key)));
    static_cast<void>(m_F.IndexObjects());  // the ids of members in key order differ
    for (std::size_t n = 0; n < entries.size(); ++n) {
      ReadPart(part, entries[n].Start);
      if (!part.Root().Contains("values")) continue;
      SetValues(n, part.Root()["values"], Path(Path(sectionPath, m_F.m_Objects[n].Id), "values"));
    }
  }

  // Every object, in the order of the text, the usual shapes read straight
  // from it. False when two objects share an id; throws a Refusal for a
  // file that Objects refuses, though not always the one it names.
  bool ObjectsAsRead(const std::vector<JsonDocument::Skipped>& entries) {
    const Path sectionPath(kFile, "objects");
    JsonDocument part;
    // What is read the document's way once every object is made: a whole
    // part of unusual shape, or the values of one.
    struct Later {
      std::size_t Object;
      std::size_t At;
      bool Whole;
    };
    std::vector<Later> later;
    m_F.m_Objects.reserve(entries.size());
    for (const JsonDocument::Skipped& e : entries) {
      const Path path(sectionPath, e.Key);
      const std::size_t n = m_F.m_Objects.size();
      const UsualEntry usual = ReadUsualEntry(e, path);
      if (!usual.Usual) {
        MakeObject(e.Key, ClassOfPart(part, e.Start, path));
        later.push_back({n, e.Start, true});
        continue;
      }
      if (usual.ValuesAt != std::string_view::npos && !usual.ValuesRead) later.push_back({n, usual.ValuesAt, false});
    }
    if (!m_F.IndexObjects()) return false;
    ResolveReferences();
    for (const Later& l : later) {
      ReadPart(part, l.At);
      Json values = part.Root();
      if (l.Whole) {
        if (!values.Contains("values")) continue;
        values = values["values"];
      }
      SetValues(l.Object, values, Path(Path(sectionPath, m_F.m_Objects[l.Object].Id), "values"));
    }
    return true;
  }

  // What ReadUsualEntry makes of an object's part.
  struct UsualEntry {
    bool Usual = false;  // else nothing is made of it, for the document reader to read
    std::size_t ValuesAt = std::string_view::npos;
    bool ValuesRead = false;  // else the document reader is to read them
  };

  // An object's part of the usual shape, {"class": "C", "values": {...}} in
  // either order, its keys and the class name without escapes: makes the
  // object, and gives it its values when they come after the class and are
  // of usual kinds. An unknown class is a refusal.
  UsualEntry ReadUsualEntry(const JsonDocument::Skipped& e, const Path& path) {
    UsualEntry out;
    TextCursor in(m_Text, e.Start);
    std::string_view className;
    std::size_t classAt = 0;
    bool named = false, made = false;
    const std::size_t pending = m_References.size();
    auto unusual = [&] {
      if (made) UnmakeLastObject();
      m_References.resize(pending);
      return UsualEntry();
    };
    if (!in.Take('{') || in.Take('}')) return out;
    do {
      std::string_view key;
      if (!in.PlainString(key) || !in.Take(':')) return unusual();
      in.Space();
      if (key == "class" && !named) {
        classAt = in.Offset();
        if (!in.PlainString(className)) return unusual();
        named = true;
      } else if (key == "values" && out.ValuesAt == std::string_view::npos) {
        out.ValuesAt = in.Offset();
        if (named) {
          MakeObject(e.Key, ClassNamed(className, classAt, path));
          made = true;
          out.ValuesRead = UsualValues(m_F.m_Objects.size() - 1, in);
        }
        if (!out.ValuesRead) {
          in = TextCursor(m_Text, out.ValuesAt);
          in.SkipValue();
        }
      } else {
        return unusual();
      }
    } while (in.Take(','));
    if (!named || !in.Take('}')) return unusual();
    if (!made) MakeObject(e.Key, ClassNamed(className, classAt, path));
    out.Usual = true;
    return out;
  }

  // Unmakes the object made last, which nothing refers to yet.
  void UnmakeLastObject() {
    m_F.m_Objects.back().Held.Reset();
    m_F.m_Objects.pop_back();
  }

  // The values of the object numbered n read straight from in, when each
  // is of a usual kind and each member given once, in leaves them behind;
  // else false, the object's fields left as made, for the document reader.
  bool UsualValues(std::size_t n, TextCursor& in) {
    FixtureObject* obj = m_F.m_Objects[n].Alive;
    const FixtureClass& cls = obj->Class();
    const std::span<Field> fields = obj->Fields();
    const std::size_t pending = m_References.size();
    if (m_GivenTo.size() < fields.size()) m_GivenTo.resize(fields.size(), std::string_view::npos);
    m_Given.clear();
    auto unusual = [&] {
      for (std::size_t f : m_Given) fields[f] = Field();
      m_References.resize(pending);
      return false;
    };
    if (!in.Take('{')) return false;
    if (in.Take('}')) return true;
    std::size_t next = 0;  // values mostly come in member order
    do {
      std::string_view key, type;
      if (!in.PlainString(key)) return unusual();
      std::size_t f = next;
      if (f >= cls.FieldNames.size() || cls.FieldNames[f] != key) {
        auto field = cls.FieldOf.find(key);
        if (field == cls.FieldOf.end()) return unusual();
        f = field->second;
      }
      if (m_GivenTo[f] == n) return unusual();
      if (!in.Take(':') || !in.Take('{') || !in.PlainString(type) || !in.Take(':')) return unusual();
      in.Space();
      std::optional<Variant> value = UsualValue(in, type, n, f);
      if (!value || !in.Take('}')) return unusual();
      fields[f].Value = std::move(*value);
      m_GivenTo[f] = n;
      m_Given.push_back(f);
      next = f + 1;
    } while (in.Take(','));
    return in.Take('}') || unusual();
  }

  // A value {"TYPE": v} of a kind read straight, v at in; an object's is
  // noted to be filled in once every object is made. Nullopt for anything
  // that ParseValue is to look at.
  std::optional<Variant> UsualValue(TextCursor& in, std::string_view type, std::size_t object, std::size_t field) {
    using namespace glimmeter::automation;
    auto integer = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
      std::int64_t v = 0;
      if (!in.Integer(v) || v < lo || v > hi) return std::nullopt;
      return v;
    };
    if (const IntegerType* t = IntegerTypeNamed(type)) {
      if (auto v = integer(t->Lo, t->Hi)) return t->Make(*v);
    } else if (type == "BSTR") {
      std::string_view s;
      if (in.PlainString(s)) return Variant(s);
    } else if (type == "object" || type == "UNKNOWN") {
      const bool unknown = type == "UNKNOWN";
      Dispatch* none = nullptr;
      if (in.Word("null")) return unknown ? Variant::FromUnknown(none) : Variant(none);
      std::string_view id;
      if (!in.PlainString(id)) return std::nullopt;
      m_References.push_back({static_cast<std::uint32_t>(object), static_cast<std::uint32_t>(field),
                              static_cast<std::size_t>(id.data() - m_Text.data()), static_cast<std::uint32_t>(id.size()),
                              unknown});
      return Variant();
    } else if (type == "R8" || type == "R4") {
      double d = 0;
      if (!in.Number(d) || !FitsReal(type, d)) return std::nullopt;
      return RealValue(type, d);
    } else if (type == "BOOL") {
      if (in.Word("true")) return Variant(true);
      if (in.Word("false")) return Variant(false);
    } else if (type == "EMPTY" || type == "NULL") {
      if (in.Word("null")) return type == "EMPTY" ? Variant() : Variant::Null();
    }
    return std::nullopt;
  }

  // The objects that values read straight refer to, found now that every
  // object is made; an unknown id is a refusal. Each id's place in the index
  // is asked for a few ids ahead, so that the index is mostly in the cache.
  void ResolveReferences() {
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kAhead];
    auto idOf = [&](const Reference& r) { return m_Text.substr(r.IdAt, r.IdSize); };
    auto ask = [&](std::size_t i) {
      if (i >= m_References.size()) return;
      hashes[i % kAhead] = Fixture::IdHash(idOf(m_References[i]));
      m_F.PrefetchId(hashes[i % kAhead]);
    };
    for (std::size_t i = 0; i < kAhead; ++i) ask(i);
    for (std::size_t i = 0; i < m_References.size(); ++i) {
      const Reference& r = m_References[i];
      const std::size_t n = m_F.Find(idOf(r), hashes[i % kAhead]);
      ask(i + kAhead);
      if (n == std::string_view::npos) throw Refusal{r.IdAt, "unknown object id " + Quote(idOf(r))};
      Dispatch* d = m_F.m_Objects[n].Alive->AsDispatch();
      m_F.m_Objects[r.Object].Alive->Fields()[r.Field].Value = r.Unknown ? Variant::FromUnknown(d) : Variant(d);
    }
    m_References = {};
  }

  Field ParseField(const Json& j, const Path& path, bool indexed, bool listAllowed) {
    Field s;
    if (j.IsObject() && j.Size() == 1) {
      const Json::Member only = *j.begin();
      const std::string key(only.Key);
      const Json body = only.Value;
      const Path at(path, key);
      if (key == "fail") {
        Expect(body, Want::Object, "an object", at);
        CheckKeys(body, at, {"!number", "description"});
        s.Become(Field::Kind::Fail);
        s.Detail().Number = StatusNumber(body["number"], Path(at, "number"), "an error number");
        if (s.Detail().Number == 0) Fail(body["number"], Path(at, "number"), "an error number may not be 0");
        if (body.Contains("description")) {
          Expect(body["description"], Want::String, "a string", Path(at, "description"));
          s.Detail().Description = body["description"].String();
        }
        return s;
      }
      if (key == "counter") {
        s.Become(Field::Kind::Counter);
        s.Detail().Base = static_cast<std::int32_t>(IntegerIn(body, at, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max(), "I4"));
        return s;
      }
      if (key == "items") {
        if (!listAllowed) Fail(j, path, "a list of items may not stand inside another");
        if (!indexed) Fail(j, path, "a list of items needs a member that takes an index (\"params\")");
        Expect(body, Want::Array, "an array", at);
        s.Become(Field::Kind::Items);
        for (std::size_t i = 0; i < body.Size(); ++i)
          s.Detail().Items.push_back(ParseField(body[i], Path(at, i), true, false));
        return s;
      }
    }
    s.Value = ParseValue(j, path);
    return s;
  }

  Variant ParseValue(const Json& j, const Path& path) {
    using namespace glimmeter::automation;
    if (!j.IsObject() || j.Size() != 1)
      Fail(j, path, "expected a value such as {\"I4\": 5}, found " + Show(j));
    const Json::Member only = *j.begin();
    const std::string_view key = only.Key;
    const std::string name(key);  // for messages
    const Json v = only.Value;
    auto limits = [&](std::int64_t lo, std::int64_t hi) { return IntegerIn(v, path, lo, hi, key); };
    auto text = [&](std::string_view example) {
      if (!v.IsString()) Fail(j, path, name + " takes a string such as " + std::string(example) + ", found " + Show(v));
      return std::string(v.String());
    };
    auto object = [&]() -> Dispatch* {
      if (v.IsNull()) return nullptr;
      if (!v.IsString()) Fail(j, path, name + " takes an object id or null, found " + Show(v));
      const std::size_t n = m_F.Find(v.String());
      if (n == std::string_view::npos) Fail(j, path, "unknown object id " + Quote(v.String()));
      return m_F.m_Objects[n].Alive->AsDispatch();
    };
    if (const IntegerType* t = IntegerTypeNamed(key)) return t->Make(limits(t->Lo, t->Hi));
    if (key == "R4" || key == "R8") {
      if (!v.IsNumber()) Fail(j, path, name + " takes a number, found " + Show(v));
      const double d = v.Number();
      if (!FitsReal(key, d)) Fail(j, path, Show(v) + " does not fit " + name);
      return RealValue(key, d);
    }
    if (key == "CY") {
      auto cy = Currency::Parse(text("\"1.25\""));
      if (!cy) Fail(j, path, Show(v) + " does not fit CY");
      return Variant(*cy);
    }
    if (key == "DECIMAL") {
      auto dec = automation::Decimal::Parse(text("\"1.5\""));
      if (!dec) Fail(j, path, Show(v) + " does not fit DECIMAL");
      return Variant(*dec);
    }
    if (key == "DATE") {
      auto date = automation::Date::Parse(text("\"2026-12-22T10:30:00\""));
      if (!date) Fail(j, path, Show(v) + " does not fit DATE");
      return Variant(*date);
    }
    if (key == "BSTR") return Variant(text("\"text\""));
    if (key == "BOOL") {
      if (!v.IsBoolean()) Fail(j, path, "BOOL takes true or false, found " + Show(v));
      return Variant(v.Boolean());
    }
    if (key == "EMPTY" || key == "NULL") {
      if (!v.IsNull()) Fail(j, path, name + " takes null, found " + Show(v));
      return key == "EMPTY" ? Variant() : Variant::Null();
    }
    if (key == "ERROR") return Variant::Error(StatusNumber(v, path, "ERROR"));
    if (key == "object") return Variant(object());
    if (key == "UNKNOWN") {
      Dispatch* d = object();
      return Variant::FromUnknown(d);
    }
    if (key == "array") return ParseArray(v, Path(path, "array"));
    if (key == "fail" || key == "counter" || key == "items")
      Fail(j, path, Quote(key) + " is allowed only as the value of a member");
    Fail(j, path, "unknown value type " + Quote(key));
  }

  Variant ParseArray(const Json& a, const Path& path) {
    Expect(a, Want::Object, "an object", path);
    CheckKeys(a, path, {"!type", "lbound", "dims", "items", "unsized"});
    Expect(a["type"], Want::String, "a type name", Path(path, "type"));
    const std::string typeName(a["type"].String());
    auto element = TypeCodeName(typeName);
    if (!element) Fail(a["type"], Path(path, "type"), "unknown array type " + Quote(typeName));
    bool unsized = false;
    if (a.Contains("unsized")) {
      Expect(a["unsized"], Want::Boolean, "true or false", Path(path, "unsized"));
      unsized = a["unsized"].Boolean();
    }
    if (unsized) {
      for (const char* k : {"lbound", "dims", "items"})
        if (a.Contains(k)) Fail(a[k], Path(path, k), "an unsized array has no " + std::string(k));
      return Variant::UnsizedArray(*element);
    }
    if (!a.Contains("items")) Fail(a, path, "missing key \"items\"");
    const Json items = a["items"];
    Expect(items, Want::Array, "an array", Path(path, "items"));
    if (a.Contains("lbound") && a.Contains("dims")) Fail(a, path, "give either \"lbound\" or \"dims\", not both");
    std::vector<SafeArray::Bound> dims;
    // A bound given at where, or 0 at the array when none is given.
    auto bound = [&](const Json* lb, const Json& where, std::int64_t count, const Path& at) {
      const auto lower = lb ? IntegerIn(*lb, at, INT32_MIN, INT32_MAX, "a 32-bit bound") : 0;
      if (lower + count - 1 > INT32_MAX) Fail(where, at, "the upper bound passes the 32-bit range");
      dims.push_back({static_cast<std::int32_t>(lower), static_cast<std::uint32_t>(count)});
    };
    if (a.Contains("dims")) {
      const Json d = a["dims"];
      const Path at(path, "dims");
      Expect(d, Want::Array, "an array of [lbound, count] pairs", at);
      if (d.Empty()) Fail(d, at, "an array needs at least one dimension");
      std::int64_t total = 1;
      for (std::size_t i = 0; i < d.Size(); ++i) {
        const Json pair = d[i];
        if (!pair.IsArray() || pair.Size() != 2) Fail(pair, Path(at, i), "expected [lbound, count], found " + Show(pair));
        const auto count = IntegerIn(pair[1], Path(Path(at, i), std::size_t{1}), 0, 1 << 20, "an element count");
        const Json lower = pair[0];
        bound(&lower, lower, count, Path(Path(at, i), std::size_t{0}));
        total *= count;
        if (total > (1 << 20)) Fail(d, at, "too many elements");
      }
      if (static_cast<std::int64_t>(items.Size()) != total)
        Fail(items, Path(path, "items"), std::to_string(items.Size()) + " items given, the dimensions hold " +
                                              std::to_string(total));
    } else if (a.Contains("lbound")) {
      const Json lower = a["lbound"];
      bound(&lower, lower, static_cast<std::int64_t>(items.Size()), Path(path, "lbound"));
    } else {
      bound(nullptr, a, static_cast<std::int64_t>(items.Size()), Path(path, "lbound"));
    }
    std::unique_ptr<SafeArray> array = SafeArray::Create(*element, dims);
    const Path itemsPath(path, "items");
    for (std::size_t i = 0; i < items.Size(); ++i) {
      const Path at(itemsPath, i);
      Variant item = ParseValue(items[i], at);
      auto fitted = FitTo(item, *element);
      if (!fitted) Fail(items[i], at, Show(items[i]) + " does not fit an array of " + typeName);
      array->Elements()[i] = std::move(*fitted);
    }
    return Variant(std::move(array));
  }

  static std::string PropertyName(const Json& j, const Path& path) {
    if (j.IsString())
      for (const control::Member& p : control::kPersistedProperties)
        if (j.String() == p.name) return std::string(p.name);
    Fail(j, path, "expected a property of the control (ForeColor, Enabled, Count or Font), found " + Show(j));
  }

  // A value for the control: no object of the fixture, so that a step never
  // keeps one alive; a font is made when the step runs.
  PropertyValue ParsePropertyValue(const Json& j, const Path& path) {
    PropertyValue v;
    if (j.IsObject() && j.Size() == 1) {
      const Json::Member only = *j.begin();
      const std::string key(only.Key);
      const Json body = only.Value;
      const Path at(path, key);
      if (key == "font") {
        Expect(body, Want::Object, "an object", at);
        CheckKeys(body, at, {"!name", "!size"});
        Expect(body["name"], Want::String, "a string", Path(at, "name"));
        if (!body["size"].IsNumber()) Fail(body["size"], Path(at, "size"), "expected a number, found " + Show(body["size"]));
        v.FontSpec = PropertyValue::Font{std::string(body["name"].String()), body["size"].Number()};
        return v;
      }
      if (key == "object" || key == "UNKNOWN" || key == "array")
        Fail(j, path, Quote(key) + " is not a value for a property of the control");
    }
    v.Value = ParseValue(j, path);
    return v;
  }

  void Steps(const Json& run) {
    const Path sectionPath(kFile, "run");
    Expect(run, Want::Array, "an array of steps", sectionPath);
    std::unordered_map<std::string, std::string> dropped;  // id -> where
    for (std::size_t i = 0; i < run.Size(); ++i) {
      const Json s = run[i];
      const Path at(sectionPath, i);
      if (!s.IsArray() || s.Empty() || !s[0].IsString())
        Fail(s, at, "expected a step such as [\"dump\"], found " + Show(s));
      const std::string name(s[0].String());
      Step step;
      auto arity = [&](std::size_t n) {
        if (s.Size() != n)
          Fail(s, at, Quote(name) + " takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s") +
                          ", found " + std::to_string(s.Size() - 1));
      };
      auto id = [&](std::size_t k, bool nullAllowed) {
        const Json v = s[k];
        const Path where(at, k);
        if (v.IsNull() && nullAllowed) {
          step.NullObject = true;
          return;
        }
        if (!v.IsString())
          Fail(v, where, std::string("expected an object id") + (nullAllowed ? " or null" : "") + ", found " + Show(v));
        step.Id = v.String();
        if (m_F.Find(step.Id) == std::string_view::npos) Fail(v, where, "unknown object id " + Quote(step.Id));
        if (auto d = dropped.find(step.Id); d != dropped.end())
          Fail(v, where, "object " + Quote(step.Id) + " was dropped at " + d->second);
      };
      auto text = [&](std::size_t k) {
        if (!s[k].IsString()) Fail(s[k], Path(at, k), "expected a name, found " + Show(s[k]));
        step.Name = s[k].String();
      };
      if (name == "Add" || name == "RefreshOBJ") {
        step.Op = name == "Add" ? Step::Kind::Add : Step::Kind::RefreshObj;
        arity(3);
        id(1, true);
        text(2);
      } else if (name == "Remove") {
        step.Op = Step::Kind::Remove;
        arity(2);
        text(1);
      } else if (name == "changes") {
        step.Op = Step::Kind::Changes;
        arity(1);
      } else if (name == "assign") {
        step.Op = Step::Kind::Assign;
        arity(4);
        if (!s[1].IsString()) Fail(s[1], Path(at, std::size_t{1}), "expected an object id, found " + Show(s[1]));
        step.Id = s[1].String();
        const std::size_t object = m_F.Find(step.Id);
        if (object == std::string_view::npos) Fail(s[1], Path(at, std::size_t{1}), "unknown object id " + Quote(step.Id));
        if (!s[2].IsString()) Fail(s[2], Path(at, std::size_t{2}), "expected a member name, found " + Show(s[2]));
        step.Name = s[2].String();
        const FixtureClass& cls = m_F.m_Objects[object].Alive->Class();
        auto field = cls.FieldOf.find(step.Name);
        if (field == cls.FieldOf.end())
          Fail(s[2], Path(at, std::size_t{2}), "class " + Quote(cls.Name) + " has no member " + Quote(step.Name));
        auto a = std::make_unique<Assignment>();
        a->Object = object;
        a->FieldIndex = field->second;
        a->Value = ParseField(s[3], Path(at, std::size_t{3}), cls.FieldParams[field->second] > 0, true);
        step.Assignment = m_F.m_Assignments.size();
        m_F.m_Assignments.push_back(std::move(a));
      } else if (name == "Refresh" || name == "dump" || name == "destroy") {
        step.Op = name == "Refresh" ? Step::Kind::Refresh : name == "dump" ? Step::Kind::Dump : Step::Kind::Destroy;
        arity(1);
      } else if (name == "drop") {
        step.Op = Step::Kind::Drop;
        arity(2);
        id(1, false);
        dropped.emplace(step.Id, at.Text());
      } else if (name == "get" || name == "set") {
        step.Op = name == "get" ? Step::Kind::Get : Step::Kind::Set;
        arity(name == "get" ? 2 : 3);
        step.Name = PropertyName(s[1], Path(at, std::size_t{1}));
        if (step.Op == Step::Kind::Set) step.Value = ParsePropertyValue(s[2], Path(at, std::size_t{2}));
      } else if (name == "mode") {
        step.Op = Step::Kind::Mode;
        arity(2);
        const Json mode = s[1];
        if (!mode.IsString() || (mode.String() != "design" && mode.String() != "run"))
          Fail(mode, Path(at, std::size_t{1}), "expected \"design\" or \"run\", found " + Show(mode));
        step.UserMode = mode.String() == "run";
      } else if (name == "save") {
        step.Op = Step::Kind::Save;
        arity(1);
      } else if (name == "load") {
        step.Op = Step::Kind::Load;
        arity(2);
        const Path where(at, std::size_t{1});
        Expect(s[1], Want::Object, "an object of key: value entries", where);
        for (const Json::Member& e : s[1])
          step.Entries.emplace_back(std::string(e.Key), ParsePropertyValue(e.Value, Path(where, e.Key)));
      } else {
        Fail(s[0], Path(at, std::size_t{0}), "unknown step " + Quote(name));
      }
      m_F.m_Steps.push_back(std::move(step));
    }
  }

  Fixture& m_F;
  std::string_view m_Text;
  std::unordered_map<std::string, std::string> m_TypeNames;  // lower case -> where declared
  std::unordered_set<std::string> m_Enums;
  std::unordered_map<std::string, const FixtureClass*> m_ClassOf;
  const FixtureClass* m_LastClass = nullptr;  // the class an object named last
  // A value read straight that refers to an object, by its id in the text.
  struct Reference {
    std::uint32_t Object;
    std::uint32_t Field;
    std::size_t IdAt;
    std::uint32_t IdSize;
    bool Unknown;  // UNKNOWN rather than object
  };
  std::vector<Reference> m_References;
  std::vector<std::size_t> m_Given;  // the fields given so far in one object's values
  std::vector<std::size_t> m_GivenTo;  // per field: the object its value was given to last
};

std::unique_ptr<Fixture> Fixture::Load(std::string_view text, std::ostream& out) {
  static_assert(JsonDocument::kMaxNesting == kMaxNesting);
  // One pass checks the whole file and keeps all but the objects, which are
  // read one at a time after. A file read whole is nested no deeper than
  // allowed; one that is not says first if it is too deep.
  std::unique_ptr<Fixture> f(new Fixture(out));
  Loader loader(*f, text);
  JsonDocument file;
  if (auto stopped = file.Read(text, 0, true, "objects")) {
    CheckNesting(text);
    throw SyntaxError(text, *stopped);
  }
  try {
    loader.Run(file);
  } catch (const Refusal& r) {
    throw ErrorAt(text, r.Offset, r.What);
  }
  f->m_Announce = true;
  return f;
}

}  // namespace glimmeter::script
