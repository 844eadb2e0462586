#pragma once

#include <cstdint>

namespace platform::Process {

/// Stands for the process services the program uses: GetCurrentProcessId, SetPriorityClass on
/// the own process, and the run-time's time-outs for calls into automation components.

/// Windows priority classes.
constexpr int32_t kIdlePriorityClass = 0x40;
constexpr int32_t kBelowNormalPriorityClass = 0x4000;
constexpr int32_t kNormalPriorityClass = 0x20;
constexpr int32_t kAboveNormalPriorityClass = 0x8000;
constexpr int32_t kHighPriorityClass = 0x80;
constexpr int32_t kRealtimePriorityClass = 0x100;

/// The identifier of the own process.
int32_t Id();

/// Gives every thread of the process the nice value of the class (idle 19, below normal 10,
/// normal 0, above normal -5, high -10, realtime -20); threads started later inherit it from
/// the thread that starts them. False for an unknown class, or when the system refuses for
/// some thread (raising the priority again needs privileges).
bool SetPriorityClass(int32_t priorityClass);

/// The run-time's OleRequestPendingTimeout, OleServerBusyTimeout and OleServerBusyRaiseError:
/// recorded and readable only. Nothing in this program calls components in other processes, so
/// they change nothing. They start at the run-time's defaults (5000 ms, 10000 ms, false).
int32_t RequestPendingTimeout();
void RequestPendingTimeout(int32_t Nuovo_RequestPendingTimeout);
int32_t ServerBusyTimeout();
void ServerBusyTimeout(int32_t Nuovo_ServerBusyTimeout);
bool ServerBusyRaiseError();
void ServerBusyRaiseError(bool Nuovo_ServerBusyRaiseError);

}  // namespace platform::Process
