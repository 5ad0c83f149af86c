// The module as a file and as a set of servers: loading, activation with bad requests, and
// repeated load and unload.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "emu/module_file.h"
#include "tools/validate/checks.h"
#include "tools/validate/process.h"

namespace velqua::validate {
namespace {

// The cast to unsigned char comes first because tolower is undefined for negative values, which a
// plain char above 0x7F can be. The argument is a copy, so the caller's name keeps its case.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// compare clips the range to the string's length, so a name shorter than the prefix simply
// compares unequal and an empty one needs no test of its own.
bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Libraries every system has: a module may need these and nothing else.
bool systemLibrary(const std::string& name, bool pe) {
  const std::string n = lower(name);
  if (pe) {
    // PE names are compared whole, after lowering, so "KERNEL32.dll" matches. ELF names below are
    // compared by prefix because a version number follows: "libc.so.6" matches "libc.so.".
    return n == "kernel32.dll" || n == "msvcrt.dll" || n == "ntdll.dll" || n == "ucrtbase.dll" ||
           startsWith(n, "api-ms-win-");
  }
  return startsWith(n, "libc.so.") || startsWith(n, "libm.so.") || startsWith(n, "libgcc_s.so.") ||
         startsWith(n, "libstdc++.so.") || startsWith(n, "ld-linux");
}

// The functions a camera module of this kind may import from the C runtime (PE: msvcrt.dll;
// ELF: the undefined symbols): zero-filled allocation and its release, and the block moves the
// compiler emits for plain copies. Anything else is a dependency the module's work does not
// need, most often the toolchain's start-up code.
bool expectedFunction(const std::string& name) {
  // The match is exact and case-sensitive, so a name with any suffix or leading underscore counts
  // as unexpected.
  return name == "calloc" || name == "free" || name == "memcpy" || name == "memmove" ||
         name == "memset";
}


// A recognisable fill for host records, to see what a call wrote.
template <typename T>
void fill(T* record, unsigned char byte) {
  std::memset(static_cast<void*>(record), byte, sizeof *record);
}
template <typename T>
bool untouched(const T& record, unsigned char byte) {
  // Every byte is compared, padding included, so this holds only for a record that went through
  // fill with the same byte and had no field set afterwards. Records with a field set by hand are
  // compared with a snapshot instead.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof record; ++i) {
    if (p[i] != byte) return false;
  }
  return true;
}

// A second lookup function: it serves the current host like the emulator's own but counts its
// calls, so a check sees which lookup the module kept.
int gOtherLookupCalls = 0;
// The answer is the same as the host's own lookup gives, so the module behaves alike with either
// and the counter alone tells them apart. Whoever relies on the counter must zero it first.
void* VELQUA_HOSTCALL otherLookup(const char* name, int flags) {
  ++gOtherLookupCalls;
  return emu::Host::globalLookupFunction(name, flags);
}

// Calls the server's activate directly, so a check chooses the version, the lookup and the table
// contents itself. A missing server or function gives -1, which differs from the 0, 1 and 2 that
// the checks expect and so shows up as a failure.
int activateHandler(const emu::Module& module, int version, host::GlobalLookup lookup,
                    host::CameraHandlerTable* handler) {
  const host::ServerRecord* server = module.server(host::kCameraHandlerClass);
  return server && server->activate ? server->activate(version, lookup, handler, nullptr) : -1;
}

int activateInterface(const emu::Module& module, int version, host::GlobalLookup lookup,
                      host::InterfaceRecord* record) {
  const host::ServerRecord* server = module.server(host::kCameraInterfaceClass);
  return server && server->activate ? server->activate(version, lookup, record, nullptr) : -1;
}

// The order is part of the check: missingServices uses the index both as the bit in its mask and
// as the position of the expected lookup, and failedActivationLeavesCameras takes the first two
// entries.
const char* const kRequired[4] = {"LWVParmFuncs 2", "LW Item Info 4", "Animation Envelopes",
                                  "LW Time Info"};

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// What the loading check's cases share: the file as read, then the module loaded on a host of
// its own and activated. Torn down camera first, then the module (unloaded), then the host.
struct Loading {
  std::string path;
  emu::ModuleFileInfo info;
  // This and the next flag are set by exportsAlone from the file's contents, and the import and
  // load-time cases choose their rules by them.
  bool pe = false;
  bool instrumented = false;
  // Optional so that the host can be made just before loading and ended by hand in the last case.
  // It stands before the module because members are destroyed in reverse order, and the module
  // must go first.
  std::optional<emu::Host> host;
  std::unique_ptr<emu::Module> module;
  emu::CameraServer camera;
  // Measured in the cases that load and activate, and kept here so that interfaceActivation can
  // report all the timings in one note.
  double loadSeconds = 0, handlerSeconds = 0;
};

// What the file declares to the system's loader: the one export.
bool exportsAlone(Context& c, Loading& l) {
  std::string error;
  // Fills the info that the next three cases read, so a file that cannot be read ends the case
  // with false rather than leaving them to judge empty lists.
  if (!emu::readModuleFile(l.path, &l.info, &error)) {
    c.fail("cannot read the module file: %s", error.c_str());
    return false;
  }
  const emu::ModuleFileInfo& info = l.info;
  // The format text decides the rules from here on: anything that does not begin with "PE" is
  // treated as ELF.
  l.pe = startsWith(info.format, "PE");
  std::string exports;
  for (const std::string& e : info.exports) exports += (exports.empty() ? "" : ", ") + e;
  c.note("%s, exports: %s", info.format.c_str(), exports.empty() ? "(none)" : exports.c_str());
  // The size is tested first, so an empty export list fails the expectation without element 0
  // being read.
  c.expect(info.exports.size() == 1 && info.exports[0] == "_mod_descrip",
           "the export table must hold _mod_descrip alone, it holds: %s", exports.c_str());
  l.instrumented = emu::sanitizerInstrumented(info);
  if (l.instrumented) {
    c.note("instrumented by a sanitizer: its runtime's symbols and load-time functions are not judged");
  }
  return true;
}

// The imports: system libraries alone, and from them the expected functions alone.
bool expectedImports(Context& c, Loading& l) {
  const emu::ModuleFileInfo& info = l.info;
  // For PE this adds up the functions listed under each library. For ELF it is replaced below by
  // the number of undefined symbols, since an ELF symbol table does not say which library a symbol
  // comes from.
  std::size_t functionCount = 0;
  for (const emu::ImportedLibrary& library : info.imports) {
    std::string functions;
    for (const std::string& f : library.functions) functions += (functions.empty() ? "" : " ") + f;
    c.note("imports %s%s%s", library.name.c_str(), functions.empty() ? "" : ": ", functions.c_str());
    c.expect(systemLibrary(library.name, l.pe), "imports %s, which is not a system library",
             library.name.c_str());
    // From a PE file the functions, named by library: only the C runtime's expected ones.
    const bool runtime = lower(library.name) == "msvcrt.dll";
    std::string unexpected;
    for (const std::string& f : library.functions) {
      // A system library passes the test above, yet its functions still count as unexpected unless
      // it is msvcrt.dll. So calloc from msvcrt.dll passes, while Sleep from kernel32.dll or
      // calloc from ucrtbase.dll is reported. A library listed without functions passes.
      if (!runtime || !expectedFunction(f)) unexpected += (unexpected.empty() ? "" : " ") + f;
    }
    c.expect(unexpected.empty(), "imports from %s outside the expected set: %s",
             library.name.c_str(), unexpected.c_str());
    functionCount += library.functions.size();
  }
  if (!l.pe) {
    std::string undefined, unexpected;
    for (const std::string& u : info.undefined) {
      undefined += (undefined.empty() ? "" : " ") + u;
      // A sanitizer build needs its runtime's symbols, so there the list is still noted but
      // nothing in it is held against the module.
      if (!l.instrumented && !expectedFunction(u)) unexpected += (unexpected.empty() ? "" : " ") + u;
    }
    c.note("undefined symbols: %s", undefined.empty() ? "(none)" : undefined.c_str());
    c.expect(unexpected.empty(), "needs symbols outside the expected set: %s", unexpected.c_str());
    functionCount = info.undefined.size();
  }
  c.note("%zu imported functions (expected at most: calloc free memcpy memmove memset)", functionCount);
  return true;
}

// Loading runs none of the module's code but a PE file's entry point.
bool nothingRunsAtLoad(Context& c, Loading& l) {
  const emu::ModuleFileInfo& info = l.info;
  // This note only reports. The entry point and the 0x400 bit carry no expectation; thread-local
  // storage and the loader's calls are judged below, and only when the module is not instrumented.
  c.note("at load: %s%s, %d loader calls%s", l.pe ? "an entry point" : "no entry point",
         info.threadLocalStorage ? ", thread-local storage" : "", info.loaderCalls,
         l.pe ? (info.dllCharacteristics & 0x400 ? ", NO_SEH" : ", SEH handlers allowed") : "");
  if (!l.instrumented) {
    c.expect(!info.threadLocalStorage, "the module has thread-local storage, set up at load");
    c.expect(info.loaderCalls == 0, "the system's loader runs %d of the module's functions at load "
             "or unload (%s)", info.loaderCalls, l.pe ? "TLS callbacks" : "init and fini functions");
  }
  return true;
}

// Purely informative: there is no expectation here, so a missing resource cannot fail the check.
// Its absence is noted for PE alone, as ELF has no such resource.
bool versionResource(Context& c, Loading& l) {
  const emu::ModuleFileInfo& info = l.info;
  if (info.version.present) {
    c.note("version resource: %s %s (file %s), \"%s\", \"%s\"",
           info.version.text("ProductName").c_str(), info.version.text("ProductVersion").c_str(),
           info.version.fileVersion.c_str(), info.version.text("FileDescription").c_str(),
           info.version.text("LegalCopyright").c_str());
  } else if (l.pe) {
    c.note("no version resource");
  }
  return true;
}

// Loading, timed, and the descriptor's words and functions.
bool descriptor(Context& c, Loading& l) {
  // The host exists before any of the module's code can run, and it is made before the clock
  // starts, so its construction is not counted as loading time.
  l.host.emplace();
  std::string error;
  const double t0 = nowSeconds();
  l.module = emu::Module::load(l.path, &error);
  l.loadSeconds = nowSeconds() - t0;
  if (!c.expect(l.module != nullptr, "does not load: %s", error.c_str())) return false;
  const host::ModuleDescriptor& d = l.module->descriptor();
  // The casts make the arguments fit %lx whatever integer type the descriptor's words have.
  c.expect(d.hostWord1 == 3 && d.hostWord2 == 0x300,
           "descriptor words 1 and 2 are %#lx and %#lx, expected 3 and 0x300",
           static_cast<unsigned long>(d.hostWord1), static_cast<unsigned long>(d.hostWord2));
  if (c.expect(d.startup != nullptr, "no startup function")) {
    // Startup runs here once, before any server is used. Shutdown is only looked for in this case;
    // interfaceActivation calls it after the instance is destroyed.
    const int started = d.startup();
    c.expect(started == 4, "startup returned %d, expected 4", started);
  }
  c.expect(d.shutdown != nullptr, "no shutdown function");
  return true;
}

bool serverRecords(Context& c, Loading& l) {
  const std::vector<const host::ServerRecord*> servers = l.module->servers();
  c.expect(servers.size() == 2, "%zu servers, expected 2", servers.size());
  for (const host::ServerRecord* s : servers) {
    // Null names are replaced before printing, since passing null to %s is undefined; the
    // expectation below then reports them as missing.
    c.note("server %s \"%s\"", s->className ? s->className : "(null)",
           s->serverName ? s->serverName : "(null)");
    c.expect(s->className && s->serverName && s->activate && s->reserved == 0,
             "server record with a missing field");
    c.expect(s->serverName && std::strcmp(s->serverName, "Norvane0.1.2") == 0,
             "server name \"%s\", expected \"Norvane0.1.2\"", s->serverName ? s->serverName : "");
  }
  // The count alone would accept two servers of the same class, so each class is also looked up by
  // name.
  c.expect(l.module->server(host::kCameraHandlerClass) != nullptr, "no CameraHandler server");
  c.expect(l.module->server(host::kCameraInterfaceClass) != nullptr, "no CameraInterface server");
  return true;
}

// The handler's activation, timed: the host's words kept, every operation slot filled.
bool handlerActivation(Context& c, Loading& l) {
  emu::CameraServer& camera = l.camera;
  const double t0 = nowSeconds();
  // Activates the shared camera rather than a local one, because interfaceActivation creates its
  // instance through the tables filled here.
  const int handlerResult = camera.activate(*l.module);
  l.handlerSeconds = nowSeconds() - t0;
  // Both signs are required, the result 0 and the camera counting itself active, before any of its
  // tables is inspected.
  if (!c.expect(handlerResult == 0 && camera.active(), "CameraHandler activation gave %d",
                handlerResult)) {
    return false;
  }
  c.expect(camera.handler.hostWord1 == emu::CameraServer::kHostWord1 &&
               camera.handler.hostWord2 == emu::CameraServer::kHostWord2,
           "activation changed the host's words 1 and 2 of the handler record");
  // The word is compared with the host's own lookup as a plain address, hence the cast from
  // function pointer to void pointer.
  c.expect(camera.instanceFunctions.hostData == reinterpret_cast<void*>(emu::Host::globalLookup()),
           "instance table word 0 is not the lookup function");
  c.expect(camera.instanceFunctions.create && camera.instanceFunctions.destroy &&
               camera.instanceFunctions.copy && camera.instanceFunctions.load &&
               camera.instanceFunctions.save && camera.instanceFunctions.describe &&
               camera.handler.refresh && camera.handler.preview && camera.handler.evaluate &&
               camera.handler.flags,
           "activation left an operation slot empty");
  return true;
}

// The interface's activation on a new camera, timed; the camera's description, flags and
// refresh; then the module shut down.
bool interfaceActivation(Context& c, Loading& l) {
  emu::Host& host = *l.host;
  emu::CameraServer& camera = l.camera;
  void* instance = camera.create(host.makeItem());
  if (!c.expect(instance != nullptr, "creation failed")) return false;
  host::InterfaceRecord record{};
  const double t0 = nowSeconds();
  const int interfaceResult = emu::activateCameraInterface(*l.module, instance, &record);
  // The clock is stopped right after the call, so neither creating the camera nor looking up its
  // panel is counted.
  const double interfaceSeconds = nowSeconds() - t0;
  c.expect(interfaceResult == 0, "CameraInterface activation gave %d", interfaceResult);
  c.expect(host.panel(record.panel) != nullptr && record.word2 == 0 && record.word3 == 0,
           "the interface record is not (panel, 0, 0)");
  const char* text = camera.describe(instance);
  c.expect(text && std::strcmp(text, "Quorreth") == 0, "describe gave \"%s\"", text ? text : "(null)");
  c.expect(camera.flags(instance) == 0, "flags are not 0");
  c.expect(camera.refresh(instance) == 0, "refresh did not return 0");
  // The instance is destroyed before the faults are read, so misuse during destruction is reported
  // along with that of the earlier calls.
  camera.destroy(instance);
  c.expect(host.faults().empty(), "the host saw misuse: %s",
           host.faults().empty() ? "" : host.faults()[0].c_str());
  c.note("load %.3f ms, CameraHandler activation %.3f ms, CameraInterface activation %.3f ms",
         l.loadSeconds * 1e3, l.handlerSeconds * 1e3, interfaceSeconds * 1e3);
  // Completes the pair begun by startup in the descriptor case. It comes after the last instance
  // is gone and while the code is still mapped; the next case unloads it.
  l.module->descriptor().shutdown();
  return true;
}

// Unloaded, the module is no longer mapped.
bool unmapped(Context& c, Loading& l) {
  l.module.reset();
  l.host.reset();
  c.expect(!emu::Module::fileLoaded(l.path), "the module is still mapped after it was unloaded");
  return true;
}

// The order is a dependency chain: "exports" fills the file's info and flags, "descriptor" makes
// the host and the module, "handler-activation" readies the camera that "interface-activation"
// uses, and "unloaded" takes the module and host away, so nothing that needs them may follow it.
const NamedCase<Loading> kLoadingCases[] = {
    {"exports", &exportsAlone},
    {"imports", &expectedImports},
    {"nothing-at-load", &nothingRunsAtLoad},
    {"version-resource", &versionResource},
    {"descriptor", &descriptor},
    {"servers", &serverRecords},
    {"handler-activation", &handlerActivation},
    {"interface-activation", &interfaceActivation},
    {"unloaded", &unmapped},
};

}  // namespace

