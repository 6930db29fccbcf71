#include "unit_file.h"

#include <unistd.h>

#include <cstdlib>

namespace quorin {

namespace {
// Seconds systemd waits before starting a failed service again.
constexpr int kRestartDelaySeconds = 5;

// What the service may do, and nothing more: it runs as the account
// "quorin" in the administrators' group "quorin-admin" (so that they read
// its logs, and append to the diagnostic log, but write none of its files)
// without any capability, listens on TCP (the seat port is above
// 1024), writes only its state and log folders, reads its settings, and
// reports to systemd over the notify socket. It shares the host's user
// namespace and sees /proc/net, so that it can tell a local administrator
// (root, a member of quorin-admin) from other users when they connect to it. It binds no port
// but its own and the metrics endpoint's. The firewall rule is ensured by a
// privileged step before the start; the serving process itself never is
// privileged.
constexpr char kSandbox[] =
    "User=quorin\n"
    "Group=quorin-admin\n"
    "StateDirectory=quorin quorin/Logs\n"
    "StateDirectoryMode=0750\n"
    "LogsDirectory=quorin\n"
    "LogsDirectoryMode=2770\n"
    "ConfigurationDirectory=quorin\n"
    "ConfigurationDirectoryMode=0755\n"
    "UMask=0027\n"
    "CapabilityBoundingSet=\n"
    "AmbientCapabilities=\n"
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "ProtectHome=yes\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "PrivateIPC=yes\n"
    "ProtectHostname=yes\n"
    "ProtectClock=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectProc=invisible\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
    "SocketBindAllow=tcp:41583\n"
    "SocketBindAllow=tcp:41584\n"
    "SocketBindDeny=any\n"
    "PrivateMounts=yes\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RemoveIPC=yes\n"
    "KeyringMode=private\n"
    "DevicePolicy=closed\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged @resources\n"
    "SystemCallErrorNumber=EPERM\n";

std::string EscapeSpecifiers(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}
}  // namespace

std::string GetUnitDir() {
  const char* env = std::getenv("QUORIN_UNIT_DIR");
  std::string dir = (env && *env) ? env : "/etc/systemd/system";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string GetUnitName(const std::string& serviceName) { return serviceName + ".service"; }

std::string FindPackagedUnit(const std::string& serviceName) {
  const char* env = std::getenv("QUORIN_UNIT_DIR");
  if (env && *env) return {};
  for (const char* dir : {"/lib/systemd/system/", "/usr/lib/systemd/system/"}) {
    std::string path = dir + GetUnitName(serviceName);
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return {};
}

std::string GetUnitPath(const std::string& serviceName) {
  return GetUnitDir() + "/" + GetUnitName(serviceName);
}

bool QuoteExecPath(const std::string& path, std::string& word) {
  if (path.empty() || path[0] != '/') return false;
  bool quote = false;
  std::string body;
  for (unsigned char c : path) {
    // systemd refuses to execute a path holding any of these.
    if (c < 0x20 || c == 0x7f || c == '\'' || c == '"' || c == '\\') return false;
    if (c == ' ') quote = true;
    if (c == '%') body += '%';
    body += static_cast<char>(c);
  }
  word = quote ? "\"" + body + "\"" : body;
  return true;
}

bool FormatUnitFile(const ServiceRegistration& registration, std::string& text) {
  std::string exec;
  if (!QuoteExecPath(registration.executable, exec)) return false;
  const std::string& firewall = registration.firewallUnits;
  for (size_t i = 0; i < firewall.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(firewall[i]);
    const bool separator = c == ' ' && i > 0 && i + 1 < firewall.size() && firewall[i - 1] != ' ';
    if ((c <= ' ' && !separator) || c == 0x7f || c == '%' || c == '\\') return false;
  }
  text = "[Unit]\n"
         "Description=" + EscapeSpecifiers(registration.displayName) + "\n"
         "Documentation=man:SeatWarden(8)\n" +
         (firewall.empty() ? "Wants=network-online.target\n"
                             "After=network-online.target\n"
                           : "Wants=network-online.target " + firewall + "\n" +
                                 "After=network-online.target " + firewall + "\n") +
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n" +
         (firewall.empty() ? "ExecStartPre=+" + exec + " " + kEnsureFirewallOption + "\n" : "") +
         "ExecStart=" + exec + "\n"
         "ExecReload=/bin/kill -HUP $MAINPID\n"
         "Restart=on-failure\n"
         "RestartSec=" + std::to_string(kRestartDelaySeconds) + "\n"
         "WatchdogSec=" + std::to_string(kWatchdogSeconds) + "\n" +
         kSandbox +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
  return true;
}

}  // namespace quorin
