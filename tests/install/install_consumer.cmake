# Installs BUILD_DIR into a private prefix under WORK, then builds CONSUMER against it with
# find_package (with the virtual-clock example from EXAMPLES) and, with the tree moved, with
# pkg-config, and runs the programs on a simulated card.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK})
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${what} failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# A sanitized library needs its runtime in the program too.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
set(ENV{KVT6430_SIM} "cards=1")

run("configure with find_package" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/cmake -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DKVT_EXAMPLES=${EXAMPLES}
    "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}")
run("build with find_package" ${CMAKE_COMMAND} --build ${WORK}/cmake)
run("run the find_package build" ${WORK}/cmake/consumer)
message(STATUS "find_package: ${run_output}")
set(ENV{KVT6430_SIM} "cards=1;clock=virtual")
run("run the virtual-clock program" ${WORK}/cmake/virtual_move)
message(STATUS "find_package, virtual clock: ${run_output}")
set(ENV{KVT6430_SIM} "cards=1")

# The tree moved elsewhere still works through pkg-config: its prefix follows the .pc file.
set(moved ${WORK}/moved)
file(RENAME ${prefix} ${moved})
set(prefix ${moved})
# pkg-config sees only the private prefix; the program finds the library through its rpath.
file(GLOB pc_file ${prefix}/lib*/pkgconfig/KVT6430.pc ${prefix}/lib/*/pkgconfig/KVT6430.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no KVT6430.pc under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs KVT6430)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir KVT6430)
string(STRIP "${run_output}" libdir)
separate_arguments(san UNIX_COMMAND "${flags}")
run("build with pkg-config" ${CC} ${san} ${CONSUMER}/consumer.c -o ${WORK}/consumer_pc ${pc_flags}
    -Wl,-rpath,${libdir})
run("run the pkg-config build" ${WORK}/consumer_pc)
message(STATUS "pkg-config: ${run_output}")
