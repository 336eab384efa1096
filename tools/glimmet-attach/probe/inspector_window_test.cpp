#include "tools/glimmet-attach/probe/inspector_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "bridge/qt/qobject_bridge.h"

namespace glimmeter::attach {
namespace {

using testing::HasSubstr;
using testing::Not;

// The roots of a dump: its lines without indent.
std::vector<std::string> Roots(const std::string& dump) {
  std::vector<std::string> roots;
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    if (dump[at] != ' ') roots.push_back(dump.substr(at, end - at));
    at = end == std::string::npos ? dump.size() : end + 1;
  }
  return roots;
}

class InspectorWindowTest : public testing::Test {
 protected:
  InspectorWindowTest() {
    m_Target.setObjectName(QStringLiteral("target"));
    m_Target.setWindowTitle(QStringLiteral("Target"));
    m_Target.show();
    m_Inspector.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_Target));
  }

  QPushButton m_Target{QStringLiteral("Press")};
  InspectorWindow m_Inspector;
};

TEST_F(InspectorWindowTest, PickWatchesTheClickedWidgetAndSwallowsTheClick) {
  QSignalSpy clicked(&m_Target, &QPushButton::clicked);
  m_Inspector.StartPick();
  QTest::mouseClick(&m_Target, Qt::LeftButton);
  EXPECT_FALSE(m_Inspector.IsPicking());
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_THAT(Roots(m_Inspector.Dump()), testing::ElementsAre("target"));
  // Picking is over: the next click is the program's.
  QTest::mouseClick(&m_Target, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(InspectorWindowTest, EscapeCancelsPicking) {
  m_Inspector.StartPick();
  QTest::keyClick(&m_Target, Qt::Key_Escape);
  EXPECT_FALSE(m_Inspector.IsPicking());
  QSignalSpy clicked(&m_Target, &QPushButton::clicked);
  QTest::mouseClick(&m_Target, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_THAT(Roots(m_Inspector.Dump()), testing::IsEmpty());
}

TEST_F(InspectorWindowTest, WatchWindowsNamesEachWindowOnceAndUniquely) {
  QWidget twin;
  twin.setObjectName(QStringLiteral("target"));
  twin.show();
  QWidget unnamed;
  unnamed.show();
  QWidget hidden;
  hidden.setObjectName(QStringLiteral("hidden"));
  m_Inspector.WatchWindows();
  m_Inspector.WatchWindows();  // again: nothing new
  const std::vector<std::string> roots = Roots(m_Inspector.Dump());
  EXPECT_THAT(roots, testing::UnorderedElementsAre("target", "target (2)", "QWidget"));
  // The inspector does not watch itself.
  EXPECT_THAT(m_Inspector.Dump(), Not(HasSubstr("glimmetAttachInspector")));
}

TEST_F(InspectorWindowTest, RemoveTakesTheSelectedRootAway) {
  m_Inspector.Watch(&m_Target, QStringLiteral("target"));
  m_Inspector.Watch(QCoreApplication::instance(), QStringLiteral("qApp"));
  auto* tree = m_Inspector.findChild<QTreeView*>();
  ASSERT_NE(tree, nullptr);
  // A node below the root selects its root.
  const QModelIndex first = tree->model()->index(0, 0);
  tree->setCurrentIndex(tree->model()->index(0, 0, first));
  m_Inspector.RemoveSelected();
  EXPECT_THAT(Roots(m_Inspector.Dump()), testing::ElementsAre("qApp"));
}

TEST_F(InspectorWindowTest, AWatchedWindowThatGoesLeavesAFailedRoot) {
  auto* gone = new QWidget();
  gone->setObjectName(QStringLiteral("gone"));
  m_Inspector.Watch(gone, QStringLiteral("gone"));
  delete gone;
  m_Inspector.Refresh();
  const std::string dump = m_Inspector.Dump();
  EXPECT_THAT(dump, HasSubstr("gone\n  objectName\n"));
}

}  // namespace
}  // namespace glimmeter::attach
