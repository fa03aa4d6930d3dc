# The real program on the private test desktop: identity, one instance per session, quitting.
set(PELORA_DESKTOP_TEST ON)
# Ctrl+Q leaves key copies in Qt's accessibility bridge (see tests/CMakeLists.txt).
set(PELORA_DESKTOP_TEST_FULL_UNWIND ON)
pkg_check_modules(WINDOW_PROGRAM_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${PELORA_TEST_TARGET} PRIVATE PkgConfig::WINDOW_PROGRAM_X11)
add_dependencies(${PELORA_TEST_TARGET} PeloraVoice2)
target_compile_definitions(${PELORA_TEST_TARGET} PRIVATE PELORA_APP_PATH="$<TARGET_FILE:PeloraVoice2>")
# Quitting during a recognition: keys through XTest (the file's path typed by the synthetic
# keyboard), the progress read over the accessibility bus (pelora-accessible-tree).
pkg_check_modules(WINDOW_PROGRAM_QUIT REQUIRED IMPORTED_TARGET xtst)
target_link_libraries(${PELORA_TEST_TARGET} PRIVATE PkgConfig::WINDOW_PROGRAM_QUIT pelora_platform_synthkeys)
