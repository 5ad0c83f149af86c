// The descriptor as the host reads it, and the activation of the camera server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/module_fixture.h"
#include "velqua/test/standard_frame.h"

namespace velqua::test {
namespace {

using emu::Service;

// Checks the module from the host's side: first the descriptor and its server table, then handler
// activation that succeeds, is refused for its version or lacks a service, and last the operations
// an activation hands over. The tests share the fixture's module, its camera server and a host
// that records its calls, so several of them prove a behaviour by what was or was not asked. Where
// a table must stay untouched, a copy taken beforehand is compared with it afterwards.
TEST_F(ModuleTest, DescriptorAndServerTableAreTheHostsWords) {
  const host::ModuleDescriptor& d = module->descriptor();
  EXPECT_EQ(d.identification, 0x04121994u);
  EXPECT_EQ(d.hostWord1, 3u);
  EXPECT_EQ(d.hostWord2, 0x300u);
  ASSERT_NE(d.startup, nullptr);
  EXPECT_EQ(d.startup(), 4);
  // The second call must answer as the first did, so startup may not depend on running only once.
  EXPECT_EQ(d.startup(), 4);
  ASSERT_NE(d.shutdown, nullptr);
  d.shutdown();

  const auto servers = module->servers();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_STREQ(servers[0]->className, "CameraHandler");
  EXPECT_STREQ(servers[1]->className, "CameraInterface");
  for (const host::ServerRecord* s : servers) {
    EXPECT_STREQ(s->serverName, "Norvane0.1.2");
    EXPECT_NE(s->activate, nullptr);
    EXPECT_EQ(s->reserved, 0u);
  }
  // Reads one past the two counted servers: the table closes with a record whose four members are
  // all zero, which marks its end for a reader walking it.
  const host::ServerRecord& end = d.servers[2];
  EXPECT_TRUE(!end.className && !end.serverName && !end.activate && !end.reserved);
  // Loading ran nothing: no service was asked for.
  EXPECT_TRUE(host.calls().empty());
}

// The two host tables, byte for byte, as the activation left them.
struct Tables {
  host::CameraHandlerTable handler;
  host::InstanceFunctionTable instance;
};

// Copies both tables by value, so the result keeps the old contents when the camera is activated
// afterwards.
Tables tablesOf(const emu::CameraServer& c) { return {c.handler, c.instanceFunctions}; }

// Compares raw bytes rather than chosen members, so the host's own words count as much as the
// function pointers.
bool same(const Tables& a, const Tables& b) {
  return std::memcmp(&a.handler, &b.handler, sizeof a.handler) == 0 &&
         std::memcmp(&a.instance, &b.instance, sizeof a.instance) == 0;
}

TEST_F(ModuleTest, HandlerActivationRefusesOtherVersionsWithoutLookingAnythingUp) {
  const Tables before = tablesOf(camera);
  for (int version : {0, 2, 3, 4, -1}) {
    // Status 1 stands for a refused version; a missing service gives 2 instead.
    EXPECT_EQ(camera.activate(*module, version), 1) << version;
  }
  EXPECT_EQ(host.lookupCount(""), 0u);
  EXPECT_TRUE(same(tablesOf(camera), before));
}

TEST_F(ModuleTest, HandlerActivationFillsBothTablesAndKeepsTheHostsWords) {
  ASSERT_EQ(camera.activate(*module), 0);
  // The order is part of the check, since the loop compares call i with name i.
  const std::vector<std::string> asked = {"LWVParmFuncs 2", "LW Item Info 4",
                                          "Animation Envelopes", "LW Time Info"};
  ASSERT_EQ(host.calls().size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(host.calls()[i].service, Service::Lookup);
    EXPECT_EQ(host.calls()[i].text, asked[i]);
    EXPECT_EQ(host.calls()[i].words, std::vector<std::uintptr_t>{0});
  }
  EXPECT_EQ(camera.handler.instanceFunctions, &camera.instanceFunctions);
  EXPECT_EQ(camera.handler.hostWord1, emu::CameraServer::kHostWord1);
  EXPECT_EQ(camera.handler.hostWord2, emu::CameraServer::kHostWord2);
  EXPECT_EQ(camera.instanceFunctions.hostData, reinterpret_cast<void*>(emu::Host::globalLookup()));
  const host::InstanceFunctionTable& t = camera.instanceFunctions;
  EXPECT_TRUE(t.create && t.destroy && t.copy && t.load && t.save && t.describe);
  const host::CameraHandlerTable& h = camera.handler;
  EXPECT_TRUE(h.refresh && h.preview && h.evaluate && h.flags);
  EXPECT_EQ(camera.flags(nullptr), 0);

  // A second activation with the same services hands over the same operations.
  const Tables first = tablesOf(camera);
  emu::CameraServer again;
  ASSERT_EQ(again.activate(*module), 0);
  // This table can be compared whole because its hostData is the same lookup for both servers. The
  // handler table points to its own server's instance table, so it is compared slot by slot.
  EXPECT_EQ(std::memcmp(&again.instanceFunctions, &first.instance, sizeof first.instance), 0);
  EXPECT_EQ(again.handler.refresh, first.handler.refresh);
  EXPECT_EQ(again.handler.preview, first.handler.preview);
  EXPECT_EQ(again.handler.evaluate, first.handler.evaluate);
  EXPECT_EQ(again.handler.flags, first.handler.flags);
}

TEST_F(ModuleTest, HandlerActivationWithAServiceMissingMakesAllLookupsAndTouchesNoTable) {
  for (const char* missing : {"LWVParmFuncs 2", "LW Item Info 4", "Animation Envelopes",
                              "LW Time Info"}) {
    SCOPED_TRACE(missing);
    // Restores the service withheld in the previous round; without this, two would be missing from
    // the second round on.
    host.provideAll();
    host.withhold(missing);
    host.clearCalls();
    emu::CameraServer fresh;
    const Tables before = tablesOf(fresh);
    EXPECT_EQ(fresh.activate(*module), 2);
    // All four lookups are expected even when the first name is the missing one, so the module may
    // not stop at the first failure.
    EXPECT_EQ(host.lookupCount(""), 4u);
    EXPECT_EQ(host.calls().size(), 4u);
    EXPECT_TRUE(same(tablesOf(fresh), before));
  }
}

TEST_F(ModuleTest, AFailedActivationLeavesEarlierCamerasWorking) {
  activate();
  void* instance = newInstance();
  for (const char* missing : {"LWVParmFuncs 2", "LW Item Info 4"}) {
    SCOPED_TRACE(missing);
    host.provideAll();
    host.withhold(missing);
    // A separate server is refused while the fixture's camera keeps its tables. Had the failed
    // attempt replaced the services in use, the operations below would fail.
    emu::CameraServer refused;
    EXPECT_EQ(refused.activate(*module), 2);
    host.provideAll();

    // Refresh, save, creation and destruction still reach the services of the first one.
    host.setTime(0.0);
    EXPECT_EQ(camera.refresh(instance), 0);
    emu::MemoryStream stream;
    EXPECT_EQ(camera.save(instance, stream.saveState()), nullptr);
    void* another = camera.create(host.makeItem());
    ASSERT_NE(another, nullptr);
    camera.destroy(another);
  }
  camera.destroy(instance);
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

TEST_F(ModuleTest, PreviewAndRaySlotsAreTheCameraMathematics) {
  activate();
  void* instance = newInstance();
  // The order is film size, horizontal and vertical shift, then the two tilts. With zero tilts the
  // expected numbers are exact in binary, so they are compared without a tolerance.
  setValues(instance, 2.0, 0.25, -0.5, 0.0, 0.0);
  const CameraFrame frame = standardFrame();
  RayResult ray;
  EXPECT_EQ(camera.evaluateRay(instance, 12, -6, &ray, &frame), 1);
  EXPECT_EQ(ray.rayOrigin.x, 1.75);
  EXPECT_EQ(ray.rayOrigin.y, -1.5);
  EXPECT_EQ(ray.rayDirection.z, 1.0);
  ProjectionMatrix m;
  EXPECT_EQ(camera.preview(instance, &m, &frame), 1);
  EXPECT_EQ(m.element[0], 12.0);
  EXPECT_EQ(m.element[12], -9.0);
  // Neither asks the host for anything.
  EXPECT_TRUE(host.calls().empty());
  // Comes after the check for an empty call list, because destruction itself reaches the host's
  // services.
  camera.destroy(instance);
}

}  // namespace
}  // namespace velqua::test
