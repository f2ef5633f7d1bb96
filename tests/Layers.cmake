# SPDX-License-Identifier: MIT
# The layers, checked on the sources (cmake -DSOURCE=<tree> -P Layers.cmake): the model and the texts
# are standard C++ and include only their own folder; the kit includes only itself, the model and
# the texts, never a window; a window includes no other window's header. The kit's own include
# path already lacks ui/, but a relative path ("../Unit1.h") would pass the compiler, not this.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE)
    message(FATAL_ERROR "usage: cmake -DSOURCE=<source tree> -P Layers.cmake")
endif()

set(faults "")

# Names of the files a folder holds, without the folder.
function(names_in folder out)
    file(GLOB found RELATIVE "${SOURCE}/${folder}" "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every file of the folder may include, in quotes, only the names allowed; with no_qt, no Qt header.
function(check folder allowed no_qt)
    file(GLOB files "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
        file(RELATIVE_PATH shown "${SOURCE}" "${file}")
        foreach(line IN LISTS lines)
            if(line MATCHES "include[ \t]*\"([^\"]*)\"")
                if(NOT CMAKE_MATCH_1 IN_LIST allowed)
                    list(APPEND faults "${shown}: ${line}")
                endif()
            elseif(no_qt AND line MATCHES "include[ \t]*<(Q[A-Za-z]*)")
                list(APPEND faults "${shown}: ${line} (standard C++ only)")
            endif()
        endforeach()
    endforeach()
    set(faults ${faults} PARENT_SCOPE)
endfunction()

names_in(graph graph_names)
names_in(text text_names)
names_in(ui/kit kit_names)
check(graph "${graph_names}" TRUE)
check(text "${text_names}" TRUE)
check(ui/kit "${kit_names};${graph_names};${text_names}" FALSE)

# The windows: each may include its own headers, what all windows share, the kit, the model and the
# texts. The kit's headers are included as "kit/Name.h".
set(shared Forms.h Undo.h ${graph_names} ${text_names})
foreach(name IN LISTS kit_names)
    list(APPEND shared "kit/${name}")
endforeach()
file(GLOB window_files RELATIVE "${SOURCE}/ui" "${SOURCE}/ui/*.h" "${SOURCE}/ui/*.cpp")
foreach(file IN LISTS window_files)
    set(own "")
    if(file MATCHES "^(Unit[0-9]+)")
        file(GLOB own RELATIVE "${SOURCE}/ui" "${SOURCE}/ui/${CMAKE_MATCH_1}*.h")
    elseif(file MATCHES "^(Undo)[A-Za-z]*\\.")
        set(own Undo.h UndoCommands.h)
    endif()
    set(allowed ${shared} ${own})
    file(STRINGS "${SOURCE}/ui/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "include[ \t]*\"([^\"]*)\"" AND NOT CMAKE_MATCH_1 IN_LIST allowed)
            list(APPEND faults "ui/${file}: ${line}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " shown)
    message(FATAL_ERROR "Includes across the layers:\n  ${shown}")
endif()
