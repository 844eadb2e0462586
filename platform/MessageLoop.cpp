/*
 * Defines the empty constructor and virtual destructor of the abstract loop.
 */
#include "platform/MessageLoop.h"

namespace platform {

MessageLoop::MessageLoop() = default;
MessageLoop::~MessageLoop() = default;

}  // namespace platform
