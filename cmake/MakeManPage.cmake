# Makes a manual page from its source in docs/man, at build time:
#   cmake -DSOURCE=page.1.in -DOUTPUT=page.1 -DPROJECT_VERSION=x.y.z [-DEXIT_STATUSES=list.def] -P MakeManPage.cmake
# @PROJECT_VERSION@ is the program's version. With EXIT_STATUSES, @GV_EXIT_STATUSES@ becomes
# one entry per EXIT_STATUS(name, value, "text") line of that list, the list the command
# line's enum and help are made from, so the page says what the program does.

cmake_minimum_required(VERSION 3.21)

foreach(required SOURCE OUTPUT PROJECT_VERSION)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "MakeManPage.cmake needs -D${required}=...")
    endif()
endforeach()

# A C string literal's text as roff: escapes undone, then backslashes, minus signs and
# quotes made roff's own, and a line that would read as a request kept as text.
function(gv_roff_text literal out)
    string(REPLACE "\\\\" "\\e" text "${literal}")
    string(REPLACE "\\\"" "\"" text "${text}")
    string(REPLACE "\\n" "\n" text "${text}")
    string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")  # a leading blank would break the line
    if(text MATCHES "\\\\[^e]")
        message(FATAL_ERROR "${EXIT_STATUSES}: an escape other than \\n, \\\" or \\\\ in: ${literal}")
    endif()
    string(REPLACE "-" "\\-" text "${text}")
    string(REPLACE "'" "\\(aq" text "${text}")
    string(REPLACE "`" "\\(ga" text "${text}")
    string(REGEX REPLACE "(^|\n)([.])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(GV_EXIT_STATUSES "")
if(DEFINED EXIT_STATUSES)
    file(READ ${EXIT_STATUSES} list_text)
    # One list element a line; a semicolon in a text must not split it.
    string(ASCII 1 semicolon)
    string(REPLACE ";" "${semicolon}" list_text "${list_text}")
    string(REPLACE "\n" ";" lines "${list_text}")
    set(entries 0)
    foreach(line IN LISTS lines)
        string(REPLACE "${semicolon}" ";" line "${line}")
        if(NOT line MATCHES "^[ \t]*EXIT_STATUS[ \t]*\\(")
            continue()
        endif()
        if(NOT line MATCHES "^[ \t]*EXIT_STATUS[ \t]*\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*\"(([^\"\\\\]|\\\\.)*)\"[ \t]*\\)[ \t]*$")
            message(FATAL_ERROR "${EXIT_STATUSES}: not an EXIT_STATUS(name, value, \"text\") line: ${line}")
        endif()
        set(value ${CMAKE_MATCH_1})
        gv_roff_text("${CMAKE_MATCH_2}" text)
        string(APPEND GV_EXIT_STATUSES ".TP\n.B ${value}\n${text}\n")
        math(EXPR entries "${entries} + 1")
    endforeach()
    if(entries EQUAL 0)
        message(FATAL_ERROR "${EXIT_STATUSES} holds no EXIT_STATUS line")
    endif()
    string(REGEX REPLACE "\n$" "" GV_EXIT_STATUSES "${GV_EXIT_STATUSES}")
endif()

file(READ ${SOURCE} page)
if(DEFINED EXIT_STATUSES AND NOT page MATCHES "@GV_EXIT_STATUSES@")
    message(FATAL_ERROR "${SOURCE} has no @GV_EXIT_STATUSES@ for the exit statuses")
endif()
string(CONFIGURE "${page}" page @ONLY)
file(WRITE ${OUTPUT}.new "${page}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
