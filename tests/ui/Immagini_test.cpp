// The window's picture set, decoded as the window decodes it.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace {

using support::StdPicture;

// The format is named from the picture's type instead of being guessed from the bytes, so a
// resource stored as the wrong kind does not decode.
QImage Decodifica(const StdPicture& p) {
    return QImage::fromData(p.Data.data(), int(p.Data.size()), p.Type == StdPicture::kBitmap ? "BMP" : "ICO");
}

TEST(Immagini, EveryPictureOfTheWindowDecodesAtItsSize) {
    support::VqRnWebUpdateResDll res;
    // For icons, dimensione is the side asked of the loader; bitmaps are loaded by number alone,
    // so theirs is 0 and unused. Icons 101 and 227 appear at 32 and at 16, to check that one
    // resource gives both sizes.
    const struct {
        int32_t id;
        bool icona;
        int32_t dimensione;
        int lato, altezza;
    } casi[] = {
        {101, true, 32, 32, 32}, {227, true, 32, 32, 32}, {101, true, 16, 16, 16}, {227, true, 16, 16, 16},
        {116, true, 24, 24, 24}, {117, true, 24, 24, 24}, {119, true, 24, 24, 24}, {120, true, 24, 24, 24},
        {102, false, 0, 200, 2}, {104, false, 0, 201, 47},
        // Twice the size, for screens of two device pixels a pixel.
        {1101, true, 64, 64, 64}, {1227, true, 64, 64, 64}, {1116, true, 48, 48, 48}, {1117, true, 48, 48, 48},
        {1119, true, 48, 48, 48}, {1120, true, 48, 48, 48}, {1102, false, 0, 400, 4}, {1104, false, 0, 402, 94},
    };
    for (const auto& c : casi) {
        const auto p = c.icona ? res.LoadDllIcon(c.id, c.dimensione) : res.LoadDllBitmap(c.id);
        ASSERT_TRUE(p) << c.id;
        const QImage immagine = Decodifica(*p);
        ASSERT_FALSE(immagine.isNull()) << c.id;
        EXPECT_EQ(immagine.width(), c.lato) << c.id;
        EXPECT_EQ(immagine.height(), c.altezza) << c.id;
        if (c.icona) {
            EXPECT_TRUE(immagine.hasAlphaChannel()) << c.id << ": icons are see-through around the drawing";
            // The top left corner must be fully transparent and the centre fully opaque. An icon
            // whose mask was lost or inverted would fail one of the two.
            EXPECT_EQ(immagine.pixelColor(0, 0).alpha(), 0) << c.id;
            EXPECT_EQ(immagine.pixelColor(c.lato / 2, c.lato / 2).alpha(), 255) << c.id;
        } else {
            EXPECT_EQ(immagine.format(), QImage::Format_Indexed8) << c.id << ": 256 colours";
        }
    }
}

// Each picture at twice its size is the same drawing: brought down to the single size it has
// the single picture's colours where both are opaque (another look of the same button, as the
// hovered one, is tens of levels away) and nearly its shape.
TEST(Immagini, EachDoubleSizedPictureIsTheSameDrawing) {
    support::VqRnWebUpdateResDll res;
    const struct {
        int32_t id, doppia;
        bool icona;
        int lato;
    } casi[] = {
        {101, 1101, true, 32}, {227, 1227, true, 32}, {116, 1116, true, 24}, {117, 1117, true, 24},
        {119, 1119, true, 24}, {120, 1120, true, 24}, {102, 1102, false, 0}, {104, 1104, false, 0},
    };
    for (const auto& c : casi) {
        const auto semplice = c.icona ? res.LoadDllIcon(c.id, c.lato) : res.LoadDllBitmap(c.id);
        const auto doppia = c.icona ? res.LoadDllIcon(c.doppia, c.lato * 2) : res.LoadDllBitmap(c.doppia);
        ASSERT_TRUE(semplice && doppia) << c.id;
        // One common format with alpha lets icons and 256-colour bitmaps share the comparison
        // below; the bitmaps have no alpha and so count as opaque throughout.
        const QImage a = Decodifica(*semplice).convertToFormat(QImage::Format_ARGB32);
        const QImage grande = Decodifica(*doppia).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(grande.size(), a.size() * 2) << c.id;
        // Smooth scaling blends neighbouring pixels, so small differences in colour and at the
        // edges are expected, and the limits below allow for them.
        const QImage b = grande.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double colore = 0;
        int opachi = 0, stessaForma = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                // Adds 1 when both pixels fall on the same side of half opacity, so a softened
                // edge still counts as the same shape.
                stessaForma += (p.alpha() > 127) == (q.alpha() > 127);
                // Colours are compared only where both pixels are fully opaque, since the colour
                // of a see-through pixel is not what the eye gets.
                if (p.alpha() == 255 && q.alpha() == 255) {
                    ++opachi;
                    colore += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                              std::abs(p.blue() - q.blue());
                }
            }
        }
        // Without an opaque pixel in common the average below would divide by zero and say nothing
        // about the drawing.
        ASSERT_GT(opachi, 0) << c.id;
        // The sum covers three channels, hence the 3: with 100 opaque pixels, a sum of 900
        // averages 3 levels and passes, while 1200 averages 4 and fails.
        EXPECT_LT(colore / (3.0 * opachi), 4) << c.id;
        // For a 24 by 24 icon the limit is 576 * 9 / 10 = 518 in whole numbers, so at least 519
        // pixels must agree.
        EXPECT_GT(stessaForma, a.width() * a.height() * 9 / 10) << c.id;
    }
}

// A button's second picture is its hovered look: the same drawing, not the same pixels.
TEST(Immagini, EachButtonsSecondPictureDiffersFromItsFirst) {
    support::VqRnWebUpdateResDll res;
    for (const auto& [primo, secondo] : {std::pair{116, 117}, std::pair{119, 120}}) {
        const QImage a = Decodifica(*res.LoadDllIcon(primo, 24));
        const QImage b = Decodifica(*res.LoadDllIcon(secondo, 24));
        EXPECT_NE(a, b) << primo;
        int stessaForma = 0;
        for (int y = 0; y < 24; ++y) {
            // Here the alpha values must be equal, not just on the same side of the middle: both
            // pictures have the same size and nothing was scaled.
            for (int x = 0; x < 24; ++x) stessaForma += (a.pixelColor(x, y).alpha() == b.pixelColor(x, y).alpha());
        }
        EXPECT_GT(stessaForma, 24 * 24 * 9 / 10) << primo;
    }
}

}  // namespace
