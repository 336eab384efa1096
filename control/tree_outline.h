// What the control shows of its tree when a container shows it: the tree's
// nodes as an outline (node references packed into outline node indexes, no
// object per node), on the control's surface, at the tree's place and size
// and in its font, following every change of the nodes and of the font
// object itself.
//
// The control calls Open when the container asks for its view, Update after
// it changed the tree's size or font, and Close when the view closes. In a
// headless container Open builds nothing and the rest does nothing.
//
// Example (in the control; the outline is declared after tvObjs):
//   void* BuildView(void*) override { m_Shown.Open(*this, Site(), this); return nullptr; }
//   void ViewClosing() override { m_Shown.Close(); }
//   ... tvObjs.SetWidth(w); m_Shown.Update();
#pragma once

#include <cstdint>
#include <string>

#include "control/tree/tree_view.h"
#include "platform/hosting/control_view.h"
#include "platform/hosting/font.h"
#include "platform/hosting/view_factory.h"

namespace glimmeter::control {

class TreeOutline final : public hosting::OutlineSource, private tree::TreeObserver {
 public:
  explicit TreeOutline(tree::TreeView& tree) : m_Tree(tree) {}
  TreeOutline(const TreeOutline&) = delete;
  TreeOutline& operator=(const TreeOutline&) = delete;
  ~TreeOutline();

  // Shows the tree on the control's surface when site offers a ViewFactory.
  void Open(hosting::ControlBase& control, hosting::ControlSite* site, hosting::SurfaceInput* input);
  bool IsOpen() const { return m_View.IsOpen(); }
  // The view takes the tree's current place, size and font.
  void Update();
  void Close() noexcept;

  static NodeIndex Pack(tree::NodeRef node) noexcept;
  static tree::NodeRef Unpack(NodeIndex node) noexcept;

  // OutlineSource. A stale node reads as an empty leaf.
  std::size_t ChildCount(NodeIndex parent) const override;
  NodeIndex ChildAt(NodeIndex parent, std::size_t row) const override;
  NodeIndex ParentOf(NodeIndex node) const override;
  std::size_t RowOf(NodeIndex node) const override;
  std::string Label(NodeIndex node) const override;
  std::string Text(NodeIndex node) const override;
  void SetObserver(hosting::OutlineObserver* observer) override;

 private:
  // TreeObserver
  void OnBeginInsert(tree::NodeRef parent, std::uint32_t row) noexcept override;
  void OnEndInsert(tree::NodeRef node) noexcept override;
  void OnBeginRemove(tree::NodeRef node, tree::NodeRef parent, std::uint32_t row) noexcept override;
  void OnEndRemove() noexcept override;
  void OnTextChanged(tree::NodeRef node) noexcept override;
  void OnBeginReset() noexcept override;
  void OnEndReset() noexcept override;

  hosting::ViewBounds Bounds() const;
  hosting::FontDesc CurrentFont() const;
  // Follows changes of the tree's font object while it is a StdFont.
  void WatchFont();
  void UnwatchFont() noexcept;

  tree::TreeView& m_Tree;
  hosting::OutlineObserver* m_Observer = nullptr;
  automation::ComPtr<hosting::StdFont> m_WatchedFont;
  std::uint64_t m_FontSubscription = 0;
  hosting::ControlView m_View;  // last: goes first
};

}  // namespace glimmeter::control
