// velqua-render as a user runs it: bad input gives one clear line and its exit code and
// leaves no picture behind; a camera saved with --save renders, after --load, byte for byte
// the pictures it rendered before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "box_model.h"
#include "png_reader.h"
#include "render_program.h"

namespace {

namespace fs = std::filesystem;

class RenderCommand : public velqua::test::RenderProgramTest {
 protected:
  // Files the program left in its output folder.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (!fs::exists(dir_ / "out")) return names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

};

// Small, quick renders.
const std::string kQuick = " --width 48 --samples 1 --occlusion 0 -o out/p";

struct BadInput {
  const char* name;
  const char* arguments;
  const char* file;     // written into the test folder as "input" first, when not null
  int exitCode;
  const char* message;  // part of the one error line
};

// What the options refuse alone is tested in-process (options_test.cpp); two of it are here, end
// to end, with the refusals the run makes as it reads the files and frames the shot.
const BadInput kBadInputs[] = {
    {"unknown option", "--frobnicate", nullptr, 2, "unknown option '--frobnicate'"},
    {"unknown preset", "--preset fisheye", nullptr, 2, "unknown preset 'fisheye'"},
    {"film too tall for the picture", "--film 1 1000 --width 48", nullptr, 2, "a film of 1 x 1000 at 48 pixels wide makes a picture 4.8e+04 pixels high"},
    {"zero film height", "--camera input", "# film\nfilm 36 0\n", 3, "input:2: film height must be positive"},
    {"NaN in a description", "--camera input", "frames 2\nkey HShift 0 nan\n", 3, "input:2: HShift value is not a finite number: 'nan'"},
    {"infinity in a description", "--camera input", "position 1 -inf 2\n", 3, "input:1: position is not a finite number"},
    {"zero screen height", "--camera input", "key FilmSize 0 0\n", 3, "input:1: FilmSize must be positive"},
    {"tilt of 90 degrees", "--camera input", "key VTilt 1 90\n", 3, "input:1: VTilt must lie between -90 and 90 degrees"},
    {"unknown word", "--camera input", "film 36 24\nzoom 2\n", 3, "input:2: unknown word 'zoom'"},
    {"parallel axes", "--camera input", "axes 1 0 0  1 0 0  0 0 1\n", 3, "axes must be independent"},
    // A camera that would see nothing says why, for the frame it names.
    {"model behind a fixed camera", "--camera input", "position 0 1 -30\nheading 180\n", 3,
     "frame 0 (time 0): the model lies behind the camera, 24 to 36 units behind its film plane "
     "along the viewing direction (the rays start on the film plane); move the camera back along "
     "the viewing direction by more than 36 (for example --position 0 1 7.874)"},
    {"model left of the film", "--preset orthographic --position 40 1 -30 --film-size 5", nullptr, 3,
     "frame 0 (time 0): the model lies outside the film, to the left"},
    {"model above and right of the film", "--preset orthographic --film-size 5 --hshift -3 --vshift -2", nullptr, 3,
     "the model lies outside the film, above and to the right"},
    {"floor seen edge-on", "--obj input --preset orthographic", "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nf 1 2 3 4\n", 3,
     "frame 0 (time 0): the model is flat and seen edge-on"},
    // Values that would put a ray or the model beyond what the ray tracer follows.
    {"screen height and shift beyond reach together", "--film-size 1e14 --hshift 1e14", nullptr, 2,
     "frame 0 (time 0): the camera's rays start up to 1.5e+28 from the origin, beyond the 1e+15 the ray tracer follows"},
    {"description's distance beyond reach", "--camera input", "distance 1e30\n", 3, "frame 0 (time 0): the camera's rays start up to"},
    {"description's position beyond reach", "--camera input", "position 0 0 -1e30\n", 3, "frame 0 (time 0): the camera's rays start up to 1e+30"},
    {"OBJ beyond reach", "--obj input", "v 0 0 0\nv 1e30 0 0\nv 0 1 0\nf 1 2 3\n", 3, "the model reaches 1e+30 from the origin"},
    {"missing description", "--camera nowhere.txt", nullptr, 3, "nowhere.txt: cannot open"},
    {"OBJ vertex short of numbers", "--obj input", "v 0 0 0\nv 1 2\n", 3, "input:2: malformed OBJ: 'v' needs 3 numbers"},
    {"OBJ vertex not finite", "--obj input", "v 0 nan 0\n", 3, "input:1: malformed OBJ: 'nan' is not a finite number"},
    {"OBJ face past its vertices", "--obj input", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n", 3, "input:4: malformed OBJ: face index 7 names no vertex; the file has 3"},
    {"OBJ face index not a number", "--obj input", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 x\n", 3, "input:4: malformed OBJ: face index 'x' is not an integer"},
    {"OBJ face of two corners only", "--obj input", "v 0 0 0\nv 1 0 0\nf 1 2\n", 3,
     "input: malformed OBJ: no faces; input:3: 1 face of fewer than three corners skipped"},
    {"OBJ without faces", "--obj input", "v 0 0 0\nv 1 0 0\n", 3, "malformed OBJ: no faces"},
    {"missing model", "--model nowhere.glb", nullptr, 3, "nowhere.glb: cannot open the model file"},
    {"key time repeated in a description", "--camera input", "key HShift 1 0\nkey HShift 1 0.1\n", 3, "input:2: a second HShift key at time 1"},
    {"foreign camera file", "--load input", "# not a camera\nfilm 36 24\n", 3, "input"},
    {"empty camera file", "--load input", "", 3, "input"},
    {"module that is not one", "--module input", "plain text", 4, "input"},
    {"no module at all", "--module missing.so", nullptr, 4, "missing.so"},
};

TEST_F(RenderCommand, BadInputNamesWhatAndWhereAndWritesNothing) {
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.name);
    if (c.file) write("input", c.file);
    EXPECT_EQ(run(std::string(c.arguments) + " --samples 1 --occlusion 0 -o out/p"), c.exitCode);
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find("velqua-render: error: "), 0u) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    EXPECT_TRUE(outputs().empty());
    fs::remove(path("input"));
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// A PLY file on which assimp breaks its heap and the C library aborts, saying so itself: the
// user still sees our one line (under AddressSanitizer the child's report is kept).
TEST_F(RenderCommand, AnAbortInsideAssimpIsOneLine) {
  EXPECT_EQ(run("--model '" VELQUA_RENDER_TEST_DATA "/heap_abort.ply'" + kQuick), 3);
  EXPECT_NE(stderr_.find("heap_abort.ply: cannot read the model (assimp crashed reading it: "), std::string::npos)
      << stderr_;
  EXPECT_EQ(stderr_.find("velqua-render: error: "), 0u) << stderr_;
  EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
  EXPECT_TRUE(outputs().empty());
}
#endif

// ---- Hostile and careless use

const char kCube[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";


// A case: shell commands that prepare the test folder ($R is the program; the folder holds
// cube.obj, its cube.mtl, the descriptions cam.txt and cam.png, and the folder sub), the
// arguments, the exit code, part of what the program says, the lines it says on standard error
// and the files it may write: every other file stays as it was.
struct Hostile {
  const char* name;
  const char* setup;
  const char* arguments;
  int exitCode;
  const char* message;
  int lines;
  const char* written;  // the files made or changed, separated by spaces
};

#define VELQUA_SAVED_SHOT "$R --model cube.obj --print-settings --save shot.vcam >/dev/null && "

const Hostile kHostile[] = {
    // No output may be an input, by any path or link, nor another output.
    {"--save onto the model", "", "--model cube.obj --save cube.obj", 2,
     "error: cube.obj: the shot (--save) would replace the OBJ file cube.obj; write it elsewhere", 1, ""},
    {"--save onto the model by another path", "", "--model cube.obj --save ./sub/../cube.obj", 2,
     "./sub/../cube.obj: the shot (--save) would replace the OBJ file cube.obj", 1, ""},
    {"--save onto the model through a folder not made", "", "--model cube.obj --save new/../cube.obj", 2,
     "new/../cube.obj: the shot (--save) would replace the OBJ file cube.obj", 1, ""},
    {"--save onto the model through a link", "ln -s cube.obj link.obj", "--model cube.obj --save link.obj", 2,
     "link.obj: the shot (--save) would replace the OBJ file cube.obj", 1, ""},
    {"--save onto a hard link of the model", "ln cube.obj hard.obj", "--model cube.obj --save hard.obj", 2,
     "hard.obj: the shot (--save) would replace the OBJ file cube.obj", 1, ""},
    {"--save onto the material file", "", "--model cube.obj --save cube.mtl", 2,
     "cube.mtl: the shot (--save) would replace the material file", 1, ""},
    {"--save onto the camera description", "", "--camera cam.txt --save cam.txt", 2,
     "cam.txt: the shot (--save) would replace the camera description cam.txt", 1, ""},
    {"--save onto the loaded shot", VELQUA_SAVED_SHOT "true", "--load shot.vcam --save shot.vcam", 2,
     "shot.vcam: the shot (--save) would replace the camera file shot.vcam", 1, ""},
    {"--save onto the module", "ln -s '" VELQUA_MODULE_PATH "' mod.so", "--module mod.so --save mod.so", 2,
     "mod.so: the shot (--save) would replace the module mod.so", 1, ""},
    {"the picture onto the camera description", "", "--camera cam.png -o cam.png", 2,
     "cam.png: frame 0's picture (-o cam.png) would replace the camera description cam.png", 1, ""},
    {"a frame the pattern names onto the camera description",
     "printf 'frames 3\\nkey HShift 0 0\\nkey HShift 2 0.1\\n' > shot_0002.png", "--camera shot_0002.png -o shot", 2,
     "shot_0002.png: frame 2's picture (-o shot) would replace the camera description shot_0002.png", 1, ""},
    {"the picture and the shot one file", "", "--frames 1 -o x.png --save ./x.png", 2,
     "./x.png: frame 0's picture (-o x.png) and the shot (--save) are one file", 1, ""},
    // No output where a special file or a folder is; a folder that cannot be made.
    {"--save to a device", "", "--save /dev/full", 2, "/dev/full: the shot (--save) cannot go there: it is a device", 1, ""},
    {"--save to a folder", "", "--save sub", 2, "sub: the shot (--save) cannot go there: it is a folder", 1, ""},
    {"a folder where a frame goes", "mkdir -p out/p_0000.png", "--frames 1 -o out/p", 2,
     "out/p_0000.png: frame 0's picture (-o out/p) cannot go there: it is a folder", 1, ""},
    {"-o to a device", "", "-o /dev/full", 2, "--output /dev/full is not a file or a folder", 1, ""},
    {"a file where the pictures' folder goes", "", "--frames 1 -o cube.obj/x.png", 5, "cube.obj/x.png: cannot write", 1, ""},
    // Inputs are regular files, opened without waiting.
    {"a named pipe as the model", "mkfifo pipe.obj", "--model pipe.obj", 3, "pipe.obj: the OBJ file is a named pipe, not a file", 1, ""},
    {"a named pipe as an STL model", "mkfifo pipe.stl", "--model pipe.stl", 3, "pipe.stl: the model file is a named pipe, not a file", 1, ""},
    {"a named pipe as the camera description", "mkfifo pipe.txt", "--camera pipe.txt", 3,
     "pipe.txt: the camera description is a named pipe, not a file", 1, ""},
    {"a named pipe as the loaded shot", "mkfifo pipe.vcam", "--load pipe.vcam", 3, "pipe.vcam: the camera file is a named pipe, not a file", 1, ""},
    {"a named pipe as the module", "mkfifo pipe.so", "--module pipe.so", 4, "pipe.so: the module is a named pipe, not a file", 1, ""},
    {"a socket as the model", "python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('sock.obj')\"", "--model sock.obj", 3,
     "sock.obj: the OBJ file is a socket, not a file", 1, ""},
    {"/dev/zero as the model", "", "--model /dev/zero", 3, "/dev/zero: the OBJ file is a device, not a file", 1, ""},
    {"/dev/urandom as the camera description", "", "--camera /dev/urandom", 3, "/dev/urandom: the camera description is a device, not a file", 1, ""},
    {"/dev/zero as the loaded shot", "", "--load /dev/zero", 3, "/dev/zero: the camera file is a device, not a file", 1, ""},
    {"/dev/zero as a loaded shot's scene", VELQUA_SAVED_SHOT "sed -i 's|^scene model .*|scene model /dev/zero|' shot.vcam",
     "--load shot.vcam", 3, "/dev/zero: the OBJ file is a device, not a file", 1, ""},
    {"a folder as the camera description", "", "--camera .", 3, ".: the camera description is a folder, not a file", 1, ""},
    {"a folder as the model", "", "--model sub", 3, "sub: the OBJ file is a folder, not a file", 1, ""},
    {"links that loop", "ln -s loop1 loop2 && ln -s loop2 loop1", "--model loop1", 3,
     "loop1: cannot open the OBJ file (Too many levels of symbolic links)", 1, ""},
    {"a file whose size changes as it is read", "", "--camera /proc/self/status", 3,
     "/proc/self/status: the camera description changed while it was read", 1, ""},
    // Each kind of file within a size no real one reaches (sparse files: no disk used).
    {"an OBJ file beyond its size", "truncate -s 40G huge.obj", "--model huge.obj", 3,
     "huge.obj: the OBJ file is 40 GiB, more than the 32 GiB any OBJ file may be", 1, ""},
    {"an STL file beyond its size", "truncate -s 9G huge.stl", "--model huge.stl", 3,
     "huge.stl: the model file is 9 GiB, more than the 8 GiB any model file may be", 1, ""},
    {"a camera description beyond its size", "truncate -s 65M huge.txt", "--camera huge.txt", 3,
     "huge.txt: the camera description is 65 MiB, more than the 64 MiB", 1, ""},
    // What --save writes, --load reads: what it could not is refused before anything is written.
    {"more keys on a channel than a shot holds", "seq 0 1048576 | sed 's/.*/key HShift & 0/' > many.txt",
     "--camera many.txt --save s.vcam", 3, "many.txt:1048577: more than 1048576 HShift keys", 1, ""},
    {"a model path with a line break saved", "cp cube.obj \"$(printf 'a\\nb.obj')\"",
     "--model \"$(printf 'a\\nb.obj')\" --save s.vcam", 2,
     "--save s.vcam: the model's path holds a line break, which a saved shot cannot name", 1, ""},
    {"a model path with a line break rendered", "cp cube.obj \"$(printf 'a\\nb.obj')\"",
     "--model \"$(printf 'a\\nb.obj')\" -o out/nl.png", 0, "", 0, "out out/nl.png"},
    {"a model path of bytes that are not UTF-8", "cp cube.obj \"$(printf 'caf\\377 cube.obj')\"",
     "--model \"$(printf 'caf\\377 cube.obj')\" --save s.vcam -o out/u.png", 0, "", 0, "out out/u.png s.vcam"},
    {"--save with --print-settings", "", "--model cube.obj --print-settings --save s.vcam", 0, "", 0, "s.vcam"},
    // A value from a file is the file's fault, a value of an option the option's.
    {"a loaded film that makes no picture", VELQUA_SAVED_SHOT "sed -i 's|^film .*|film 0x1p+1023 0x1p-1074|' shot.vcam",
     "--load shot.vcam", 3, "a film of 8.98847e+307 x 4.94066e-324 at 48 pixels wide makes a picture 0 pixels high", 1, ""},
    {"an oblique tilt of 90 degrees", "", "--oblique 90 1e308", 2, "--oblique: a depth ratio this large leans the rays onto the film", 1, ""},
    {"frame times too far apart as options", "", "--time -1e308 1e308 --frames 3", 2,
     "camera: the first and the last frame's times lie too far apart", 1, ""},
    {"frame times too far apart in a description", "printf 'time -1e308 1e308\\nframes 3\\n' > far.txt", "--camera far.txt", 3,
     "camera: the first and the last frame's times lie too far apart", 1, ""},
    {"rays beyond reach from the options beside a description", "", "--camera cam.txt --film-size 1e14 --hshift 1e14", 2,
     "frame 0 (time 0): the camera's rays start up to 1.5e+28 from the origin", 1, ""},
    {"rays beyond reach from a description beside options", "printf 'key HShift 0 1e14\n' > far.txt",
     "--camera far.txt --film-size 1e14", 3, "frame 0 (time 0): the camera's rays start up to", 1, ""},
    {"a number too large for an option", "", "--threads 2147483648", 2, "--threads takes a number of threads from 1 to 1024, not '2147483648'", 1, ""},
    // Framing near half the film.
    {"a shift just short of half the film", "", "--model cube.obj --hshift 0.4999999 -o out/h.png", 0, "", 0, "out out/h.png"},
    // The smaller faults.
    {"a NUL byte in an OBJ line", "printf 'v 0 0 0\\nv 1 0 0\\nv 0 1\\0 0\\nf 1 2 3\\n' > nul.obj", "--model nul.obj", 3,
     "nul.obj:3: malformed OBJ: '1\\0", 1, ""},
    {"many missing materials", "awk 'BEGIN { print \"v 0 0 1\\nv 1 0 1\\nv 0 1 1\"; for (i = 0; i < 100000; i++) print \"usemtl m\" i \"\\nf 1 2 3\" }' > mats.obj",
     "--model mats.obj -o out/m.png", 0,
     "warning: 99,990 more like the last (its faces are drawn plain grey) not shown", 11, "out out/m.png"},
    {"an empty model", "", "--model=", 2, "--model needs a value (FILE), not an empty one", 1, ""},
    {"an empty shot name", "", "--save ''", 2, "--save needs a value (FILE), not an empty one", 1, ""},
    {"a count with a blank", "", "--tile ' 64'", 2, "--tile takes a tile side in pixels from 16 to 16384, not ' 64'", 1, ""},
    {"a count with a plus sign", "", "--tile +64", 2, "--tile takes a tile side in pixels from 16 to 16384, not '+64'", 1, ""},
    {"a shift with a blank", "", "--hshift '0.1 '", 2, "--hshift takes V as numbers, not '0.1 '", 1, ""},
    {"a frame with a plus sign", "", "--frame +1", 2, "--frame takes a frame number N or a range A-B (first frame 0), not '+1'", 1, ""},
};

#undef VELQUA_SAVED_SHOT

// Every file under a folder (not following links) as it stands: its kind, size, time and inode.
std::map<std::string, std::string> folderState(const fs::path& dir) {
  std::map<std::string, std::string> state;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    const std::string name = it->path().lexically_relative(dir).string();
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    state[name] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                  std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
                  std::to_string(info.st_ino);
  }
  return state;
}

// Opens the folder's named pipes for writing now and then, once a case has run for a while, so
// that a program waiting on one goes on (and the case fails) instead of hanging the tests.
class PipeWatch {
 public:
  explicit PipeWatch(fs::path dir) : thread_([this, dir] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_.wait_for(lock, std::chrono::seconds(30), [this] { return stop_; })) return;
    while (!stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!fs::is_fifo(entry.symlink_status())) continue;
        const int fd = open(entry.path().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    }
  }) {}
  ~PipeWatch() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    stopped_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

TEST_F(RenderCommand, HostileInputEndsInOneLineAndChangesNothingButTheOutputs) {
  for (const Hostile& c : kHostile) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    write("cube.mtl", "newmtl red\nKd 0.9 0.1 0.1\n");
    write("cube.obj", std::string("mtllib cube.mtl\nusemtl red\n") + kCube);
    write("cam.txt", "film 36 24\nframes 1\n");
    write("cam.png", "film 36 24\nframes 1\n");
    fs::create_directories(dir_ / "sub");
    const std::string setup = std::string("cd '") + dir_.string() + "' && R='" VELQUA_RENDER_PROGRAM "' && " + c.setup;
    if (*c.setup) {
      ASSERT_EQ(std::system(setup.c_str()), 0) << c.setup;
    }
    const std::map<std::string, std::string> before = folderState(dir_);
    int code;
    {
      const PipeWatch watch(dir_);
      code = run(std::string(c.arguments) + " --width 48 --samples 1 --occlusion 0");
    }
    EXPECT_EQ(code, c.exitCode) << stderr_;
    if (*c.message) {
      EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    }
    if (c.exitCode != 0) {
      EXPECT_EQ(stderr_.find("velqua-render: error: "), 0u) << stderr_;
    }
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), c.lines) << stderr_;
    // Nothing changed but the outputs asked for, and those are there.
    std::set<std::string> written;
    std::istringstream names(c.written);
    for (std::string name; names >> name;) written.insert(name);
    const std::map<std::string, std::string> after = folderState(dir_);
    for (const auto& [name, state] : after) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != state) {
        EXPECT_EQ(written.count(name), 1u) << name << " changed";
      }
    }
    for (const auto& [name, state] : before) EXPECT_EQ(after.count(name), 1u) << name << " is gone";
    for (const std::string& name : written) EXPECT_EQ(after.count(name), 1u) << name << " was not written";
  }
}

