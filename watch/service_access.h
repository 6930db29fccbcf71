// The console's road to the seat server's service. The panel and the
// automatic restart call QueryServiceState and RunServiceOp here; they run
// on the GUI thread and block it while they wait, but the window keeps
// painting: the waiter lets paint and timer events through (never user
// input) between short sleeps. Tests put a fake manager and waiter in place
// with SetServiceAccess.
//
// ReportEvent is the one way the console reports what happened to the
// service: an optional message box, and always a "[Manager] " line in the
// diagnostic log.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service_control.h"

class QWidget;

namespace quorin {

using ServiceManagerFactory = std::function<std::unique_ptr<ServiceManager>()>;

// Replaces the manager factory and the waiter (empty factory / null waiter:
// the platform's and the painting one). Returns nothing; tests restore with
// empty arguments.
void SetServiceAccess(ServiceManagerFactory factory, Waiter* waiter);

// The service's state on a fresh manager; none when the manager cannot be
// reached or the service is not installed.
std::optional<ServiceState> QueryServiceState();
// The service's own status line on a fresh manager ("3 of 10 seats in use,
// 7 free", or a cluster node's "Cluster leader ..."); "" when none.
std::string QueryServiceStatusText();
// RunServiceOp on a fresh manager with the console's waiter; the console
// lines go to standard output. Ok when every step succeeded, else the
// failure (ServiceOpText gives the text to show).
Status RunServiceOp(ServiceOp op);
// True while RunServiceOp waits; timers that would start another operation
// skip their turn then.
bool ServiceOpRunning();

// The waiter the console uses unless a test replaced it: sleeps in slices of
// at most 25 ms and processes pending events (paint, timers; not user input)
// between them.
class PaintingWaiter : public Waiter {
 public:
  uint32_t Tick() override;
  void Sleep(uint32_t ms) override;
};

// Shows `text` in a message box with OK when `showBox`, then writes
// "[Manager] <text>" to the diagnostic log.
void ReportEvent(const QString& text, bool showBox, QWidget* parent = nullptr);

// The wait cursor for the life of the object.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quorin
