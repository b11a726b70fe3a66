# The report preview's jiggle frames against the real DLL's: a sample mod per character kind (the
# chain bends of type 18 and 19, both chest types) and two with their jiggle tuned in config.ini,
# `kelmod report --frames-dump` with the Linux tool,
# then the DLL in the simulated host under Wine on the same inputs (jiggle_frames.cpp). With KELMOD_EXE,
# kelmod.exe under Wine, without the game's address range reserved, must write the same dump.
#   cmake -DKELMOD=... -DPROGRAM=jiggle_frames.exe -DDLL=... -DWORK=... -DPREFIX=... [-DKELMOD_EXE=...] -P this
foreach(variable KELMOD PROGRAM DLL WORK PREFIX)
  if(NOT ${variable})
    message(FATAL_ERROR "pass -D${variable}=...")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DPREFIX=${PREFIX} -P ${CMAKE_CURRENT_LIST_DIR}/prepare_prefix.cmake
  RESULT_VARIABLE prepared)
if(NOT prepared EQUAL 0)
  message(FATAL_ERROR "no Wine prefix")
endif()
file(REMOVE_RECURSE ${WORK})
# Tuned: the Pelor sample with tuning sections in its config.ini, which the DLL and the tool both read;
# Dravik-tuned: the Dravik sample as `generate-sample --tuned-jiggle` writes it (type 19 tuned).
foreach(model Pelor Dravik Tuned Dravik-tuned)
  set(mod ${WORK}/${model})
  set(character ${model})
  set(tuning "")
  if(model STREQUAL "Tuned")
    set(character Pelor)
  elseif(model STREQUAL "Dravik-tuned")
    set(character Dravik)
    set(tuning --tuned-jiggle)
  endif()
  execute_process(COMMAND ${KELMOD} generate-sample ${mod} --model ${character} ${tuning} OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "generate-sample failed (${result})")
  endif()
  if(model STREQUAL "Tuned")
    file(APPEND ${mod}/config.ini "\n[ChestJiggle]\nDecay=0.03\nMaxAmplitude=0.6\nPhaseStep=900\n"
      "[InnerChestJiggle]\nStartAmplitude=0.8\n[MainJiggle]\nBendStrength=0.7\nPhaseStep=1300\nFastSpeed=0.9\n")
  endif()
  execute_process(COMMAND ${KELMOD} report ${mod} -o ${WORK}/${model}.html --frames-dump ${WORK}/${model}.frames
    OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "kelmod report failed on the ${model} sample (${result})")
  endif()
  execute_process(COMMAND wine ${PROGRAM} ${DLL} ${mod} ${WORK}/${model}.frames
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
  message(STATUS "${model}: ${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${model}: the DLL's frames differ from the tool's (exit ${result})")
  endif()
  if(KELMOD_EXE)
    string(REPLACE "/" "\\" windows_work "Z:${WORK}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WINEPRELOADRESERVE wine ${KELMOD_EXE} report
        "${windows_work}\\${model}" -o "${windows_work}\\${model}-exe.html" --frames-dump "${windows_work}\\${model}-exe.frames"
      OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result TIMEOUT 300)
    if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/${model}-exe.frames)
      message(FATAL_ERROR "${model}: kelmod.exe report failed (${result})")
    endif()
    file(SHA256 ${WORK}/${model}.frames linux_frames)
    file(SHA256 ${WORK}/${model}-exe.frames windows_frames)
    if(NOT linux_frames STREQUAL windows_frames)
      message(FATAL_ERROR "${model}: kelmod.exe's frames differ from the Linux kelmod's")
    endif()
    message(STATUS "${model}: kelmod.exe writes the same frames")
  endif()
endforeach()