void checkLoading(Context& c) {
  Loading l;
  // One resolved path serves the file reader, the loader and the question whether the module is
  // still mapped, so all three speak of the same file.
  l.path = hostPath(c.options.modulePath);
  runCases(c, l, kLoadingCases);
}

// ---------------------------------------------------------------------------------------------

namespace {

// What the bad-activation check's cases share: one host, the module loaded on it, and the camera
// that the panel's cases activate, with its instance and interface record.
struct BadActivation {
  // Declared before the module and the camera so that it is destroyed after them, being what they
  // call into.
  emu::Host host;
  std::unique_ptr<emu::Module> module;
  host::GlobalLookup lookup = emu::Host::globalLookup();
  emu::CameraServer camera;
  // Created by withoutXPanel, used by the cases after it, and destroyed and nulled by
  // cameraStillWorks.
  void* instance = nullptr;
  // Carries state from case to case: withoutXPanel fills it with a pattern, panelRefused must
  // leave it so, and withoutInstanceUpdate gets a panel in it that later cases use. The snapshot
  // beside it holds the patterned state.
  host::InterfaceRecord record;
  host::InterfaceRecord before;
};

// The host's handler tables, filled with patterns for an activation that must not write them.
struct PatternedHandler {
  host::InstanceFunctionTable table;
  host::CameraHandlerTable handler;
  host::CameraHandlerTable before;

