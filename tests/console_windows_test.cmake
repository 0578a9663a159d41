# The Windows program in a console, which wine gives a program in a
# pseudo-terminal (run through `script`): on a console of code page 437 a
# name outside it shows as itself. (Wine's chcp does not show whether the
# code page came back after; the unit test WindowsConsole does.)
set(directory "${BUILD_DIR}/console-test")
file(REMOVE_RECURSE "${directory}")
file(MAKE_DIRECTORY "${directory}")
execute_process(COMMAND ${SCRIPT} -qec "LC_ALL=C.UTF-8 ${EMULATOR} cmd /c \"chcp 437 & ${VARDEKO} --vault 日本\\\\vault show bank\"" "${directory}/screen"
                WORKING_DIRECTORY "${directory}" INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
file(READ "${directory}/screen" screen)
# Wine's console hides and shows the cursor around every character and
# moves over blanks.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[\\?25[lh]" "" screen "${screen}")
string(REGEX REPLACE "${escape}\\[K${escape}\\[1C" " " screen "${screen}")
# A long path wraps at the console's width: the line is read whole.
string(REGEX REPLACE "${escape}\\[K|\r|\n" "" screen "${screen}")
string(FIND "${screen}" "There is no database file" at)
string(FIND "${screen}" "\\日本\\vault" shown)
if(at EQUAL -1 OR shown EQUAL -1)
    message(FATAL_ERROR "the console showed: ${screen}")
endif()
file(REMOVE_RECURSE "${directory}")
