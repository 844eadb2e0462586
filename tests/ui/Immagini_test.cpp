// The window's picture set, decoded as the window decodes it.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace {

using support::StdPicture;

QImage Decodifica(const StdPicture& p) {
    return QImage::fromData(p.Data.data(), int(p.Data.size()), p.Type == StdPicture::kBitmap ? "BMP" : "ICO");
}

TEST(Immagini, EveryPictureOfTheWindowDecodesAtItsSize) {
    support::VqRnWebUpdateResDll res;
    const struct {
        int32_t id;
        bool icona;
        int32_t dimensione;
        int lato, altezza;
    } casi[] = {
        {101, true, 32, 32, 32}, {227, true, 32, 32, 32}, {101, true, 16, 16, 16}, {227, true, 16, 16, 16},
        {116, true, 24, 24, 24}, {117, true, 24, 24, 24}, {119, true, 24, 24, 24}, {120, true, 24, 24, 24},
        {102, false, 0, 200, 2}, {104, false, 0, 201, 47},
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
            EXPECT_EQ(immagine.pixelColor(0, 0).alpha(), 0) << c.id;
            EXPECT_EQ(immagine.pixelColor(c.lato / 2, c.lato / 2).alpha(), 255) << c.id;
        } else {
            EXPECT_EQ(immagine.format(), QImage::Format_Indexed8) << c.id << ": 256 colours";
        }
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
            for (int x = 0; x < 24; ++x) stessaForma += (a.pixelColor(x, y).alpha() == b.pixelColor(x, y).alpha());
        }
        EXPECT_GT(stessaForma, 24 * 24 * 9 / 10) << primo;
    }
}

}  // namespace
