# Syzygy endgame tablebases through Fathom (MIT). Three ways, in this order:
#   KESTRUNE_FATHOM_SOURCE_DIR  Fathom's unpacked source (scripts/fetch_fathom.sh
#                               fetches Debian's source package), compiled in;
#   the system's libfathom      a native build links Debian's libfathom-dev;
#   the fetch script            a cross build without the source runs
#                               scripts/fetch_fathom.sh (KESTRUNE_FETCH_FATHOM).
# Without any of them, or with KESTRUNE_SYZYGY=OFF, src/tablebase.cpp compiles
# to stubs that find no tables. KESTRUNE_HAS_SYZYGY (0 or 1) tells the code.
option(KESTRUNE_SYZYGY "Syzygy endgame tablebases (through Fathom)" ON)
set(KESTRUNE_FATHOM_SOURCE_DIR "" CACHE PATH
  "Fathom's source folder (holding src/tbprobe.c) to compile in instead of linking the system's libfathom")
option(KESTRUNE_FETCH_FATHOM "A cross build without KESTRUNE_FATHOM_SOURCE_DIR fetches Fathom's source" ON)

set(kestrune_syzygy_how "")
if(KESTRUNE_SYZYGY)
  set(kestrune_fathom_cache "${PROJECT_SOURCE_DIR}/.cache/fathom")
  if(NOT KESTRUNE_FATHOM_SOURCE_DIR AND CMAKE_CROSSCOMPILING)
    file(GLOB kestrune_fathom_found "${kestrune_fathom_cache}/fathom-*/src/tbprobe.c")
    if(NOT kestrune_fathom_found AND KESTRUNE_FETCH_FATHOM)
      message(STATUS "Fetching Fathom's source into ${kestrune_fathom_cache}")
      execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch_fathom.sh" "${kestrune_fathom_cache}"
        RESULT_VARIABLE kestrune_fetch_status OUTPUT_QUIET ERROR_VARIABLE kestrune_fetch_error)
      if(NOT kestrune_fetch_status EQUAL 0)
        message(STATUS "scripts/fetch_fathom.sh failed: ${kestrune_fetch_error}")
      endif()
      file(GLOB kestrune_fathom_found "${kestrune_fathom_cache}/fathom-*/src/tbprobe.c")
    endif()
    if(kestrune_fathom_found)
      list(GET kestrune_fathom_found 0 kestrune_fathom_probe)
      get_filename_component(kestrune_fathom_src "${kestrune_fathom_probe}" DIRECTORY)
      get_filename_component(kestrune_fathom_root "${kestrune_fathom_src}" DIRECTORY)
      set(KESTRUNE_FATHOM_SOURCE_DIR "${kestrune_fathom_root}" CACHE PATH
        "Fathom's source folder (holding src/tbprobe.c) to compile in instead of linking the system's libfathom" FORCE)
    endif()
  endif()

  if(KESTRUNE_FATHOM_SOURCE_DIR)
    if(NOT EXISTS "${KESTRUNE_FATHOM_SOURCE_DIR}/src/tbprobe.c")
      message(FATAL_ERROR "KESTRUNE_FATHOM_SOURCE_DIR=${KESTRUNE_FATHOM_SOURCE_DIR} holds no src/tbprobe.c")
    endif()
    enable_language(C)
    add_library(kestrune_fathom STATIC "${KESTRUNE_FATHOM_SOURCE_DIR}/src/tbprobe.c")
    target_include_directories(kestrune_fathom SYSTEM PUBLIC "${KESTRUNE_FATHOM_SOURCE_DIR}/src")
    # Fathom's own code is not held to the engine's warning set.
    target_compile_options(kestrune_fathom PRIVATE -w)
    set_target_properties(kestrune_fathom PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
    target_link_libraries(kestrune_fathom PUBLIC Threads::Threads)
    if(EMSCRIPTEN)
      # Fathom's byte-order header knows Emscripten's musl headers only as Linux's.
      target_compile_definitions(kestrune_fathom PRIVATE __linux__)
      if(KESTRUNE_WEB_THREADS)
        target_compile_options(kestrune_fathom PRIVATE -pthread)
      endif()
    endif()
    target_link_libraries(kestrune_core PRIVATE kestrune_fathom)
    set(kestrune_syzygy_how "Fathom compiled from ${KESTRUNE_FATHOM_SOURCE_DIR}")
  elseif(NOT CMAKE_CROSSCOMPILING)
    find_path(KESTRUNE_FATHOM_INCLUDE_DIR tbprobe.h)
    find_library(KESTRUNE_FATHOM_LIBRARY fathom)
    if(KESTRUNE_FATHOM_INCLUDE_DIR AND KESTRUNE_FATHOM_LIBRARY)
      # A system header: the engine's warning set is not Fathom's.
      target_include_directories(kestrune_core SYSTEM PRIVATE "${KESTRUNE_FATHOM_INCLUDE_DIR}")
      target_link_libraries(kestrune_core PRIVATE "${KESTRUNE_FATHOM_LIBRARY}")
      # Debian builds libfathom with TB_NO_THREADS: its tables are mapped on
      # first use without a lock, so the module serialises its probes.
      set_property(SOURCE src/tablebase.cpp APPEND PROPERTY COMPILE_DEFINITIONS KESTRUNE_FATHOM_SERIAL=1)
      set(kestrune_syzygy_how "${KESTRUNE_FATHOM_LIBRARY}")
    endif()
  endif()
endif()

if(kestrune_syzygy_how)
  target_compile_definitions(kestrune_core PUBLIC KESTRUNE_HAS_SYZYGY=1)
  message(STATUS "Syzygy tablebases: built in (${kestrune_syzygy_how})")
else()
  target_compile_definitions(kestrune_core PUBLIC KESTRUNE_HAS_SYZYGY=0)
  if(NOT KESTRUNE_SYZYGY)
    message(STATUS "Syzygy tablebases: left out (KESTRUNE_SYZYGY=OFF)")
  elseif(CMAKE_CROSSCOMPILING)
    message(STATUS "Syzygy tablebases: left out (no Fathom source: run scripts/fetch_fathom.sh and pass "
                   "-DKESTRUNE_FATHOM_SOURCE_DIR=<the folder it prints>)")
  else()
    message(STATUS "Syzygy tablebases: left out (libfathom not found: install libfathom-dev, "
                   "or pass -DKESTRUNE_FATHOM_SOURCE_DIR)")
  endif()
endif()
