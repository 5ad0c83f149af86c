/*
 * A writer fills and closes the file under the first function's name, then passes both names to
 * the second.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#define VELQUA_GETPID _getpid
#else
#include <unistd.h>
#define VELQUA_GETPID getpid
#endif

#include "render_error.h"

namespace velqua::render {

std::string temporaryNameFor(const std::string& path) {
  // In process 4242, a.dxf gives a.dxf.tmp-4242, the same name at each call.
  return path + ".tmp-" + std::to_string(static_cast<long>(VELQUA_GETPID()));
}

void commitTemporary(const std::string& temporary, const std::string& path) {
#ifdef _WIN32
  std::remove(path.c_str());  // rename does not replace an existing file there
#endif
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Taken before the remove below, which may change errno.
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    throw RenderError(Failed::kOutput, path + ": cannot write (" + why + ")");
  }
}

}  // namespace velqua::render
