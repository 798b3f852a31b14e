# Installs the build into a fresh prefix and checks that the program, its desktop entry and its icon
# arrived where a desktop looks for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/vellisk share/applications/vellisk.desktop share/icons/hicolor/scalable/apps/vellisk.svg
             share/doc/vellisk/copyright)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/vellisk" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
    message(FATAL_ERROR "bin/vellisk is not executable")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: bin/vellisk, vellisk.desktop, vellisk.svg")
