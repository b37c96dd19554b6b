# The training run of a profile-optimized build, called by the build:
#
#   cmake -DPROGRAM=<instrumented orvane32> -DTRAINING_BUILD=<its build dir>
#         -DPROFILE_DIR=<the optimized build dir> -DGAMES_DIR=<pgo dir> -P train.cmake
#
# The instrumented program adds its counts to a .gcda file beside each of its
# objects; they are removed first so that each training starts from nothing.
# The counts are then copied to the same relative place in the optimized
# build, where the compiler looks for them (beside the object it writes).

foreach(var PROGRAM TRAINING_BUILD PROFILE_DIR GAMES_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "train.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE old_counts "${TRAINING_BUILD}/*.gcda")
if(old_counts)
  file(REMOVE ${old_counts})
endif()

set(work "${TRAINING_BUILD}/run")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(train)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "training run failed (${status}): orvane32 ${ARGN}\n${errors}")
  endif()
endfunction()

# One thread: the profile is then the same on every run, and the threaded
# paths run the same per-game code.
foreach(games twic-01-232games.pgn players-Stein.pgn dortmund.pgn)
  train(-i -q -j 1 "${GAMES_DIR}/${games}" games)
endforeach()
train(-e -q -j 1 games.pgn games)
train(-e -q -j 1 -f cb cb.txt games)

file(GLOB_RECURSE counts RELATIVE "${TRAINING_BUILD}" "${TRAINING_BUILD}/CMakeFiles/*.gcda")
if(NOT counts)
  message(FATAL_ERROR "training run wrote no profile under ${TRAINING_BUILD}")
endif()
foreach(count ${counts})
  get_filename_component(dir "${PROFILE_DIR}/${count}" DIRECTORY)
  file(COPY "${TRAINING_BUILD}/${count}" DESTINATION "${dir}")
endforeach()
