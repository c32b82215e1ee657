# JUCE modules from the unpacked cache, compiled once as our own static libraries.
# juce_base holds what the GUI-free core needs (deck feed, OSC, reading click sounds; no GUI, no audio
# devices), so the sanitizer builds test all of it; juce_ui the rest. The fuzz build, which draws a deck
# panel, has juce_paint instead: software drawing of components, without windows or audio.
# Every translation unit that includes JUCE links juce_config and so sees the same macros.

set(JUCE_MODULES_DIR "${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6/modules" CACHE PATH "JUCE modules folder")
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR}: run scripts/setup.sh")
endif()

set(KESTRIN_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_cryptography juce_osc
    juce_audio_basics juce_audio_formats)
set(KESTRIN_JUCE_PAINT_MODULES juce_graphics juce_gui_basics)
set(KESTRIN_JUCE_UI_MODULES juce_audio_devices juce_audio_processors juce_audio_utils juce_gui_extra juce_opengl)

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)

add_library(juce_config INTERFACE)
target_include_directories(juce_config SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_JACK=1
    JUCE_ALSA=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1>)

set(_juce_modules ${KESTRIN_JUCE_BASE_MODULES})
if(KESTRIN_UI OR KESTRIN_FUZZ)
    list(APPEND _juce_modules ${KESTRIN_JUCE_PAINT_MODULES})
endif()
if(KESTRIN_UI)
    list(APPEND _juce_modules ${KESTRIN_JUCE_UI_MODULES})
endif()
foreach(module IN LISTS _juce_modules)
    target_compile_definitions(juce_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries(juce_config INTERFACE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)

function(kestrin_juce_library name)
    set(sources)
    foreach(module IN LISTS ARGN)
        file(GLOB unity "${JUCE_MODULES_DIR}/${module}/${module}*.cpp" "${JUCE_MODULES_DIR}/${module}/${module}*.c")
        list(APPEND sources ${unity})
    endforeach()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC juce_config)
    target_compile_options(${name} PRIVATE -w)
    set_target_properties(${name} PROPERTIES CXX_CLANG_TIDY "")
endfunction()

kestrin_juce_library(juce_base ${KESTRIN_JUCE_BASE_MODULES})

if(KESTRIN_UI)
    pkg_check_modules(JUCE_SYSTEM REQUIRED IMPORTED_TARGET freetype2 fontconfig gl alsa libpng libjpeg zlib)
    kestrin_juce_library(juce_ui ${KESTRIN_JUCE_PAINT_MODULES} ${KESTRIN_JUCE_UI_MODULES})
    target_link_libraries(juce_ui PUBLIC juce_base PkgConfig::JUCE_SYSTEM)
elseif(KESTRIN_FUZZ)
    # The same modules refer to each other (the window system to the extra module), so the paint-only
    # library exists only where the rest is not built.
    pkg_check_modules(JUCE_PAINT_SYSTEM REQUIRED IMPORTED_TARGET freetype2 fontconfig libpng libjpeg)
    kestrin_juce_library(juce_paint ${KESTRIN_JUCE_PAINT_MODULES})
    target_link_libraries(juce_paint PUBLIC juce_base PkgConfig::JUCE_PAINT_SYSTEM)
endif()

# What draws components in software: the whole UI library where it is built, else the paint-only one.
add_library(kestrin_juce_paint INTERFACE)
if(KESTRIN_UI)
    target_link_libraries(kestrin_juce_paint INTERFACE juce_ui)
elseif(KESTRIN_FUZZ)
    target_link_libraries(kestrin_juce_paint INTERFACE juce_paint)
endif()
