/*
 * Builds a row of search controls and turns what the user does there into four signals. Text
 * edits, toggles and the scope box end in QueryChanged, after which a listener reads the whole
 * state at once through Query. The arrow and close buttons and the bar's keys end in NextWanted,
 * PreviousWanted and CloseWanted. Results come back the other way through SetCount and SetValid,
 * which change what is displayed and emit none of these signals.
 */
#include "platform/qt/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace glimmeter::qt {

FindBar::FindBar(QWidget* parent)
    : QFrame(parent), m_Text(new QLineEdit(this)), m_Scope(new QComboBox(this)), m_Count(new QLabel(this)) {
  setObjectName(QString::fromLatin1(kName));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);

  m_Text->setObjectName(QString::fromLatin1(kTextName));
  m_Text->setPlaceholderText(tr("Find names and values"));
  m_Text->installEventFilter(this);
  row->addWidget(m_Text, 1);

  m_Case = AddToggle(kCaseName, tr("Aa"), tr("Match case"));
  m_Word = AddToggle(kWordName, tr("W"), tr("Whole words"));
  m_Regex = AddToggle(kRegexName, tr(".*"), tr("Regular expression"));
  row->addWidget(m_Case);
  row->addWidget(m_Word);
  row->addWidget(m_Regex);

  m_Scope->setObjectName(QString::fromLatin1(kScopeName));
  // The enum value travels as item data, so Query reads it back whatever the translated label or
  // the order of the items.
  m_Scope->addItem(tr("Both"), static_cast<int>(FindQuery::Scope::Both));
  m_Scope->addItem(tr("Names"), static_cast<int>(FindQuery::Scope::Names));
  m_Scope->addItem(tr("Values"), static_cast<int>(FindQuery::Scope::Values));
  m_Scope->setToolTip(tr("Search names, values or both"));
  m_Scope->setFocusPolicy(Qt::ClickFocus);
  row->addWidget(m_Scope);

  m_Count->setObjectName(QString::fromLatin1(kCountName));
  m_Text->setMinimumWidth(m_Text->fontMetrics().horizontalAdvance(QStringLiteral("StrProp")) + 16);
  // The count keeps its room before the text does.
  m_Count->setMinimumWidth(m_Count->fontMetrics().horizontalAdvance(QStringLiteral("99 of 99 matches")));
  row->addWidget(m_Count);

  auto button = [&](const QString& text, const QString& tip, void (FindBar::*wanted)()) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, wanted);
    row->addWidget(b);
  };
  button(QStringLiteral("\u25B2"), tr("Previous match (Shift+F3)"), &FindBar::PreviousWanted);
  button(QStringLiteral("\u25BC"), tr("Next match (F3)"), &FindBar::NextWanted);
  button(QStringLiteral("\u2715"), tr("Close (Esc)"), &FindBar::CloseWanted);

  // Connected after the controls are filled: the first addItem moves the combo box from index -1
  // to 0, which would otherwise emit QueryChanged during construction.
  connect(m_Text, &QLineEdit::textChanged, this, &FindBar::QueryChanged);
  connect(m_Scope, &QComboBox::currentIndexChanged, this, &FindBar::QueryChanged);
}

QToolButton* FindBar::AddToggle(const char* name, const QString& text, const QString& tip) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setToolTip(tip);
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);  // the text keeps the focus while toggling
  connect(b, &QToolButton::toggled, this, &FindBar::QueryChanged);
  return b;
}

FindQuery FindBar::Query() const {
  FindQuery q;
  q.Text = m_Text->text();
  q.MatchCase = m_Case->isChecked();
  q.WholeWord = m_Word->isChecked();
  q.Regex = m_Regex->isChecked();
  q.Within = static_cast<FindQuery::Scope>(m_Scope->currentData().toInt());
  return q;
}

void FindBar::SetCount(const QString& text) { m_Count->setText(text); }

// The usual colour is read from the bar's own palette, which is left untouched here, so going back
// to valid restores it even after several refusals.
void FindBar::SetValid(bool valid, const QString& why) {
  m_Invalid = !valid;
  QPalette p = m_Text->palette();
  p.setColor(QPalette::Base, valid ? palette().color(QPalette::Base) : QColor(255, 205, 205));
  m_Text->setPalette(p);
  m_Text->setToolTip(valid ? QString() : why);
}

// Shared by eventFilter and keyPressEvent, so a key means the same in the text field and elsewhere
// in the bar. False leaves the key to the caller's usual handling.
bool FindBar::HandleKey(const QKeyEvent& key) {
  const bool shift = key.modifiers() & Qt::ShiftModifier;
  switch (key.key()) {
    case Qt::Key_Escape:
      emit CloseWanted();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
      if (shift) {
        emit PreviousWanted();
      } else {
        emit NextWanted();
      }
      return true;
    default:
      return false;
  }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  // Runs before the line edit sees the key; returning true keeps the key from it, while other keys
  // go on to normal typing.
  if (watched == m_Text && event->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(event))) return true;
  // Esc would otherwise be taken by the window as a shortcut first.
  if (watched == m_Text && event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which then comes
    // back through this filter to HandleKey.
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F3) {
      event->accept();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(*event)) {
    event->accept();
    return;
  }
  // The bar's keys go no further than the tree it belongs to.
  QFrame::keyPressEvent(event);
}

}  // namespace glimmeter::qt
