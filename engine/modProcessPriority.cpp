/*
 * Hands the priority class unchanged to the platform layer's process call.
 */
#include "engine/modProcessPriority.h"

#include "platform/Process.h"

namespace engine::modProcessPriority {

void ImpostaPrioritaProcesso(int32_t classe) { platform::Process::SetPriorityClass(classe); }

}  // namespace engine::modProcessPriority
