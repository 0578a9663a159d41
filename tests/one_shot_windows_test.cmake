# The Windows program's one-shot commands under wine: the master password
# and a new one on standard input (--password-fd 0), the password alone on
# standard output.
set(directory "${BUILD_DIR}/one-shot-test")
file(REMOVE_RECURSE "${directory}")
file(MAKE_DIRECTORY "${directory}")

# Runs vardeko with `input` on standard input, and `environment` (a list
# of NAME=VALUE) added to its environment; sets status, out and err. Wine
# takes the arguments and the environment in the locale's encoding: UTF-8.
function(vardeko input)
    file(WRITE "${directory}/input" "${input}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${environment} ${EMULATOR} "${VARDEKO}" ${ARGN}
                    WORKING_DIRECTORY "${directory}"
                    INPUT_FILE "${directory}/input" RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors
                    TIMEOUT 60)
    set(status "${code}" PARENT_SCOPE)
    # The console's line ends, as the checks write them.
    string(REPLACE "\r\n" "\n" output "${output}")
    set(out "${output}" PARENT_SCOPE)
    set(err "${errors}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/windows_test_checks.cmake")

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
# health through the Windows program's own zxcvbn and file reads: s3cret
# is weak; the list holds the SHA-1 of "password" alone.
file(WRITE "${directory}/pwned.txt" "5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8:3861493\r\n")
vardeko("Master12\n" --password-fd 0 health --pwned pwned.txt)
expect("health's status" "${status}" "8")
string(REGEX MATCH "^bank: weak \\(about [0-9]+ bits\\)\n$" report "${out}")
if(NOT report)
    message(FATAL_ERROR "health wrote: '${out}' (${err})")
endif()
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
# A whole entry in one go: its fields beside the password, the notes in
# the lines after it (as Windows programs end lines), read back as JSON by
# CMake's own parser; then the master password reset and saved at once.
vardeko("Master12\nw3b pw\nfirst\r\nsecond\r\n" --password-fd 0 set web --username "First Last" --notes -
        --tag money --expires 2027-06-30)
expect("set with fields' status" "${status}" "0")
vardeko("Master12\n" --password-fd 0 show web --json)
expect("show --json's status" "${status}" "0")
foreach(member "password;w3b pw" "username;First Last" "notes;first\nsecond" "expires;2027-06-30T23:59:59Z")
    list(GET member 0 name)
    list(GET member 1 wanted)
    string(JSON value GET "${out}" "${name}")
    expect("show --json's ${name}" "${value}" "${wanted}")
endforeach()
string(JSON tag GET "${out}" tags 0)
expect("show --json's tag" "${tag}" "money")
vardeko("Master12\nNewMaster34\n" --password-fd 0 reset)
expect("reset's status" "${status}" "0")
vardeko("NewMaster34\n" --password-fd 0 print --json)
string(JSON count LENGTH "${out}" keys)
string(JSON last GET "${out}" keys 1)
expect("print --json after the reset" "${count} ${last}" "2 web")
vardeko("NewMaster34\nMaster12\n" --password-fd 0 reset)
expect("the second reset's status" "${status}" "0")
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

# The help speaks of Windows; --password-fd takes standard input alone.
vardeko("" --help)
expect("--help's status" "${status}" "0")
foreach(part "Ctrl+Z on an empty one" "on Windows only 0" "CF_TEXT" "CanIncludeInClipboardHistory")
    expect_said("--help" "${out}" "${part}")
