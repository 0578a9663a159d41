# The Windows program's session under wine: unlock once, then show without
# the password, status, lock, and show asks for it again.
set(directory "${BUILD_DIR}/unlock-test")
file(REMOVE_RECURSE "${directory}")
file(MAKE_DIRECTORY "${directory}")

# Runs vardeko with `input` on standard input; sets status, out and err.
# The streams go to files: a process that wine starts keeps the streams of
# the one that started it open, the session's for as long as it runs.
function(vardeko input)
    file(WRITE "${directory}/input" "${input}")
    execute_process(COMMAND ${EMULATOR} "${VARDEKO}" ${ARGN} WORKING_DIRECTORY "${directory}"
                    INPUT_FILE "${directory}/input" RESULT_VARIABLE code OUTPUT_FILE "${directory}/out"
                    ERROR_FILE "${directory}/err" TIMEOUT 60)
    file(READ "${directory}/out" output)
    file(READ "${directory}/err" errors)
    set(status "${code}" PARENT_SCOPE)
    string(REPLACE "\r\n" "\n" output "${output}")
    set(out "${output}" PARENT_SCOPE)
    set(err "${errors}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/windows_test_checks.cmake")

vardeko("Master12\nsave\nexit\n" --password-fd 0)
vardeko("Master12\ns3cret\n" --password-fd 0 set bank)
vardeko("Master12\n" --password-fd 0 seal)
expect("seal's status" "${status}" "0")
# unlock's output taken by a pipe, as for /f or PowerShell's $x = take it:
# it ends at once, since the session holds none of its standard handles.
file(WRITE "${directory}/input" "Master12\n")
execute_process(COMMAND ${EMULATOR} "${VARDEKO}" --password-fd 0 unlock --for 2m WORKING_DIRECTORY "${directory}"
                INPUT_FILE "${directory}/input" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_FILE "${directory}/err" TIMEOUT 30)
file(READ "${directory}/err" err)
expect("unlock's status with its output in a pipe" "${status}" "0")
expect_said("unlock" "${err}" "stays unlocked until it goes unused for 2m")
# Standard input holds nothing: no password could be read.
vardeko("" show bank)
expect("show's status in the session" "${status}" "0")
expect("show's output in the session" "${out}" "s3cret\n")
vardeko("w3b\n" set web)
expect("set's status in the session" "${status}" "0")
vardeko("" show web)
expect("show's output after set" "${out}" "w3b\n")
# Where the pipes cannot be listed (wine), status shows the vault here
# and says what it could not look at.
vardeko("" status)
expect_said("status" "${out}" "vardeko_db: unlocked, locks in ")
if(NOT status EQUAL 0)
    expect("status's status when the pipes cannot be listed" "${status}" "7")
    expect_said("status" "${err}" "Cannot look for every session: cannot list the named pipes")
endif()
# The vault named as the system names it, in another case and with other
# separators, is the vault of the session.
string(TOUPPER "${directory}/VARDEKO_DB" shouted)
string(REPLACE "/" "\\" backslashed "${directory}/Vardeko_Db")
foreach(named "VARDEKO_DB" ".\\vardeko_db" "${shouted}" "Z:${backslashed}")
    vardeko("" --vault "${named}" status)
    expect("status's status of ${named}" "${status}" "0")
    expect_said("status of ${named}" "${out}" ": unlocked, locks in ")
endforeach()
vardeko("" --vault "${shouted}" show bank)
expect("show's output through another name" "${out}" "s3cret\n")
vardeko("" --vault VARDEKO_DB lock)
expect("lock's status" "${status}" "0")
expect_said("lock" "${err}" "Locked ")
vardeko("" show bank)
expect("show's status after lock" "${status}" "2")
expect_said("show after lock" "${err}" "Prompting for password")
vardeko("" --vault vardeko_db status)
expect_said("status after lock" "${err}" "vardeko_db is not unlocked")
