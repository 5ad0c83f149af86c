# The rules every build of the module's code follows: the plug-in itself (velqua_module, which a
# sanitized tree instruments like the rest), the fuzz targets' static copy (velqua_module_static)
# and the validator's faulty module.
#
#   velqua_module_rules(<target> [NO_EXPORT_MAP])
#
# Compiled without exceptions or run-time type information, every symbol hidden; the sources
# see the project's folders (core/, host/, module/) and the target links the camera model. A
# MODULE library is linked as the host loads it. No start-up code of the toolchain's
# (-nostartfiles): loading the module runs none of its code but the bare entry point, so nothing
# in it may need static constructors, thread-local storage or exceptions. Natively the same rule
# leaves the file without init and fini functions, which is how the tests see that nothing
# needs them.
#   - 32-bit Windows: the bare entry point, no SEH, no link time stamp, no data imports, no
#     unwind tables and no compiler idents (cmake/module_sections.ld).
#   - natively: only the symbols of module/velqua.map exported (unless NO_EXPORT_MAP: a module
#     that exports more on purpose), no undefined symbol left, every symbol bound at load and
#     the relocated data made read-only then (full RELRO).
#     With clang's sanitizers the sanitizer runtime lives in the executable that loads the
#     module, so its symbols stay undefined here and the toolchain's start-up code stays in.
set(VELQUA_EXPORT_MAP ${CMAKE_CURRENT_LIST_DIR}/../module/velqua.map)
set(VELQUA_MODULE_SECTIONS ${CMAKE_CURRENT_LIST_DIR}/module_sections.ld)

function(velqua_module_rules target)
  cmake_parse_arguments(PARSE_ARGV 1 rule "NO_EXPORT_MAP" "" "")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE velqua_core)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fvisibility=hidden)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "MODULE_LIBRARY")
    return()
  endif()

  if(WIN32)
    # The same bytes from every build of a commit: no link time in the file (the system reads a
    # library's time stamp only to check imports bound to it, and nothing binds to a plug-in;
    # the version resource tells releases apart). No SEH frame is installed anywhere, so the
    # file says so (NO_SEH). Data imports, which would need the start-up code's run-time
    # relocation, are refused at link time. The unwind tables and idents of every object,
    # libgcc's too, stay out of the file: nothing reads them.
    target_link_options(${target} PRIVATE -nostartfiles -s -Wl,--entry=_velquaDllEntry@12
      -Wl,--no-seh -Wl,--no-insert-timestamp -Wl,--disable-auto-import
      -Wl,-T,${VELQUA_MODULE_SECTIONS})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${VELQUA_MODULE_SECTIONS})
    return()
  endif()

  if(VELQUA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(runtime_outside ON)
  else()
    set(runtime_outside OFF)
  endif()
  if(NOT runtime_outside)
    target_link_options(${target} PRIVATE -nostartfiles -Wl,-z,defs)
  endif()
  # Every symbol bound when the module is loaded, and its relocated data read-only from then on.
  target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  if(NOT rule_NO_EXPORT_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${VELQUA_EXPORT_MAP})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${VELQUA_EXPORT_MAP})
  endif()
endfunction()