endforeach()
foreach(part "Ctrl+D" "DISPLAY" "OSC 52")
    string(FIND "${out}" "${part}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "--help speaks of ${part}: ${out}")
    endif()
endforeach()
vardeko("" --password-fd 3 show bank)
expect("--password-fd 3's status" "${status}" "2")
expect_said("--password-fd 3" "${err}" "--password-fd 3: on Windows only 0 (standard input)")

# Vaults in folders named outside the ANSI code page, through --vault and
# VARDEKO_VAULT: made, saved, read, sealed and read again.
foreach(folder "日本" "Łódź")
    file(MAKE_DIRECTORY "${directory}/${folder}")
endforeach()
set(environment "")
set(japanese "日本\\vardeko_db")
vardeko("Master12\nsave\nexit\n" --vault "${japanese}" --password-fd 0)
expect("a new vault in 日本" "${status}" "0")
expect_said("the new vault's path" "${out}" "日本\\vardeko_db; a new one will be written there")
if(NOT EXISTS "${directory}/日本/vardeko_db")
    message(FATAL_ERROR "no vault in 日本: ${out}")
endif()
vardeko("Master12\ns3cret\n" --vault "${japanese}" --password-fd 0 set bank)
expect("set in 日本" "${status}" "0")
vardeko("Master12\n" --vault "${japanese}" --password-fd 0 seal)
expect("seal in 日本" "${status}" "0")
vardeko("Master12\n" --vault "${japanese}" --password-fd 0 show bank)
expect("show in 日本" "${out}" "s3cret\n")
vardeko("Master12\n" --vault "日本\\missing" --password-fd 0 show bank)
expect("a missing vault in 日本" "${status}" "3")
expect_said("a missing vault in 日本" "${err}" "日本\\missing")

set(environment "VARDEKO_VAULT=Łódź\\vardeko_db")
vardeko("Master12\nsave\nexit\n" --password-fd 0)
expect("a new vault in Łódź" "${status}" "0")
if(NOT EXISTS "${directory}/Łódź/vardeko_db")
    message(FATAL_ERROR "no vault in Łódź: ${out}")
endif()
# Sealed first: the legacy format takes no password outside ASCII.
vardeko("Master12\n" --password-fd 0 seal)
expect("seal in Łódź" "${status}" "0")
vardeko("Master12\nł4ka\n" --password-fd 0 set bank)
expect("set in Łódź" "${status}" "0")
vardeko("Master12\n" --password-fd 0 show bank)
expect("show in Łódź" "${out}" "ł4ka\n")
# cmd keeps the quotes of set VARDEKO_VAULT="..."
set(environment "VARDEKO_VAULT=\"Łódź\\vardeko_db\"")
vardeko("Master12\n" --password-fd 0 show bank)
expect("show through a quoted VARDEKO_VAULT" "${out}" "ł4ka\n")

# attrib +r: the save keeps the vault read-only.
set(environment "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} attrib +r "${japanese}"
                WORKING_DIRECTORY "${directory}" RESULT_VARIABLE code)
expect("attrib +r" "${code}" "0")
vardeko("Master12\nn3w-pass\n" --vault "${japanese}" --password-fd 0 --yes set bank)
expect("a set of a read-only vault" "${status}" "0")
vardeko("Master12\n" --vault "${japanese}" --password-fd 0 show bank)
expect("show after the set" "${out}" "n3w-pass\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} attrib "${japanese}"
                WORKING_DIRECTORY "${directory}" OUTPUT_VARIABLE attributes)
string(REGEX MATCH "^[A-Z ]+" flags "${attributes}")
string(FIND "${flags}" "R" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the save took the read-only attribute: ${attributes}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} attrib -r "${japanese}"
                WORKING_DIRECTORY "${directory}")

# A vault to be made in a folder that is not there: said at once.
vardeko("Master12\nsave\nexit\n" --vault "nowhere\\vardeko_db" --password-fd 0)
expect("a vault in a missing folder" "${status}" "3")
expect_said("a vault in a missing folder" "${out}" "and none can be written there: the folder nowhere cannot be used")

