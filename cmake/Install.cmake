# SPDX-License-Identifier: MIT
# Installation: the two programs, the library's static libraries and public
# headers with an exported CMake package, pkg-config files and the manual
# pages.
#
# The package has two parts. The library itself (Tandemix::platform,
# ::virtual, ::sys, ::anim, ::write, ::flc) needs nothing beyond the C++ library:
# find_package(Tandemix) or `pkg-config tandemix`. The host side that the
# player runs on (Tandemix::host: an SDL2 window and audio device, the
# terminal) needs SDL2: find_package(Tandemix COMPONENTS host) or
# `pkg-config tandemix-host`. The C++ API (Tandemix::api, <tandemix/fli.hpp>)
# comes with the library: `pkg-config tandemix-api`; its player
# (Tandemix::api_host, <tandemix/play.hpp>) with the host component:
# `pkg-config tandemix-api-host`. The renderer (Tandemix::api_render,
# <tandemix/render.hpp>) brings ffmpeg's libraries:
# find_package(Tandemix COMPONENTS render) or `pkg-config tandemix-api-render`.
# The Python package goes to
# TANDEMIX_PYTHON_DIR under the prefix (python/CMakeLists.txt).
include(CMakePackageConfigHelpers)

set(tandemix_libraries tandemix_platform tandemix_virtual tandemix_sys tandemix_anim
    tandemix_write tandemix_flc tandemix_api tandemix_walk tandemix_output tandemix_front)
set(tandemix_host_libraries tandemix_host tandemix_api_host)
set(tandemix_render_libraries tandemix_render tandemix_media tandemix_media_error
    tandemix_api_render)
foreach(library ${tandemix_libraries} ${tandemix_host_libraries} ${tandemix_render_libraries})
    string(REPLACE "tandemix_" "" short ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${short})
endforeach()

install(TARGETS tandemix fli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The fli tool loads its media module from ../lib/tandemix beside it.
install(TARGETS fli_media LIBRARY DESTINATION lib/tandemix)
install(TARGETS ${tandemix_libraries} EXPORT TandemixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${tandemix_host_libraries} EXPORT TandemixHostTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${tandemix_render_libraries} EXPORT TandemixRenderTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(folder platform sys anim write anim_flc)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tandemix/${folder}
            FILES_MATCHING PATTERN "*.h")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/api/include/tandemix/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tandemix FILES_MATCHING PATTERN "*.hpp")

set(tandemix_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tandemix)
install(EXPORT TandemixTargets NAMESPACE Tandemix:: DESTINATION ${tandemix_cmake_dir})
install(EXPORT TandemixHostTargets NAMESPACE Tandemix:: DESTINATION ${tandemix_cmake_dir})
install(EXPORT TandemixRenderTargets NAMESPACE Tandemix:: DESTINATION ${tandemix_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TandemixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TandemixConfig.cmake INSTALL_DESTINATION ${tandemix_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TandemixConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TandemixConfig.cmake
              ${PROJECT_BINARY_DIR}/TandemixConfigVersion.cmake
        DESTINATION ${tandemix_cmake_dir})

file(RELATIVE_PATH TANDEMIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(module tandemix tandemix-host tandemix-api tandemix-api-host tandemix-api-render)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/${module}.pc
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/tandemix.1 ${PROJECT_SOURCE_DIR}/man/fli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Bash completion, where bash-completion loads it by the command's name: one
# script that completes both programs, under each name.
foreach(program fli tandemix)
    install(FILES ${PROJECT_SOURCE_DIR}/completion/tandemix.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
