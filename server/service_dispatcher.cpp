// RunServiceDispatcher on Linux: the main thread waits for systemd's stop
// and reload signals while the service thread serves.
#include "service_host.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quorin {

bool RunServiceDispatcher(SeatPool& pool, StatusReporter& reporter, int& exitCode, ServeWith with) {
  if (!StartedByServiceManager()) return false;
  // Block the stop signals before the service thread exists, so only the
  // signalfd below ever sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  int doneFd = eventfd(0, EFD_CLOEXEC);

  ServiceHost host(pool, reporter, with);
  std::thread serviceThread([&host, doneFd] {
    host.ServiceMain();
    uint64_t one = 1;
    ssize_t w = write(doneFd, &one, sizeof one);
    (void)w;
  });

  struct pollfd fds[2] = {{doneFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
  for (;;) {
    int r = poll(fds, signalFd >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & POLLIN)) break;  // the service ended by itself
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info {};
      ssize_t n = read(signalFd, &info, sizeof info);
      if (n == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGHUP) {
        host.ServiceControlReload();
        continue;
      }
      host.ServiceControlStop();
      break;
    }
  }
  serviceThread.join();
  if (signalFd >= 0) close(signalFd);
  if (doneFd >= 0) close(doneFd);
  exitCode = host.exitCode();
  return true;
}

}  // namespace quorin
