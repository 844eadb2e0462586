#include "platform/MessageLoop.h"

namespace platform {

namespace {
thread_local MessageLoop* current = nullptr;
}

MessageLoop::MessageLoop() {
    if (current == nullptr) current = this;
}

MessageLoop::~MessageLoop() {
    if (current == this) current = nullptr;
}

MessageLoop* MessageLoop::Current() { return current; }

}  // namespace platform
