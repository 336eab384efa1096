// Telling the user of a failure: its number, source and description in a
// message that does not block, so the program (and a test driving it) goes
// on. Each window has one such message; a later failure replaces the text.
//
// Every slot and event handler that can fail runs its body through
// CatchAtEdge, so no exception travels through Qt's event loop.
//
// Example:
//   connect(button, &QPushButton::clicked, this, [this] {
//     CatchAtEdge(this, "Add", [&] { Command1_Click(); });
//   });
#pragma once

#include <string>

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include "platform/automation/error.h"

namespace glimmeter::qt {

// The objectName of the message, for tests.
inline constexpr const char* kFailureMessageName = "failureMessage";

// "Run-time error 457" (with the status in hex for an object-defined
// error), the source and the description, one a line.
QString FailureText(const automation::AutomationError& e);

// Shows the failure in the window of parent (or alone when parent is null)
// and writes it to the log; returns at once. Never fails.
void ShowFailure(QWidget* parent, const automation::AutomationError& e) noexcept;
// The failure message of parent's window, null when none was shown.
QMessageBox* FailureMessage(QWidget* parent);

// Shows the exception being handled, as the boundary's translation tells it
// (automation/boundary.h); where is the source of a failure that names none.
// Call it only inside a catch handler.
void ShowCurrentFailure(QWidget* parent, const char* where) noexcept;

// Runs fn; whatever fails in it is shown with ShowFailure and goes no further.
template <class F>
void CatchAtEdge(QWidget* parent, const char* where, F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    ShowCurrentFailure(parent, where);
  }
}

}  // namespace glimmeter::qt
