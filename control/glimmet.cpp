/*
 * Implements the control that shows watched objects as a tree. Calls from a host arrive through
 * the member table, whose handlers turn the arguments into calls of the methods below. The control
 * keeps two things in step by name: a list of records, each with an object and its name, and a
 * tree with a root per shown object. Add and Refresh fill the tree through ShowObject, which walks
 * an object and then compares the result with what was kept for that name. A walk runs code of the
 * walked object, which may call back in, so a flag makes Add and Refresh refuse while one is under
 * way.
 */
#include "control/glimmet.h"

#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "control/module_count.h"
#include "control/objudt.h"
#include "control/type_library.h"
#include "control/walker.h"
#include "platform/automation/error.h"
#include "platform/hosting/font.h"
#include "platform/hosting/property_bag.h"

namespace glimmeter::control {

using automation::HResult;
using automation::Variant;

using automation::CallArgs;
using automation::ComPtr;
using automation::Dispatch;
using automation::InvokeKind;
using automation::Raise;

namespace {

// The source given for errors the control raises itself, and for load errors that name none.
constexpr const char* kSource = "Glimmeter";

// Colours travel as signed 32-bit values with the bits unchanged. An OLE system colour has its top
// bit set, so 0x80000012, for instance, travels as -2147483630.
Variant DefaultForeColor() { return Variant(static_cast<std::int32_t>(hosting::kButtonTextColor)); }

// True for an object that answers for the font interface.
bool IsFont(Dispatch* obj) {
  void* out = nullptr;
  // Null is tested first, so callers may pass a missing object and get false.
  if (!obj || automation::Failed(obj->QueryInterface(hosting::kIidFontDisp, &out)) || !out) return false;
  // QueryInterface hands out a counted reference. It served only as the test, so it is given back
  // at once.
  static_cast<Dispatch*>(out)->Release();
  return true;
}

// The font a load puts on the tree: the bag's, or for a bag without one a
// font of the tree's own like the ambient one. NOTE: never the very ambient
// object, so a host that changes the tree's font leaves the container's alone
// and a save keeps the change.
ComPtr<Dispatch> LoadedFont(const Variant& font, Dispatch* ambient) {
  // IsObject has to come first, since DispatchValue is meant for variants that hold an object. A
  // null object fails IsFont and raises the same error.
  if (!automation::IsObject(font) || !IsFont(font.DispatchValue())) Raise(automation::kErrTypeMismatch);
  if (font.DispatchValue() != ambient) return ComPtr<Dispatch>(font.DispatchValue());
  // Reached only when both pointers are the same and IsFont has accepted them, so ambient is not
  // null here.
  return hosting::StdFont::Create(*hosting::ReadFont(ambient));
}

// A failure while loading one key, told with the key's name.
[[noreturn]] void RaiseForKey(std::string_view key, const automation::AutomationError& e) {
  // The number is passed on unchanged, so a host that tests for it sees the original failure; only
  // the description gains the key's name.
  Raise(e.Number(), e.Source().empty() ? kSource : e.Source(),
        "Cannot load the property '" + std::string(key) + "': " + e.Description());
}

}  // namespace

// The members of _Glimmet. The interface in the type library is built from
// this table, and every call is answered by its row's handler.
std::span<const automation::Member<Glimmet>> Glimmet::Members() {
  using automation::VT_BOOL;
  using automation::VT_BSTR;
  using automation::VT_DISPATCH;
  using automation::VT_I4;
  using Row = automation::Member<Glimmet>;
  constexpr std::string_view kForeColorHelp =
      "Returns/sets the foreground color used to display text and graphics in an object.";
  constexpr std::string_view kEnabledHelp =
      "Returns/sets a value that determines whether an object can respond to user-generated events.";
  constexpr std::string_view kFontHelp = "Returns a Font object.";
  // The watch list's arguments come by reference, as the host declares them.
  auto byRef = [](std::string name, automation::VarType vt) {
    // Marked as out as well as by reference, though the handlers below only read these arguments.
    return automation::ParamDesc{.Name = std::move(name), .Type = vt, .ByRef = true, .Out = true};
  };
  // Built once and shared by all controls: the handlers capture nothing and get the control as
  // self. A property has one row per kind of access, with the same name and id, so the kind tells
  // a read from a write. Handlers with no result return an empty Variant.
  static const Row table[] = {
      // OLE_COLOR travels as a 32-bit value.
      {.Name = kForeColor.name, .Id = kForeColor.id, .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Help = kForeColorHelp, .Fn = [](Glimmet& self, CallArgs&) { return self.GetForeColor(); }},
      {.Name = kForeColor.name, .Id = kForeColor.id, .Kind = InvokeKind::PropertyPut,
       .Params = {{.Name = "New_ForeColor", .Type = VT_I4}}, .Help = kForeColorHelp,
       .Fn = [](Glimmet& self, CallArgs& a) {
         self.PutForeColor(a[0]);
         return Variant();
       }},
      {.Name = kEnabled.name, .Id = kEnabled.id, .Kind = InvokeKind::PropertyGet, .Result = VT_BOOL,
       .Help = kEnabledHelp, .Fn = [](Glimmet& self, CallArgs&) { return Variant(self.Enabled()); }},
      {.Name = kEnabled.name, .Id = kEnabled.id, .Kind = InvokeKind::PropertyPut,
       .Params = {{.Name = "New_Enabled", .Type = VT_BOOL}}, .Help = kEnabledHelp,
       .Fn = [](Glimmet& self, CallArgs& a) {
         // An automation boolean is 16 bits wide with -1 for true. Comparing with VARIANT_FALSE
         // accepts any other value, such as 1, as true.
         self.PutEnabled(a[0].BoolValue() != automation::VARIANT_FALSE);
         return Variant();
       }},
      {.Name = kAdd.name, .Id = kAdd.id, .Kind = InvokeKind::Func,
       .Params = {byRef("Obj", VT_DISPATCH), byRef("objName", VT_BSTR)},
       .Fn = [](Glimmet& self, CallArgs& a) {
         self.Add(a[0].DispatchValue(), a[1].Bstr());
         return Variant();
       }},
      {.Name = kRemove.name, .Id = kRemove.id, .Kind = InvokeKind::Func, .Params = {byRef("objName", VT_BSTR)},
       .Fn = [](Glimmet& self, CallArgs& a) {
         self.Remove(a[0].Bstr());
         return Variant();
       }},
      {.Name = kCount.name, .Id = kCount.id, .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Flags = automation::FUNCFLAG_FNONBROWSABLE, .Fn = [](Glimmet& self, CallArgs&) { return Variant(self.m_Count); }},
      {.Name = kCount.name, .Id = kCount.id, .Kind = InvokeKind::PropertyPut,
       .Params = {{.Name = "New_Count", .Type = VT_I4}}, .Flags = automation::FUNCFLAG_FNONBROWSABLE,
       .Fn = [](Glimmet& self, CallArgs&) -> Variant { self.PutCount(); }},
      {.Name = kRefresh.name, .Id = kRefresh.id, .Kind = InvokeKind::Func,
       .Fn = [](Glimmet& self, CallArgs&) {
         self.Refresh();
         return Variant();
       }},
      {.Name = kRefreshOBJ.name, .Id = kRefreshOBJ.id, .Kind = InvokeKind::Func,
       .Params = {byRef("Obj", VT_DISPATCH), byRef("objName", VT_BSTR)},
       .Fn = [](Glimmet& self, CallArgs& a) {
         self.RefreshOBJ(a[0].DispatchValue(), a[1].Bstr());
         return Variant();
       }},
      {.Name = kFont.name, .Id = kFont.id, .Kind = InvokeKind::PropertyGet, .Result = VT_DISPATCH,
       .Help = kFontHelp, .Fn = [](Glimmet& self, CallArgs&) { return Variant(self.tvObjs.Font()); }},
      {.Name = kFont.name, .Id = kFont.id, .Kind = InvokeKind::PropertyPutRef,
       .Params = {{.Name = "New_Font", .Type = VT_DISPATCH}}, .Help = kFontHelp,
       .Fn = [](Glimmet& self, CallArgs& a) {
         self.PutFont(a[0].DispatchValue());
         return Variant();
       }},
  };
  // The returned span points into the static table, so it stays valid for the life of the program.
  return table;
}

const automation::DispatchClass& Glimmet::Class() {
  // A function-local static, so the library is searched on the first call and every control shares
  // the one description.
  static const automation::DispatchClass cls(GlimmeterLibrary()->Find("_Glimmet"), GlimmeterLibrary()->Find("Glimmet"),
                                             Members());
  return cls;
}

ComPtr<Glimmet> Glimmet::Create() { return ComPtr<Glimmet>::Adopt(new Glimmet()); }

// Keys are compared exactly, so names that differ only in case are separate entries. The tree gets
// a font at once, which ReadProperties relies on when neither the bag nor the container supplies
// one. The tree and its forms are given addresses of members of this object, so the control has to
// stay where it was created.
Glimmet::Glimmet()
    : ControlBase(Class(), kIidGlimmetEvents, &ModuleObjects()),
      m_Objects(automation::Collection::Create(automation::Collection::KeyCompare::Exact)) {
  SetInitialExtent(kInitialWidth, kInitialHeight);
  tvObjs.SetFont(hosting::StdFont::Create(hosting::DefaultFontDesc()));
  tvObjs.Nodes().SetForms(&m_Forms);
  m_Forms.SetExtraMarks(&m_ChangeMarks);
  tvObjs.SetChanges(&m_Changes);
}

Glimmet::~Glimmet() {
  // The records go front to back, and with each its watched object.
  try {
    if (m_Objects) {
      const std::int32_t n = m_Objects->Count();
      // Positions start at 1 and close up after each removal. With three records, taking position
      // 1 three times removes the first, second and third in that order.
      for (std::int32_t i = 0; i < n; ++i) m_Objects->RemoveAt(1);
      m_Objects.Reset();
    }
  } catch (...) {
    // A destructor reports nothing; the list goes with the control.
  }
}

HResult Glimmet::QueryExtra(const automation::Guid& iid, void** out) noexcept {
  // The control's own text interfaces are tried first; every other id goes to the base class.
  if (automation::OfferAs<TreeText, MarkedTreeText, TreeJson, ChangeText>(this, iid, out) == automation::S_OK)
    return automation::S_OK;
  return ControlBase::QueryExtra(iid, out);
}

// ---- watch list ----------------------------------------------------------------

void Glimmet::Add(Dispatch* Obj, const std::string& objName) {
  // Comes before any change, so a refused call leaves both list and tree as they were.
  RefuseWhileWalking();
  auto record = cObjudt::Create();
  record->SetObj(ComPtr<Dispatch>(Obj));
  record->SetID(objName);
  // The list comes before the tree: if it raises, no root has been made for an object that is not
  // watched.
  m_Objects->Add(Variant(record->AsDispatch()), objName);
  ShowObject(record->Obj(), objName);
}

void Glimmet::ShowObject(Dispatch* obj, const std::string& name) {
  tree::NodeStore& nodes = tvObjs.Nodes();
  tree::NodeRef root;
  if (!m_FirstRoot) {
    // The name serves as both key and label. Refresh and RefreshOBJ later find the root by that
    // key.
    root = nodes.Add({}, std::nullopt, name, name);
    m_FirstRoot = root;
  } else {
    root = nodes.Add(m_FirstRoot, tree::Relationship::Next, name, name);
  }
  Walker walker(nodes);
  walker.RecordMarksIn(tvObjs.Marks());
  // Passes what the tree already holds, the new root included, so the walk does not start counting
  // from zero. A tree of 100 nodes starts at 100 * kNodeBytes plus the bytes of its labels.
  walker.RecordTypesIn(tvObjs.Types());
  // The tree's bytes as the walks count them.
  walker.LimitMemory(HostMemoryLimits(), nodes.Count() * kNodeBytes + nodes.LabelBytes());
  // Reading a property of the walked object can run any code, including a call to this control.
  // From here on RefuseWhileWalking turns such calls to Add and Refresh away.
  m_Walking = true;
  {
    // A view learns of the walked subtree in one go, not node by node.
    tree::DeferredSubtree deferred(nodes, root);
    walker.InspectObject(obj, root);  // never throws
  }
  // A plain assignment is enough only because the walk does not throw. A throwing step placed
  // before it would leave the flag set, and the control would refuse every later Add and Refresh.
  m_Walking = false;
  try {
    // Works on the finished subtree, against what Refresh or RefreshOBJ kept under this name. Only
    // running out of memory is swallowed here; other exceptions go on to the caller.
    m_Changes.Compare(name, root, std::time(nullptr));
  } catch (const std::bad_alloc&) {
    // No room to compare: the walk stands, unmarked.
  }
}

// Guards the two methods that start a walk. A nested Refresh would clear the very nodes the
// running walk is filling.
void Glimmet::RefuseWhileWalking() const {
  if (m_Walking)
    Raise(automation::kErrInvalidProcedureCall, kSource, "An object cannot be shown while another is walked");
}

void Glimmet::Remove(const std::string& objName) {
  // Only the list and the change records are touched. The root stays visible until the next
  // Refresh rebuilds the tree from the list. If the list raises, the change records are left
  // alone.
  m_Objects->Remove(std::string_view(objName));
  m_Changes.Forget(objName);
}

void Glimmet::Refresh() {
  RefuseWhileWalking();
  // What each root shows, to compare its next walk with.
  for (tree::NodeRef root = tvObjs.Nodes().FirstChild(); root; root = tvObjs.Nodes().NextSibling(root)) {
    // Has to happen before Clear, while the nodes can still be read. A root without a key has no
    // name to keep its state under and is passed over.
    if (std::optional<std::string> key = tvObjs.Nodes().Key(root)) m_Changes.Keep(*key, root);
  }
  tvObjs.Nodes().Clear();
  tvObjs.Marks().Prune();
  // The old first root went with Clear. Without this reset, ShowObject would try to place the new
  // roots next to a node that no longer exists.
  m_FirstRoot = {};
  // A walked object may call back into the control; the rebuild goes over
  // the records as they were when it started.
  std::vector<ComPtr<cObjudt>> records;
  const std::int32_t n = m_Objects->Count();
  records.reserve(static_cast<std::size_t>(n));
  // Collection positions run from 1 to n. Each record is held by a counted reference, so it
  // outlives a removal from the list during the rebuild.
  for (std::int32_t i = 1; i <= n; ++i) records.emplace_back(cObjudt::FromVariant(m_Objects->ItemAt(i)));
  for (const auto& record : records) {
    // The object and its name are held locally for the whole walk, whatever the walked object does
    // to the record meanwhile.
    ComPtr<Dispatch> obj(record->Obj());
    const std::string id = record->ID();
    ShowObject(obj.Get(), id);
  }
}

// Puts another object under an existing name without walking it. The old root disappears now, and
// the new object is first shown by the next Refresh.
void Glimmet::RefreshOBJ(Dispatch* Obj, const std::string& objName) {
  auto record = cObjudt::Create();
  // Comes after the record is created and before the tree is touched, so a failure in either step
  // leaves the shown root in place.
  m_Objects->Remove(std::string_view(objName));
  // The next walk of the name is compared with what it shows now; its
  // history starts afresh.
  if (const tree::NodeRef root = tvObjs.Nodes().Find(objName)) m_Changes.Keep(objName, root);
  m_Changes.ForgetHistory(objName);
  // Follows Keep, which needs the root's nodes. As the root is then gone, the next Refresh finds
  // nothing to keep for this name, and the state kept here is what the new walk is compared with.
  tvObjs.Nodes().Remove(std::string_view(objName));
  tvObjs.Marks().Prune();
  if (tvObjs.Nodes().Count() == 0) m_FirstRoot = {};
  record->SetObj(ComPtr<Dispatch>(Obj));
  record->SetID(objName);
  m_Objects->Add(Variant(record->AsDispatch()), objName);
}

namespace {

// A dump handed out through an interface: no failure crosses it.
template <class F>
automation::HResult DumpInto(std::string* out, F&& dump) noexcept {
  // A null target is reported before any work is done. Any exception, whatever its type, comes
  // back as E_OUTOFMEMORY, and since the text is built in full before it is assigned, a failed
  // dump does not leave half a text behind.
  if (!out) return automation::E_POINTER;
  try {
    *out = dump();
    return automation::S_OK;
  } catch (...) {
    return automation::E_OUTOFMEMORY;
  }
}

}  // namespace

automation::HResult Glimmet::GetDump(std::string* out) noexcept {
  return DumpInto(out, [this] { return tvObjs.Nodes().DumpText(); });
}

automation::HResult Glimmet::GetMarkedDump(std::string* out) noexcept {
  return DumpInto(out, [this] { return tvObjs.Marks().DumpText(); });
}

automation::HResult Glimmet::GetJson(std::string* out) noexcept {
  // Covers every root in the tree, together with the change marks.
  return DumpInto(out, [this] { return SnapshotJson(tvObjs, Roots(tvObjs.Nodes()), &m_ChangeMarks); });
}

automation::HResult Glimmet::TakeChanges(std::string* out) noexcept {
  return DumpInto(out, [this] { return m_Changes.TakeChangesText(); });
}

// ---- properties ----------------------------------------------------------------

Variant Glimmet::GetForeColor() const { return Variant(static_cast<std::int32_t>(ForeColor())); }

void Glimmet::PutForeColor(const Variant& New_ForeColor) {
  // Casts back to the colour type with the same bits, so a negative number from the host is a
  // valid system colour.
  SetForeColor(static_cast<hosting::OleColor>(New_ForeColor.ToInt32()));
  // Sent after the value is stored, so a host that reads the property in response sees the new
  // one. ReadProperties sets the value directly and skips this notice.
  PropertyChanged(kForeColor.name);
}

void Glimmet::PutEnabled(bool New_Enabled) {
  SetEnabled(New_Enabled);
  PropertyChanged(kEnabled.name);
}

void Glimmet::PutFont(Dispatch* New_Font) {
  // Only a font can be drawn with and saved again.
  if (New_Font && !IsFont(New_Font))
    Raise(automation::kErrInvalidPropertyValue, kSource, "Invalid property value: the object is no font");
  // Null passes the check above and reaches the tree as no font. An object that is not a font has
  // been refused by now, with the old font still in place.
  tvObjs.SetFont(ComPtr<Dispatch>(New_Font));
  m_Shown.Update();
  PropertyChanged(kFont.name);
}

// Both ways through end in Raise, so this never returns normally, which is why the table's handler
// for the write has no return statement.
void Glimmet::PutCount() {
  // Read-only in both modes: nothing is stored and nothing notified.
  if (!AmbientUserMode()) Raise(automation::kErrSetNotPermitted);
  Raise(AmbientUserMode() ? automation::kErrSetNotSupportedAtRuntime : automation::kErrSetNotPermitted);
}

// ---- persistence ---------------------------------------------------------------

void Glimmet::InitProperties() { m_Count = 0; }

void Glimmet::ReadProperties(hosting::PropertyBag& bag) {
  using automation::AutomationError;
  // Each key has a try block of its own, so the error can name the key that failed. The first
  // failure ends the load; keys read before it keep their new values.
  try {
    SetForeColor(static_cast<hosting::OleColor>(bag.ReadProperty(kForeColor.name, DefaultForeColor()).ToInt32()));
  } catch (const AutomationError& e) {
    RaiseForKey(kForeColor.name, e);
  }
  try {
    SetEnabled(bag.ReadProperty(kEnabled.name, Variant(true)).ToBool());
  } catch (const AutomationError& e) {
    RaiseForKey(kEnabled.name, e);
  }
  try {
    // Set only here and in InitProperties. Add and Remove do not change it, so it is a stored
    // number and not the length of the watch list.
    m_Count = bag.ReadProperty(kCount.name, Variant(std::int16_t{0})).ToInt32();
  } catch (const AutomationError& e) {
    RaiseForKey(kCount.name, e);
  }
  try {
    ComPtr<Dispatch> ambient = AmbientFont();
    // A bag without the key gives back the default, which is the ambient pointer itself.
    // LoadedFont recognises that case by comparing pointers and makes a separate font.
    Variant font = bag.ReadProperty(kFont.name, Variant(ambient));
    // A container that tells no font leaves the tree's own.
    if (ambient || bag.HasKey(kFont.name)) {
      // With neither an ambient font nor a stored one, font would hold a null object and
      // LoadedFont would raise a type mismatch; the condition above keeps that case out.
      tvObjs.SetFont(LoadedFont(font, ambient.Get()));
      m_Shown.Update();
    }
  } catch (const AutomationError& e) {
    RaiseForKey(kFont.name, e);
  }
}

// The last argument of each call is the default, the same one ReadProperties passes for that key.
// Change them together, or a value left at its default when saving could load as a different one.
void Glimmet::WriteProperties(hosting::PropertyBag& bag) {
  bag.WriteProperty(kForeColor.name, GetForeColor(), DefaultForeColor());
  bag.WriteProperty(kEnabled.name, Variant(Enabled()), Variant(true));
  bag.WriteProperty(kCount.name, Variant(m_Count), Variant(std::int16_t{0}));
  bag.WriteProperty(kFont.name, Variant(tvObjs.Font()), Variant(AmbientFont()));
}

// ---- sizing --------------------------------------------------------------------

void Glimmet::Resize() {
  if (m_PrevHeight == 0) m_PrevHeight = kMinHeight;
  if (m_PrevWidth == 0) m_PrevWidth = kMinWidth;
  // The minimum is applied before the tree is sized, so the tree gets at least kMinHeight -
  // kTreeMarginHeight. The width below follows the same order.
  if (Height() < kMinHeight) SetHeight(kMinHeight);
  // The tree keeps its margins inside the control.
  tvObjs.SetHeight(Height() - kTreeMarginHeight);
  m_Shown.Update();
  if (Width() < kMinWidth) SetWidth(kMinWidth);
  tvObjs.SetWidth(Width() - kTreeMarginWidth);
  m_Shown.Update();
  // Read back from the control, so these hold the sizes after the minimums were applied.
  m_PrevHeight = Height();
  m_PrevWidth = Width();
}

// ---- view ----------------------------------------------------------------------

void Glimmet::ShowOn(hosting::ViewFactory& factory) { m_Shown.Open(*this, factory, this); }

void Glimmet::ViewClosing() { m_Shown.Close(); }

// ---- events --------------------------------------------------------------------

void Glimmet::OnClick() { RaiseEvent(kClick.id, {}); }
void Glimmet::OnDblClick() { RaiseEvent(kDblClick.id, {}); }

// The arguments point at the caller's variables, so a host's handler can change them and the
// caller sees the result. The array lives only for this call.
void Glimmet::OnKeyDown(std::int16_t& KeyCode, std::int16_t& Shift) {
  Variant args[] = {Variant::ByRef(&KeyCode), Variant::ByRef(&Shift)};
  RaiseEvent(kKeyDown.id, args);
}

// By reference as well: a handler that writes 0 to KeyAscii leaves 0 in the caller's variable once
// RaiseEvent returns.
void Glimmet::OnKeyPress(std::int16_t& KeyAscii) {
  Variant args[] = {Variant::ByRef(&KeyAscii)};
  RaiseEvent(kKeyPress.id, args);
}

void Glimmet::OnKeyUp(std::int16_t& KeyCode, std::int16_t& Shift) {
  Variant args[] = {Variant::ByRef(&KeyCode), Variant::ByRef(&Shift)};
  RaiseEvent(kKeyUp.id, args);
}

// The positions are passed as single-precision floats, also by reference, so a handler has to
// expect that type. The order of the four arguments is the same in all three mouse events.
void Glimmet::OnMouseDown(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  Variant args[] = {Variant::ByRef(&Button), Variant::ByRef(&Shift), Variant::ByRef(&X), Variant::ByRef(&Y)};
  RaiseEvent(kMouseDown.id, args);
}

void Glimmet::OnMouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  Variant args[] = {Variant::ByRef(&Button), Variant::ByRef(&Shift), Variant::ByRef(&X), Variant::ByRef(&Y)};
  RaiseEvent(kMouseMove.id, args);
}

void Glimmet::OnMouseUp(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) {
  Variant args[] = {Variant::ByRef(&Button), Variant::ByRef(&Shift), Variant::ByRef(&X), Variant::ByRef(&Y)};
  RaiseEvent(kMouseUp.id, args);
}

}  // namespace glimmeter::control
