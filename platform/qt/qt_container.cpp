/*
 * Builds the widgets of a hosted control on request: the site hands out a factory, the factory
 * puts a surface widget on the form, and the view wrapped round that surface puts outline trees
 * inside it. Views belong to whoever asked for them, while Qt parents own the widgets too, so
 * views and container hold QPointers and check them before touching a widget. Positions arrive in
 * twips and become pixels just before a widget is placed.
 */
#include "platform/qt/qt_container.h"

#include "platform/automation/error.h"
#include "platform/hosting/font.h"
#include "platform/qt/appearance.h"
#include "platform/qt/outline_tree.h"
#include "platform/qt/surface_widget.h"
#include "platform/qt/twips.h"

namespace glimmeter::qt {

namespace {

using automation::HResult;

void PlaceOutline(OutlineTree& tree, const hosting::ViewBounds& b) {
  tree.setGeometry(TwipsToRect(tree, b.Left, b.Top, b.Width, b.Height));
}

class QtOutlineView final : public hosting::OutlineView {
 public:
  explicit QtOutlineView(OutlineTree* tree) : m_Tree(tree) {}
  ~QtOutlineView() override {
    // The tree may be gone with its window already; its model then let go of
    // the source when it went.
    if (m_Tree) {
      m_Tree->Detach();
      delete m_Tree.data();
    }
  }
  void SetBounds(const hosting::ViewBounds& bounds) override {
    if (m_Tree) PlaceOutline(*m_Tree, bounds);
  }
  void SetFont(const hosting::FontDesc& font) override {
    if (m_Tree) m_Tree->setFont(ToQFont(font));
  }

 private:
  QPointer<OutlineTree> m_Tree;
};

class QtSurfaceView final : public hosting::SurfaceView {
 public:
  explicit QtSurfaceView(SurfaceWidget* widget) : m_Widget(widget) {}
  ~QtSurfaceView() override {
    if (m_Widget) {
      m_Widget->ClearInput();
      // Trees still parented to the surface are deleted with it, and the QPointers in their views
      // turn null, so surface and outline views can end in either order.
      delete m_Widget.data();
    }
  }
  void SetState(const hosting::SurfaceState& state) override {
    if (m_Widget) m_Widget->SetState(state);
  }
  std::unique_ptr<hosting::OutlineView> CreateOutline(hosting::OutlineSource& source, std::string_view name,
                                                      const hosting::ViewBounds& bounds,
                                                      const hosting::FontDesc& font) override {
    if (!m_Widget) return nullptr;
    // The surface is the parent from the start, so if a later step throws, the tree still has an
    // owner.
    auto* tree = new OutlineTree(source, m_Widget);
    tree->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    tree->setFont(ToQFont(font));
    PlaceOutline(*tree, bounds);
    // Qt keeps a child hidden when it is added to a parent already shown, and the surface was
    // shown when it was made.
    tree->show();
    return std::make_unique<QtOutlineView>(tree);
  }

 private:
  QPointer<SurfaceWidget> m_Widget;
};

}  // namespace

// The container's ViewFactory; it outlives the container while the control
// holds it, and then builds nothing.
class QtContainer::Factory final : public automation::RefCounted<hosting::ViewFactory> {
 public:
  explicit Factory(QtContainer* owner) : m_Owner(owner) {}

  std::unique_ptr<hosting::SurfaceView> CreateSurface(const hosting::SurfaceState& state,
                                                      hosting::SurfaceInput* input) noexcept override {
    if (!m_Owner || !m_Owner->m_Form) return nullptr;
    try {
      auto* widget = new SurfaceWidget(m_Owner->m_Form, input);
      widget->move(TwipsToPoint(*m_Owner->m_Form, m_Owner->m_Left, m_Owner->m_Top));
      widget->SetState(state);
      widget->show();
      m_Owner->m_Surface = widget;
      return std::make_unique<QtSurfaceView>(widget);
    } catch (...) {
      // The method is noexcept: an exception that got past here would end the process, so failure
      // becomes null.
      return nullptr;
    }
  }

  void Detach() { m_Owner = nullptr; }

 private:
  ~Factory() override = default;

  QtContainer* m_Owner;
};

QtContainer::QtContainer(QWidget* form) : m_Form(form), m_Factory(automation::ComPtr<Factory>::Adopt(new Factory(this))) {
  RefreshAmbientFont();
}

QtContainer::~QtContainer() { Close(); }

// Destroy comes first, while the factory still knows its container. The null check lets the
// destructor call Close again after an explicit call.
void QtContainer::Close() noexcept {
  Destroy();
  if (m_Factory) {
    m_Factory->Detach();
    m_Factory.Reset();
  }
}

void QtContainer::SetPosition(float leftTwips, float topTwips) {
  // Kept even with no surface yet, because CreateSurface reads both values when it places a new
  // one.
  m_Left = leftTwips;
  m_Top = topTwips;
  if (m_Surface && m_Form) m_Surface->move(TwipsToPoint(*m_Form, m_Left, m_Top));
}

SurfaceWidget* QtContainer::Surface() const { return m_Surface.data(); }

void QtContainer::RefreshAmbientFont() {
  if (!m_Form) return;
  hosting::FontDesc desc = FromQFont(m_Form->font());
  try {
    hosting::ValidateFontDesc(desc);
  } catch (const automation::AutomationError&) {
    // A form font that fails validation is replaced whole, not mended field by field.
    desc = hosting::DefaultFontDesc();
  }
  SetAmbientFont(automation::ComPtr<automation::Dispatch>(hosting::StdFont::Create(desc)));
}

HResult QtContainer::QuerySiteInterface(const automation::Guid& iid, void** out) noexcept {
  // After Close the factory is null, so the request ends in E_NOINTERFACE.
  if (m_Factory && iid == hosting::ViewFactory::kIid) return m_Factory->QueryInterface(iid, out);
  *out = nullptr;
  return automation::E_NOINTERFACE;
}

void QtContainer::PropertyChangedHook(std::string_view name) {
  if (m_OnChanged) m_OnChanged(name);
}

}  // namespace glimmeter::qt
