/*
 * Checks that switching the close button changes the window's system menu item and its window flag
 * together, and that a switch which cannot be made raises an error that says why. The item is
 * found under kScClose while the button is enabled and under -10 while it is disabled, so the
 * identifier that answers tells the state. The tests look up these identifiers in SystemMenu and
 * compare them with the flags Qt reports.
 */
#include "ui/modAbilitaPulsanteChiudi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include "platform/VqErrore.h"
#include "ui/SystemMenu.h"

namespace ui {
namespace {

using modAbilitaPulsanteChiudi::EnableCloseButton;

bool HaIlPulsante(const QWidget& finestra) {
    return finestra.windowFlags().testFlag(Qt::WindowCloseButtonHint);
}

// Number and source are the same for each failure here, so only the end of the description tells
// the causes apart. A call that returns normally counts as a failure of the test.
void AttendiErrore(QWidget* finestra, bool abilita, const std::string& finale) {
    try {
        EnableCloseButton(finestra, abilita);
        ADD_FAILURE() << "no error for " << finale;
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), -2147221504);
        EXPECT_EQ(e.Sorgente(), "modCloseBtn::EnableCloseButton");
        EXPECT_EQ(e.Descrizione(), "modCloseBtn::EnableCloseButton" + finale);
    }
}

/// Counts the times a window is hidden.
struct ContaNascoste : QObject {
    int volte = 0;
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        // Only counts: the base class then returns false, so the event still reaches the window.
        if (evento->type() == QEvent::Hide) ++volte;
        return QObject::eventFilter(oggetto, evento);
    }
};

TEST(PulsanteChiudi, DisableThenEnableParksAndRestoresTheCloseItem) {
    // The flags are listed one by one and leave out the maximize button, so that a button added by
    // the switch would show.
    QWidget finestra(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    finestra.setGeometry(40, 50, 300, 200);
    finestra.show();
    // Lets the events of the first show pass before the geometry is noted and the counting begins.
    QCoreApplication::processEvents();
    const QRect dove = finestra.geometry();
    ContaNascoste nascoste;
    finestra.installEventFilter(&nascoste);
    uint32_t stato = 99;
    EnableCloseButton(&finestra, false);
    SystemMenu& menu = SystemMenu::Of(finestra);
    EXPECT_FALSE(menu.ItemState(SystemMenu::kScClose, stato)) << "no item keeps the close identifier";
    ASSERT_TRUE(menu.ItemState(-10, stato));
    // A parked item has both low bits set; a restored one has neither.
    EXPECT_EQ(stato & 3u, 3u);
    EXPECT_FALSE(HaIlPulsante(finestra));
    EXPECT_FALSE(finestra.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint)) << "the window system knows";
    EXPECT_FALSE(finestra.windowFlags().testFlag(Qt::WindowMaximizeButtonHint)) << "no button is added";
    EXPECT_TRUE(finestra.windowFlags().testFlag(Qt::WindowMinimizeButtonHint)) << "nor taken away";
    EXPECT_TRUE(finestra.isVisible()) << "the window stays shown";

    EnableCloseButton(&finestra, true);
    EXPECT_FALSE(menu.ItemState(-10, stato));
    ASSERT_TRUE(menu.ItemState(SystemMenu::kScClose, stato));
    EXPECT_EQ(stato & 3u, 0u);
    EXPECT_TRUE(HaIlPulsante(finestra));
    EXPECT_TRUE(finestra.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(finestra.isVisible());
    EXPECT_EQ(&SystemMenu::Of(finestra), &menu) << "one menu per window";
    QCoreApplication::processEvents();
    EXPECT_EQ(nascoste.volte, 0) << "never unmapped: no flicker, no new placement";
    EXPECT_EQ(finestra.geometry(), dove);
}

TEST(PulsanteChiudi, TheSameStateTwiceFailsAndChangesNothing) {
    QWidget finestra;
    const Qt::WindowFlags prima = finestra.windowFlags();
    // A new window has its close item in place, so enabling looks for a parked item under -10 and
    // finds none. Disabling twice fails the same way, with the item already moved.
    AttendiErrore(&finestra, true, "() - Menu Item Not Found");
    EXPECT_EQ(finestra.windowFlags(), prima);
    EnableCloseButton(&finestra, false);
    AttendiErrore(&finestra, false, "() - Menu Item Not Found");
    uint32_t stato = 0;
    EXPECT_TRUE(SystemMenu::Of(finestra).ItemState(-10, stato));
    EXPECT_FALSE(HaIlPulsante(finestra));
}

TEST(PulsanteChiudi, AHandleThatIsNoWindowFailsFirst) {
    AttendiErrore(nullptr, false, "() - Invalid Window Handle");
    QWidget finestra;
    QWidget figlio(&finestra);
    // A child widget is refused just like a null pointer: it is a widget but not a window.
    AttendiErrore(&figlio, false, "() - Invalid Window Handle");
    EXPECT_EQ(finestra.findChild<SystemMenu*>(), nullptr) << "no menu was touched";
}

TEST(PulsanteChiudi, OtherItemsAndProcedureNamesWork) {
    QWidget finestra;
    const int32_t kScMinimize = 61472;
    // The caller chooses the identifier to park under and the procedure name. That name appears in
    // the error text, while the part before it stays fixed.
    modAbilitaPulsanteChiudi::EnableSystemMenuItem(&finestra, kScMinimize, -20, false, "Riduci");
    uint32_t stato = 0;
    EXPECT_TRUE(SystemMenu::Of(finestra).ItemState(-20, stato));
    EXPECT_TRUE(HaIlPulsante(finestra)) << "the close button does not follow another item";
    try {
        modAbilitaPulsanteChiudi::EnableSystemMenuItem(&finestra, kScMinimize, -20, false, "Riduci");
        ADD_FAILURE();
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Descrizione(), "modCloseBtn::Riduci() - Menu Item Not Found");
    }
}

}  // namespace
}  // namespace ui
