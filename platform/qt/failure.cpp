#include "platform/qt/failure.h"

#include <cstdio>
#include <optional>

#include <QCoreApplication>

#include "platform/automation/boundary.h"

namespace glimmeter::qt {

QString FailureText(const automation::AutomationError& e) {
  QString head = QStringLiteral("Run-time error %1").arg(e.Number());
  if (e.Number() < 0 || e.Number() > 0xFFFF)
    head += QStringLiteral(" (&H%1)").arg(static_cast<quint32>(e.Number()), 8, 16, QLatin1Char('0')).toUpper();
  return head + QStringLiteral("\nSource: ") + QString::fromStdString(e.Source()) + QLatin1Char('\n') +
         QString::fromStdString(e.Description());
}

QMessageBox* FailureMessage(QWidget* parent) {
  QWidget* window = parent ? parent->window() : nullptr;
  if (!window) return nullptr;
  return window->findChild<QMessageBox*>(QString::fromLatin1(kFailureMessageName), Qt::FindDirectChildrenOnly);
}

void ShowFailure(QWidget* parent, const automation::AutomationError& e) noexcept {
  try {
    const QString text = FailureText(e);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QMessageBox* box = FailureMessage(parent);
    if (!box) {
      QWidget* window = parent ? parent->window() : nullptr;
      box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), {}, QMessageBox::Ok, window);
      box->setObjectName(QString::fromLatin1(kFailureMessageName));
      box->setAttribute(Qt::WA_DeleteOnClose);
      // Not modal: the program goes on while the message is up.
      box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
  } catch (...) {
    // Nothing more can be told; the log line above may have gone out.
  }
}

void ShowCurrentFailure(QWidget* parent, const char* where) noexcept {
  automation::Failure f = automation::CurrentFailure(where);
  try {
    if (!f.Error) {
      // Only the status is known: out of memory, or an exception that is no
      // standard one.
      f.Error = f.Status == automation::E_OUTOFMEMORY
                    ? automation::AutomationError(automation::kErrOutOfMemory, where, {})
                    : automation::AutomationError(automation::kErrAutomationError, where, "Unknown failure");
    }
  } catch (...) {
    return;  // nothing can be told without memory
  }
  ShowFailure(parent, *f.Error);
}

}  // namespace glimmeter::qt
