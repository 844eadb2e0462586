// The entry point of the window tests: one QApplication on the offscreen platform for the whole
// run, at 96 dots per inch so that twips come out at 15 per pixel, and at the scale (device
// pixels a pixel) and on the screen that the executable is built for.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#ifndef VQRN_SCALA_PROVA
#define VQRN_SCALA_PROVA "1"
#endif
#ifndef VQRN_PIATTAFORMA_PROVA
#define VQRN_PIATTAFORMA_PROVA "offscreen"
#endif

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", VQRN_PIATTAFORMA_PROVA, 0);
    setenv("QT_FONT_DPI", "96", 0);
    setenv("QT_SCALE_FACTOR", VQRN_SCALA_PROVA, 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
