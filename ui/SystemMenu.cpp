#include "ui/SystemMenu.h"

#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

// Restore, Move, Size, Minimize, Maximize, a separator, Close: the standard menu.
constexpr int32_t kStandardItems[] = {61728, 61456, 61440, 61472, 61488, 0, SystemMenu::kScClose};

}  // namespace

SystemMenu::SystemMenu(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("SystemMenu"));
    for (int32_t id : kStandardItems) items_.push_back(Item{id, 0});
}

SystemMenu& SystemMenu::Of(QWidget& window) {
    if (auto* menu = window.findChild<SystemMenu*>(QString(), Qt::FindDirectChildrenOnly)) return *menu;
    return *new SystemMenu(window);  // owned by the window
}

SystemMenu::Item* SystemMenu::Find(int32_t id) {
    auto it = std::find_if(items_.begin(), items_.end(), [id](const Item& item) { return item.id == id; });
    return it == items_.end() ? nullptr : &*it;
}

bool SystemMenu::ItemState(int32_t id, uint32_t& state) const {
    auto it = std::find_if(items_.begin(), items_.end(), [id](const Item& item) { return item.id == id; });
    if (it == items_.end()) return false;
    state = it->state;
    return true;
}

bool SystemMenu::SetItemId(int32_t id, int32_t newId) {
    Item* item = Find(id);
    if (item == nullptr) return false;
    item->id = newId;
    return true;
}

bool SystemMenu::SetItemState(int32_t id, uint32_t state) {
    Item* item = Find(id);
    if (item == nullptr) return false;
    item->state = state;
    return true;
}

void SystemMenu::RedrawFrame() {
    const Item* close = Find(kScClose);
    const bool closable = close != nullptr && (close->state & kGrayedDisabled) == 0;
    Qt::WindowFlags flags = window_.windowFlags();
    // Customised hints are what let the close button go; the other buttons stay as they are
    // (a window made without a maximise button does not get one).
    flags |= Qt::CustomizeWindowHint;
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    if (flags == window_.windowFlags()) return;
    // QWidget::setWindowFlags would unmap and map the window again (it flickers and the window
    // manager may place it anew): the widget keeps its window, which takes the new hints as
    // they are, for the window manager to redraw the frame.
    window_.overrideWindowFlags(flags);
    if (QWindow* handle = window_.windowHandle()) handle->setFlags(flags);
}

}  // namespace ui
