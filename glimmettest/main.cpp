// glimmetTest: shows frmTest until it is closed.
//
//   glimmetTest                      the program
//   glimmetTest --screenshot FILE    clicks "Add" once, expands the tree and
//                                    saves a picture of the window as FILE (PNG)
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QTreeView>

#include "glimmettest/frm_test.h"

namespace {

int SaveScreenshot(glimmeter::glimmettest::frmTest& form, const QString& file) {
  form.show();
  form.Command1()->click();
  if (auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvObjs"))) tree->expandAll();
  QApplication::processEvents();
  if (!form.grab().save(file, "PNG")) {
    std::fprintf(stderr, "glimmetTest: cannot write %s\n", file.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glimmetTest"));

  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral("The inspector control's test program"));
  options.addHelpOption();
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Click Add once and save the window as a PNG file."),
                                      QStringLiteral("file"));
  options.addOption(screenshot);
  options.process(app);

  glimmeter::glimmettest::frmTest form;
  if (options.isSet(screenshot)) return SaveScreenshot(form, options.value(screenshot));
  form.show();
  return QApplication::exec();
}
