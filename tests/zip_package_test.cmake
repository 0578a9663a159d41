# Makes the Windows zip of the cross build, unpacks it and checks what a
# user gets: a stripped vardeko.exe with its version and manifest, that
# starts, beside the README, doc/windows.md and the licence notices.
set(work "${BUILD_DIR}/zip-package-test")
include("${CMAKE_CURRENT_LIST_DIR}/package_test_steps.cmake")

run(cpack -G ZIP -B "${work}/out" --config "${BUILD_DIR}/CPackConfig.cmake")
set(zip "${work}/out/vardeko-${VERSION}-windows-x86_64.zip")
if(NOT EXISTS "${zip}")
    message(FATAL_ERROR "cpack made no ${zip}")
endif()
file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${work}/unpacked")
set(folder "${work}/unpacked/vardeko-${VERSION}-windows-x86_64")
foreach(file vardeko.exe README.txt doc/windows.md licences/eff-word-list.txt licences/libgcrypt-mingw-w64-dev.txt
             licences/libgpg-error-mingw-w64-dev.txt licences/mingw-w64-x86-64-dev.txt
             licences/gcc-mingw-w64-base.txt licences/zxcvbn.txt licences/libz-mingw-w64-dev.txt licences/pugixml.txt)
    if(NOT EXISTS "${folder}/${file}")
        message(FATAL_ERROR "the zip holds no ${file}")
    endif()
endforeach()

# The README and the notices as text with Windows' line ends, the README's
# own words.
file(GLOB_RECURSE texts "${folder}/*.txt" "${folder}/*.md")
foreach(text IN LISTS texts)
    # As bytes: CMake reads text without its CRs. A blank after each byte
    # keeps the search for LF from matching across two bytes.
    file(READ "${text}" bytes HEX)
    string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
    string(REPLACE " 0d 0a" "" without_line_ends "${bytes}")
    string(FIND "${without_line_ends}" " 0a" lone_line_feed)
    if(without_line_ends STREQUAL bytes OR NOT lone_line_feed EQUAL -1)
        message(FATAL_ERROR "${text} is not in lines that end in CR LF")
    endif()
endforeach()
file(READ "${SOURCE_DIR}/README.md" readme)
file(READ "${folder}/README.txt" readme_txt)
if(NOT readme_txt STREQUAL readme)
    message(FATAL_ERROR "README.txt is not the README")
endif()

# Read by an independent PE reader, not by anything of the build's.
run(/usr/bin/python3 "${SOURCE_DIR}/tests/pe_facts.py" "${folder}/vardeko.exe")
set(expected "FileVersion=${VERSION}\nProductVersion=${VERSION}\nProductName=vardeko\nOriginalFilename=vardeko.exe\n\
longPathAware=true\nsymbols=0\nlibraries beside it=\ndebug sections=0\n")
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "the zip's vardeko.exe:\n${out}\nexpected:\n${expected}")
endif()

run(${EMULATOR} "${folder}/vardeko.exe" --version)
if(NOT out STREQUAL "vardeko ${VERSION}\n" AND NOT out STREQUAL "vardeko ${VERSION}\r\n")
    message(FATAL_ERROR "the zip's vardeko.exe --version said '${out}'")
endif()
file(REMOVE_RECURSE "${work}")
