# Writes the full-size sample mod for the refusal runs with the author tool's generator (under Wine),
# anew each time, so a changed generator is never tested with an old folder.
if(NOT KELMOD OR NOT FOLDER)
  message(FATAL_ERROR "pass -DKELMOD=<kelmod.exe> -DFOLDER=<folder>")
endif()
file(REMOVE_RECURSE ${FOLDER})
find_program(WINE wine REQUIRED)
# The tool takes a Windows path: a Unix one would read as a /option, so the folder is named on drive Z:.
string(REPLACE "/" "\\" windows_folder "Z:${FOLDER}")
execute_process(COMMAND ${WINE} ${KELMOD} generate-sample --size full ${windows_folder}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${FOLDER}/config.ini)
  message(FATAL_ERROR "kelmod generate-sample ${FOLDER} --size full failed (exit ${result}):\n${output}")
endif()