// The program started directly, so that the test knows its process: with its address space
// limited to `bytes` when not 0, its output in stdout.txt and stderr.txt. Returns its id.
pid_t startProgram(const fs::path& dir, const std::vector<std::string>& arguments, rlim_t bytes) {
  const pid_t child = fork();
  if (child != 0) return child;
  const rlimit limit{bytes, bytes};
  if (bytes != 0) setrlimit(RLIMIT_AS, &limit);
  if (chdir(dir.c_str()) != 0) _exit(127);
  const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(VELQUA_RENDER_PROGRAM)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

#if !defined(__SANITIZE_ADDRESS__)
// Out of memory is one line and its own exit code: a sparse OBJ file of 3 GiB, within the size
// an OBJ file may have, read with 2 GiB of address space.
TEST_F(RenderCommand, OutOfMemoryIsOneLineAndExitOne) {
  const int made = open(path("huge.obj").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(made, 0);
  ASSERT_EQ(ftruncate(made, off_t{3} << 30), 0);
  close(made);
  const pid_t program = startProgram(dir_, {"--model", "huge.obj", "-o", "out/p.png"}, rlim_t{2} << 30);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read("stderr.txt"), "velqua-render: error: out of memory\n");
  EXPECT_TRUE(outputs().empty());
}
#endif

// The child process that reads a model through assimp ends with the program, however the
// program ends: here a SIGKILL while the child waits on a named pipe the model names.
TEST_F(RenderCommand, TheModelReadersChildEndsWithTheProgram) {
  ASSERT_EQ(mkfifo(path("buffer.bin").c_str(), 0644), 0);
  write("pipe.gltf",
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"buffer.bin\",\"byteLength\":36}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],\"accessors\":[{\"bufferView\":0,"
        "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"max\":[1,1,0],\"min\":[0,0,0]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"nodes\":[{\"mesh\":0}],"
        "\"scenes\":[{\"nodes\":[0]}],\"scene\":0}\n");
  const pid_t program = startProgram(dir_, {"--model", "pipe.gltf", "-o", "out/p.png"}, 0);
  // The child: the process whose parent is the program.
  pid_t child = 0;
  for (int tries = 0; tries < 500 && child == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      char state;
      pid_t parent = 0;
      if (fields >> state >> parent && parent == program) child = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_NE(child, 0) << "no child started";
  kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  // Gone, or dead and waiting to be reaped by whoever took it over.
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    ended = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the child lives on";
  if (!ended) kill(child, SIGKILL);
}

TEST_F(RenderCommand, CameraFileCutShortIsRefused) {
  // Cut in the shot that follows the camera, in the camera's channels, in its first item.
  write("shot", "frames 2\nkey FilmSize 0 9\nkey FilmSize 1 12\nkey HShift 1 0.2\n");
  ASSERT_EQ(run("--camera shot --save cam.vcam" + kQuick), 0) << stderr_;
  const std::string whole = read("cam.vcam");
  fs::remove_all(dir_ / "out");
  const std::size_t camera = whole.find("\nvelqua-shot 1\n");
  ASSERT_NE(camera, std::string::npos);
  for (std::size_t keep : {whole.size() - 1, camera + 20, camera / 2, std::size_t{5}}) {
    SCOPED_TRACE(keep);
    write("cut.vcam", whole.substr(0, keep));
    EXPECT_EQ(run("--load cut.vcam" + kQuick), 3);
    EXPECT_NE(stderr_.find("cut.vcam"), std::string::npos) << stderr_;
    EXPECT_TRUE(outputs().empty());
  }
}

TEST_F(RenderCommand, SavedShotRendersAgainByteForByteFromTheFileAlone) {
  write("shot", "heading 25\npitch 30\nframes 3\n"
                "key FilmSize 0 14\nkey FilmSize 2 10\n"
                "key HShift 0 0\nkey HShift 2 0.15\nkey VShift 1 -0.1\n"
                "key HTilt 0 -20\nkey VTilt 2 12.5\n");
  ASSERT_EQ(run("--camera shot --save cam.vcam --width 96 --samples 2 --alpha -o out/saved"), 0) << stderr_;
  // Nothing but the file: pose, film, frames and picture come back with the camera.
  ASSERT_EQ(run("--load cam.vcam --save again.vcam"), 0) << stderr_;
  EXPECT_TRUE(read("again.vcam") == read("cam.vcam")) << "the loaded shot saves as it was saved";
  // With the description that made it, too.
  ASSERT_EQ(run("--load cam.vcam --camera shot -o out/described"), 0) << stderr_;
  for (int f = 0; f < 3; ++f) {
    const std::string n = "_000" + std::to_string(f) + ".png";
    const std::string saved = read("out/saved" + n);
    EXPECT_FALSE(saved.empty());
    EXPECT_TRUE(saved == read("out/velqua" + n)) << "frame " << f;
    EXPECT_TRUE(saved == read("out/described" + n)) << "frame " << f;
  }
  // The frames differ from one another, so the comparison says something.
  EXPECT_NE(read("out/saved_0000.png"), read("out/saved_0002.png"));

  // The module's bytes alone, the camera file as it was before shots: pose and frames come
  // from the description, the frames span the loaded keys.
  const std::string whole = read("cam.vcam");
  const std::size_t shotStart = whole.find("\nvelqua-shot 1\n");
  ASSERT_NE(shotStart, std::string::npos);
  write("old.vcam", whole.substr(0, shotStart));
  write("pose", "heading 25\npitch 30\nframes 3\n");
  ASSERT_EQ(run("--load old.vcam --camera pose --width 96 --samples 2 --alpha -o out/old"), 0) << stderr_;
  for (int f = 0; f < 3; ++f) {
    const std::string n = "_000" + std::to_string(f) + ".png";
    EXPECT_TRUE(read("out/saved" + n) == read("out/old" + n)) << "frame " << f;
  }
}

// A saved camera file with one double of its channel data replaced.
std::string withDouble(std::string file, std::size_t offset, std::uint64_t bits) {
  for (int k = 0; k < 8; ++k) file[offset + k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  return file;
}

TEST_F(RenderCommand, CameraFileValuesThatCannotRenderAreRefused) {
  // FilmSize and HShift with one key each: a channel block is 24 bytes of header and initial
  // value, then 16 bytes a key (time, value).
  write("shot", "key FilmSize 0 9\nkey HShift 0 0.1\n");
  ASSERT_EQ(run("--camera shot --save cam.vcam" + kQuick), 0) << stderr_;
  fs::remove_all(dir_ / "out");
  const std::string saved = read("cam.vcam");
  ASSERT_EQ(saved.substr(0, 4), "VQCH");
  ASSERT_EQ(saved.substr(40, 4), "VQCH");
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint64_t bits;
    const char* message;
  };
  const Case cases[] = {
      // Refused as the channel data is read, before a channel holds it.
      {"NaN shift", 40 + 24 + 8, 0x7FF8000000000000u, "bad.vcam: a channel's keys are malformed"},
      {"infinite shift", 40 + 24 + 8, 0xFFF0000000000000u, "bad.vcam: a channel's keys are malformed"},
      {"NaN key time", 40 + 24, 0x7FF8000000000000u, "bad.vcam: a channel's keys are malformed"},
      {"zero screen height", 24 + 8, 0, "frame 0 (time 0): FilmSize is 0"},
      {"screen height beyond reach", 24 + 8, 0x46293E5939A08CEAu, "frame 0 (time 0): the camera's rays start up to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("bad.vcam", withDouble(saved, c.offset, c.bits));
    EXPECT_EQ(run("--load bad.vcam" + kQuick), 3);
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_TRUE(outputs().empty());
  }
}

TEST_F(RenderCommand, SavedShotKeepsTheModelsAxes) {
  // A box 1 wide, 2 deep and 3 high as a right-handed z-up STL.
  write("box.stl", velqua::test::stlText(true));
  const std::string quick = " --width 48 --samples 1 --occlusion 0 --preset cabinet";
  ASSERT_EQ(run("--model box.stl --up z --handedness left --save cam.vcam -o out/saved.png" + quick), 0) << stderr_;
  EXPECT_NE(read("cam.vcam").find("\nmodel-axes z left\n"), std::string::npos);
  ASSERT_EQ(run("--load cam.vcam -o out/loaded.png"), 0) << stderr_;
  EXPECT_TRUE(read("out/saved.png") == read("out/loaded.png")) << "the loaded shot reads the model as saved";
  // STL is z up unless told: the same picture without --up.
  ASSERT_EQ(run("--model box.stl --handedness left -o out/z_up.png" + quick), 0) << stderr_;
  EXPECT_TRUE(read("out/saved.png") == read("out/z_up.png")) << "STL read z up by default";
  // Read another way, the model is another picture, so the comparison says something.
  ASSERT_EQ(run("--obj box.stl --up y -o out/y_up.png" + quick), 0) << stderr_;
  EXPECT_NE(read("out/saved.png"), read("out/y_up.png"));
}

TEST_F(RenderCommand, UnwritableOutputIsReportedAndLeavesNothing) {
  write("blocked", "a file where a folder should be");
  EXPECT_EQ(run("--width 48 --samples 1 --occlusion 0 -o blocked/p"), 5);
  EXPECT_NE(stderr_.find("blocked"), std::string::npos) << stderr_;
  // A folder in the way of the first picture: refused before any work, nothing written.
  fs::create_directories(dir_ / "out" / "p_0000.png");
  EXPECT_EQ(run(kQuick + " --frames 1"), 2);
  EXPECT_NE(stderr_.find("out/p_0000.png: frame 0's picture (-o out/p) cannot go there: it is a folder"), std::string::npos) << stderr_;
  EXPECT_EQ(outputs(), std::vector<std::string>{"p_0000.png"});
}

TEST_F(RenderCommand, ObjModelRendersOneStillWithItsMaterials) {
  write("box.mtl", "newmtl red\nKd 0.9 0.1 0.1\n");
  write("box.obj", std::string("mtllib box.mtl\nusemtl red\n") + kCube);
  ASSERT_EQ(run("--obj box.obj" + kQuick), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(outputs(), std::vector<std::string>{"p_0000.png"}) << "one still frame";

  // A material file that is not there is a warning in our words; the model still renders.
  write("lost.obj", std::string("mtllib nowhere.mtl\nusemtl red\n") + kCube);
  ASSERT_EQ(run("--obj lost.obj -o out/lost.png --width 48 --samples 1 --occlusion 0"), 0) << stderr_;
  EXPECT_EQ(stderr_, "velqua-render: warning: lost.obj:1: no material file nowhere.mtl; its "
                     "materials are drawn plain grey\n"
                     "velqua-render: warning: lost.obj:2: material 'red' is in no material "
                     "file read; its faces are drawn plain grey\n");
  EXPECT_EQ(read("out/lost.png").substr(1, 3), "PNG");
}

TEST_F(RenderCommand, OnlyVerticesThatFacesUseCountForFraming) {
  write("box.obj", kCube);
  write("stray.obj", std::string(kCube) + "v 40 -30 25\nv -50 10 8\n");
  ASSERT_EQ(run("--obj box.obj --print-settings"), 0) << stderr_;
  const std::string plain = read("stdout.txt");
  ASSERT_EQ(run("--obj stray.obj --print-settings"), 0) << stderr_;
  EXPECT_EQ(read("stdout.txt"), plain);
}

// Width, height and colour type from a PNG's header.
struct PngHeader {
  int width, height, colourType;
};
PngHeader header(const std::string& png) {
  auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  if (png.size() < 26) return {0, 0, -1};
  return {word(16), word(20), png[25]};
}

TEST_F(RenderCommand, OutputNamesSizesAndFrames) {
  // One frame to a .png name: exactly that file.
  ASSERT_EQ(run("--frame 3 --samples 1 --occlusion 0 --width 48 -o out/shot.png"), 0) << stderr_;
  EXPECT_EQ(outputs(), std::vector<std::string>{"shot.png"});
  EXPECT_NE(read("stdout.txt").find("wrote out/shot.png\n"), std::string::npos);
  fs::remove_all(dir_ / "out");

  // Some frames of the animation, numbered as in the whole; the same pictures as in the whole.
  ASSERT_EQ(run("--frame 1-2" + kQuick), 0) << stderr_;
  std::vector<std::string> names = outputs();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"p_0001.png", "p_0002.png"}));
  const std::string second = read("out/p_0002.png");
  ASSERT_EQ(run(kQuick), 0) << stderr_;
  EXPECT_TRUE(read("out/p_0002.png") == second);

  // Frames all at one time would be the same picture: one frame.
  fs::remove_all(dir_ / "out");
  ASSERT_EQ(run("--time 5 5" + kQuick), 0) << stderr_;
  EXPECT_EQ(outputs(), std::vector<std::string>{"p_0000.png"});

  // An exact size, the film's aspect following; --height alone, the width following.
  ASSERT_EQ(run("--size 64 40 --frames 1 --samples 1 --occlusion 0 -o out/s.png"), 0) << stderr_;
  EXPECT_EQ(header(read("out/s.png")).width, 64);
  EXPECT_EQ(header(read("out/s.png")).height, 40);
  ASSERT_EQ(run("--height 30 --frames 1 --samples 1 --occlusion 0 -o out/h.png"), 0) << stderr_;
  EXPECT_EQ(header(read("out/h.png")).width, 45);
  EXPECT_EQ(header(read("out/h.png")).height, 30);

  // A contact sheet: tiles within their cap, one label each.
  ASSERT_EQ(run("--sheet --frames 6 --tile 40 --samples 1 --occlusion 0 -o out/sheet.png"), 0) << stderr_;
  const PngHeader sheet = header(read("out/sheet.png"));
  EXPECT_EQ(sheet.width, 3 * 40 + 4 * 6);
  EXPECT_EQ(sheet.height, 2 * 27 + 3 * 6);
}

TEST_F(RenderCommand, OutputIntoFoldersAndOnlyPictures) {
  // A folder, there or written with its separator: the usual names within it.
  fs::create_directories(dir_ / "out" / "pics");
  ASSERT_EQ(run("--frames 2 --width 48 --samples 1 --occlusion 0 -o out/pics"), 0) << stderr_;
  ASSERT_EQ(run("--frames 2 --width 48 --samples 1 --occlusion 0 -o out/new/"), 0) << stderr_;
  ASSERT_EQ(run("--frames 2 --sheet --width 48 --samples 1 --occlusion 0 -o out/pics"), 0) << stderr_;
  for (const char* name : {"out/pics/velqua_0000.png", "out/pics/velqua_0001.png", "out/new/velqua_0000.png",
                           "out/new/velqua_0001.png", "out/pics/velqua_sheet.png"}) {
    EXPECT_EQ(read(name).substr(1, 3), "PNG") << name;
  }
  fs::remove_all(dir_ / "out");

  struct Refused {
    const char* arguments;
    const char* message;
  };
  const Refused refused[] = {
      {"-o /dev/null", "--output /dev/null is not a file or a folder"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(std::string(c.arguments) + " --samples 1 --occlusion 0"), 2);
    EXPECT_EQ(stderr_.find(std::string("velqua-render: error: ") + c.message), 0u) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    EXPECT_TRUE(outputs().empty());
  }
  EXPECT_FALSE(fs::exists("/dev/null_0000.png"));
}

TEST_F(RenderCommand, FramingWarnsOfCropsAndTinyModels) {
  write("box.obj", kCube);
  struct Case {
    const char* arguments;
    const char* warning;  // part of the one warning line, or empty for none
  };
  const Case cases[] = {
      {"--preset isometric --film-size 1.2", "frame 0 (time 0): the picture crops the model at the top and bottom"},
      {"--preset orthographic --hshift 0.3 --film-size 1.5", "the picture crops the model at the left:"},
      {"--preset orthographic --film-size 0.5", "the film lies inside the model's outline"},
      {"--preset orthographic --position 0.4 0.4 -5 --film-size 30", "frame 0 (time 0): the model covers 0."},
      // A target at the model's corner: the screen height fits the model around it.
      {"--preset isometric --target 0 0 0", ""},
      // A shifted film: the screen height fits the model in the shifted film, up to half the
      // film and beyond (the target moves with it), or about a target given.
      {"--preset orthographic --hshift 0.3 --vshift -0.2", ""},
      {"--preset isometric --hshift 0.4999999", ""},
      {"--preset isometric --hshift 0.5 --vshift -0.5", ""},
      {"--preset isometric --hshift -0.7 --vshift 3", ""},
      {"--preset orthographic --target 0 0 0 --hshift -0.25", ""},
      {"--preset isometric", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(run(std::string("--obj box.obj --alpha -o out/w.png --width 96 --samples 2 --occlusion 0 ") + c.arguments), 0) << stderr_;
    if (*c.warning == '\0') {
      EXPECT_EQ(stderr_, "");
      // The whole model in the picture: its outermost rows and columns show none of it.
      const velqua::render::Image image = velqua::render::readPng(path("out/w.png"));
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          if (x > 0 && y > 0 && x + 1 < image.width && y + 1 < image.height) continue;
          ASSERT_EQ(image.alpha[static_cast<std::size_t>(y) * image.width + x], 0) << x << ", " << y;
        }
      }
    } else {
      EXPECT_EQ(stderr_.find("velqua-render: warning: "), 0u) << stderr_;
      EXPECT_NE(stderr_.find(c.warning), std::string::npos) << stderr_;
      EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    }
  }
}

