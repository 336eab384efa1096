// Glimmet, the inspector control: a watch list of named object references,
// shown as one root per name in its tree with the object's readable members
// below it, and the appearance, persistence, sizing and events of a control.
//
// Hosts create it by ProgID "Glimmeter.Glimmet" and call it through its
// dispatch interface (_Glimmet); the dispatch ids are the contract.
//
// Example (through late binding):
//   ComPtr<Dispatch> ctl = CreateDispatchObject("Glimmeter.Glimmet");
//   ComPtr<Dispatch> temp = obj;
//   Variant args[] = {Variant::ByRef(&temp), Variant("bubu")};
//   InvokeById(ctl.Get(), DispId{0x6003000C}, DISPATCH_METHOD, args);   // Add
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "control/snapshot_json.h"
#include "control/snapshot_diff.h"
#include "control/tree/tree_view.h"
#include "control/tree_outline.h"
#include "control/glimmet_contract.h"
#include "platform/automation/collection.h"
#include "platform/hosting/control_base.h"

namespace glimmeter::control {

// The surface's first size, and the least size Resize keeps.
inline constexpr float kInitialWidth = 6810;
inline constexpr float kInitialHeight = 3735;
inline constexpr float kMinHeight = 1500;
inline constexpr float kMinWidth = 3000;
// What the tree leaves of the control: 120 left and top, 75 right, 240 below.
inline constexpr float kTreeMarginWidth = 120 + 75;
inline constexpr float kTreeMarginHeight = 120 + 240;

class Glimmet final : public hosting::ControlBase,
                      public TreeText,
                      public MarkedTreeText,
                      public TreeJson,
                      public ChangeText,
                      public hosting::SurfaceInput {
 public:
  static automation::ComPtr<Glimmet> Create();
  // The members of _Glimmet, from which its description and its dispatch are built.
  static std::span<const automation::Member<Glimmet>> Members();
  static const automation::DispatchClass& Class();

  GLIM_UNKNOWN_THROUGH(ControlBase)

  // The public operations; failures are AutomationError.
  void Add(automation::Dispatch* Obj, const std::string& objName);
  void Remove(const std::string& objName);
  void Refresh();
  void RefreshOBJ(automation::Dispatch* Obj, const std::string& objName);

  // TreeText
  automation::HResult GetDump(std::string* out) noexcept override;
  // MarkedTreeText
  automation::HResult GetMarkedDump(std::string* out) noexcept override;
  // TreeJson
  automation::HResult GetJson(std::string* out) noexcept override;
  // ChangeText
  automation::HResult TakeChanges(std::string* out) noexcept override;

  // SurfaceInput: relayed to the host as events of __Glimmet.
  void OnClick() override;
  void OnDblClick() override;
  void OnKeyDown(std::int16_t& KeyCode, std::int16_t& Shift) override;
  void OnKeyPress(std::int16_t& KeyAscii) override;
  void OnKeyUp(std::int16_t& KeyCode, std::int16_t& Shift) override;
  void OnMouseDown(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) override;
  void OnMouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) override;
  void OnMouseUp(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y) override;

  tree::TreeView& Tree() { return tvObjs; }
  // What changed between the walks of each root.
  const SnapshotDiff& Changes() const { return m_Changes; }
  std::int32_t StoredCount() const { return m_Count; }
  float PrevHeight() const { return m_PrevHeight; }
  float PrevWidth() const { return m_PrevWidth; }

 private:
  Glimmet();
  ~Glimmet() override;

  void ShowObject(automation::Dispatch* obj, const std::string& name);
  // A walked object that adds or refreshes would start a walk inside its
  // own, again and again: refused with 5 while a walk runs.
  void RefuseWhileWalking() const;

  // Properties.
  automation::Variant GetForeColor() const;
  void PutForeColor(const automation::Variant& New_ForeColor);
  void PutEnabled(bool New_Enabled);
  void PutFont(automation::Dispatch* New_Font);
  [[noreturn]] void PutCount();

  // ControlBase
  automation::HResult QueryExtra(const automation::Guid& iid, void** out) noexcept override;
  void InitProperties() override;
  void ReadProperties(hosting::PropertyBag& bag) override;
  void WriteProperties(hosting::PropertyBag& bag) override;
  void Resize() override;
  // Shows the tree on the container's surface.
  void ShowOn(hosting::ViewFactory& factory) override;
  void ViewClosing() override;

  automation::ComPtr<automation::Collection> m_Objects;
  std::int32_t m_Count = 0;
  tree::NodeRef m_FirstRoot;
  bool m_Walking = false;
  float m_PrevHeight = 0;
  float m_PrevWidth = 0;
  tree::TreeView tvObjs;
  TreeForms m_Forms{tvObjs};    // after tvObjs: taken back from it, then goes
  SnapshotDiff m_Changes{tvObjs.Nodes(), tvObjs.Marks()};
  ChangeMarks m_ChangeMarks{m_Changes};
  TreeOutline m_Shown{tvObjs};  // after tvObjs: goes first
};

}  // namespace glimmeter::control