  PatternedHandler() {
    fill(&table, 0xA5);
    fill(&handler, 0x5A);
    handler.instanceFunctions = &table;
    before = handler;
  }
  // Neither table was written.
  bool unwritten() const {
    return untouched(table, 0xA5) && std::memcmp(&before, &handler, sizeof handler) == 0;
  }
};

// Unsupported handler versions: result 1, no lookup, nothing written.
bool handlerVersions(Context& c, BadActivation& b) {
  const int kHandlerVersions[] = {0, 2, 3, 4, 5, -1, 0x7FFFFFFF, INT_MIN};
  for (int version : kHandlerVersions) {
    PatternedHandler tables;
    b.host.clearCalls();
    const int result = activateHandler(*b.module, version, b.lookup, &tables.handler);
    c.expect(result == 1, "CameraHandler version %d gave %d, expected 1", version, result);
    c.expect(b.host.calls().empty(), "CameraHandler version %d made %zu host calls", version,
             b.host.calls().size());
    c.expect(tables.unwritten(), "CameraHandler version %d wrote into the host's tables", version);
  }
  return true;
}

// Unsupported interface versions: the same.
bool interfaceVersions(Context& c, BadActivation& b) {
  // Here 4 is the accepted version and is left out, while the handler's 1 must be refused.
  const int kInterfaceVersions[] = {0, 1, 2, 3, 5, -1, 0x7FFFFFFF, INT_MIN};
  for (int version : kInterfaceVersions) {
    host::InterfaceRecord record;
    // The instance pointer in the record is pattern too, so the module has to refuse the version
    // before it follows that pointer.
    fill(&record, 0x3C);
    b.host.clearCalls();
    const int result = activateInterface(*b.module, version, b.lookup, &record);
    c.expect(result == 1, "CameraInterface version %d gave %d, expected 1", version, result);
    c.expect(b.host.calls().empty(), "CameraInterface version %d made %zu host calls", version,
             b.host.calls().size());
    c.expect(untouched(record, 0x3C), "CameraInterface version %d wrote into the record", version);
  }
  return true;
}

// Every combination of missing required services: result 2 after the four lookups.
bool missingServices(Context& c, BadActivation& b) {
  emu::Host& host = b.host;
  for (int mask = 1; mask < 16; ++mask) {
    host.provideAll();
    std::string missing;
    for (int s = 0; s < 4; ++s) {
      if (mask & (1 << s)) {
        host.withhold(kRequired[s]);
        missing += (missing.empty() ? "" : ", ") + std::string(kRequired[s]);
      }
    }
    PatternedHandler tables;
    host.clearCalls();
    const int result = activateHandler(*b.module, 1, b.lookup, &tables.handler);
    c.expect(result == 2, "without %s: result %d, expected 2", missing.c_str(), result);
    bool order = host.calls().size() == 4;
    for (std::size_t i = 0; order && i < 4; ++i) {
      order = host.calls()[i].service == emu::Service::Lookup && host.calls()[i].text == kRequired[i];
    }
    c.expect(order, "without %s: %zu host calls, expected the four lookups in order",
             missing.c_str(), host.calls().size());
    c.expect(tables.unwritten(), "without %s: the host's tables were written", missing.c_str());
  }
  host.provideAll();
  return true;
}

// The panel's services: "LWXPanel" is required; a camera to activate the interface on.
bool withoutXPanel(Context& c, BadActivation& b) {
  // Activates and creates with every service present, because the camera and instance made here
  // carry the cases that follow. Only afterwards is the panel service withheld.
  if (!c.expect(b.camera.activate(*b.module) == 0, "activation with every service failed")) return false;
  b.instance = b.camera.create(b.host.makeItem());
  if (!c.expect(b.instance != nullptr, "creation failed")) return false;
  b.host.withhold("LWXPanel");
  fill(&b.record, 0x3C);
  // Set after the fill and before the snapshot, so the record is valid for the module and any byte
  // it writes shows in the comparison.
  b.record.instance = b.instance;
  b.before = b.record;
  const int result = activateInterface(*b.module, 4, b.lookup, &b.record);
  c.expect(result == 2, "without LWXPanel: result %d, expected 2", result);
  c.expect(std::memcmp(&b.before, &b.record, sizeof b.record) == 0, "without LWXPanel: the record was written");
  b.host.provideAll();
  return true;
}

// A refused panel is no error.
bool panelRefused(Context& c, BadActivation& b) {
  emu::Host& host = b.host;
  host.refusePanels(true);
  host.clearCalls();
  // Reuses the record and snapshot from withoutXPanel, which still agree because that case expects
  // no write. It therefore has to run after that case and before one that puts a panel in the
  // record.
  const int result = activateInterface(*b.module, 4, b.lookup, &b.record);
  c.expect(result == 0, "with no panel made: result %d, expected 0", result);
  c.expect(std::memcmp(&b.before, &b.record, sizeof b.record) == 0, "with no panel made: the record was written");
  // Exactly one call means the module asked for a panel once, did not try again, and made no
  // further panel call for the one it did not get.
  c.expect(host.callsTo(emu::Service::XPanel).size() == 1,
           "with no panel made: %zu LWXPanel calls, expected the one that made none",
           host.callsTo(emu::Service::XPanel).size());
  host.refusePanels(false);
  return true;
}

// "Instance Update" is not required: the setter stores and notifies nobody.
bool withoutInstanceUpdate(Context& c, BadActivation& b) {
  emu::Host& host = b.host;
  host.withhold("Instance Update");
  const int result = emu::activateCameraInterface(*b.module, b.instance, &b.record);
  c.expect(result == 0, "without Instance Update: result %d, expected 0", result);
  emu::Panel* panel = host.panel(b.record.panel);
  if (c.expect(panel != nullptr, "without Instance Update: no panel in the record")) {
    // The list may hold earlier notifications, so its length before the setter is the measure, not
    // zero.
    const std::size_t updates = host.instanceUpdates().size();
    // The value is compared exactly, which works because 0.5 has an exact binary form and is
    // expected to be stored unchanged.
    c.expect(panel->set(0x8003, 0.5) == 1 && valueOf(b.instance, 1) == 0.5,
             "without Instance Update: the setter did not store");
    c.expect(host.instanceUpdates().size() == updates, "without Instance Update: a notification was sent");
  }
  host.provideAll();
  return true;
}

// Refused versions keep the lookup the module already holds: refresh still asks the first.
bool refusedKeepLookup(Context& c, BadActivation& b) {
  gOtherLookupCalls = 0;
  host::CameraHandlerTable spare;
  host::InstanceFunctionTable spareTable;
  // The spare handler points to a real table, so a module that wrongly accepted the version would
  // write into local memory and not through a stray pointer.
  spare.instanceFunctions = &spareTable;
  activateHandler(*b.module, 2, &otherLookup, &spare);
  // Version 3 is refused without touching the record, as interfaceVersions expects, so the panel
  // in b.record remains usable for the next case.
  activateInterface(*b.module, 3, &otherLookup, &b.record);
  b.camera.refresh(b.instance);
  c.expect(gOtherLookupCalls == 0, "a refused activation replaced the module's lookup function");
  return true;
}

// After all of that, the camera still works and the module misused nothing.
bool cameraStillWorks(Context& c, BadActivation& b) {
  emu::Host& host = b.host;
  const double width = 0.25;
  // Sets a value through the panel before evaluating, so the setter path is used once more;
  // without a panel the step is skipped and the ray is still evaluated.
  if (emu::Panel* p = host.panel(b.record.panel)) p->set(kValueIds[0], width);
  RayResult ray;
  CameraFrame frame = standardFrame();
  c.expect(b.camera.evaluateRay(b.instance, 12, 0, &ray, &frame) == 1, "evaluateRay did not return 1");
  // Destruction comes before the two counts, since a living instance may still own channels and
  // misuse can also happen while it is torn down.
  b.camera.destroy(b.instance);
  b.instance = nullptr;
  c.expect(host.faults().empty(), "the host saw misuse: %s",
           host.faults().empty() ? "" : host.faults()[0].c_str());
  c.expect(host.liveChannelCount() == 0, "%zu channels left alive", host.liveChannelCount());
  return true;
}

// A failed activation on a host that has lost a service, while cameras made earlier live on:
// the tables handed out before still refresh, save, create and destroy without harm.
bool failedActivationLeavesCameras(Context& c, BadActivation& b) {
  emu::Host& host = b.host;
  for (int s = 0; s < 2; ++s) {
    emu::CameraServer camera;
    if (!c.expect(camera.activate(*b.module) == 0, "activation with every service failed")) return false;
    void* instance = camera.create(host.makeItem());
    if (!c.expect(instance != nullptr, "creation failed")) return false;
    host.withhold(kRequired[s]);
    // A second server object takes the failed activation, so the first camera's tables stay as
    // they were. What the two share is the module and whatever state it keeps between activations.
    emu::CameraServer again;
    const int result = again.activate(*b.module);
    c.expect(result == 2, "without %s: result %d", kRequired[s], result);
    // The services are back before the old camera is used, so trouble in the steps below comes
    // from what the failed activation left in the module and not from a service still missing.
    host.provideAll();
    c.note("a camera made before a failed activation without \"%s\": refresh", kRequired[s]);
    camera.refresh(instance);
    // Each step is noted before it runs, so the last note names the step in which the module went
    // wrong.
    c.note("... save");
    emu::MemoryStream stream;
    camera.save(instance, stream.saveState());
    c.note("... create another");
    void* another = camera.create(host.makeItem());
    c.note("... destroy both");
    if (another) camera.destroy(another);
    camera.destroy(instance);
    c.expect(host.liveChannelCount() == 0, "%zu channels left alive after the failed activation",
             host.liveChannelCount());
  }
  return true;
}

// From "without-xpanel" to "camera-still-works" the cases pass on one camera, instance and record
// and cannot be reordered freely. The last case makes its own cameras and expects no channel left
// on the host, so it must follow the destruction of the shared instance.
const NamedCase<BadActivation> kBadActivationCases[] = {
    {"handler-versions", &handlerVersions},
    {"interface-versions", &interfaceVersions},
    {"missing-services", &missingServices},
    {"without-xpanel", &withoutXPanel},
    {"panel-refused", &panelRefused},
    {"without-instance-update", &withoutInstanceUpdate},
    {"refused-versions-keep-lookup", &refusedKeepLookup},
    {"camera-still-works", &cameraStillWorks},
    {"failed-activation-leaves-cameras", &failedActivationLeavesCameras},
};

}  // namespace

