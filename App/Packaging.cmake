# The installed application: one self-contained folder under the install prefix (QUORB_BUNDLE,
# "quorb.app"), laid out like a prefix of its own, so `cmake --install <build> --prefix
# ~/Applications` installs ~/Applications/quorb.app. Its version file tells the running program
# its version and build number; a program without one (the build tree) is a development build.
set(QUORB_BUILD_NUMBER 1 CACHE STRING "The build number written into the version file")
set(QUORB_BUNDLE "quorb.app" CACHE STRING
    "Folder under the install prefix that holds the application (empty: the prefix itself)")
if(QUORB_BUNDLE)
    set(bundle "${QUORB_BUNDLE}/")
else()
    set(bundle "")
endif()

# Starts the installed application again once this one has exited (after a move).
add_executable(quorb-relaunch Relaunch/main.cpp)
quorb_compile_options(quorb-relaunch)

configure_file(Desktop/version.json.in "${CMAKE_CURRENT_BINARY_DIR}/version.json" @ONLY)

install(TARGETS quorb RUNTIME DESTINATION "${bundle}bin")
install(TARGETS quorb-relaunch RUNTIME DESTINATION "${bundle}libexec")
# Runs each call to the desktop's secret store.
install(TARGETS quorb-secrets RUNTIME DESTINATION "${bundle}libexec")
# Lecture's helper programs: the supervisor of every child it starts, and the PDF reader.
install(TARGETS quorb-supervise quorb-pdf-text RUNTIME DESTINATION "${bundle}libexec")
# Lecture's engine, loaded from the library folder beside the executable's.
install(TARGETS quorb-lecture-engine LIBRARY DESTINATION "${bundle}lib/quorb")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/version.json" DESTINATION "${bundle}share/quorb")
get_property(font_files GLOBAL PROPERTY QUORB_FONT_FILES)
install(FILES ${font_files} DESTINATION "${bundle}share/quorb/fonts")
install(FILES Desktop/app.quorb.Quorb.desktop DESTINATION "${bundle}share/applications")
install(FILES Desktop/app.quorb.Quorb.metainfo.xml DESTINATION "${bundle}share/metainfo")
install(FILES Desktop/app.quorb.Quorb.svg
    DESTINATION "${bundle}share/icons/hicolor/scalable/apps")

if(QUORB_TESTS)
    if(TARGET QuorbAppTests)
        add_dependencies(QuorbAppTests quorb-relaunch quorb)
        target_compile_definitions(QuorbAppTests PRIVATE
            QUORB_RELAUNCH_HELPER="$<TARGET_FILE:quorb-relaunch>"
            QUORB_APP_EXECUTABLE="$<TARGET_FILE:quorb>")
    endif()
    # Installs into a scratch prefix and checks the layout and the desktop files there.
    add_test(NAME InstalledLayout
        COMMAND "${CMAKE_COMMAND}"
            -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/installed-layout
            -DBUNDLE=${bundle}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/Desktop/CheckInstall.cmake")
endif()
