// Temporary stand-in until the XML activity logs land; replaced by them.
#include "activity_log.h"
#include "idle_timeout.h"
#include "paths.h"

bool LogSession(const SessionRecord&) { return true; }
bool LogUsage(int32_t, int32_t) { return true; }
std::string GetIdleTimeoutFile() { return GetSettingsDir() + "/security.conf"; }
int32_t ReadIdleTimeout(uint32_t* minutes) {
  if (minutes) *minutes = 60;
  return 60;
}
bool WriteIdleTimeout(uint32_t, uint32_t) { return false; }
