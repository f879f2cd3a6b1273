/*
 * Derives folder and file names from the full path of the process's executable; a path that cannot
 * be read becomes an empty string, which the functions pass on.
 */
#include "host_paths.h"

#include <vector>

#include "plat/modules.h"

using namespace plat;

namespace {

std::string HostExecutable(unsigned capacity) {
  std::vector<char> path(capacity + 1, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), capacity);
  // A path that does not fit is cut and reported with a length equal to the capacity, so that
  // length counts as failure too.
  if (length == 0 || length >= capacity) return {};
  return std::string(path.data(), length);
}

size_t LastSeparator(const std::string& path) {
  size_t at = path.find_last_of('\\');
  // A host path outside the laptop's drive is given with '/' separators.
  if (at == std::string::npos) at = path.find_last_of('/');
  return at;
}

}  // namespace

std::string HostFolder(unsigned capacity) {
  const std::string exe = HostExecutable(capacity);
  const size_t at = LastSeparator(exe);
  // The separator is kept: in "C:\A\b.exe" the last one is at 4, so the first 5 characters,
  // "C:\A\", remain.
  return at == std::string::npos ? std::string() : exe.substr(0, at + 1);
}

std::string HostFileName() {
  const std::string exe = HostExecutable(MAX_PATH);
  const size_t at = LastSeparator(exe);
  return at == std::string::npos ? exe : exe.substr(at + 1);
}

std::string ConfigFilePath() {
  const std::string folder = HostFolder();
  return folder.empty() ? std::string() : folder + "qzconfig.ini";
}
