#include "platform/qt/surface_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "platform/hosting/color.h"
#include "platform/qt/appearance.h"
#include "platform/qt/failure.h"
#include "platform/qt/twips.h"

namespace glimmeter::qt {

namespace {

struct KeyCode {
  int Qt;
  std::int16_t Virtual;
};

constexpr KeyCode kKeys[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},        {Qt::Key_Backtab, 9},   {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},    {Qt::Key_Enter, 13},     {Qt::Key_Shift, 16},    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},       {Qt::Key_Pause, 19},     {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},     {Qt::Key_PageUp, 33},    {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
    {Qt::Key_Home, 36},      {Qt::Key_Left, 37},      {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},      {Qt::Key_Select, 41},    {Qt::Key_Print, 42},    {Qt::Key_Execute, 43},
    {Qt::Key_SysReq, 44},    {Qt::Key_Insert, 45},    {Qt::Key_Delete, 46},   {Qt::Key_Help, 47},
    {Qt::Key_NumLock, 144},  {Qt::Key_ScrollLock, 145},
    // Qt names the symbol a key types; the code is the key's. Shifted
    // symbols as a US keyboard has them.
    {Qt::Key_ParenRight, 48}, {Qt::Key_Exclam, 49},     {Qt::Key_At, 50},          {Qt::Key_NumberSign, 51},
    {Qt::Key_Dollar, 52},     {Qt::Key_Percent, 53},    {Qt::Key_AsciiCircum, 54}, {Qt::Key_Ampersand, 55},
    {Qt::Key_Asterisk, 56},   {Qt::Key_ParenLeft, 57},
    {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},     {Qt::Key_Equal, 187},      {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},      {Qt::Key_Minus, 189},      {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},    {Qt::Key_Greater, 190},   {Qt::Key_Slash, 191},      {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},       {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222},
};

// The number pad's own codes; its other keys (Enter, and the arrows without
// Num Lock) have the codes of the keys they stand for.
constexpr KeyCode kKeypadKeys[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109}, {Qt::Key_Period, 110},
    {Qt::Key_Comma, 110},    {Qt::Key_Slash, 111},
};

}  // namespace

std::int16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return static_cast<std::int16_t>(keypad ? 96 + (qtKey - Qt::Key_0) : qtKey);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::int16_t>(qtKey);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::int16_t>(112 + (qtKey - Qt::Key_F1));
  if (keypad)
    for (const KeyCode& k : kKeypadKeys)
      if (k.Qt == qtKey) return k.Virtual;
  for (const KeyCode& k : kKeys)
    if (k.Qt == qtKey) return k.Virtual;
  return 0;
}

std::int16_t ShiftMaskOf(Qt::KeyboardModifiers modifiers) {
  std::int16_t m = 0;
  if (modifiers & Qt::ShiftModifier) m |= hosting::kShiftMask;
  if (modifiers & Qt::ControlModifier) m |= hosting::kCtrlMask;
  if (modifiers & Qt::AltModifier) m |= hosting::kAltMask;
  return m;
}

std::int16_t ButtonMaskOf(Qt::MouseButtons buttons) {
  std::int16_t m = 0;
  if (buttons & Qt::LeftButton) m |= hosting::kLeftButton;
  if (buttons & Qt::RightButton) m |= hosting::kRightButton;
  if (buttons & Qt::MiddleButton) m |= hosting::kMiddleButton;
  return m;
}

SurfaceWidget::SurfaceWidget(QWidget* parent, hosting::SurfaceInput* input) : QWidget(parent), m_Input(input) {
  // The surface takes the focus only when clicked: Tab goes to its children.
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(true);
  // MouseMove is told with no button held as well.
  setMouseTracking(true);
}

void SurfaceWidget::SetState(const hosting::SurfaceState& state) {
  m_State = state;
  setEnabled(state.Enabled);
  resize(TwipsToSize(*this, state.Width, state.Height));
  ApplyColor();
}

