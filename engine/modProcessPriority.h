#pragma once

#include <cstdint>

namespace engine::modProcessPriority {

/// Sets the priority class of the whole process (64 is idle); the outcome is not reported.
void ImpostaPrioritaProcesso(int32_t classe);

}  // namespace engine::modProcessPriority
