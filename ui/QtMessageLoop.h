#pragma once

#include <QObject>

#include <cstdint>
#include <map>

#include "platform/MessageLoop.h"

class QEventLoop;
class QTimerEvent;

namespace ui {

/// The window's message loop: the engine's thread timers and posted work run on the Qt event
/// loop of the thread that creates it (after the QApplication), so window events, engine ticks
/// and HTTP events interleave as window messages do. Same contract as PlainMessageLoop.
class QtMessageLoop final : public QObject, public platform::MessageLoop {
    Q_OBJECT

public:
    QtMessageLoop();
    ~QtMessageLoop() override;

    uint32_t SetTimer(uint32_t id, int32_t intervalMs, platform::TimerCallback callback) override;
    bool KillTimer(uint32_t id) override;
    void Post(std::function<void()> task) override;
    /// QCoreApplication::processEvents: posted work, due timers and window events.
    void ProcessPendingMessages() override;
    /// Runs a Qt event loop until Quit; a Quit that came before returns at once.
    void Run() override;
    void Quit() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Timer {
        int qtId;
        platform::TimerCallback callback;
    };

    // A Qt timer per identifier rather than a QTimer object: a callback may kill its own timer,
    // and a Qt timer can be killed inside its own event where a QTimer cannot be deleted.
    std::map<uint32_t, Timer> timers_;
    std::map<int, uint32_t> byQtId_;
    uint32_t lastId_ = 0;
    QEventLoop* running_ = nullptr;
    bool quitPending_ = false;
};

}  // namespace ui
