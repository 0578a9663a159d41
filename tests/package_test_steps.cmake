# What the package tests share: a fresh folder of the test's own, and a
# step that runs a command and stops the test with its output when it fails.
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/out")

# Runs the command; `out` is what it wrote to standard output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${result}):\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()
