// The lifecycle storm: random sequences of the host's instance operations against a host that
// counts every channel, checked against a model of the five values.
#include <cmath>
#include <cstring>
#include <set>

#include "tools/validate/checks.h"
#include "tools/validate/module_heap.h"
#include "tools/validate/process.h"

namespace velqua::validate {
namespace {

// Pairs a live instance with the five values it is predicted to hold. The instance belongs to the
// module and is released through destroy(); dropping the Camera alone would leak it.
struct Camera {
  void* instance;
  double model[5];
  bool known;  // whether model holds what the instance must hold
};

// A state taken by save(), which load() can put into a camera other than the one it came from,
// even after that one is destroyed. The values are kept at float precision, since that is what the
// bytes give back: 0.1 returns as about 0.10000000149.
struct SavedState {
  std::vector<std::uint8_t> bytes;
  double values[5];  // the floats it carries, widened
};

// Each operation picks its target at random, acts on the instance through the host's tables,
// changes the model in the same way and compares the two with matches(). All but create() index
// cameras_ and need it non-empty, which run() ensures.
class Storm {
 public:
  Storm(Context& c, const emu::Module& module, ModuleHeap& heap)
      : c_(c), module_(module), heap_(heap) {}

  // One sequence on a host of its own; false stops the storm.
  bool run(long sequence);

 private:
  bool matches(const Camera& cam, const char* after);
  void create();
  void destroy(std::size_t i);
  void copy();
  void save();
  void load();
  void refresh();
  void edit();
  void animate();

