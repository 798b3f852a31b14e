# Builds a MIME database from the system's types and packaging/vellisk-mime.xml, and checks that every type
# the desktop entry names is known there and that the program's own globs give its types.
cmake_minimum_required(VERSION 3.22)
set(WORK "${ROOT}/share/mime") # where update-mime-database expects a database, or it complains
file(REMOVE_RECURSE "${ROOT}")
file(MAKE_DIRECTORY "${WORK}/packages")
file(COPY "${SYSTEM_MIME}/packages/freedesktop.org.xml" DESTINATION "${WORK}/packages")
configure_file("${SOURCE_DIR}/packaging/vellisk-mime.xml" "${WORK}/packages/vellisk.xml" COPYONLY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_DIRS=${ROOT}/share" "${UPDATE_MIME_DATABASE}" "${WORK}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "update-mime-database: ${result} ${errors}")
endif()

file(STRINGS "${WORK}/types" types)
file(READ "${SOURCE_DIR}/packaging/vellisk.desktop" desktop)
string(REGEX MATCH "\nMimeType=([^\n]*);" found "${desktop}")
set(entry "${CMAKE_MATCH_1}")
if(entry STREQUAL "")
    message(FATAL_ERROR "the desktop entry names no MIME types")
endif()
foreach(type IN LISTS entry)
    if(NOT type IN_LIST types)
        message(FATAL_ERROR "the desktop entry names ${type}, which no MIME package defines")
    endif()
endforeach()

file(READ "${WORK}/globs2" globs) # lines of weight:type:glob
foreach(pair "application/x-vellisk-recipe:*.vellisk" "text/x-mapinfo-workspace:*.wor"
             "text/x-autocad-script:*.scr" "application/x-bat:*.bat" "application/x-shellscript:*.sh")
    string(FIND "${globs}" ":${pair}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "no glob ${pair}")
    endif()
endforeach()
file(STRINGS "${WORK}/subclasses" subclasses)
if(NOT "application/x-vellisk-recipe application/json" IN_LIST subclasses)
    message(FATAL_ERROR "a recipe is not a kind of JSON")
endif()
file(REMOVE_RECURSE "${ROOT}")
message(STATUS "MIME types: ${entry}")