void checkBadActivation(Context& c) {
  BadActivation b;
  b.module = loadModule(c);
  if (!b.module) return;
  runCases(c, b, kBadActivationCases);
}

// ---------------------------------------------------------------------------------------------

void checkLoadCycles(Context& c) {
  const std::string path = hostPath(c.options.modulePath);
  const long cycles = c.tiered(1000, 20000);
  const long warmup = 50;
  std::size_t residentAtWarmup = 0, heapAtWarmup = 0;
  std::size_t residentBefore = residentBytes(), heapBefore = heapInUse();
  const double start = nowSeconds();
  for (long i = 0; i < cycles; ++i) {
    if (i == warmup) {
      residentAtWarmup = residentBytes();
      heapAtWarmup = heapInUse();
    }
    emu::Host host;
    std::string error;
    std::unique_ptr<emu::Module> module = emu::Module::load(path, &error);
    if (!module) {
      c.fail("cycle %ld: the module does not load: %s", i, error.c_str());
      return;
    }
    emu::CameraServer camera;
    if (camera.activate(*module) != 0) {
      c.fail("cycle %ld: activation failed", i);
      return;
    }
    void* instance = camera.create(host.makeItem());
    if (!instance) {
      c.fail("cycle %ld: creation failed", i);
      return;
    }
    host::InterfaceRecord record{};
    emu::activateCameraInterface(*module, instance, &record);
    camera.refresh(instance);
    camera.destroy(instance);
    if (host.liveChannelCount() != 0 || !host.faults().empty()) {
      c.fail("cycle %ld: %zu channels alive, %zu misuses", i, host.liveChannelCount(),
             host.faults().size());
      return;
    }
    module->descriptor().shutdown();
    module.reset();
    if (i == 0 || i == cycles - 1) {
      c.expect(!emu::Module::fileLoaded(path), "cycle %ld: the module is still mapped after unloading", i);
    }
  }
  const double seconds = nowSeconds() - start;
  const std::size_t residentAfter = residentBytes(), heapAfter = heapInUse();
  const double kib = 1024.0;
  c.note("%ld cycles in %.2f s (%.3f ms a cycle)", cycles, seconds, seconds * 1e3 / cycles);
  c.note("resident: %.0f KiB before, %.0f KiB after %ld cycles, %.0f KiB at the end",
         residentBefore / kib, residentAtWarmup / kib, warmup, residentAfter / kib);
  c.note("heap in use: %.1f KiB before, %.1f KiB after %ld cycles, %.1f KiB at the end",
         heapBefore / kib, heapAtWarmup / kib, warmup, heapAfter / kib);
  // Flat: what the system's loader keeps after the first cycles may stay; nothing grows per cycle.
  const long residentGrowth = static_cast<long>(residentAfter) - static_cast<long>(residentAtWarmup);
  const long heapGrowth = static_cast<long>(heapAfter) - static_cast<long>(heapAtWarmup);
  if (AllocationCounter::sanitizedBuild()) {
    c.note("memory is not judged in a sanitizer build (its allocator keeps freed blocks aside)");
    return;
  }
  // An emulator's resident size is mostly its cache of translated code, which each fresh
  // mapping of the module's code adds to; the heap still tells a leak.
  const char* emulator = std::getenv("VELQUA_EMULATOR");
  if (emulator && *emulator) {
    c.note("resident size is not judged under an emulator (%s)", emulator);
  } else {
    c.expect(residentGrowth < 1024 * 1024, "resident size grew by %ld bytes over %ld cycles",
             residentGrowth, cycles - warmup);
  }
  c.expect(heapGrowth < 64 * 1024, "heap in use grew by %ld bytes over %ld cycles", heapGrowth,
           cycles - warmup);
}

}  // namespace velqua::validate
