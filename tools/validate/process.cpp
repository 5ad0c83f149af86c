// Child processes: posix_spawn of /proc/self/exe natively, CreateProcess on Windows.
#include "tools/validate/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/validate/validate.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
#endif

namespace velqua::validate {

#if defined(_WIN32)

namespace {

// One argument as the C runtime splits a command line again.
std::string quoted(const std::string& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line and shift
  // those after it.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char ch : arg) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote, so their number is held back until the
    // next character is known. One backslash before a quote becomes three and the quote; before a
    // letter it stays one.
    if (ch == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(ch);
  }
  // Trailing backslashes stand before the closing quote, so they are doubled to keep that quote a
  // delimiter.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::printf("  CRASHED: exception 0x%08lX at %p\n", static_cast<unsigned long>(r->ExceptionCode),
              r->ExceptionAddress);
  std::fflush(stdout);
  // Exiting with the exception code lets the parent's runSelf recognise the crash from the exit
  // code alone.
  ExitProcess(static_cast<UINT>(r->ExceptionCode));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildResult runSelf(const std::vector<std::string>& args, int timeoutSeconds) {
  ChildResult result;
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = quoted(std::string(self, n));
  for (const std::string& a : args) line += " " + quoted(a);
  // The child writes to the same output, so our buffered text must go out first to stay ahead of
  // it.
  std::fflush(stdout);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // CreateProcessA takes a non-const command line, hence this writable copy with its own
  // terminator.
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  if (!CreateProcessA(self, text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    result.description = "could not start: error " + std::to_string(GetLastError());
    return result;
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 0xDEAD);
    // TerminateProcess only starts the ending; this wait makes sure the child is gone before we
    // return. exitCode stays -1.
    WaitForSingleObject(process.hProcess, INFINITE);
    result.description = "timed out after " + std::to_string(timeoutSeconds) + " s";
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    // Exception codes for errors have the top two bits set, such as 0xC0000005 for an access
    // violation, so this range counts as a crash and anything lower as an ordinary exit.
    if (code >= 0xC0000000u) {
      char hex[64];
      std::snprintf(hex, sizeof hex, "crashed: exception 0x%08lX", static_cast<unsigned long>(code));
      result.description = hex;
    } else {
      result.exitedNormally = true;
      result.description = "exit code " + std::to_string(code);
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

void installCrashReporter() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&reportCrash);
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::string hostPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "Z:" + path;
  return path;
}

#else

ChildResult runSelf(const std::vector<std::string>& args, int timeoutSeconds) {
  ChildResult result;
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  char selfPath[4096];
  const ssize_t n = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  if (n > 0) self.assign(selfPath, static_cast<std::size_t>(n));
  // Run through an emulator (qemu-i386 for a 32-bit build on a kernel that runs no 32-bit
  // program), the child goes through it too.
  const char* emulator = std::getenv("VELQUA_EMULATOR");
  const std::string program = emulator && *emulator ? emulator : self;
  if (program != self) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    result.description = "could not start";
    return result;
  }
  const double deadline = nowSeconds() + timeoutSeconds;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      result.description = "lost the child";
      return result;
    }
    if (nowSeconds() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.description = "timed out after " + std::to_string(timeoutSeconds) + " s";
      return result;
    }
    const timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) {
    result.exitedNormally = true;
    result.exitCode = WEXITSTATUS(status);
    result.description = "exit code " + std::to_string(result.exitCode);
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    result.description = "crashed: signal " + std::to_string(sig) + " (SIG" + (name ? name : "?") + ")";
  } else {
    result.description = "ended oddly";
  }
  return result;
}

// Nothing to install here: a death by signal reaches runSelf through the wait status.
void installCrashReporter() {}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string hostPath(const std::string& path) { return path; }

#endif

}  // namespace velqua::validate