  Context& c_;
  const emu::Module& module_;
  ModuleHeap& heap_;
  std::unique_ptr<emu::Host> host_;
  // Points at a local of run(), so the operations may use it only while run() is executing.
  emu::CameraServer* camera_ = nullptr;
  std::vector<Camera> cameras_;
  std::vector<SavedState> saved_;
  long sequence_ = 0;
  // Nothing sets this back to true: one failure ends the sequence and, through run()'s result, the
  // storm.
  bool ok_ = true;
};

// Reports the first differing value only and clears ok_, so a caller need not act on the result.
bool Storm::matches(const Camera& cam, const char* after) {
  if (!cam.known) return true;
  for (int p = 0; p < 5; ++p) {
    const double v = valueOf(cam.instance, p);
    if (!sameBits(v, cam.model[p])) {
      c_.fail("sequence %ld, after %s: value %d is %s, expected %s", sequence_, after, p,
              show(v).c_str(), show(cam.model[p]).c_str());
      ok_ = false;
      return false;
    }
  }
  return true;
}

void Storm::create() {
  Random& r = c_.random;
  // Either the heap or the host refuses something; a channel refusal is used up by this
  // creation's own five channels.
  const bool refuseHeap = heap_.active() && r.chance(5);
  if (refuseHeap) {
    heap_.refuse(1);
  } else if (r.chance(15)) {
    host_->refuseChannelCreation(1 + static_cast<int>(r.below(5)));
  }
  // Counted before makeItem() runs, so the comparison below relies on makeItem() adding nothing to
  // calls().
  const std::size_t callsBefore = host_->calls().size();
  host::HostError error = nullptr;
  void* instance = camera_->create(host_->makeItem(), &error);
  if (refuseHeap) {
    // A refused allocation must give no instance and this exact text, and must fail before the
    // module asks the host for anything.
    if (instance || !error || std::strcmp(error, "Couldn't allocate instance data.") != 0 ||
        host_->calls().size() != callsBefore) {
      c_.fail("sequence %ld: with the heap exhausted creation gave %p, error \"%s\", %zu host calls",
              sequence_, instance, error ? error : "(none)", host_->calls().size() - callsBefore);
      ok_ = false;
      // An unexpected instance is not in cameras_, so the clean-up at the end of run() would not
      // reach it.
      if (instance) camera_->destroy(instance);
    }
    return;
  }
  // A refused channel is no excuse here: the instance must still be made, with a null handle
  // allowed in that channel's place.
  if (!instance) {
    c_.fail("sequence %ld: creation failed: %s", sequence_, error ? error : "(no error)");
    ok_ = false;
    return;
  }
  Camera cam = {instance, {1.0, 0.0, 0.0, 0.0, 0.0}, true};
  // No two live instances share a channel.
  std::set<void*> handles;
  for (const Camera& other : cameras_) {
    for (int p = 0; p < 5; ++p) {
      // Null handles stay out of the set; otherwise two instances that were each refused a channel
      // would seem to share one.
      if (void* h = emu::channelHandleOf(other.instance, p)) handles.insert(h);
    }
  }
  for (int p = 0; p < 5; ++p) {
    void* h = emu::channelHandleOf(instance, p);
    // The insertion also fails when the new instance holds the same handle twice.
    if (h && !handles.insert(h).second) {
      c_.fail("sequence %ld: a new instance holds a channel another instance holds", sequence_);
      ok_ = false;
    }
  }
  cameras_.push_back(cam);
  matches(cameras_.back(), "creation");
}

void Storm::destroy(std::size_t i) {
  camera_->destroy(cameras_[i].instance);
  cameras_.erase(cameras_.begin() + static_cast<long>(i));
}

void Storm::copy() {
  Random& r = c_.random;
  const std::size_t to = r.below(cameras_.size());
  const std::size_t from = r.chance(20) ? to : r.below(cameras_.size());
  Camera& dst = cameras_[to];
  const Camera& src = cameras_[from];
  void* handlesBefore[5];
  // Copying must move values, not channels. If two instances held one handle, destroying both
  // would destroy that channel twice.
  for (int p = 0; p < 5; ++p) handlesBefore[p] = emu::channelHandleOf(dst.instance, p);
  const std::size_t channelsBefore = host_->channels().size();
  host::HostError error = camera_->copy(dst.instance, src.instance);
  if (error) {
    c_.fail("sequence %ld: copy returned an error: %s", sequence_, error);
    ok_ = false;
  }
  std::memcpy(dst.model, src.model, sizeof dst.model);
  dst.known = src.known;
  matches(dst, to == from ? "a self-copy" : "a copy");
  for (int p = 0; p < 5; ++p) {
    if (emu::channelHandleOf(dst.instance, p) != handlesBefore[p]) {
      c_.fail("sequence %ld: copy changed the destination's channel %d", sequence_, p);
      ok_ = false;
    }
  }
  // The list keeps destroyed channels too, so a channel made and destroyed within the copy would
  // still raise the size.
  if (host_->channels().size() != channelsBefore) {
    c_.fail("sequence %ld: copy made channels", sequence_);
    ok_ = false;
  }
  // A later change of the copy leaves its source alone.
  if (to != from) {
    host::InterfaceRecord record{};
    if (emu::activateCameraInterface(module_, dst.instance, &record) == 0) {
      if (emu::Panel* panel = host_->panel(record.panel)) {
        const int p = static_cast<int>(r.below(5));
        const double v = r.setting();
        panel->set(kValueIds[p], v);
        dst.model[p] = v;
        matches(dst, "editing a copy");
        // The source's model was not touched by the edit, so storage shared between the two
        // instances shows up here as a mismatch.
        matches(cameras_[from], "editing its copy (the source changed)");
      }
    }
  }
}

void Storm::save() {
  Camera& cam = cameras_[c_.random.below(cameras_.size())];
  emu::MemoryStream stream;
  host::HostError error = camera_->save(cam.instance, stream.saveState());
  if (error) {
    c_.fail("sequence %ld: save failed: %s", sequence_, error);
    ok_ = false;
    return;
  }
  SavedState state;
  state.bytes = stream.bytes();
  double now[5];
  getValues(cam.instance, now);
  // Taken from the instance rather than the model; the closing matches() ties the two together and
  // shows that saving changed nothing.
  for (int p = 0; p < 5; ++p) state.values[p] = widened(now[p]);
  // Drops the oldest state first, so at most eight are held.
  if (saved_.size() >= 8) saved_.erase(saved_.begin());
  saved_.push_back(std::move(state));
  matches(cam, "a save");
}

void Storm::load() {
  if (saved_.empty()) return;
  Camera& cam = cameras_[c_.random.below(cameras_.size())];
  const SavedState& state = saved_[c_.random.below(saved_.size())];
  host::HostError error = camera_->load(cam.instance, emu::MemoryStream(state.bytes).loadState());
  // (The stream above lives for the whole statement.)
  if (error) {
    c_.fail("sequence %ld: loading a state saved by the module failed: %s", sequence_, error);
    ok_ = false;
    return;
  }
  std::memcpy(cam.model, state.values, sizeof cam.model);
  cam.known = true;
  matches(cam, "a load");
}

void Storm::refresh() {
  Camera& cam = cameras_[c_.random.below(cameras_.size())];
  const double t = c_.random.uniform(-5.0, 30.0);
  // Set before the refresh, so that the module and the model below both read the channels at the
  // same time t.
  host_->setTime(t);
  if (camera_->refresh(cam.instance) != 0) {
    c_.fail("sequence %ld: refresh did not return 0", sequence_);
    ok_ = false;
  }
  for (int p = 0; p < 5; ++p) {
    // A value without a channel keeps its model. If channel 2 was refused, model[2] stays as it
    // was while the other four take their channel's value at t.
    if (const emu::Channel* channel = host_->channel(emu::channelHandleOf(cam.instance, p))) {
      cam.model[p] = channel->valueAt(t);
    }
  }
  matches(cam, "a refresh");
}

void Storm::edit() {
  Camera& cam = cameras_[c_.random.below(cameras_.size())];
  host::InterfaceRecord record{};
  if (emu::activateCameraInterface(module_, cam.instance, &record) != 0) return;
  emu::Panel* panel = host_->panel(record.panel);
  if (!panel) return;
  const int p = static_cast<int>(c_.random.below(5));
  const double v = c_.random.setting();
  panel->set(kValueIds[p], v);
  // The full double is expected back, without the float rounding that a load brings.
  cam.model[p] = v;
  matches(cam, "a panel edit");
}

// The model stays as it is, because a new key may reach the instance's values only at a refresh.
// Any later matches() before that would catch a value that moved early.
void Storm::animate() {
  Camera& cam = cameras_[c_.random.below(cameras_.size())];
  emu::Channel* channel = host_->channel(emu::channelHandleOf(cam.instance, static_cast<int>(c_.random.below(5))));
  if (channel) channel->setKey(c_.random.uniform(-5.0, 30.0), c_.random.setting());
}

bool Storm::run(long sequence) {
  sequence_ = sequence;
  cameras_.clear();
  saved_.clear();
  // Destroys an old host before the next is constructed; the assignment alone would let both exist
  // for a moment.
  host_.reset();
  host_ = std::make_unique<emu::Host>();
  emu::CameraServer camera;
  camera_ = &camera;
  if (camera.activate(module_) != 0) {
    c_.fail("sequence %ld: activation failed", sequence);
    return false;
  }
  // Counted after activation, so blocks the module takes while activating are not held against the
  // sequence.
  const long heapBefore = static_cast<long>(heap_.liveBlocks());
  const int steps = 1 + static_cast<int>(c_.random.below(24));
  for (int step = 0; step < steps && ok_; ++step) {
    // With no cameras the step must create one, which keeps below(cameras_.size()) from being
    // called with 0. Otherwise 0 to 7 pick the cases below and 8 falls to the ray evaluation.
    const std::uint64_t op = cameras_.empty() ? 0 : c_.random.below(9);
    switch (op) {
      case 0: create(); break;
      case 1: destroy(c_.random.below(cameras_.size())); break;
      case 2: copy(); break;
      case 3: save(); break;
      case 4: load(); break;
      case 5: refresh(); break;
      case 6: edit(); break;
      case 7: animate(); break;
      default: {
        RayResult ray;
        CameraFrame frame = standardFrame();
        camera.evaluateRay(cameras_[c_.random.below(cameras_.size())].instance, 3, -2, &ray, &frame);
        break;
      }
    }
  }
  while (!cameras_.empty()) destroy(cameras_.size() - 1);

  // Every channel the module made was destroyed exactly once; the host saw no misuse.
  for (const emu::Channel& channel : host_->channels()) {
    // A count of 0 is a leaked channel, 2 a double destruction. This holds only once the loop
    // above has destroyed the remaining cameras, which it does after a failure too.
    if (channel.destroyCount() != 1) {
      c_.fail("sequence %ld: channel %d (%s) destroyed %d times", sequence, channel.serial(),
              channel.name().c_str(), channel.destroyCount());
      ok_ = false;
    }
  }
  if (!host_->faults().empty()) {
    c_.fail("sequence %ld: the host saw misuse: %s", sequence, host_->faults()[0].c_str());
    ok_ = false;
  }
  // Compared for inequality, so ending with fewer blocks than at the start fails as well; the
  // reported difference is then negative.
  if (heap_.active() && static_cast<long>(heap_.liveBlocks()) != heapBefore) {
    c_.fail("sequence %ld: the module holds %ld heap blocks more than before", sequence,
            static_cast<long>(heap_.liveBlocks()) - heapBefore);
    ok_ = false;
  }
  camera_ = nullptr;
  host_.reset();
  return ok_;
}

}  // namespace

// One module serves all sequences while each gets a fresh host, so state the module keeps from one
// sequence can affect the next. Without a redirected heap, the heap refusals and the block balance
// are skipped and the rest still runs.
void checkLifecycleStorm(Context& c) {
  std::unique_ptr<emu::Module> module = loadModule(c);
  if (!module) return;
  ModuleHeap heap(*module);
  if (!heap.active()) c.note("the module's heap imports could not be redirected: no heap count");
  const long sequences = c.tiered(10000, 200000);
  Storm storm(c, *module, heap);
  const double start = nowSeconds();
  long done = 0;
  for (; done < sequences; ++done) {
    // The failing sequence is not counted: if sequence 7 fails, done stays 7, the number that
    // passed.
    if (!storm.run(done)) break;
  }
  c.note("%ld sequences in %.2f s; the module made %ld heap allocations and %ld frees, holds %zu blocks",
         done, nowSeconds() - start, heap.allocations(), heap.frees(), heap.liveBlocks());
  c.expect(heap.strangeFrees() == 0, "the module freed %ld blocks it never allocated", heap.strangeFrees());
}

}  // namespace velqua::validate
