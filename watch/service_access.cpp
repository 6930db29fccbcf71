/*
 * Creates a new service manager for each query or operation, from the factory set by
 * SetServiceAccess or else the platform's, and runs the shared service-control routines on it.
 * RunServiceOp passes the installed waiter or, when there is none, one static PaintingWaiter.
 * g_running is the state that ServiceOpRunning reads. Only the outermost call clears it, so a
 * nested call made from events processed during a wait leaves it set.
 */
#include "service_access.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QThread>
#include <iostream>

#include "diag_log.h"
#include "message_box.h"
#include "resource_ids.h"
#include "seat_service.h"
#include "string_table.h"

namespace quorin {

namespace {
ServiceManagerFactory g_factory;
Waiter* g_waiter = nullptr;
bool g_running = false;

std::unique_ptr<ServiceManager> NewManager() {
  return g_factory ? g_factory() : CreatePlatformServiceManager();
}
}  // namespace

void SetServiceAccess(ServiceManagerFactory factory, Waiter* waiter) {
  g_factory = std::move(factory);
  g_waiter = waiter;
}

std::optional<ServiceState> QueryServiceState() {
  std::unique_ptr<ServiceManager> manager = NewManager();
  return QueryServiceState(*manager);
}

std::string QueryServiceStatusText() {
  std::unique_ptr<ServiceManager> manager = NewManager();
  ServiceStatus status;
  // Any failing step (connect, open or status query) yields the empty text, so a caller cannot
  // tell an unreachable manager from a service that is not installed.
  if (!manager->Connect().ok() || !manager->OpenService(kServiceName).ok() ||
      !manager->QueryStatus(kServiceName, status).ok())
    return "";
  return status.text;
}

Status RunServiceOp(ServiceOp op) {
  static PaintingWaiter painting;
  std::unique_ptr<ServiceManager> manager = NewManager();
  const bool outer = !g_running;
  g_running = true;
  Status outcome = RunServiceOp(*manager, g_waiter ? *g_waiter : painting, op, std::cout);
  if (outer) g_running = false;
  return outcome;
}

bool ServiceOpRunning() { return g_running; }

uint32_t PaintingWaiter::Tick() {
  SystemWaiter system;
  return system.Tick();
}

void PaintingWaiter::Sleep(uint32_t ms) {
  const uint32_t start = Tick();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const uint32_t passed = Tick() - start;
    if (passed >= ms) return;
    // Example: ms 60 and passed 40 leave 20, so the last slice sleeps 20 ms instead of 25.
    // Unsigned subtraction of the ticks still gives the elapsed time when the tick counter wraps.
    const uint32_t left = ms - passed;
    QThread::msleep(left < 25 ? left : 25);
  }
}

void ReportEvent(const QString& text, bool showBox, QWidget* parent) {
  if (showBox) ShowAppMessage(parent, text);
  WriteLog("[Manager] " + text.toStdString());
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace quorin
