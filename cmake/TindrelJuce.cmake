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
