// Reads a fixture file: checks it against the format and builds the classes,
// objects and steps it describes.
#include "testing/script/fixture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "control/glimmet_contract.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/variant.h"
#include "testing/script/internal/fixture_objects.h"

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
// Keys of a JSON object come in name order: nothing the runner shows
// depends on the order of keys (steps, members, items and constants are
// arrays), and a tree keeps a file of many objects fast to read.
using Json = nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw FixtureError(path.empty() ? what : path + ": " + what);
}

std::string Child(const std::string& path, std::string_view key) {
  std::string out = path + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

std::string Child(const std::string& path, std::size_t index) { return path + "/" + std::to_string(index); }

std::string Quote(std::string_view s) { return Json(std::string(s)).dump(); }

// A short rendering of a piece of the file, for messages.
std::string Show(const Json& j) {
  std::string s = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

std::string_view JsonKind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

void Expect(const Json& j, Json::value_t type, std::string_view what, const std::string& path) {
  const bool ok = type == Json::value_t::number_integer ? j.is_number_integer() : j.type() == type;
  if (!ok) Fail(path, "expected " + std::string(what) + ", found " + std::string(JsonKind(j)));
}

// Refuses keys other than allowed and requires those marked with a '!' prefix.
void CheckKeys(const Json& obj, const std::string& path, std::initializer_list<std::string_view> keys) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (std::string_view k : keys) {
      if (k.front() == '!') k.remove_prefix(1);
      if (k == it.key()) known = true;
    }
    if (!known) Fail(Child(path, it.key()), "unknown key " + Quote(it.key()));
  }
  for (std::string_view k : keys) {
    if (k.front() != '!') continue;
    k.remove_prefix(1);
    if (!obj.contains(k)) Fail(path, "missing key " + Quote(k));
  }
}

std::int64_t IntegerIn(const Json& j, const std::string& path, std::int64_t lo, std::int64_t hi,
                       std::string_view type) {
  if (!j.is_number_integer()) Fail(path, "expected an integer, found " + Show(j));
  bool fits;
  std::int64_t v = 0;
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    fits = u <= static_cast<std::uint64_t>(hi);
    v = fits ? static_cast<std::int64_t>(u) : 0;
  } else {
    v = j.get<std::int64_t>();
    fits = v >= lo && v <= hi;
  }
  if (!fits) Fail(path, Show(j) + " does not fit " + std::string(type));
  return v;
}

