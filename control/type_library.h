// The control's type library "Glimmeter": the coclass Glimmet with its
// dispatch interface _Glimmet and its event interface __Glimmet, and the
// watch-list record cObjudt with _cObjudt.
//
// Example:
//   TypeInfoRef iface = GlimmeterLibrary()->Find("_Glimmet");
#pragma once

#include <memory>

#include "platform/automation/guid.h"
#include "platform/automation/type_desc.h"

namespace glimmeter {

using automation::DispId;
using automation::Guid;

inline constexpr Guid kLibId = Guid::FromString("E0717FEE-C0CD-4A84-A32F-AB298CA02565");
inline constexpr Guid kClsidGlimmet = Guid::FromString("0F11EE56-99D0-4A62-9D8D-BA3AD5EDC1B0");
inline constexpr Guid kIidGlimmet = Guid::FromString("87695948-B885-40BD-8CFF-1FEBEDD3FDA9");
inline constexpr Guid kIidGlimmetEvents = Guid::FromString("001E69CC-0040-464E-A46D-431AFC0874A2");
inline constexpr Guid kClsidObjudt = Guid::FromString("949E226E-642B-48EC-B0A2-AE569651945C");
inline constexpr Guid kIidObjudt = Guid::FromString("211DDE19-E643-46C3-B87B-ECFEBB3159A0");
inline constexpr const char* kProgIdGlimmet = "Glimmeter.Glimmet";

// Members of _Glimmet.
inline constexpr DispId kDispForeColor{0x68030002};
inline constexpr DispId kDispEnabled{0x68030001};
inline constexpr DispId kDispAdd{0x6003000C};
inline constexpr DispId kDispRemove{0x6003000D};
inline constexpr DispId kDispCount{0x68030000};
inline constexpr DispId kDispRefresh{0x60030015};
inline constexpr DispId kDispRefreshObj{0x60030016};
inline constexpr DispId kDispFont = automation::DISPID_FONT;

// Events of __Glimmet.
inline constexpr DispId kEventClick{1};
inline constexpr DispId kEventDblClick{2};
inline constexpr DispId kEventKeyDown{3};
inline constexpr DispId kEventKeyPress{4};
inline constexpr DispId kEventKeyUp{5};
inline constexpr DispId kEventMouseDown{6};
inline constexpr DispId kEventMouseMove{7};
inline constexpr DispId kEventMouseUp{8};

// Members of _cObjudt.
inline constexpr DispId kDispObjudtObj{0x68030000};
inline constexpr DispId kDispObjudtId{0x68030001};

// The library, built once and kept for the life of the process.
const std::shared_ptr<const automation::TypeLibrary>& GlimmeterLibrary();

}  // namespace glimmeter
