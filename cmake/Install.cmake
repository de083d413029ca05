# Installation: the two programs, the library's static libraries and public
# headers with an exported CMake package (find_package(Tandemix) gives the
# targets Tandemix::platform, ::sys, ::anim and ::write), a pkg-config file
# and the manual pages.
include(CMakePackageConfigHelpers)

set(tandemix_libraries tandemix_platform tandemix_sys tandemix_anim tandemix_write)
foreach(library ${tandemix_libraries})
    string(REPLACE "tandemix_" "" short ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${short})
endforeach()

install(TARGETS tandemix fli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${tandemix_libraries} EXPORT TandemixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(folder platform sys anim write)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tandemix/${folder}
            FILES_MATCHING PATTERN "*.h")
endforeach()

set(tandemix_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tandemix)
install(EXPORT TandemixTargets NAMESPACE Tandemix:: DESTINATION ${tandemix_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TandemixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TandemixConfig.cmake INSTALL_DESTINATION ${tandemix_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TandemixConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TandemixConfig.cmake
              ${PROJECT_BINARY_DIR}/TandemixConfigVersion.cmake
        DESTINATION ${tandemix_cmake_dir})

file(RELATIVE_PATH TANDEMIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tandemix.pc.in ${PROJECT_BINARY_DIR}/tandemix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tandemix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/man/tandemix.1 ${PROJECT_SOURCE_DIR}/man/fli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
