#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class QWidget;

namespace ui {

/// Stands for a window's system menu (GetSystemMenu, GetMenuItemInfo / SetMenuItemInfo by
/// command identifier, and the frame redraw of WM_NCACTIVATE). Qt has no system menu of its
/// own: this model holds the standard items with their identifiers and state bits, and the
/// window's close button follows its Close item: shown while an item carries SC_CLOSE and is
/// neither grayed nor disabled, removed (Qt::WindowCloseButtonHint off) otherwise. The hint
/// changes on the window as it is, shown or not: it is neither unmapped nor moved.
/// Close requests from elsewhere (a window manager that ignores the hint, a shutdown) still
/// reach the window.
class SystemMenu : public QObject {
    Q_OBJECT

public:
    static constexpr int32_t kScClose = 61536;         // SC_CLOSE
    static constexpr uint32_t kGrayedDisabled = 3;      // MFS_GRAYED | MFS_DISABLED

    /// The menu of top-level window `window`, made with the standard items on first use and
    /// owned by the window (GetSystemMenu with false).
    static SystemMenu& Of(QWidget& window);

    /// The state bits of the item with command identifier `id`; false when there is none.
    bool ItemState(int32_t id, uint32_t& state) const;
    /// Gives the item `id` the identifier `newId`; false when there is no item `id`.
    bool SetItemId(int32_t id, int32_t newId);
    /// Sets the state bits of the item `id`; false when there is none.
    bool SetItemState(int32_t id, uint32_t state);

    /// Shows the window's frame as the menu says: the close button follows the Close item.
    /// The window is not hidden, shown again or moved for it.
    void RedrawFrame();

private:
    explicit SystemMenu(QWidget& window);

    struct Item {
        int32_t id;
        uint32_t state;
    };
    Item* Find(int32_t id);

    QWidget& window_;
    std::vector<Item> items_;
};

}  // namespace ui
