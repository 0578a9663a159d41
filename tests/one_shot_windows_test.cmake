# The Windows program's one-shot commands under wine: the master password
# and a new one on standard input (--password-fd 0), the password alone on
# standard output.
set(directory "${BUILD_DIR}/one-shot-test")
file(REMOVE_RECURSE "${directory}")
file(MAKE_DIRECTORY "${directory}")

# Runs vardeko with `input` on standard input; sets status, out and err.
function(vardeko input)
    file(WRITE "${directory}/input" "${input}")
    execute_process(COMMAND ${EMULATOR} "${VARDEKO}" ${ARGN} WORKING_DIRECTORY "${directory}"
                    INPUT_FILE "${directory}/input" RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    TIMEOUT 60)
    set(status "${code}" PARENT_SCOPE)
    # The console's line ends, as the checks write them.
    string(REPLACE "\r\n" "\n" output "${output}")
    set(out "${output}" PARENT_SCOPE)
    set(err "${errors}" PARENT_SCOPE)
endfunction()

function(expect what actual wanted)
    if(NOT "${actual}" STREQUAL "${wanted}")
        message(FATAL_ERROR "${what}: '${actual}', not '${wanted}' (standard error: ${err})")
    endif()
endfunction()

# A vault made by the dialogue, its master password from standard input.
vardeko("Master12\nsave\nexit\n" --password-fd 0)
expect("the dialogue's status" "${status}" "0")
vardeko("Master12\ns3cret\n" --password-fd 0 set bank)
expect("set's status" "${status}" "0")
vardeko("Master12\n" --password-fd 0 show bank)
expect("show's status" "${status}" "0")
expect("show's output" "${out}" "s3cret\n")
# The clearer keeps standard error open under wine until it ends.
vardeko("Master12\n" --clear-after 1 --password-fd 0 get bank)
expect("get's status" "${status}" "0")
expect("get's output" "${out}" "")
string(FIND "${err}" "Password <bank> copied to clipboard" at)
if(at EQUAL -1)
    message(FATAL_ERROR "get said: ${err}")
endif()
# Not one that begins like the master password: whose entries may read as
# a vault, which is asked about at a terminal rather than refused.
vardeko("Wrong-pw1\n" --password-fd 0 show bank)
expect("a wrong password's status" "${status}" "5")
expect("a wrong password's output" "${out}" "")
vardeko("Master12\n" --password-fd 0 show nope)
expect("a missing key's status" "${status}" "1")
# An entry's fields in a sealed vault, one at a time, and the password a
# set replaced.
vardeko("Master12\n" --password-fd 0 seal)
expect("seal's status" "${status}" "0")
vardeko("Master12\n" --password-fd 0 edit bank username joe)
expect("edit's status" "${status}" "0")
vardeko("Master12\nhttps://bank.example/a b\n" --password-fd 0 edit bank url)
expect("edit from standard input's status" "${status}" "0")
vardeko("Master12\n" --password-fd 0 show bank url)
expect("show url's output" "${out}" "https://bank.example/a b\n")
vardeko("Master12\nn3w-pass\n" --password-fd 0 --yes set bank)
expect("a second set's status" "${status}" "0")
vardeko("Master12\n" --password-fd 0 history bank 1)
expect("history's output" "${out}" "s3cret\n")
vardeko("Master12\n" --password-fd 0 find user:JO)
expect("find's output" "${out}" "bank\n")
# A passphrase of five words, filed and copied, never shown; its strength
# said.
vardeko("Master12\n" --clear-after 1 --password-fd 0 gen phrase words 5)
expect("gen words' status" "${status}" "0")
expect("gen words' output" "${out}" "")
string(FIND "${err}" "5 words, 64 bits" at)
if(at EQUAL -1)
    message(FATAL_ERROR "gen words said: ${err}")
endif()
vardeko("Master12\n" --password-fd 0 show phrase)
if(NOT out MATCHES "^[a-z-]+-[a-z-]+-[a-z-]+-[a-z-]+-[a-z-]+\r?\n$")
    message(FATAL_ERROR "the passphrase filed: '${out}'")
endif()
file(REMOVE_RECURSE "${directory}")
