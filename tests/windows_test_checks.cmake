# Checks the Windows tests under wine share: each ends the test with what
# was wrong.

function(expect what actual wanted)
    if(NOT "${actual}" STREQUAL "${wanted}")
        message(FATAL_ERROR "${what}: '${actual}', not '${wanted}' (standard error: ${err})")
    endif()
endfunction()

function(expect_said what text part)
    string(FIND "${text}" "${part}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${what} did not say '${part}': ${text}")
    endif()
endfunction()
