# What the test scripts that build from a clone share: they build what is
# committed, as a packager's checkout holds it, never a working tree's
# uncommitted changes or build trees.

# Sets variable to the commit checked out in source, or, where source is
# no git checkout of its own, to "" after saying the test is skipped, and
# why (the test's SKIP_REGULAR_EXPRESSION matches "skipped: ").
function(source_commit variable git source why)
  execute_process(COMMAND ${git} -C ${source} rev-parse --show-toplevel HEAD
    OUTPUT_VARIABLE checkout ERROR_QUIET RESULT_VARIABLE status)
  string(REPLACE "\n" ";" checkout "${checkout}")
  file(REAL_PATH ${source} top)
  if(NOT status EQUAL 0 OR NOT checkout MATCHES "^${top};")
    message("skipped: ${source} is no git checkout, and ${why}")
    set(${variable} "" PARENT_SCOPE)
    return()
  endif()
  list(GET checkout 1 commit)
  set(${variable} ${commit} PARENT_SCOPE)
endfunction()

# Clones source into tree with commit checked out; any further arguments
# are a command that runs git, as `sh -c 'umask 002 && exec "$@"' sh` does.
function(clone_commit git source commit tree)
  execute_process(
    COMMAND ${ARGN} ${git} clone --quiet --no-checkout ${source} ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${ARGN} ${git} -C ${tree} checkout --quiet --detach ${commit}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
