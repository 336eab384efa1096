// What the control shows of its tree when a container shows it: the tree's
// node store as an outline on the control's surface, at the tree's place and
// size and in its font, following every change of the font object itself.
// The outline reads the store directly; nothing here stands between them.
//
// The control calls Open when the container shows it, Update after it
// changed the tree's size or font, and Close when the view closes. Until
// Open (and in a headless container, always) Update and Close do nothing.
//
// Example (in the control; the outline is declared after tvObjs):
//   void ShowOn(hosting::ViewFactory& f) override { m_Shown.Open(*this, f, this); }
//   void ViewClosing() override { m_Shown.Close(); }
//   ... tvObjs.SetWidth(w); m_Shown.Update();
#pragma once

#include <cstdint>

#include "control/tree/tree_view.h"
#include "platform/hosting/control_view.h"
#include "platform/hosting/font.h"
#include "platform/hosting/view_factory.h"

namespace glimmeter::control {

class TreeOutline final {
 public:
  explicit TreeOutline(tree::TreeView& tree) : m_Tree(tree) {}
  TreeOutline(const TreeOutline&) = delete;
  TreeOutline& operator=(const TreeOutline&) = delete;
  ~TreeOutline() { Close(); }

  // Shows the tree on a surface that factory builds.
  void Open(hosting::ControlBase& control, hosting::ViewFactory& factory, hosting::SurfaceInput* input);
  bool IsOpen() const { return m_View.IsOpen(); }
  // The view takes the tree's current place, size and font.
  void Update();
  void Close() noexcept;

 private:
  hosting::ViewBounds Bounds() const;
  hosting::FontDesc CurrentFont() const;
  // Follows changes of the tree's font object while it is a StdFont.
  void WatchFont();
  void UnwatchFont() noexcept;

  tree::TreeView& m_Tree;
  automation::ComPtr<hosting::StdFont> m_WatchedFont;
  std::uint64_t m_FontSubscription = 0;
  hosting::ControlView m_View;  // last: goes first
};

}  // namespace glimmeter::control
