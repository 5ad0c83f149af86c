// Seed corpora for the fuzz targets (fuzz/), made from states the module really saves:
//   load/    saved states: defaults, settings, animated channels, refused channels
//   panel/   value-id records (fuzz/fuzz_host.h) with the values those states carry
//   camera/  those values with real frames and film positions
#include <cstdio>
#include <cstring>

#include "tools/validate/validate.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace velqua::validate {
namespace {

void makeDirectory(const std::string& path) {
#if defined(_WIN32)
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0755);
#endif
}

void put(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

const std::uint32_t kIds[5] = {0x8001, 0x8003, 0x8004, 0x8005, 0x8006};

}  // namespace

int writeCorpus(const Options& options, const std::string& dir) {
  Context c(options, "write-corpus");
  Session s;
  if (!s.open(c)) return 1;
  Random r(20261218);
  for (const char* sub : {"", "/load", "/panel", "/camera"}) makeDirectory(dir + sub);

  struct Made {
    std::vector<std::uint8_t> state;
    double values[5];
  };
  std::vector<Made> made;
  const int kStates = 16;
  for (int k = 0; k < kStates; ++k) {
    if (k >= 12) s.host.refuseChannelCreation(1 + k % 5);
    void* instance = s.create(c);
    if (!instance) return 1;
    Made m;
    if (k < kGoldenCaseCount) {
      applyGoldenCase(s, instance, kGoldenCases[k]);
    } else {
      host::InterfaceRecord record{};
      emu::activateCameraInterface(*s.module, instance, &record);
      if (emu::Panel* panel = s.host.panel(record.panel)) {
        for (int p = 0; p < 5; ++p) panel->set(kIds[p], k % 4 == 0 ? r.hostileDouble() : r.setting());
      }
      if (k % 2) s.animate(instance, r, 1 + k % 4);
    }
    getValues(instance, m.values);
    m.state = s.save(instance);
    s.camera.destroy(instance);
    made.push_back(m);
  }

  int files = 0;
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (writeFile(dir + "/" + name, bytes)) ++files;
  };
  char name[64];
  for (std::size_t k = 0; k < made.size(); ++k) {
    std::snprintf(name, sizeof name, "load/state-%02zu", k);
    write(name, made[k].state);

    std::vector<std::uint8_t> panel;
    for (int p = 0; p < 5; ++p) {
      put(panel, &kIds[p], 4);
      put(panel, &made[k].values[p], 8);
    }
    const std::uint32_t other = k % 2 ? 0x8002u : 0x8007u;
    put(panel, &other, 4);
    put(panel, &made[k].values[0], 8);
    std::snprintf(name, sizeof name, "panel/edits-%02zu", k);
    write(name, panel);

    std::vector<std::uint8_t> camera;
    put(camera, made[k].values, sizeof made[k].values);
    CameraFrame frame = k % 3 == 0 ? standardFrame() : randomFrame(r);
    put(camera, &frame, sizeof frame);
    for (int i = 0; i < 4; ++i) {
      const double xy[2] = {r.uniform(-18, 18), r.uniform(-12, 12)};
      put(camera, xy, sizeof xy);
    }
    std::snprintf(name, sizeof name, "camera/shot-%02zu", k);
    write(name, camera);
  }
  std::printf("wrote %d corpus files under %s\n", files, dir.c_str());
  return files == 3 * kStates ? 0 : 1;
}

}  // namespace velqua::validate