TEST_F(RenderCommand, AlphaMakesTheBackgroundTransparent) {
  ASSERT_EQ(run("--alpha --preset isometric --no-overlay" + kQuick), 0) << stderr_;
  const std::string png = read("out/p_0000.png");
  EXPECT_EQ(header(png).colourType, 6) << "RGBA";
  // The library reads it back: the corners show sky, the middle the scene.
  ASSERT_EQ(run("--alpha --preset isometric --no-overlay --samples 2 --occlusion 0 --width 48 -o out/a.png"), 0);
  const velqua::render::Image image = velqua::render::readPng(path("out/a.png"));
  ASSERT_EQ(image.alpha.size(), static_cast<std::size_t>(image.width) * image.height);
  EXPECT_EQ(image.alpha.front(), 0);
  EXPECT_EQ(image.alpha.back(), 0);
  EXPECT_EQ(image.alpha[static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2], 255);
}

TEST_F(RenderCommand, EveryFrameIsCheckedBeforeAnyFileIsWritten) {
  // A fixed camera whose film shifts off the model from frame 2 on.
  write("shot", "position 0 2 -30\nframes 4\nkey FilmSize 0 14\nkey HShift 0 0\nkey HShift 3 2\n");
  EXPECT_EQ(run("--camera shot" + kQuick), 3);
  EXPECT_NE(stderr_.find("frame 2 (time 2): the model lies outside the film, to the left"), std::string::npos) << stderr_;
  EXPECT_TRUE(outputs().empty());
}

