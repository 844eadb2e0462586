#include "ui/QtMessageLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimerEvent>

#include <algorithm>
#include <utility>

namespace ui {

QtMessageLoop::QtMessageLoop() = default;

QtMessageLoop::~QtMessageLoop() {
    for (const auto& [id, timer] : timers_) killTimer(timer.qtId);
}

uint32_t QtMessageLoop::SetTimer(uint32_t id, int32_t intervalMs, platform::TimerCallback callback) {
    const int interval = std::max(intervalMs, kMinimumIntervalMs);
    if (id != 0) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return 0;
        // A new interval counts from now, as SetTimer on a live id does.
        byQtId_.erase(it->second.qtId);
        killTimer(it->second.qtId);
        it->second = Timer{startTimer(interval, Qt::PreciseTimer), std::move(callback)};
        byQtId_[it->second.qtId] = id;
        return id;
    }
    const int qtId = startTimer(interval, Qt::PreciseTimer);
    if (qtId == 0) return 0;
    // Identifiers are never reused while the loop lives, so a stale one can never hit a new timer.
    do {
        ++lastId_;
    } while (lastId_ == 0 || timers_.count(lastId_) != 0);
    timers_.emplace(lastId_, Timer{qtId, std::move(callback)});
    byQtId_[qtId] = lastId_;
    return lastId_;
}

bool QtMessageLoop::KillTimer(uint32_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    killTimer(it->second.qtId);
    byQtId_.erase(it->second.qtId);
    timers_.erase(it);
    return true;
}

void QtMessageLoop::timerEvent(QTimerEvent* event) {
    auto qt = byQtId_.find(event->timerId());
    if (qt == byQtId_.end()) return;
    const uint32_t id = qt->second;
    // A copy: the callback may kill or re-arm its own timer.
    platform::TimerCallback callback = timers_.at(id).callback;
    callback(id);
}

void QtMessageLoop::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtMessageLoop::ProcessPendingMessages() { QCoreApplication::processEvents(); }

void QtMessageLoop::Run() {
    if (std::exchange(quitPending_, false)) return;
    QEventLoop loop;
    QEventLoop* outer = std::exchange(running_, &loop);
    loop.exec();
    running_ = outer;
}

void QtMessageLoop::Quit() {
    // Queued so that any thread may call it; it takes effect on the loop's thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (running_ != nullptr) {
                running_->quit();
            } else {
                quitPending_ = true;
            }
        },
        Qt::QueuedConnection);
}

}  // namespace ui
