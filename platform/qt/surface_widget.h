// The widget behind a control's surface: the surface's own foreground
// colour, enabled state and size (twips), and its mouse and keyboard input
// relayed to the control in the codes hosts of such controls expect
// (positions in twips on the surface, virtual key codes, shift masks).
//
// Example:
//   auto* w = new SurfaceWidget(form, control /* SurfaceInput* */);
//   w->SetState({hosting::kButtonTextColor, true, 6615, 2535});
#pragma once

#include <cstdint>

#include <QColor>
#include <QWidget>

#include "platform/hosting/control_base.h"
#include "platform/hosting/view_factory.h"

namespace glimmeter::qt {

// The virtual key code of a Qt key (letters and digits as their upper-case
// character, F1 112, Left 37, the number pad's keys 96 to 111 when modifiers
// say keypad, ...); 0 for a key that has none.
std::int16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers = {});
// The shift mask (kShiftMask, kCtrlMask, kAltMask) of Qt modifiers.
std::int16_t ShiftMaskOf(Qt::KeyboardModifiers modifiers);
// The button mask (kLeftButton, kRightButton, kMiddleButton) of Qt buttons.
std::int16_t ButtonMaskOf(Qt::MouseButtons buttons);

class SurfaceWidget final : public QWidget {
  Q_OBJECT

 public:
  // input may be null; it must outlive the widget or be cleared first.
  SurfaceWidget(QWidget* parent, hosting::SurfaceInput* input);

  void SetState(const hosting::SurfaceState& state);
  const hosting::SurfaceState& State() const { return m_State; }
  // The foreground colour, a system colour resolved with the surface's
  // palette. The surface draws no text of its own, and its children keep
  // their own colours.
  QColor ForeColor() const { return m_ForeColor; }
  void ClearInput() { m_Input = nullptr; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColor();
  // Runs one relay; a failure of the control is reported, never passed on
  // into Qt's event loop. False when this widget went while it ran (the
  // host closed the control): the caller then touches nothing of it.
  template <class F>
  bool Relay(const char* what, F&& call);
  bool RelayMouse(QMouseEvent* event, bool down, bool up);
  // True for a key that a child with the focus (the tree) passed on.
  bool IsChildsKey() const;

  hosting::SurfaceInput* m_Input;
  hosting::SurfaceState m_State;
  QColor m_ForeColor;
  bool m_DoubleClicked = false;
};

}  // namespace glimmeter::qt
