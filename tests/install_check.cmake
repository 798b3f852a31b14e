# Installs the build into a fresh prefix and checks that the program, its desktop entry, its icon, its
# file types, its software-centre description and its manual arrived where a desktop looks for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/vellisk libexec/vellisk/vellisk-window share/applications/vellisk.desktop share/icons/hicolor/scalable/apps/vellisk.svg
             share/doc/vellisk/copyright share/mime/packages/vellisk.xml
             share/metainfo/io.github.vellisk.Vellisk.metainfo.xml share/man/man1/vellisk.1)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/vellisk" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
    message(FATAL_ERROR "bin/vellisk is not executable")
endif()
# The command starts the installed program proper.
execute_process(COMMAND "${PREFIX}/bin/vellisk" --version RESULT_VARIABLE started OUTPUT_VARIABLE version)
if(NOT started EQUAL 0 OR NOT version MATCHES "^vellisk ")
    message(FATAL_ERROR "bin/vellisk --version: ${started} ${version}")
endif()
# The description names the entry that was installed.
file(READ "${PREFIX}/share/metainfo/io.github.vellisk.Vellisk.metainfo.xml" metainfo)
string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" found "${metainfo}")
if(found STREQUAL "" OR NOT EXISTS "${PREFIX}/share/applications/${CMAKE_MATCH_1}")
    message(FATAL_ERROR "the metainfo launches '${CMAKE_MATCH_1}', which is not installed")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: bin/vellisk, libexec/vellisk/vellisk-window, vellisk.desktop, vellisk.svg, vellisk.xml, metainfo, vellisk.1")
