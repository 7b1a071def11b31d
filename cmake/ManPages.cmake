# The manual pages of both programs, in Portuguese, made at build time from docs/man:
# the command line's exit statuses come from src/cli/exit_statuses.def, the list its enum
# and its help are made from, so a change there reaches help and page together.
# On Linux they are installed compressed into man1 (for the Debian package too); the
# Windows portable folder gets them rendered as plain text, one .txt beside each program.

set(gv_man_source_dir ${PROJECT_SOURCE_DIR}/docs/man)
set(gv_man_dir ${CMAKE_BINARY_DIR}/man)
set(gv_exit_statuses ${PROJECT_SOURCE_DIR}/src/cli/exit_statuses.def)
set(gv_man_pages gerador-vinculacao gerador-vinculacao-cli)

set(gv_man_outputs)
foreach(page IN LISTS gv_man_pages)
    set(source ${gv_man_source_dir}/${page}.1.in)
    set(made ${gv_man_dir}/${page}.1)
    set(exit_statuses_argument)
    set(exit_statuses_dependency)
    if(page STREQUAL "gerador-vinculacao-cli")
        set(exit_statuses_argument -DEXIT_STATUSES=${gv_exit_statuses})
        set(exit_statuses_dependency ${gv_exit_statuses})
    endif()
    add_custom_command(OUTPUT ${made}
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${made} -DPROJECT_VERSION=${PROJECT_VERSION}
                ${exit_statuses_argument} -P ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
        DEPENDS ${source} ${exit_statuses_dependency} ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
        COMMENT "Manual page ${page}(1)"
        VERBATIM)

    if(WIN32)
        find_program(GV_GROFF groff REQUIRED)  # the build machine's, package groff-base
        set(rendered ${gv_man_dir}/${page}.txt)
        add_custom_command(OUTPUT ${rendered}
            COMMAND ${CMAKE_COMMAND} -DGROFF=${GV_GROFF} -DPAGE=${made} -DOUTPUT=${rendered}
                    -P ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
            DEPENDS ${made} ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
            COMMENT "Manual page ${page}(1) as text"
            VERBATIM)
        list(APPEND gv_man_outputs ${rendered})
        install(FILES ${rendered} DESTINATION .)
    else()
        # As Debian wants them: compressed at the highest level, without name or time stamp.
        add_custom_command(OUTPUT ${made}.gz
            COMMAND gzip -9 -n -k -f ${made}
            DEPENDS ${made}
            VERBATIM)
        list(APPEND gv_man_outputs ${made} ${made}.gz)
        install(FILES ${made}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()
add_custom_target(gv_man_pages ALL DEPENDS ${gv_man_outputs})