# A CSV saved in the ANSI code page, as spreadsheet programs save it.
string(ASCII 233 e_acute)
file(WRITE "${directory}/ansi.csv" "name,url,username,password\r\nCaf${e_acute},https://cafe.example,me,c1\r\n")
vardeko("Master12\n" --password-fd 0 --yes import ansi.csv)
expect("the import in the ANSI code page" "${status}" "0")
expect_said("the import in the ANSI code page" "${err}" "it was read in code page 1252, the system's ANSI code page")
vardeko("Master12\n" --password-fd 0 show "Café")
expect("the title read in the ANSI code page" "${out}" "c1\n")

# Names as Windows users have them: a folder with a blank, the device NUL
# (written into, not replaced by a file), the vault's own file spelt
# otherwise (refused with the reason, not "nothing was merged").
file(MAKE_DIRECTORY "${directory}/First Last")
vardeko("Master12\n" --password-fd 0 --yes export "First Last\\all of them.csv")
expect("an export into First Last" "${status}" "0")
if(NOT EXISTS "${directory}/First Last/all of them.csv")
    message(FATAL_ERROR "no export in First Last: ${err}")
endif()
vardeko("Master12\n" --password-fd 0 --yes import "First Last\\all of them.csv")
expect("an import from First Last" "${status}" "0")
expect_said("an import from First Last" "${err}" "The vault holds every entry of the file as it is")
# Excel reads the export as UTF-8 after the byte order mark, which is there
# on Windows unless --no-bom leaves it out; the import above skipped it.
file(READ "${directory}/First Last/all of them.csv" start LIMIT 3 HEX)
expect("the byte order mark of a Windows export" "${start}" "efbbbf")
vardeko("Master12\n" --password-fd 0 --yes export --no-bom plain.csv)
expect("an export without the byte order mark" "${status}" "0")
file(READ "${directory}/plain.csv" start LIMIT 3 HEX)
expect("an export without the byte order mark" "${start}" "224772")
vardeko("Master12\n" --password-fd 0 --yes export NUL)
expect("an export into NUL" "${status}" "0")
expect_said("an export into NUL" "${err}" "NUL is a device, not a file. Write into it?: yes")
vardeko("Master12\n" --password-fd 0 merge ".\\VARDEKO_DB")
expect("a merge of the vault itself" "${status}" "2")
expect_said("a merge of the vault itself" "${err}" "Cannot merge .\\VARDEKO_DB: it is this vault's own file")

# Times show in the system's time zone with its offset then, summer time
# included (wine takes the zone from TZ); the file keeps them in UTC.
file(WRITE "${directory}/times.csv"
     "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
     "\"Root\",\"Mail\",\"jo\",\"pw\",\"\",\"\",\"\",\"0\",\"2027-07-01T00:00:00Z\",\"2027-01-02T12:00:00Z\"\n")
vardeko("Master12\nMaster12\n" --password-fd 0 --vault timed create --sealed)
expect("a sealed vault's creation" "${status}" "0")
vardeko("Master12\n" --password-fd 0 --vault timed --yes import times.csv)
expect("the import of times" "${status}" "0")
foreach(zone "Europe/Berlin|created: 2027-01-02 13:00 +01:00\nmodified: 2027-07-01 02:00 +02:00"
             "America/St_Johns|created: 2027-01-02 08:30 -03:30\nmodified: 2027-06-30 21:30 -02:30")
    string(REPLACE "|" ";" zone "${zone}")
    list(GET zone 0 name)
    list(GET zone 1 shown)
    set(environment "TZ=${name}")
    vardeko("Master12\n" --password-fd 0 --vault timed show Mail --fields)
    expect("the times in ${name}" "${out}" "username: jo\n${shown}\n")
endforeach()
set(environment "")
vardeko("Master12\n" --password-fd 0 --vault timed --yes export times-out.csv)
file(READ "${directory}/times-out.csv" exported)
expect_said("the export" "${exported}" "\"2027-07-01T00:00:00Z\",\"2027-01-02T12:00:00Z\"")
file(REMOVE_RECURSE "${directory}")
