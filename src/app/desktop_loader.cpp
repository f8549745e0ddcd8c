#include "app/desktop_loader.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The module's bytes, in the generated desktop_module_blob.cpp.
extern "C" const char talu_desktop_module_begin[];
extern "C" const char talu_desktop_module_end[];

namespace talu::app {

std::expected<DesktopModule, std::string> LoadDesktopModule() {
  // The module is handed to the dynamic loader as an anonymous in-memory file: nothing is
  // written to disk, and the executable stays the only file of the program.
  int fd = memfd_create("talu-desktop", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("memfd_create: {}", std::strerror(errno)));
  const char* p = talu_desktop_module_begin;
  const char* end = talu_desktop_module_end;
  while (p < end) {
    ssize_t n = write(fd, p, static_cast<size_t>(end - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = std::strerror(errno);
      close(fd);
      return std::unexpected("writing the desktop module: " + why);
    }
    p += n;
  }
  std::string path = fmt::format("/proc/self/fd/{}", fd);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  close(fd);  // the loader keeps its own mapping
  if (!handle) {
    const char* why = dlerror();
    return std::unexpected(std::string("loading the desktop module: ") + (why ? why : "unknown"));
  }
  DesktopModule m;
  m.initToolkit =
      reinterpret_cast<TaluDesktopInitToolkitFn*>(dlsym(handle, TALU_DESKTOP_INIT_TOOLKIT_SYMBOL));
  m.run = reinterpret_cast<TaluDesktopRunFn*>(dlsym(handle, TALU_DESKTOP_RUN_SYMBOL));
  if (!m.initToolkit || !m.run) return std::unexpected("the desktop module lacks its entry points");
  return m;
}

}  // namespace talu::app
