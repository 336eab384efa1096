#include "control/tree_outline.h"

#include <exception>

#include "platform/automation/dispatch.h"

namespace glimmeter::control {

using hosting::OutlineSource;

namespace {

constexpr auto kNoNode = OutlineSource::kNoNode;

// The standard font object behind font, or null for a font of another kind.
// Only an object whose class is the platform's own StdFont class is one.
automation::ComPtr<hosting::StdFont> AsStdFont(automation::Dispatch* font) {
  auto info = automation::QueryInterface<automation::ProvideClassInfo>(font);
  automation::TypeInfoRef cls;
  if (!info || automation::Failed(info->GetClassInfo(&cls)) || cls != hosting::StdFont::Class().ClassInfo())
    return nullptr;
  return automation::ComPtr<hosting::StdFont>(
      static_cast<hosting::StdFont*>(static_cast<automation::DispatchObject*>(font)));
}

// Runs a read of the store; a node that went stale reads as fallback.
template <class T, class F>
T Read(T fallback, F&& read) noexcept {
  try {
    return read();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

TreeOutline::~TreeOutline() {
  Close();
  SetObserver(nullptr);
}

OutlineSource::NodeIndex TreeOutline::Pack(tree::NodeRef node) noexcept {
  if (!node) return kNoNode;
  return static_cast<NodeIndex>((std::uint64_t{node.Generation} << 32) | node.Index);
}

tree::NodeRef TreeOutline::Unpack(NodeIndex node) noexcept {
  if (node == kNoNode) return {};
  const auto v = static_cast<std::uint64_t>(node);
  return {static_cast<std::uint32_t>(v & 0xFFFFFFFFu), static_cast<std::uint32_t>(v >> 32)};
}

void TreeOutline::Open(hosting::ControlBase& control, hosting::ControlSite* site, hosting::SurfaceInput* input) {
  if (!m_View.Open(control, site, input)) return;
  m_View.AddOutline(*this, "tvObjs", Bounds(), CurrentFont());
  WatchFont();
}

void TreeOutline::Update() {
  if (!m_View.IsOpen()) return;
  m_View.SetOutlineBounds(Bounds());
  m_View.SetOutlineFont(CurrentFont());
  WatchFont();
}

void TreeOutline::Close() noexcept {
  UnwatchFont();
  m_View.Close();
}

hosting::ViewBounds TreeOutline::Bounds() const {
  return {m_Tree.Left(), m_Tree.Top(), m_Tree.Width(), m_Tree.Height()};
}

hosting::FontDesc TreeOutline::CurrentFont() const {
  std::optional<hosting::FontDesc> d;
  try {
    d = hosting::ReadFont(m_Tree.Font().Get());
  } catch (const std::exception&) {
    // A font that fails to tell its attributes is drawn as the default.
  }
  return d.value_or(hosting::DefaultFontDesc());
}

void TreeOutline::WatchFont() {
  automation::ComPtr<hosting::StdFont> font = AsStdFont(m_Tree.Font().Get());
  if (font == m_WatchedFont) return;
  UnwatchFont();
  if (!font) return;
  m_FontSubscription = font->Subscribe([this] { m_View.SetOutlineFont(CurrentFont()); });
  m_WatchedFont = std::move(font);
}

void TreeOutline::UnwatchFont() noexcept {
  if (m_WatchedFont) m_WatchedFont->Unsubscribe(m_FontSubscription);
  m_WatchedFont.Reset();
}

// ---- OutlineSource -------------------------------------------------------------

std::size_t TreeOutline::ChildCount(NodeIndex parent) const {
  return Read<std::size_t>(0, [&] { return m_Tree.Nodes().ChildCount(Unpack(parent)); });
}

OutlineSource::NodeIndex TreeOutline::ChildAt(NodeIndex parent, std::size_t row) const {
  if (row > UINT32_MAX) return kNoNode;
  return Read(kNoNode, [&] { return Pack(m_Tree.Nodes().ChildAt(Unpack(parent), static_cast<std::uint32_t>(row))); });
}

OutlineSource::NodeIndex TreeOutline::ParentOf(NodeIndex node) const {
  return Read(kNoNode, [&] { return Pack(m_Tree.Nodes().Parent(Unpack(node))); });
}

std::size_t TreeOutline::RowOf(NodeIndex node) const {
  return Read<std::size_t>(0, [&] { return m_Tree.Nodes().RowOf(Unpack(node)); });
}

std::string TreeOutline::Label(NodeIndex node) const {
  return Read(std::string(), [&] { return m_Tree.Nodes().Text(Unpack(node)); });
}

std::string TreeOutline::Text(NodeIndex node) const {
  return Read(std::string(), [&] { return m_Tree.Nodes().DumpText(Unpack(node)); });
}

void TreeOutline::SetObserver(hosting::OutlineObserver* observer) {
  if (observer == m_Observer) return;
  if (m_Observer) m_Tree.Nodes().RemoveObserver(this);
  m_Observer = observer;
  if (m_Observer) m_Tree.Nodes().AddObserver(this);
}

// ---- TreeObserver --------------------------------------------------------------

void TreeOutline::OnBeginInsert(tree::NodeRef parent, std::uint32_t row) noexcept {
  if (m_Observer) m_Observer->NodesInserting(Pack(parent), row, row);
}

void TreeOutline::OnEndInsert(tree::NodeRef) noexcept {
  if (m_Observer) m_Observer->NodesInserted();
}

void TreeOutline::OnBeginRemove(tree::NodeRef, tree::NodeRef parent, std::uint32_t row) noexcept {
  if (m_Observer) m_Observer->NodesRemoving(Pack(parent), row, row);
}

void TreeOutline::OnEndRemove() noexcept {
  if (m_Observer) m_Observer->NodesRemoved();
}

void TreeOutline::OnTextChanged(tree::NodeRef node) noexcept {
  if (m_Observer) m_Observer->LabelChanged(Pack(node));
}

void TreeOutline::OnBeginReset() noexcept {
  if (m_Observer) m_Observer->Resetting();
}

void TreeOutline::OnEndReset() noexcept {
  if (m_Observer) m_Observer->ResetDone();
}

}  // namespace glimmeter::control
