#include "unit_file.h"

#include <cstdlib>

namespace {
// Seconds systemd waits before starting a failed service again.
constexpr int kRestartDelaySeconds = 5;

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

std::string GetUnitPath(const std::string& serviceName) {
  return GetUnitDir() + "/" + GetUnitName(serviceName);
}

bool QuoteExecPath(const std::string& path, std::string& word) {
  if (path.empty() || path[0] != '/') return false;
  bool quote = false;
  std::string body;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
    switch (c) {
      case ' ':
      case '\'':
        quote = true;
        body += static_cast<char>(c);
        break;
      case '"':
      case '\\':
        quote = true;
        body += '\\';
        body += static_cast<char>(c);
        break;
      case '%':
        body += "%%";
        break;
      case '$':
        body += "$$";
        break;
      default:
        body += static_cast<char>(c);
    }
  }
  word = quote ? "\"" + body + "\"" : body;
  return true;
}

bool FormatUnitFile(const ServiceRegistration& registration, std::string& text) {
  std::string exec;
  if (!QuoteExecPath(registration.executable, exec)) return false;
  text = "[Unit]\n"
         "Description=" + EscapeSpecifiers(registration.displayName) + "\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n"
         "ExecStart=" + exec + "\n"
         "Restart=on-failure\n"
         "RestartSec=" + std::to_string(kRestartDelaySeconds) + "\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
  return true;
}
