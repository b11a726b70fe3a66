# Registers the frame comparison in the Linux build: it needs the Linux kelmod and, from the Windows
# build beside it (as KEL_DLL_UNDER_TEST names it), the DLL, jiggle_frames.exe and kelmod.exe.
# It runs in the unoptimised sanitizer build too: the jiggle's x87 arithmetic must not depend on what
# the optimiser keeps in registers, or the game's frames would depend on how the DLL was compiled.
if(KEL_DLL_UNDER_TEST)
  get_filename_component(kel_windows_build ${KEL_DLL_UNDER_TEST} DIRECTORY)
  add_test(NAME jiggle_frames.tool_equals_dll
    COMMAND ${CMAKE_COMMAND} -DKELMOD=$<TARGET_FILE:kelmod> -DPROGRAM=${kel_windows_build}/tests/wine/jiggle_frames.exe
      -DDLL=${KEL_DLL_UNDER_TEST} -DWORK=${CMAKE_BINARY_DIR}/jiggle-frames -DPREFIX=${kel_windows_build}/wine-prefix
      -DKELMOD_EXE=${kel_windows_build}/tools/kelmod.exe
      -P ${CMAKE_CURRENT_LIST_DIR}/jiggle_frames_run.cmake)
  set_tests_properties(jiggle_frames.tool_equals_dll PROPERTIES LABELS "wine;tools"
    ENVIRONMENT "WINEPREFIX=${kel_windows_build}/wine-prefix;WINEARCH=win32;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;WINEPRELOADRESERVE=00400000-03e00000")
endif()
