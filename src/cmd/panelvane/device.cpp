/*
 * Works out at start-up which panel the program runs on and where its data goes, and words the
 * lines that record it. Detection returns its verdict together with a reason, which the screen
 * line can carry in parentheses into a log in the data folder. The functions keep no state between
 * calls, and failed lookups end in a default or an empty string instead of an error.
 */
#include "cmd/panelvane/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/time.h"
#include "base/utf8.h"

namespace panelvane {

// Tries the flag, then the model files, then the panel modes, and settles for false. A flag other
// than "pro" or "move" is ignored and detection goes on.
std::pair<bool, std::string> isMove(std::string_view device, const std::string& root) {
  if (device == "pro") return {false, "-device pro"};
  if (device == "move") return {true, "-device move"};
  for (const char* p : {"/proc/device-tree/model", "/sys/firmware/devicetree/base/model",
                        "/sys/devices/soc0/machine"}) {
    auto text = base::ReadFile(root + p);
    if (!text) continue;
    std::string_view t = *text;
    // Device-tree strings end in a NUL byte, which would otherwise end up in the reason text.
    auto trim = [](char c) { return c == '\0' || c == ' ' || c == '\n'; };
    while (!t.empty() && trim(t.front())) t.remove_prefix(1);
    while (!t.empty() && trim(t.back())) t.remove_suffix(1);
    std::string m = base::ToLower(t);
    // The Move is tested first because a model such as "paper pro move" matches both tests.
    if (m.find("chiappa") != std::string::npos || m.find("move") != std::string::npos)
      return {true, "model " + m};
    if (m.find("ferrari") != std::string::npos || m.find("paper pro") != std::string::npos)
      return {false, "model " + m};
  }
  // The panel modes the kernel offers name the Move's panel even where the model does not.
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root + "/sys/class/drm", ec))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the path named in the reason the same on each
  // run.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::string path = "/sys/class/drm/" + n + "/modes";
    struct stat st;
    // Entries without a modes file are passed over.
    if (::lstat((root + path).c_str(), &st) != 0) continue;
    std::string modes = base::ReadFile(root + path).value_or("");
    if (modes.find("954x1696") != std::string::npos || modes.find("1696x954") != std::string::npos)
      return {true, "panel mode in " + path};
  }
  return {false, "no Move found, assuming Paper Pro"};
}

std::string executablePath() {
  std::error_code ec;
  // The link's target is the program's path; on failure the empty result sends dataFolder on to
  // the temporary folder.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string dataFolder(const std::string& flag, const std::string& exe) {
  if (!flag.empty()) return flag;
  if (!exe.empty()) {
    std::string dir = std::filesystem::path(exe).parent_path().string();
    // A bare file name has an empty parent, which stands for the current folder.
    return dir.empty() ? "." : dir;
  }
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? tmp : "/tmp";
}

std::string screenLine(int64_t pw, int64_t ph, int64_t fw, int64_t fh, int64_t orient,
                       const std::string& why) {
  // Four numbers of up to 20 characters and the fixed text need 117 bytes with the terminator. The
  // reason, whose length is open, is appended outside the buffer.
  char buf[128];
  std::snprintf(buf, sizeof buf, "Panelvane screen: %lldx%lld panel, %lldx%lld frame, ",
                (long long)pw, (long long)ph, (long long)fw, (long long)fh);
  return buf + app::OrientName(orient) + " (" + why + ")\n";
}

void writeScreenLog(const std::string& dir, const std::string& line) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  (void)base::WriteFile(dir + "/screen.log", line);
}

void logLine(const std::string& msg) {
  base::Civil c = base::ToCivil(base::InLocal(base::Now()));
  std::fprintf(stderr, "%04lld/%02d/%02d %02d:%02d:%02d %s\n", (long long)c.year, c.month, c.day,
               c.hour, c.minute, c.second, msg.c_str());
  std::fflush(stderr);
}

}  // namespace panelvane
