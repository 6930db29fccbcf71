// The seat server's entry points into the daily XML logs.
//
// LogSession writes one ended or refused session into today's session log
// (Logs/SeatWardenLogYYYYMMDD.xml) under the day element of its start date;
// LogUsage writes one usage sample into today's usage log
// (Logs/SeatWardenUsageLogYYYYMMDD.xml). Failures end up as diagnostic lines;
// they never reach the caller beyond the boolean. Calls are serialised
// internally; the server makes them from its request thread.
#pragma once

#include <cstdint>

#include "session_record.h"

bool LogSession(const SessionRecord& record);
bool LogUsage(int32_t capacity, int32_t inUse);

// The same with the moment of writing given, which picks the day's file (and
// for a usage sample its day element and time).
bool LogSessionAt(const SessionRecord& record, const SystemTime& now);
bool LogUsageAt(int32_t capacity, int32_t inUse, const SystemTime& now);
