// The real SeatWarden, started as a child process for one test, and a
// workstation that talks to it.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace quorin {

class SeatServer {
 public:
  // Starts "SeatWarden -debug <seats>" and waits until it answers.
  bool Start(int seats = 10);
  void Stop();
  ~SeatServer() { Stop(); }

 private:
  std::unique_ptr<QProcess> process_;
};

// One workstation request ("I", "D", "S", "T", "U", "Q"); the reply text.
QString Workstation(const char* code, const QString& argument);

}  // namespace quorin
