/*
 * Runs the seat server as a child process in debug mode and counts it as ready once a "U" request
 * gets any reply; Workstation sends one request and returns its reply.
 */
#include "seat_server.h"

#include <QElapsedTimer>
#include <QThread>
#include <string>

#include "send_request.h"

namespace quorin {

bool SeatServer::Start(int seats) {
  // A second Start drops any server started before.
  Stop();
  process_ = std::make_unique<QProcess>();
  process_->setProgram(QStringLiteral(SEATWARDEN_PATH));
  process_->setArguments({QStringLiteral("-debug"), QString::number(seats)});
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  process_->start();
  if (!process_->waitForStarted(5000)) return false;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    std::string reply;
    // Polls every 20 ms, with 1 s requests, for up to 10 s; an empty reply means the server is not
    // answering yet.
    SendRequestTo("U", "", reply, nullptr, 1000);
    if (!reply.empty()) return true;
    QThread::msleep(20);
  }
  return false;
}

void SeatServer::Stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    // Terminates first and kills only when the process has not exited within 5 s.
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  process_.reset();
}

QString Workstation(const char* code, const QString& argument) {
  std::string reply;
  SendRequestTo(code, argument.toStdString(), reply, nullptr, 5000);
  return QString::fromStdString(reply);
}

}  // namespace quorin
