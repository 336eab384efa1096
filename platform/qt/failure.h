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

#include <exception>
#include <new>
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

// Runs fn; whatever fails in it is shown with ShowFailure and goes no further.
template <class F>
void CatchAtEdge(QWidget* parent, const char* where, F&& fn) noexcept {
  try {
    fn();
  } catch (const automation::AutomationError& e) {
    ShowFailure(parent, e);
  } catch (const std::bad_alloc&) {
    ShowFailure(parent, automation::AutomationError(automation::kErrOutOfMemory, where, {}));
  } catch (const std::exception& e) {
    ShowFailure(parent, automation::AutomationError(automation::kErrAutomationError, where, e.what()));
  } catch (...) {
    ShowFailure(parent, automation::AutomationError(automation::kErrAutomationError, where, "Unknown failure"));
  }
}

}  // namespace glimmeter::qt
