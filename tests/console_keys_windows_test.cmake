# The Windows program's dialogue in wine's console on a tmux screen, keys
# typed as a person types them: a name outside ASCII (one character of it
# outside the Basic Multilingual Plane, a surrogate pair in the console)
# reaches the vault as its UTF-8, a word is erased with a key, a legacy
# vault's new master password refuses a character outside printable ASCII
# instead of taking `?`, and an error waits for a key where the console is
# the program's own.
set(directory "${BUILD_DIR}/console-keys-test")
file(REMOVE_RECURSE "${directory}")
file(MAKE_DIRECTORY "${directory}")
set(socket "${directory}/tmux")

include("${CMAKE_CURRENT_LIST_DIR}/windows_test_checks.cmake")

function(vardeko input)
    file(WRITE "${directory}/input" "${input}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} "${VARDEKO}" ${ARGN}
                    WORKING_DIRECTORY "${directory}"
                    INPUT_FILE "${directory}/input" RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    TIMEOUT 60)
    set(status "${code}" PARENT_SCOPE)
    set(out "${output}" PARENT_SCOPE)
    set(err "${errors}" PARENT_SCOPE)
endfunction()

function(tmux)
    execute_process(COMMAND tmux -S "${socket}" ${ARGN} OUTPUT_VARIABLE output ERROR_QUIET)
    set(screen "${output}" PARENT_SCOPE)
endfunction()

# How often `text` is on the screen and in its scrollback.
function(count_on_screen text)
    tmux(capture-pane -p -S -200)
    set(found 0)
    string(LENGTH "${text}" length)
    string(FIND "${screen}" "${text}" at)
    while(NOT at EQUAL -1)
        math(EXPR found "${found} + 1")
        math(EXPR after "${at} + ${length}")
        string(SUBSTRING "${screen}" ${after} -1 screen)
        string(FIND "${screen}" "${text}" at)
    endwhile()
    set(found ${found} PARENT_SCOPE)
endfunction()

# Waits until `text` shows for the `times`th time (wine starts slowly).
function(wait_for text times)
    foreach(attempt RANGE 600)
        count_on_screen("${text}")
        if(found GREATER_EQUAL ${times})
            return()
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    endforeach()
    tmux(capture-pane -p -S -200)
    set(shown "${screen}")
    tmux(kill-server)
    message(FATAL_ERROR "the console did not show '${text}' ${times} times: ${shown}")
endfunction()

function(type_line text)
    tmux(send-keys -l "${text}")
    tmux(send-keys Enter)
endfunction()

vardeko("Master12\nMaster12\n" --password-fd 0 create)
expect("create's status" "${status}" "0")
vardeko("Master12\ns3cret\n" --password-fd 0 set Bank)
expect("set's status" "${status}" "0")

# The shell's lines apart by line ends: a `;` would split the argument.
tmux(new-session -d -x 120 -y 50 -c "${directory}" "LC_ALL=C.UTF-8 ${EMULATOR} ${VARDEKO}\necho status=$?\nsleep 120")
wait_for("Enter password:" 1)
type_line("Master12")
wait_for("Enter Command:" 1)
# Alt+Backspace, which wine's console gives as Ctrl+Backspace's DEL, erases
# the word before the cursor.
tmux(send-keys -l "rename Bank Büro junk")
tmux(send-keys M-BSpace)
tmux(send-keys Enter)
wait_for("Key <Bank> has been renamed to: Büro" 1)
count_on_screen("Not taken from the line")
expect("the word erased" "${found}" "0")
# Looked up by the name just typed, and renamed to one with a key emoji.
type_line("rename Büro Bü🔑")
wait_for("Key <Büro> has been renamed to: " 1)
type_line("reset")
wait_for("Are you sure you want to reset?:" 1)
type_line("yes")
wait_for("Enter password:" 2)
type_line("ab日cd1234")
wait_for("A password can only hold printable ASCII characters" 1)
type_line("abcd1234")
wait_for("For verification, please re-enter the password" 1)
type_line("abcd1234")
wait_for("Master password has been reset!" 1)
type_line("save")
wait_for("Save successful: true" 1)
type_line("exit")
wait_for("status=" 1)
tmux(kill-server)

# Started alone on its console, as a double-click starts it, an error
# waits for a key before the window closes; in a shell's window (cmd's)
# it does not.
file(WRITE "${directory}/damaged" "x")
tmux(new-session -d -x 120 -y 50 -c "${directory}" "${EMULATOR} ${VARDEKO} --vault damaged\necho status=$?\nsleep 120")
wait_for("Press any key to close this window." 1)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
count_on_screen("status=")
expect("the end before a key" "${found}" "0")
tmux(send-keys x)
wait_for("status=3" 1)
tmux(kill-server)
tmux(new-session -d -x 120 -y 50 -c "${directory}" "${EMULATOR} cmd /c ${VARDEKO} --vault damaged\necho status=$?\nsleep 120")
wait_for("status=3" 1)
count_on_screen("Press any key")
expect("the question in cmd" "${found}" "0")
tmux(kill-server)

# The key is the name typed, and the master password the one typed after
# the refusal.
vardeko("abcd1234\n" --password-fd 0 print)
expect("print's status" "${status}" "0")
expect("the key" "${out}" "Bü🔑\n")
file(REMOVE_RECURSE "${directory}")
