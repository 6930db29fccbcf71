#include "seat_server.h"

#include <QElapsedTimer>
#include <QThread>
#include <string>

#include "send_request.h"

bool SeatServer::Start(int seats) {
  Stop();
  m_process = std::make_unique<QProcess>();
  m_process->setProgram(QStringLiteral(SEATWARDEN_PATH));
  m_process->setArguments({QStringLiteral("-debug"), QString::number(seats)});
  m_process->setStandardOutputFile(QProcess::nullDevice());
  m_process->setStandardErrorFile(QProcess::nullDevice());
  m_process->start();
  if (!m_process->waitForStarted(5000)) return false;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    std::string reply;
    SendRequestTo("U", "", reply, nullptr, 1000);
    if (!reply.empty()) return true;
    QThread::msleep(20);
  }
  return false;
}

void SeatServer::Stop() {
  if (!m_process) return;
  if (m_process->state() != QProcess::NotRunning) {
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
      m_process->kill();
      m_process->waitForFinished(5000);
    }
  }
  m_process.reset();
}

QString Workstation(const char* code, const QString& argument) {
  std::string reply;
  SendRequestTo(code, argument.toStdString(), reply, nullptr, 5000);
  return QString::fromStdString(reply);
}
