# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DBUNDLE=<folder/ or empty> -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(root "${PREFIX}/${BUNDLE}")
foreach(path
        bin/quorb
        libexec/quorb-relaunch
        libexec/quorb-secrets
        libexec/quorb-supervise
        libexec/quorb-pdf-text
        lib/quorb/libquorb-lecture-engine.so
        share/quorb/version.json
        share/applications/app.quorb.Quorb.desktop
        share/metainfo/app.quorb.Quorb.metainfo.xml
        share/icons/hicolor/scalable/apps/app.quorb.Quorb.svg)
    if(NOT EXISTS "${root}${path}")
        message(FATAL_ERROR "not installed: ${root}${path}")
    endif()
endforeach()

# Lecture's engine libraries load with its module, not with the application.
execute_process(COMMAND readelf -d "${root}bin/quorb" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${root}bin/quorb")
endif()
if(dynamic MATCHES "NEEDED[^\n]*(pocketsphinx|sphinxbase|libpulse|Qt6Pdf)")
    message(FATAL_ERROR "bin/quorb links ${CMAKE_MATCH_1}, which only the Lecture engine may")
endif()

# An installed copy reads fonts and loads code only from its own folder: no folder of the build
# tree is compiled into it (as text of either width: Qt's string literals are UTF-16).
set(rodata "${PREFIX}/rodata.bin")
execute_process(COMMAND objcopy -O binary -j .rodata "${root}bin/quorb" "${rodata}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not read the constants of ${root}bin/quorb")
endif()
set(texts "")
foreach(encoding s l)
    execute_process(COMMAND strings -a -n 12 -e ${encoding} "${rodata}"
        OUTPUT_VARIABLE found RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "strings failed on ${rodata}")
    endif()
    string(APPEND texts "${found}")
endforeach()
file(REMOVE "${rodata}")
foreach(folder "${BUILD_DIR}/lib/quorb" "${BUILD_DIR}/share/quorb")
    string(FIND "${texts}" "${folder}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "bin/quorb names the build tree's ${folder}")
    endif()
endforeach()

file(READ "${root}share/quorb/version.json" version)
string(JSON build GET "${version}" build)
if(NOT build MATCHES "^[0-9]+$")
    message(FATAL_ERROR "version.json has no build number: ${version}")
endif()

execute_process(COMMAND desktop-file-validate "${root}share/applications/app.quorb.Quorb.desktop"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
execute_process(COMMAND appstreamcli validate --no-net --strict
        "${root}share/metainfo/app.quorb.Quorb.metainfo.xml"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