// A number that arrives as int32 whatever its sign: statuses such as
// 0x8004270F may be written unsigned.
std::int32_t StatusNumber(const Json& j, const std::string& path, std::string_view type) {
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

// The place of a byte in the text, 1-based.
std::string LineColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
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
        throw FixtureError(LineColumn(text, i) + ": nesting deeper than " +
                           std::to_string(Fixture::kMaxNesting) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

// Reads one file into a fixture, section by section.
class Loader {
 public:
  explicit Loader(Fixture& f) : m_F(f) {}

  void Run(const Json& doc) {
    Expect(doc, Json::value_t::object, "an object", "");
    CheckKeys(doc, "", {"enums", "classes", "objects", "run"});
    automation::TypeLibraryBuilder builder("Fixtures", MakeGuid(0, 0));
    if (doc.contains("enums")) Enums(doc["enums"], builder);
    if (doc.contains("classes")) Classes(doc["classes"], builder);
    try {
      m_F.m_Library = builder.Build();
    } catch (const AutomationError& e) {
      Fail("/classes", e.Description());
    }
    Bind();
    if (doc.contains("objects")) Objects(doc["objects"]);
    if (doc.contains("run")) Steps(doc["run"]);
  }

 private:
  // Type names share one space, letter case ignored, as in a type library.
  void Declare(const std::string& name, const std::string& path) {
    if (name.empty()) Fail(path, "a name may not be empty");
    auto [it, fresh] = m_TypeNames.emplace(automation::FoldCase(name), path);
    if (!fresh) Fail(path, "the name " + Quote(name) + " is already used at " + it->second);
  }

  void Enums(const Json& enums, automation::TypeLibraryBuilder& b) {
    Expect(enums, Json::value_t::object, "an object", "/enums");
    std::size_t n = 0;
    for (auto it = enums.begin(); it != enums.end(); ++it) {
      const std::string path = Child("/enums", it.key());
      Declare(it.key(), path);
      Expect(*it, Json::value_t::array, "an array of [name, value] pairs", path);
      auto& e = b.Enum(it.key(), MakeGuid(1, ++n));
      for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& pair = (*it)[i];
        const std::string at = Child(path, i);
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
          Fail(at, "expected a [name, value] pair, found " + Show(pair));
        const auto value = IntegerIn(pair[1], Child(at, std::size_t{1}), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), "I4");
        e.Constant(pair[0].get<std::string>(), Variant(static_cast<std::int32_t>(value)));
      }
      m_Enums.push_back(it.key());
    }
  }

  TypeRef MemberType(const Json& j, const std::string& path) {
    Expect(j, Json::value_t::string, "a type name", path);
    const std::string name = j.get<std::string>();
    if (auto vt = TypeCodeName(name)) return *vt;
    for (const std::string& e : m_Enums)
      if (e == name) return TypeRef::Named(e);
    for (const auto& c : m_F.m_Classes)
      if (c->Name == name) return TypeRef::Named(c->Interface);
    Fail(path, "unknown type " + Quote(name));
  }

  void Classes(const Json& classes, automation::TypeLibraryBuilder& b) {
    Expect(classes, Json::value_t::object, "an object", "/classes");
    // Names first, so that members may return classes declared later.
    for (auto it = classes.begin(); it != classes.end(); ++it) {
      const std::string path = Child("/classes", it.key());
      Declare(it.key(), path);
      Expect(*it, Json::value_t::object, "an object", path);
      CheckKeys(*it, path, {"interface", "typeinfo", "members"});
      auto cls = std::make_unique<FixtureClass>();
      cls->Name = it.key();
      cls->Interface = "_" + it.key();
      if (it->contains("interface")) {
        const Json& i = (*it)["interface"];
        Expect(i, Json::value_t::string, "a string", Child(path, "interface"));
        cls->Interface = i.get<std::string>();
      }
      Declare(cls->Interface, Child(path, "interface"));
      if (it->contains("typeinfo")) {
        const Json& t = (*it)["typeinfo"];
        Expect(t, Json::value_t::boolean, "true or false", Child(path, "typeinfo"));
        cls->TypeInfo = t.get<bool>();
      }
      m_F.m_Classes.push_back(std::move(cls));
    }
    std::size_t n = 0;
    for (auto it = classes.begin(); it != classes.end(); ++it, ++n) {
      FixtureClass& cls = *m_F.m_Classes[n];
      const std::string path = Child("/classes", it.key());
      if (it->contains("members")) Members((*it)["members"], Child(path, "members"), cls);
      auto& iface = b.Interface(cls.Interface, MakeGuid(2, n + 1));
      for (const MemberEntry& m : cls.Members) iface.Member(Describe(m));
      b.CoClass(cls.Name, MakeGuid(3, n + 1)).Implements(cls.Interface);
    }
  }

  void Members(const Json& members, const std::string& path, FixtureClass& cls) {
    Expect(members, Json::value_t::array, "an array", path);
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Json& m = members[i];
      const std::string at = Child(path, i);
      Expect(m, Json::value_t::object, "an object", at);
      CheckKeys(m, at, {"!name", "!kind", "type", "params"});
      MemberEntry member;
      Expect(m["name"], Json::value_t::string, "a string", Child(at, "name"));
      member.Name = m["name"].get<std::string>();
      if (member.Name.empty()) Fail(Child(at, "name"), "a name may not be empty");
      Expect(m["kind"], Json::value_t::string, "a string", Child(at, "kind"));
      const std::string kind = m["kind"].get<std::string>();
      if (kind == "get") member.Kind = InvokeKind::PropertyGet;
      else if (kind == "let") member.Kind = InvokeKind::PropertyPut;
      else if (kind == "set") member.Kind = InvokeKind::PropertyPutRef;
      else if (kind == "method") member.Kind = InvokeKind::Func;
      else Fail(Child(at, "kind"), "unknown kind " + Quote(kind) + " (get, let, set or method)");
      if (m.contains("type")) member.Type = MemberType(m["type"], Child(at, "type"));
      if (m.contains("params"))
        member.Params = static_cast<std::size_t>(IntegerIn(m["params"], Child(at, "params"), 0, 16, "0 to 16 parameters"));
      for (const MemberEntry& other : cls.Members)
        if (other.Kind == member.Kind && automation::EqualsIgnoreCase(other.Name, member.Name))
          Fail(at, "member " + Quote(member.Name) + " of this kind is listed twice");
      auto [slot, fresh] = cls.SlotOf.emplace(member.Name, cls.SlotNames.size());
      if (fresh) {
        cls.SlotNames.push_back(member.Name);
        cls.SlotParams.push_back(0);
      }
      member.SlotIndex = slot->second;
      cls.SlotParams[member.SlotIndex] = std::max(cls.SlotParams[member.SlotIndex], member.Params);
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
      d.Params.push_back(automation::Param(std::move(name), automation::VT_VARIANT, true));
    }
    if (m.Kind == InvokeKind::PropertyPut || m.Kind == InvokeKind::PropertyPutRef) {
      d.Params.push_back(automation::Param("vData", m.Type));
    } else {
      d.Return = m.Type;
    }
    return d;
  }

  void Bind() {
    for (auto& cls : m_F.m_Classes) {
      cls->Dispatch = std::make_unique<DispatchClass>(m_F.m_Library->Find(cls->Interface),
                                                      m_F.m_Library->Find(cls->Name), cls->TypeInfo);
      for (const MemberEntry& m : cls->Members) {
        const std::size_t slot = m.SlotIndex;
        if (m.Kind == InvokeKind::PropertyPut || m.Kind == InvokeKind::PropertyPutRef) {
          cls->Dispatch->On<FixtureObject>(m.Name, m.Kind, [slot](FixtureObject& self, CallArgs& args) {
            self.Write(slot, args[args.Count() - 1]);
            return Variant();
          });
        } else {
          cls->Dispatch->On<FixtureObject>(m.Name, m.Kind, [slot](FixtureObject& self, CallArgs& args) {
            return self.Read(slot, args);
          });
        }
      }
    }
  }

  void Objects(const Json& objects) {
    Expect(objects, Json::value_t::object, "an object", "/objects");
    // Every object exists before any value refers to one.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const std::string path = Child("/objects", it.key());
      Expect(*it, Json::value_t::object, "an object", path);
      CheckKeys(*it, path, {"!class", "values"});
      const Json& c = (*it)["class"];
      Expect(c, Json::value_t::string, "a class name", Child(path, "class"));
      const FixtureClass* cls = nullptr;
      for (const auto& k : m_F.m_Classes)
        if (k->Name == c.get<std::string>()) cls = k.get();
      if (!cls) Fail(Child(path, "class"), "unknown class " + Quote(c.get<std::string>()));
      auto* obj = new FixtureObject(m_F, *cls, it.key());
      m_F.m_Held.emplace(it.key(), ComPtr<Dispatch>::Adopt(obj->AsDispatch()));
      m_F.m_Alive.emplace(it.key(), obj);
      m_F.m_Order.push_back(it.key());
      m_Objects.push_back({obj, cls});
    }
    std::size_t n = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it, ++n) {
      if (!it->contains("values")) continue;
      const std::string path = Child(Child("/objects", it.key()), "values");
      const Json& values = (*it)["values"];
      Expect(values, Json::value_t::object, "an object", path);
      auto [obj, cls] = m_Objects[n];
      for (auto v = values.begin(); v != values.end(); ++v) {
        const std::string at = Child(path, v.key());
        auto slot = cls->SlotOf.find(v.key());
        if (slot == cls->SlotOf.end())
          Fail(at, "class " + Quote(cls->Name) + " has no member " + Quote(v.key()));
        obj->Slots()[slot->second] = ParseSlot(*v, at, cls->SlotParams[slot->second] > 0, true);
      }
    }
  }

  Slot ParseSlot(const Json& j, const std::string& path, bool indexed, bool listAllowed) {
    Slot s;
    if (j.is_object() && j.size() == 1) {
      const std::string& key = j.begin().key();
      const Json& body = j.begin().value();
      const std::string at = Child(path, key);
      if (key == "fail") {
        Expect(body, Json::value_t::object, "an object", at);
        CheckKeys(body, at, {"!number", "description"});
        s.What = Slot::Kind::Fail;
        s.Number = StatusNumber(body["number"], Child(at, "number"), "an error number");
        if (s.Number == 0) Fail(Child(at, "number"), "an error number may not be 0");
        if (body.contains("description")) {
          Expect(body["description"], Json::value_t::string, "a string", Child(at, "description"));
          s.Description = body["description"].get<std::string>();
        }
        return s;
      }
      if (key == "counter") {
        s.What = Slot::Kind::Counter;
        s.Base = static_cast<std::int32_t>(IntegerIn(body, at, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max(), "I4"));
        return s;
      }
      if (key == "items") {
        if (!listAllowed) Fail(path, "a list of items may not stand inside another");
        if (!indexed) Fail(path, "a list of items needs a member that takes an index (\"params\")");
        Expect(body, Json::value_t::array, "an array", at);
        s.What = Slot::Kind::Items;
        for (std::size_t i = 0; i < body.size(); ++i) s.Items.push_back(ParseSlot(body[i], Child(at, i), true, false));
        return s;
      }
    }
    s.Value = ParseValue(j, path);
    return s;
  }

  Variant ParseValue(const Json& j, const std::string& path) {
    using namespace glimmeter::automation;
    if (!j.is_object() || j.size() != 1)
      Fail(path, "expected a value such as {\"I4\": 5}, found " + Show(j));
    const std::string& key = j.begin().key();
    const Json& v = j.begin().value();
    auto limits = [&](std::int64_t lo, std::int64_t hi) { return IntegerIn(v, path, lo, hi, key); };
    auto text = [&](std::string_view example) {
      if (!v.is_string()) Fail(path, key + " takes a string such as " + std::string(example) + ", found " + Show(v));
      return v.get<std::string>();
    };
    auto object = [&]() -> Dispatch* {
      if (v.is_null()) return nullptr;
      if (!v.is_string()) Fail(path, key + " takes an object id or null, found " + Show(v));
      auto it = m_F.m_Alive.find(v.get<std::string>());
      if (it == m_F.m_Alive.end()) Fail(path, "unknown object id " + Quote(v.get<std::string>()));
      return it->second->AsDispatch();
    };
    if (key == "I2") return Variant(static_cast<std::int16_t>(limits(-32768, 32767)));
    if (key == "I4") return Variant(static_cast<std::int32_t>(limits(INT32_MIN, INT32_MAX)));
    if (key == "I1") return Variant(static_cast<std::int8_t>(limits(-128, 127)));
    if (key == "UI1") return Variant(static_cast<std::uint8_t>(limits(0, 255)));
    if (key == "R4" || key == "R8") {
      if (!v.is_number()) Fail(path, key + " takes a number, found " + Show(v));
      const double d = v.get<double>();
      if (!std::isfinite(d) || (key == "R4" && std::fabs(d) > FLT_MAX)) Fail(path, Show(v) + " does not fit " + key);
      return key == "R4" ? Variant(static_cast<float>(d)) : Variant(d);
    }
    if (key == "CY") {
      auto cy = Currency::Parse(text("\"1.25\""));
      if (!cy) Fail(path, Show(v) + " does not fit CY");
      return Variant(*cy);
    }
    if (key == "DECIMAL") {
      auto dec = automation::Decimal::Parse(text("\"1.5\""));
      if (!dec) Fail(path, Show(v) + " does not fit DECIMAL");
      return Variant(*dec);
    }
    if (key == "DATE") {
      auto date = automation::Date::Parse(text("\"2026-12-22T10:30:00\""));
      if (!date) Fail(path, Show(v) + " does not fit DATE");
      return Variant(*date);
    }
    if (key == "BSTR") return Variant(text("\"text\""));
    if (key == "BOOL") {
      if (!v.is_boolean()) Fail(path, "BOOL takes true or false, found " + Show(v));
      return Variant(v.get<bool>());
    }
    if (key == "EMPTY" || key == "NULL") {
      if (!v.is_null()) Fail(path, key + " takes null, found " + Show(v));
      return key == "EMPTY" ? Variant() : Variant::Null();
    }
    if (key == "ERROR") return Variant::Error(StatusNumber(v, path, "ERROR"));
    if (key == "object") return Variant(object());
    if (key == "UNKNOWN") {
      Dispatch* d = object();
      return Variant::FromUnknown(d);
    }
    if (key == "array") return ParseArray(v, Child(path, "array"));
    if (key == "fail" || key == "counter" || key == "items")
      Fail(path, Quote(key) + " is allowed only as the value of a member");
    Fail(path, "unknown value type " + Quote(key));
  }

  Variant ParseArray(const Json& a, const std::string& path) {
    Expect(a, Json::value_t::object, "an object", path);
    CheckKeys(a, path, {"!type", "lbound", "dims", "items", "unsized"});
    Expect(a["type"], Json::value_t::string, "a type name", Child(path, "type"));
    const std::string typeName = a["type"].get<std::string>();
    auto element = TypeCodeName(typeName);
    if (!element) Fail(Child(path, "type"), "unknown array type " + Quote(typeName));
    bool unsized = false;
    if (a.contains("unsized")) {
      Expect(a["unsized"], Json::value_t::boolean, "true or false", Child(path, "unsized"));
      unsized = a["unsized"].get<bool>();
    }
    if (unsized) {
      for (const char* k : {"lbound", "dims", "items"})
        if (a.contains(k)) Fail(Child(path, k), "an unsized array has no " + std::string(k));
      return Variant::UnsizedArray(*element);
    }
    if (!a.contains("items")) Fail(path, "missing key \"items\"");
    const Json& items = a["items"];
    Expect(items, Json::value_t::array, "an array", Child(path, "items"));
    if (a.contains("lbound") && a.contains("dims")) Fail(path, "give either \"lbound\" or \"dims\", not both");
    std::vector<SafeArray::Bound> dims;
    auto bound = [&](const Json& lb, std::int64_t count, const std::string& at) {
      const auto lower = IntegerIn(lb, at, INT32_MIN, INT32_MAX, "a 32-bit bound");
      if (lower + count - 1 > INT32_MAX) Fail(at, "the upper bound passes the 32-bit range");
      dims.push_back({static_cast<std::int32_t>(lower), static_cast<std::uint32_t>(count)});
    };
    if (a.contains("dims")) {
      const Json& d = a["dims"];
      const std::string at = Child(path, "dims");
      Expect(d, Json::value_t::array, "an array of [lbound, count] pairs", at);
      if (d.empty()) Fail(at, "an array needs at least one dimension");
      std::int64_t total = 1;
      for (std::size_t i = 0; i < d.size(); ++i) {
        const Json& pair = d[i];
        if (!pair.is_array() || pair.size() != 2) Fail(Child(at, i), "expected [lbound, count], found " + Show(pair));
        const auto count = IntegerIn(pair[1], Child(Child(at, i), std::size_t{1}), 0, 1 << 20, "an element count");
        bound(pair[0], count, Child(Child(at, i), std::size_t{0}));
        total *= count;
        if (total > (1 << 20)) Fail(at, "too many elements");
      }
      if (static_cast<std::int64_t>(items.size()) != total)
        Fail(Child(path, "items"), std::to_string(items.size()) + " items given, the dimensions hold " +
                                       std::to_string(total));
    } else {
      bound(a.contains("lbound") ? a["lbound"] : Json(0), static_cast<std::int64_t>(items.size()),
            Child(path, "lbound"));
    }
    std::unique_ptr<SafeArray> array = SafeArray::Create(*element, dims);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string at = Child(Child(path, "items"), i);
      Variant item = ParseValue(items[i], at);
      auto fitted = FitTo(item, *element);
      if (!fitted) Fail(at, Show(items[i]) + " does not fit an array of " + typeName);
      array->Elements()[i] = std::move(*fitted);
    }
    return Variant(std::move(array));
  }

  static std::string PropertyName(const Json& j, const std::string& path) {
    if (j.is_string())
      for (const control::Member& p : control::kPersistedProperties)
        if (j.get<std::string>() == p.name) return std::string(p.name);
    Fail(path, "expected a property of the control (ForeColor, Enabled, Count or Font), found " + Show(j));
  }

  // A value for the control: no object of the fixture, so that a step never
  // keeps one alive; a font is made when the step runs.
  PropertyValue ParsePropertyValue(const Json& j, const std::string& path) {
    PropertyValue v;
    if (j.is_object() && j.size() == 1) {
      const std::string& key = j.begin().key();
      const Json& body = j.begin().value();
      const std::string at = Child(path, key);
      if (key == "font") {
        Expect(body, Json::value_t::object, "an object", at);
        CheckKeys(body, at, {"!name", "!size"});
        Expect(body["name"], Json::value_t::string, "a string", Child(at, "name"));
        if (!body["size"].is_number()) Fail(Child(at, "size"), "expected a number, found " + Show(body["size"]));
        v.FontSpec = PropertyValue::Font{body["name"].get<std::string>(), body["size"].get<double>()};
        return v;
      }
      if (key == "object" || key == "UNKNOWN" || key == "array")
        Fail(path, Quote(key) + " is not a value for a property of the control");
    }
    v.Value = ParseValue(j, path);
    return v;
  }

  void Steps(const Json& run) {
    Expect(run, Json::value_t::array, "an array of steps", "/run");
    std::unordered_map<std::string, std::string> dropped;  // id -> where
    for (std::size_t i = 0; i < run.size(); ++i) {
      const Json& s = run[i];
      const std::string at = Child("/run", i);
      if (!s.is_array() || s.empty() || !s[0].is_string())
        Fail(at, "expected a step such as [\"dump\"], found " + Show(s));
      const std::string name = s[0].get<std::string>();
      Step step;
      auto arity = [&](std::size_t n) {
        if (s.size() != n)
          Fail(at, Quote(name) + " takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s") + ", found " +
                       std::to_string(s.size() - 1));
      };
      auto id = [&](std::size_t k, bool nullAllowed) {
        const Json& v = s[k];
        const std::string where = Child(at, k);
        if (v.is_null() && nullAllowed) {
          step.NullObject = true;
          return;
        }
        if (!v.is_string()) Fail(where, std::string("expected an object id") + (nullAllowed ? " or null" : "") + ", found " + Show(v));
        step.Id = v.get<std::string>();
        if (!m_F.m_Held.contains(step.Id)) Fail(where, "unknown object id " + Quote(step.Id));
        if (auto d = dropped.find(step.Id); d != dropped.end())
          Fail(where, "object " + Quote(step.Id) + " was dropped at " + d->second);
      };
      auto text = [&](std::size_t k) {
        if (!s[k].is_string()) Fail(Child(at, k), "expected a name, found " + Show(s[k]));
        step.Name = s[k].get<std::string>();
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
      } else if (name == "Refresh" || name == "dump" || name == "destroy") {
        step.Op = name == "Refresh" ? Step::Kind::Refresh : name == "dump" ? Step::Kind::Dump : Step::Kind::Destroy;
        arity(1);
      } else if (name == "drop") {
        step.Op = Step::Kind::Drop;
        arity(2);
        id(1, false);
        dropped.emplace(step.Id, at);
      } else if (name == "get" || name == "set") {
        step.Op = name == "get" ? Step::Kind::Get : Step::Kind::Set;
        arity(name == "get" ? 2 : 3);
        step.Name = PropertyName(s[1], Child(at, std::size_t{1}));
        if (step.Op == Step::Kind::Set) step.Value = ParsePropertyValue(s[2], Child(at, std::size_t{2}));
      } else if (name == "mode") {
        step.Op = Step::Kind::Mode;
        arity(2);
        if (s[1] != "design" && s[1] != "run")
          Fail(Child(at, std::size_t{1}), "expected \"design\" or \"run\", found " + Show(s[1]));
        step.UserMode = s[1] == "run";
      } else if (name == "save") {
        step.Op = Step::Kind::Save;
        arity(1);
      } else if (name == "load") {
        step.Op = Step::Kind::Load;
        arity(2);
        const std::string where = Child(at, std::size_t{1});
        Expect(s[1], Json::value_t::object, "an object of key: value entries", where);
        for (auto e = s[1].begin(); e != s[1].end(); ++e)
          step.Entries.emplace_back(e.key(), ParsePropertyValue(*e, Child(where, e.key())));
      } else {
        Fail(Child(at, std::size_t{0}), "unknown step " + Quote(name));
      }
      m_F.m_Steps.push_back(std::move(step));
    }
  }

  Fixture& m_F;
  std::unordered_map<std::string, std::string> m_TypeNames;  // lower case -> where declared
  std::vector<std::string> m_Enums;
  std::vector<std::pair<FixtureObject*, const FixtureClass*>> m_Objects;
};

std::unique_ptr<Fixture> Fixture::Load(std::string_view text, std::ostream& out) {
  CheckNesting(text);
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    const std::size_t at = what.find("at line ");
    if (at != std::string::npos) throw FixtureError(what.substr(at + 3));
    throw FixtureError(LineColumn(text, e.byte > 0 ? e.byte - 1 : 0) + ": " + what);
  } catch (const Json::out_of_range& e) {
    // A number past the range of a double: "... number overflow parsing '1e400'".
    const std::string what = e.what();
    const std::size_t open = what.find('\''), close = what.rfind('\'');
    const std::string number = open < close ? what.substr(open + 1, close - open - 1) : std::string();
    const std::size_t at = number.empty() ? std::string_view::npos : text.find(number);
    throw FixtureError((at != std::string_view::npos ? LineColumn(text, at) + ": " : std::string()) + "the number " +
                       (number.empty() ? std::string("given") : number) + " is out of range");
  }
  std::unique_ptr<Fixture> f(new Fixture(out));
  Loader(*f).Run(doc);
  f->m_Announce = true;
  return f;
}

}  // namespace glimmeter::script
