// What a host needs to know of the control to create it and call it, without
// linking it: its ProgID, class, interface and library ids, the name and
// dispatch id of every member and event, the keys of its saved state, and the
// interfaces that read its tree as text. Header-only; the control's own type
// library is built from these same constants.
//
// Example:
//   ComPtr<Dispatch> ctl = CreateDispatchObject(glimmeter::control::kProgIdGlimmet);
//   InvokeById(ctl.Get(), glimmeter::control::kAdd.id, DISPATCH_METHOD, args);
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/guid.h"
#include "platform/automation/unknown.h"

namespace glimmeter::control {

inline constexpr const char* kProgIdGlimmet = "Glimmeter.Glimmet";

inline constexpr automation::Guid kLibId = automation::Guid::FromString("E0717FEE-C0CD-4A84-A32F-AB298CA02565");
inline constexpr automation::Guid kClsidGlimmet = automation::Guid::FromString("0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0");
inline constexpr automation::Guid kIidGlimmet = automation::Guid::FromString("87695948-B885-40BD-8CFF-1FEBEDD3FDA9");
inline constexpr automation::Guid kIidGlimmetEvents =
    automation::Guid::FromString("001E69CC-0040-464E-A46D-431AFC0874A2");
inline constexpr automation::Guid kClsidObjudt = automation::Guid::FromString("949E226E-642B-48EC-B0A2-AE569651945C");
inline constexpr automation::Guid kIidObjudt = automation::Guid::FromString("211DDE19-E643-46C3-B87B-ECFEBB3159A0");

// A member or event as a host names and calls it.
struct Member {
  std::string_view name;
  automation::DispId id;
};

// Members of _Glimmet. The names of the properties are also the keys of the
// control's saved state.
inline constexpr Member kForeColor{"ForeColor", automation::DispId{0x68030002}};
inline constexpr Member kEnabled{"Enabled", automation::DispId{0x68030001}};
inline constexpr Member kAdd{"Add", automation::DispId{0x6003000C}};
inline constexpr Member kRemove{"Remove", automation::DispId{0x6003000D}};
inline constexpr Member kCount{"Count", automation::DispId{0x68030000}};
inline constexpr Member kRefresh{"Refresh", automation::DispId{0x60030015}};
inline constexpr Member kRefreshOBJ{"RefreshOBJ", automation::DispId{0x60030016}};
inline constexpr Member kFont{"Font", automation::DISPID_FONT};

// The saved-state keys, in the order they are read and written.
inline constexpr Member kPersistedProperties[] = {kForeColor, kEnabled, kCount, kFont};

// Events of __Glimmet.
inline constexpr Member kClick{"Click", automation::DispId{1}};
inline constexpr Member kDblClick{"DblClick", automation::DispId{2}};
inline constexpr Member kKeyDown{"KeyDown", automation::DispId{3}};
inline constexpr Member kKeyPress{"KeyPress", automation::DispId{4}};
inline constexpr Member kKeyUp{"KeyUp", automation::DispId{5}};
inline constexpr Member kMouseDown{"MouseDown", automation::DispId{6}};
inline constexpr Member kMouseMove{"MouseMove", automation::DispId{7}};
inline constexpr Member kMouseUp{"MouseUp", automation::DispId{8}};

// Members of _cObjudt, the watch list's record.
inline constexpr Member kObjudtObj{"Obj", automation::DispId{0x68030000}};
inline constexpr Member kObjudtId{"ID", automation::DispId{0x68030001}};

// The control's tree as text, for programs that show or test it without a
// window: every node in display order, one a line, indented two blanks per
// level below the roots, then its label exactly (a line break inside a label
// as the two characters "\n").
//
// Example:
//   auto text = QueryInterface<glimmeter::control::TreeText>(control);
//   std::string dump;
//   text->GetDump(&dump);
class TreeText : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("6C1F2A3B-4D5E-4F60-8172-93A4B5C6D7E8");
  virtual automation::HResult GetDump(std::string* out) noexcept = 0;

 protected:
  ~TreeText() = default;
};

// The same dump with the walk marks: after the line of a node whose walk
// stopped short, one line per mark, the node's indentation, then "! " and
// the mark as "kind: detail" (for example "    ! cycle: bubu > Next").
//
// Example:
//   auto text = QueryInterface<glimmeter::control::MarkedTreeText>(control);
//   text->GetMarkedDump(&dump);
class MarkedTreeText : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("00EEB1C6-1D9A-4146-9E46-2C2CC0C42296");
  virtual automation::HResult GetMarkedDump(std::string* out) noexcept = 0;

 protected:
  ~MarkedTreeText() = default;
};

// The control's tree as one JSON document, every root with everything below
// it (the schema is in the README: name, value, type, path, marks, children).
//
// Example:
//   auto json = QueryInterface<glimmeter::control::TreeJson>(control);
//   json->GetJson(&document);
class TreeJson : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("2FC7A448-1D4E-474E-A86B-909F2AB819D0");
  virtual automation::HResult GetJson(std::string* out) noexcept = 0;

 protected:
  ~TreeJson() = default;
};

// What changed at the walks of the roots since the last call: for every
// root compared with its walk before since then, in the order of the roots,
// one line for each identity (the names from the root down, " > " between
// them) that changed, came or went, then "--":
//   ~ bubu > StrProp: AC1 -> CHANGED STRING
//   + bubu > CollProp > _cTest2Table(Collection) > Item(6)
//   - bubu > ArrProp > Item(0)
//
// Example:
//   auto changes = QueryInterface<glimmeter::control::ChangeText>(control);
//   changes->TakeChanges(&text);
class ChangeText : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("5B0D8E43-7C21-4F0A-9D36-1E8B2A47C5F9");
  virtual automation::HResult TakeChanges(std::string* out) noexcept = 0;

 protected:
  ~ChangeText() = default;
};

}  // namespace glimmeter::control