void SurfaceWidget::ApplyColor() {
  // NOTE: held, not put into the palette: Qt passes a widget's palette on
  // to its children, and the tree keeps its own colours. The control refuses
  // colours it cannot show; a state that carries one anyway gets the text colour.
  m_ForeColor = hosting::IsValidOleColor(m_State.ForeColor) ? ToQColor(m_State.ForeColor, palette())
                                                            : palette().color(QPalette::WindowText);
  update();
}

void SurfaceWidget::changeEvent(QEvent* event) {
  // A system colour follows the palette of the desktop and of the form.
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) ApplyColor();
  QWidget::changeEvent(event);
}

template <class F>
bool SurfaceWidget::Relay(const char* what, F&& call) {
  if (!m_Input) return true;
  // A host's handler may close the control, and this widget with it.
  QPointer<SurfaceWidget> self(this);
  try {
    call();
  } catch (...) {
    ShowCurrentFailure(self.data(), what);
  }
  return !self.isNull();
}

bool SurfaceWidget::RelayMouse(QMouseEvent* event, bool down, bool up) {
  const QPointF at = event->position();
  float x = PixelsToTwips(at.x(), logicalDpiX());
  float y = PixelsToTwips(at.y(), logicalDpiY());
  // A press and a release tell the button that changed; a move tells those held.
  std::int16_t button = ButtonMaskOf(down || up ? Qt::MouseButtons(event->button()) : event->buttons());
  std::int16_t shift = ShiftMaskOf(event->modifiers());
  if (down) return Relay("MouseDown", [&] { m_Input->OnMouseDown(button, shift, x, y); });
  if (up) return Relay("MouseUp", [&] { m_Input->OnMouseUp(button, shift, x, y); });
  return Relay("MouseMove", [&] { m_Input->OnMouseMove(button, shift, x, y); });
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
  if (RelayMouse(event, true, false)) QWidget::mousePressEvent(event);
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
  if (RelayMouse(event, false, false)) QWidget::mouseMoveEvent(event);
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!RelayMouse(event, false, true)) return;
  // The release that ends a double click is no click of its own.
  const bool click = !m_DoubleClicked && rect().contains(event->position().toPoint());
  m_DoubleClicked = false;
  if (click && !Relay("Click", [&] { m_Input->OnClick(); })) return;
  QWidget::mouseReleaseEvent(event);
}

void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press is told as DblClick alone: MouseDown, MouseUp, Click,
  // DblClick, MouseUp.
  m_DoubleClicked = true;
  Relay("DblClick", [&] { m_Input->OnDblClick(); });
  event->accept();
}

bool SurfaceWidget::IsChildsKey() const {
  // Qt hands a key the focused child leaves to its parents; the tree's keys
  // are no input of the surface.
  const QWidget* focus = window()->focusWidget();
  return focus && focus != this && isAncestorOf(focus);
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) {
  if (IsChildsKey()) {
    event->ignore();
    return;
  }
  std::int16_t keyCode = VirtualKeyOf(event->key(), event->modifiers());
  std::int16_t shift = ShiftMaskOf(event->modifiers());
  if (!Relay("KeyDown", [&] { m_Input->OnKeyDown(keyCode, shift); })) return;
  const QString text = event->text();
  if (text.size() == 1 && text[0].unicode() < 256) {
    std::int16_t keyAscii = static_cast<std::int16_t>(text[0].unicode());
    if (!Relay("KeyPress", [&] { m_Input->OnKeyPress(keyAscii); })) return;
  }
  event->accept();
}

void SurfaceWidget::keyReleaseEvent(QKeyEvent* event) {
  if (IsChildsKey()) {
    event->ignore();
    return;
  }
  // A held key repeats its KeyDown only; KeyUp comes when it is let go.
  if (event->isAutoRepeat()) {
    event->accept();
    return;
  }
  std::int16_t keyCode = VirtualKeyOf(event->key(), event->modifiers());
  std::int16_t shift = ShiftMaskOf(event->modifiers());
  if (!Relay("KeyUp", [&] { m_Input->OnKeyUp(keyCode, shift); })) return;
  event->accept();
}

}  // namespace glimmeter::qt
