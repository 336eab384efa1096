// The find bar of a tree view: the text to find, toggles for letter case,
// whole words and regular expressions, whether names, values or both are
// searched, the count of matches, and buttons for the next and previous
// match. It only asks; the tree it belongs to searches and moves.
//
// In its text field Enter and F3 ask for the next match, Shift+Enter and
// Shift+F3 for the previous, Esc to close.
//
// Example:
//   auto* bar = new FindBar(tree);
//   connect(bar, &FindBar::QueryChanged, tree, [=] { search.Start(bar->Query(), current); });
//   bar->SetCount(tr("2 of 5 matches"));
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/qt/outline_find.h"

namespace glimmeter::qt {

class FindBar final : public QFrame {
  Q_OBJECT

 public:
  // The objectNames of the bar and its parts, for tests.
  static constexpr const char* kName = "findBar";
  static constexpr const char* kTextName = "findText";
  static constexpr const char* kCaseName = "findMatchCase";
  static constexpr const char* kWordName = "findWholeWord";
  static constexpr const char* kRegexName = "findRegex";
  static constexpr const char* kScopeName = "findScope";
  static constexpr const char* kCountName = "findCount";

  explicit FindBar(QWidget* parent);

  FindQuery Query() const;
  QLineEdit* TextField() const { return m_Text; }
  QString CountText() const { return m_Count->text(); }
  void SetCount(const QString& text);
  // Shows the text as refused (an expression that does not compile), with
  // why; valid shows it as usual again.
  void SetValid(bool valid, const QString& why = {});
  bool ShowsInvalid() const { return m_Invalid; }

 signals:
  void QueryChanged();
  void NextWanted();
  void PreviousWanted();
  void CloseWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Whether the key is one of the bar's own (asks for it and is used up).
  bool HandleKey(const QKeyEvent& key);
  QToolButton* AddToggle(const char* name, const QString& text, const QString& tip);

  QLineEdit* m_Text;
  QToolButton* m_Case;
  QToolButton* m_Word;
  QToolButton* m_Regex;
  QComboBox* m_Scope;
  QLabel* m_Count;
  bool m_Invalid = false;
};

}  // namespace glimmeter::qt
