// A small Qt program to attach to: one window, the environment it was given
// on standard output (so a test sees that the probe took itself out of it),
// and an end of its own after the time given as its argument (milliseconds;
// none: it runs until closed).
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* preload = std::getenv("LD_PRELOAD");
  std::printf("LD_PRELOAD=%s\n", preload ? preload : "");
  std::printf("GLIMMET_ATTACH=%s\n", std::getenv("GLIMMET_ATTACH") ? std::getenv("GLIMMET_ATTACH") : "");
  std::fflush(stdout);
  QLabel label(QStringLiteral("attach target"));
  label.setObjectName(QStringLiteral("targetLabel"));
  label.setWindowTitle(QStringLiteral("Attach Target"));
  label.show();
  if (argc > 1) QTimer::singleShot(std::atoi(argv[1]), &app, &QCoreApplication::quit);
  return QApplication::exec();
}
