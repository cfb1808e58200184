# JUCE is compiled twice: once inside the plug-in (with the plug-in client) and once
# into tindrel_juce_runtime for the tests, benchmarks and tools. The product libraries
# compile against JUCE's headers only, with the same settings as both, so every
# final target links exactly one copy of JUCE.

pkg_check_modules(TINDREL_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

set(TINDREL_JUCE_MODULES
    juce_core juce_events juce_data_structures
    juce_audio_basics juce_audio_formats juce_audio_processors
    juce_graphics juce_gui_basics juce_gui_extra)

# Every JUCE_* setting lives here so that headers see the same configuration everywhere.
add_library(tindrel_juce_config INTERFACE)
target_include_directories(tindrel_juce_config SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
foreach(module IN LISTS TINDREL_JUCE_MODULES)
    target_compile_definitions(tindrel_juce_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(tindrel_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    $<$<PLATFORM_ID:Linux>:LINUX=1>
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # Assertions reach juce::Logger in every build, where tests catch them.
    JUCE_LOG_ASSERTIONS=1)

# Warnings for our own code (JUCE's headers are included as system headers).
add_library(tindrel_warnings INTERFACE)
target_compile_options(tindrel_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# GCC 12 misreads JUCE's listener-list iterators as dangling pointers.
target_compile_options(tindrel_juce_config INTERFACE -Wno-dangling-pointer -Wno-deprecated-declarations)

# JUCE for everything that is not the plug-in: tests, benchmarks, the headless host.
add_library(tindrel_juce_runtime STATIC)
target_link_libraries(tindrel_juce_runtime
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
    PUBLIC
        tindrel_juce_config
        PkgConfig::TINDREL_CODECS)
target_compile_definitions(tindrel_juce_runtime PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_STANDALONE_APPLICATION=1)

# JUCE fixes the plug-in needs, carried as patches (cmake/patches) and applied at configure
# time to a build-tree copy of the modules they touch; the repository holds no JUCE code.
# The plug-in's VST3 wrapper is compiled from the copy (plugin/CMakeLists.txt and below), and
# so are juce_core, juce_events, juce_graphics, juce_gui_basics and juce_audio_processors
# wherever they are compiled (the plug-in and tindrel_juce_runtime, below). A patch that
# doesn't apply stops the configuration.
find_program(TINDREL_PATCH_PROGRAM patch REQUIRED)
set(TINDREL_JUCE_PATCHES
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-vst3-channel-mapping-by-reference.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-png-errors-return-to-the-reading-frame.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-gif-no-read-before-the-first-block.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-child-processes-without-fork.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-child-process-closes-its-pipe-once.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-message-queue-closes-on-exec.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-thread-names-fit-linux.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-strings-from-bytes-sized-by-bytes.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-utf8-steps-stop-where-a-sequence-does.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-utf8-one-step-for-every-byte.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-plugin-message-thread-sleeps-until-an-event.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-parameter-state-runs-no-timer.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-parameter-state-undo-lands-whole.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-parameter-state-replace-leaves-kept-parameters.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-timer-thread-sleeps-while-no-timer-runs.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-web-stream-cancel-without-a-race.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-root-window-events-only-while-windows-exist.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-vst3-midi-mapping-within-its-table.patch")
set(TINDREL_PATCHED_JUCE_MODULES juce_audio_plugin_client juce_audio_processors juce_core juce_events juce_graphics juce_gui_basics)
set(TINDREL_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TINDREL_JUCE_PATCHES})

function(tindrel_patch_juce_modules)
    # Made again only when the patches or the JUCE they apply to change, so that builds
    # aren't invalidated by every configuration.
    set(fingerprint "${JUCE_MODULES_DIR};${JUCE_VERSION};${TINDREL_PATCHED_JUCE_MODULES}")

    foreach(patch IN LISTS TINDREL_JUCE_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND fingerprint ";${hash}")
    endforeach()

    set(stamp "${TINDREL_PATCHED_JUCE_DIR}/patched.stamp")

    if(EXISTS "${stamp}")
        file(READ "${stamp}" applied)

        if(applied STREQUAL fingerprint)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${TINDREL_PATCHED_JUCE_DIR}")

    foreach(module IN LISTS TINDREL_PATCHED_JUCE_MODULES)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${TINDREL_PATCHED_JUCE_DIR}")
    endforeach()

    foreach(patch IN LISTS TINDREL_JUCE_PATCHES)
        execute_process(
            COMMAND "${TINDREL_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -i "${patch}"
            WORKING_DIRECTORY "${TINDREL_PATCHED_JUCE_DIR}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${TINDREL_PATCHED_JUCE_DIR}")
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to JUCE ${JUCE_VERSION} in ${JUCE_MODULES_DIR}:\n${output}"
                                "Update the patch for this JUCE, or drop it if this JUCE carries the fix.")
        endif()
    endforeach()

    file(WRITE "${stamp}" "${fingerprint}")
endfunction()

tindrel_patch_juce_modules()

# Some patches change inline code in module headers (juce_core's UTF-8 stepping): every
# translation unit, ours and JUCE's, includes the patched copy's headers before the system's,
# so that one definition is seen everywhere. Include paths a target takes from the targets it
# links come after its own, so the copy goes first in every target's own: those made from
# here on take it from this folder's property.
include_directories(BEFORE SYSTEM "${TINDREL_PATCHED_JUCE_DIR}")
target_include_directories(tindrel_juce_runtime SYSTEM BEFORE PRIVATE "${TINDREL_PATCHED_JUCE_DIR}")

# A module's source file includes its parts (juce_graphics' image loaders, juce_core's native
# code) by relative path, so include paths can't swap them: every target that compiles one of
# these modules compiles the patched copy's source files instead of the system's. The target is
# the module's own, or one made from its folder (a plug-in wrapper's, such as
# juce_audio_plugin_client_VST3, given as the second argument), whose source is
# <module>/<target>.cpp.
# Paths are compared as text, not as patterns: a folder may be called "c++".
function(tindrel_compile_patched_juce_module module)
    set(target ${module})

    if(ARGC GREATER 1)
        set(target ${ARGV1})
    endif()

    get_target_property(system_sources ${target} INTERFACE_SOURCES)
    set(system_folder "${JUCE_MODULES_DIR}/${module}/")
    string(LENGTH "${system_folder}" system_folder_length)
    set(sources)

    foreach(source IN LISTS system_sources)
        string(FIND "${source}" "${system_folder}" position)

        if(position EQUAL 0)
            string(SUBSTRING "${source}" ${system_folder_length} -1 relative)
            set(source "${TINDREL_PATCHED_JUCE_DIR}/${module}/${relative}")
        endif()

        list(APPEND sources "${source}")
    endforeach()

    list(FIND sources "${TINDREL_PATCHED_JUCE_DIR}/${module}/${target}.cpp" position)

    if(position EQUAL -1)
        message(FATAL_ERROR "${target} is not compiled from ${JUCE_MODULES_DIR}/${module}/${target}.cpp; "
                            "its patched copy would not be used.")
    endif()

    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

tindrel_compile_patched_juce_module(juce_core)
tindrel_compile_patched_juce_module(juce_events)
tindrel_compile_patched_juce_module(juce_graphics)
tindrel_compile_patched_juce_module(juce_gui_basics)
tindrel_compile_patched_juce_module(juce_audio_processors)
tindrel_compile_patched_juce_module(juce_audio_plugin_client juce_audio_plugin_client_VST3)