TEST_F(RenderCommand, PrintSettingsGivesThePanelsValues) {
  struct Case {
    const char* arguments;
    const char* lines;
  };
  const Case cases[] = {
      {"--oblique 45 0.5 --film-size 12",
       "  Screen Height     12 m\n  Horizontal Shift  0 %\n  Vertical Shift    0 %\n"
       "  Heading           -19.4712\u00b0\n  Pitch             19.4712\u00b0\n"},
      {"--preset Cavalier --film-size 8 --hshift 0.25 --vshift -0.1",
       "  Screen Height     8 m\n  Horizontal Shift  25 %\n  Vertical Shift    -10 %\n"
       "  Heading           -35.2644\u00b0\n  Pitch             35.2644\u00b0\n"},
      {"--preset military --film-size 5", "  Heading           0\u00b0\n  Pitch             -45\u00b0\n"},
      // The cavalier's drawing: the front true, depth toward the viewer drawn down and left.
      {"--axes 0 1 90 1 225 1", "  Heading           -35.2644\u00b0\n  Pitch             35.2644\u00b0\n"},
      {"--axes 0 1 90 1 225 1", "Camera item rotation: H 0\u00b0, P 0\u00b0, B 0\u00b0"},
      {"--preset pixel-art", "Camera item rotation: H 45\u00b0, P 30\u00b0, B 0\u00b0"},
      // Where the camera item stands: as given, or back from the target along the rays.
      {"--preset orthographic --position 1 2 -30 --film-size 5",
       "Camera item position: X 1 m, Y 2 m, Z -30 m\nCamera item rotation: H 0\u00b0, P 0\u00b0, B 0\u00b0"},
      {"--preset orthographic --heading 90 --target 0 1 0 --distance 10 --film-size 5",
       "Camera item position: X -10 m, Y 1 m, Z 0 m\n  looking at X 0 m, Y 1 m, Z 0 m from 10 m along its rays\n"
       "Camera item rotation: H 90\u00b0, P 0\u00b0, B 0\u00b0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(run(std::string(c.arguments) + " --print-settings"), 0) << stderr_;
    EXPECT_NE(read("stdout.txt").find(c.lines), std::string::npos) << read("stdout.txt");
    EXPECT_TRUE(outputs().empty());
  }
}

TEST_F(RenderCommand, VersionAndHelp) {
  ASSERT_EQ(run("--version"), 0);
  const std::string version = read("stdout.txt");
  EXPECT_EQ(version.rfind("velqua-render ", 0), 0u) << version;
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
  ASSERT_EQ(run("--help"), 0);
  EXPECT_NE(read("stdout.txt").find("--print-settings"), std::string::npos);
  // Every exit code, out of memory among them.
  for (const char* row : {"  0  done", "  1  out of memory", "  2  a bad option", "  3  an input file", "  4  a module", "  5  an output"}) {
    EXPECT_NE(read("stdout.txt").find(row), std::string::npos) << row;
  }
}

TEST_F(RenderCommand, RenderThreadsAreTheCoresTheProcessMayUse) {
  // The program inherits this process's affinity: one core allowed, one render thread.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int code = run("--frames 1" + kQuick);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(code, 0) << stderr_;
  EXPECT_NE(read("stdout.txt").find(", 1 thread, "), std::string::npos) << read("stdout.txt");
}

TEST_F(RenderCommand, DefaultsRenderTheDemoIntoPictures) {
  ASSERT_EQ(run("--width 64 --samples 1"), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
  const std::string out = read("stdout.txt");
  EXPECT_NE(out.find("camera rays/s"), std::string::npos) << out;
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(read("out/velqua_000" + std::to_string(f) + ".png").substr(1, 3), "PNG");
  }
}

}  // namespace
