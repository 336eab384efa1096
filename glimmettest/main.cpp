// glimmetTest: shows frmTest until it is closed.
//
//   glimmetTest                      the program
//   glimmetTest --screenshot FILE    clicks "Add" once, expands the tree and
//                                    saves a picture of the window as FILE (PNG)
//   glimmetTest --screenshot-changes FILE
//                                    clicks "Add", opens a few nodes, clicks
//                                    "RefreshOBJ" and "Refresh" and saves the
//                                    window: the same nodes open, what changed
//                                    marked
//   glimmetTest --help | --version
// A wrong command line is an error on standard error with exit status 2.
#include <cstdio>
#include <string>
#include <string_view>

#include <QApplication>
#include <QCommandLineParser>
#include <QTreeView>

#include "glimmettest/frm_test.h"
#include "tools/command_line/command_line.h"

namespace {

constexpr std::string_view kUsage =
    "usage: glimmetTest [--screenshot FILE | --screenshot-changes FILE]\n"
    "  Shows the inspector control's test form until its window is closed (it\n"
    "  needs a display). The control is found through the registry.\n"
    "  --screenshot FILE  clicks \"Add\" once, expands the tree and saves the window\n"
    "                     as FILE (PNG), then ends; QT_QPA_PLATFORM=offscreen needs\n"
    "                     no display\n"
    "  --screenshot-changes FILE\n"
    "                     clicks \"Add\", opens a few nodes, clicks \"RefreshOBJ\"\n"
    "                     and \"Refresh\" and saves the window as FILE (PNG)\n"
    "  --help             shows this text; --version shows the program's version\n"
    "  Qt's own options (-platform NAME, -style NAME, ...) are taken by Qt.\n";

int Save(glimmeter::glimmettest::frmTest& form, const QString& file) {
  QApplication::processEvents();
  if (!form.grab().save(file, "PNG")) {
    std::fprintf(stderr, "glimmetTest: cannot write %s\n", file.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

int SaveScreenshot(glimmeter::glimmettest::frmTest& form, const QString& file) {
  form.show();
  form.Command1()->click();
  if (auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvObjs"))) tree->expandAll();
  return Save(form, file);
}

// The root open, and along its first members with children two levels
// down (the collection), as a user would open them.
int SaveChangesScreenshot(glimmeter::glimmettest::frmTest& form, const QString& file) {
  form.show();
  form.Command1()->click();
  if (auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvObjs"))) {
    QAbstractItemModel* model = tree->model();
    QModelIndex at = model->index(0, 0);
    tree->expand(at);
    for (int level = 0; level < 2 && at.isValid(); ++level) {
      QModelIndex next;
      for (int r = 0; r < model->rowCount(at) && !next.isValid(); ++r)
        if (model->rowCount(model->index(r, 0, at)) > 0) next = model->index(r, 0, at);
      if (next.isValid()) tree->expand(next);
      at = next;
    }
  }
  form.Command2()->click();
  form.Command3()->click();
  // Down to the root's last members, where StrProp changed.
  if (auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvObjs"))) tree->scrollToBottom();
  return Save(form, file);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  if (auto answered = glimmeter::tools::AnswerStandardOptions(argc, argv, "glimmetTest", kUsage)) return *answered;
  // Long options are ours alone (Qt's take one dash): a wrong one is refused
  // before Qt starts, display or not.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a.starts_with("--") && a != "--screenshot" && !a.starts_with("--screenshot=") && a != "--screenshot-changes" &&
        !a.starts_with("--screenshot-changes="))
      return glimmeter::tools::UsageError("glimmetTest", "unknown option '" + std::string(a) + "'", kUsage);
  }
  QApplication app(argc, argv);  // takes Qt's own options (-platform, ...) off the line
  QApplication::setApplicationName(QStringLiteral("glimmetTest"));

  QCommandLineParser options;
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Click Add once and save the window as a PNG file."),
                                      QStringLiteral("file"));
  options.addOption(screenshot);
  const QCommandLineOption changes(QStringLiteral("screenshot-changes"),
                                   QStringLiteral("Add, open nodes, RefreshOBJ, Refresh and save the window as a PNG file."),
                                   QStringLiteral("file"));
  options.addOption(changes);
  if (!options.parse(QApplication::arguments()))
    return glimmeter::tools::UsageError("glimmetTest", options.errorText().toStdString(), kUsage);
  if (!options.positionalArguments().isEmpty())
    return glimmeter::tools::UsageError(
        "glimmetTest", "unexpected argument '" + options.positionalArguments().first().toStdString() + "'", kUsage);

  glimmeter::glimmettest::frmTest form;
  if (options.isSet(screenshot)) return SaveScreenshot(form, options.value(screenshot));
  if (options.isSet(changes)) return SaveChangesScreenshot(form, options.value(changes));
  form.show();
  return QApplication::exec();
}
