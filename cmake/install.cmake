# cmake --install: the C++ package of aelith.
#
#   include/aelith/...            the public headers (AELITH_PUBLIC_HEADERS)
#   lib/libaelith_core.a          (or .so.0.1.0 with AELITH_CORE_SHARED=ON)
#   lib/cmake/aelith/             aelithConfig.cmake, aelithConfigVersion.cmake,
#                                 aelithTargets*.cmake (the target aelith::core)
#   lib/pkgconfig/aelith.pc
#
# A consumer writes find_package(aelith 0.1 CONFIG REQUIRED) and
# target_link_libraries(app PRIVATE aelith::core).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public C++ API. The other headers under core/include/aelith are the
# core's internals (text forms for the bindings, the particle wake's kernels,
# tree walk, advection and merging): they are not installed.
set(AELITH_PUBLIC_HEADERS
  # the facade, and one header that includes every public one
  aelith.hpp simulation.hpp stepping.hpp
  # results and errors, vectors and frames
  error.hpp vec.hpp rotor_io.hpp
  # rotor description and polars
  blade.hpp rotor.hpp polar.hpp
  # the blade-element models and their states (bem_common.hpp: the model
  # record and element loads they share)
  bem_common.hpp integration.hpp quasi_static_bem.hpp pitt_peters.hpp oye.hpp
  # relaxation and trim, spin dynamics, the worker pool
  relax.hpp trim.hpp mechanical.hpp parallel.hpp
  # the free wake: configuration, state and march (with the particle store and
  # the far-field choices its settings name)
  vpm/rotor.hpp vpm/particles.hpp vpm/far_field.hpp vpm/velocity.hpp vpm/tree.hpp)
foreach(header IN LISTS AELITH_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/core/include/aelith/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/aelith/${dir} COMPONENT aelith_development)
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/generated/aelith/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/aelith COMPONENT aelith_development)

install(TARGETS aelith_core EXPORT aelithTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT aelith_development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT aelith_runtime NAMELINK_COMPONENT aelith_development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT aelith_runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(AELITH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/aelith)
install(EXPORT aelithTargets NAMESPACE aelith:: DESTINATION ${AELITH_CMAKE_DIR}
  COMPONENT aelith_development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/aelithConfig.cmake.in
  ${PROJECT_BINARY_DIR}/aelithConfig.cmake INSTALL_DESTINATION ${AELITH_CMAKE_DIR})
# 0.x releases: a request for 0.1 accepts 0.1.z only (0.2 may change the API);
# from 1.0 on, the same major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/aelithConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/aelithConfig.cmake ${PROJECT_BINARY_DIR}/aelithConfigVersion.cmake
  DESTINATION ${AELITH_CMAKE_DIR} COMPONENT aelith_development)

# pkg-config: a static core needs the thread library on the link line too.
if(AELITH_CORE_SHARED)
  set(AELITH_PC_LIBS "-L\${libdir} -laelith_core")
  set(AELITH_PC_LIBS_PRIVATE "-pthread")
else()
  set(AELITH_PC_LIBS "-L\${libdir} -laelith_core -pthread")
  set(AELITH_PC_LIBS_PRIVATE "")
endif()
# The prefix relative to the file's own folder, so that an installed tree can move.
file(RELATIVE_PATH AELITH_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" AELITH_PC_PREFIX "${AELITH_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/aelith.pc.in ${PROJECT_BINARY_DIR}/aelith.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/aelith.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT aelith_development)
