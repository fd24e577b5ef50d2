# Runs one script through `qvl -f` (or qvl with ARGS) in folders of its own, and compares the exit status
# with the .status file beside the script (0 when there is none) and standard output with the .out file. A
# .args file beside the script gives the options instead of -f, and the script is then standard input; each
# line of a .err file must appear in standard error, but one that begins with '!', whose text after the '!' must
# not; a .stack file gives the stack limit in KiB to run with.
# With ROAD=stdin the same script is read from standard input with -I, statement by statement, and its
# .stdin.out, .stdin.status and .stdin.err files hold what that road gives.
# Variables: QVL (the program), WORK (a scratch folder), SCRIPT (the .qvs file) or ARGS (a list), HANG_DEADLINE
# (the seconds after which a run that has not ended counts as hung, the tests' one bound on a wait). Optional, for
# runs of the self-tests: REFLECTOR (the system configuration gives the reflector coordinator the program
# itself as its launch arguments), CONFIG_LINES (further lines of its section [config], ';'-separated),
# EXPECTED_STATUS (in place of 0), EXPECTED_STDERR (a text standard error must contain) and CLEAN (a passing
# run: no ERROR or WARN line on either stream but a warning of the machine's limits, nothing left in the temporary
# or home folder, and no file in the data or runtime folders but the configuration written here), MAIN_SERVER (a main
# coordinator, `qvl -s`, serves beside the run: started first, the run begun once its pipe is published, and ended
# with SIGTERM after the run, which must leave it running; with CLEAN its standard error holds no ERROR or WARN line
# either). A reflector or a main coordinator still running after the program has ended fails the run (and is ended).
file(REMOVE_RECURSE "${WORK}")
foreach(folder home data run tmp)
  file(MAKE_DIRECTORY "${WORK}/${folder}")
endforeach()
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/run")
set(ENV{TMPDIR} "${WORK}/tmp")
set(expectedStatus 0)
set(input)
set(launcher)
if(DEFINED EXPECTED_STATUS)
  set(expectedStatus ${EXPECTED_STATUS})
endif()
set(reflector net.quorvalen.coordinator.reflector)
set(sysConfig "${WORK}/data/net.quorvalen/SysConfig")
if(REFLECTOR OR CONFIG_LINES)
  file(MAKE_DIRECTORY "${sysConfig}")
  file(CHMOD "${WORK}/data/net.quorvalen" "${sysConfig}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(configText "[config]\n")
  foreach(line ${CONFIG_LINES})
    string(APPEND configText "${line}\n")
  endforeach()
  if(REFLECTOR)
    string(APPEND configText "[config.${reflector}]\nappPath = \"${QVL}\", \"-n ${reflector}\"\n")
  endif()
  file(WRITE "${sysConfig}/config.ini" "${configText}")
  file(CHMOD "${sysConfig}/config.ini" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
if(SCRIPT)
  string(REGEX REPLACE "\\.qvs$" "" script "${SCRIPT}")
  set(base "${script}")
  if(ROAD STREQUAL "stdin")
    set(base "${script}.stdin")
    set(ARGS -I)
    set(input INPUT_FILE "${SCRIPT}")
  elseif(EXISTS "${base}.args")
    file(STRINGS "${base}.args" options LIMIT_COUNT 1)
    separate_arguments(ARGS UNIX_COMMAND "${options}")
    set(input INPUT_FILE "${SCRIPT}")
  else()
    set(ARGS -f "${SCRIPT}")
  endif()
  if(EXISTS "${script}.stack")
    file(STRINGS "${script}.stack" stackKiB LIMIT_COUNT 1)
    # A line end, not ';', between the two commands: ';' would split the list.
    set(launcher /bin/sh -c "ulimit -s ${stackKiB}\nexec \"$0\" \"$@\"")
  endif()
  if(EXISTS "${base}.status")
    file(STRINGS "${base}.status" expectedStatus LIMIT_COUNT 1)
  endif()
endif()
if(MAIN_SERVER)
  # The shell starts the server, waits for its proxy file (there while it runs), runs the program, then ends the
  # server, which must still run; a server that ended early fails with a line that says so.
  set(mainProxy "${WORK}/data/net.quorvalen/NamedPipes/net.quorvalen.coordinator.main")
  # Line ends, not ';', between the shell's commands: ';' would split the list.
  set(launcher /bin/sh -c "\"$0\" -s </dev/null >\"${WORK}/main.out\" 2>\"${WORK}/main.err\" &
main=$!
while [ ! -e \"${mainProxy}\" ]
do
  if ! kill -0 $main 2>/dev/null
  then
    echo 'the main server ended before it served' >&2
    exit 97
  fi
  sleep 0.05
done
\"$0\" \"$@\"
status=$?
if ! kill -0 $main 2>/dev/null
then
  echo 'the main server ended during the run' >&2
  exit 98
fi
kill $main
wait $main
mainStatus=$?
if [ $mainStatus -ne 143 ]
then
  echo \"the main server ended with $mainStatus\" >&2
  exit 99
fi
exit $status")
endif()
execute_process(COMMAND ${launcher} "${QVL}" ${ARGS} ${input} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                TIMEOUT ${HANG_DEADLINE})

# The pid of a reflector or main coordinator whose pid file names a process that runs, in `runningVar` ("" : none).
function(find_running_coordinator runningVar)
  set(found "")
  foreach(coordinator ${reflector} net.quorvalen.coordinator.main)
    set(leftPidFile "${WORK}/data/net.quorvalen/SessionData/${coordinator}.pid")
    if(EXISTS "${leftPidFile}")
      file(READ "${leftPidFile}" leftPid)
      string(STRIP "${leftPid}" leftPid)
      if(leftPid MATCHES "^[0-9]+$" AND EXISTS "/proc/${leftPid}")
        set(found "${coordinator} (${leftPid})")
        break()
      endif()
    endif()
  endforeach()
  set(${runningVar} "${found}" PARENT_SCOPE)
endfunction()
# What the run left in the temporary and home folders, and the files in the data and runtime folders but the
# configuration written here, in `leftVar`.
function(find_left_files leftVar)
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${WORK}" "${WORK}/tmp/*" "${WORK}/home/*")
  file(GLOB_RECURSE leftFiles LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/data/*" "${WORK}/run/*")
  list(APPEND left ${leftFiles})
  list(REMOVE_ITEM left "data/net.quorvalen/SysConfig/config.ini")
  set(${leftVar} "${left}" PARENT_SCOPE)
endfunction()

# A coordinator that the run told to end (beside a main server, the reflector that main launched: not the run's
# child) goes on with its exit steps after it has removed its pid file, and may not have ended when the run has:
# what it removes last (its pipe's files) may still be there for a moment, longer on a loaded machine. The checks
# wait for that end, which stays once it has come; the hang deadline bounds the wait, and whatever is still
# running or left then fails the run below.
string(TIMESTAMP waitStart "%s")
math(EXPR waitEnd "${waitStart} + ${HANG_DEADLINE}")
while(TRUE)
  find_running_coordinator(running)
  set(left "")
  if(CLEAN)
    find_left_files(left)
  endif()
  string(TIMESTAMP now "%s")
  if(NOT running AND NOT left OR now GREATER_EQUAL waitEnd)
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.05)
endwhile()
if(running)
  string(REGEX MATCH "[0-9]+\\)$" runningPid "${running}")
  string(REPLACE ")" "" runningPid "${runningPid}")
  execute_process(COMMAND kill -9 ${runningPid})
  message(FATAL_ERROR "${running} was still running\nstderr:\n${err}")
endif()
if(NOT "${status}" STREQUAL "${expectedStatus}")
  message(FATAL_ERROR "status ${status}, expected ${expectedStatus}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(CLEAN)
  set(mainErr)
  if(MAIN_SERVER)
    file(READ "${WORK}/main.err" mainErr)
  endif()
  foreach(stream out err mainErr)
    # Any run may warn of the machine's own limits, which no test here is about: a pipe folder that cannot be watched
    # (the user's inotify instances have run out) is worked on without the watch.
    string(REGEX REPLACE "[^\n]*WARN [^\n]*cannot watch the pipe folder [^\n]*\n?" "" complaints "${${stream}}")
    if("${complaints}" MATCHES "[^\n]*(ERROR|WARN)[^\n]*")
      message(FATAL_ERROR "a line of ${stream} complains: ${CMAKE_MATCH_0}\nstdout:\n${out}\nstderr:\n${err}")
    endif()
  endforeach()
  find_left_files(left)
  if(left)
    message(FATAL_ERROR "the run left: ${left}\nstderr:\n${err}")
  endif()
endif()
if(DEFINED EXPECTED_STDERR)
  string(FIND "${err}" "${EXPECTED_STDERR}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "standard error lacks \"${EXPECTED_STDERR}\"\nstderr:\n${err}")
  endif()
endif()
if(SCRIPT)
  file(READ "${base}.out" expected)
  if(NOT "${out}" STREQUAL "${expected}")
    message(FATAL_ERROR "stdout differs\n--- expected\n${expected}--- got\n${out}--- stderr\n${err}")
  endif()
  if(EXISTS "${base}.err")
    file(STRINGS "${base}.err" needles)
    foreach(needle IN LISTS needles)
      if(needle MATCHES "^!(.*)$")
        string(FIND "${err}" "${CMAKE_MATCH_1}" at)
        if(NOT at EQUAL -1)
          message(FATAL_ERROR "stderr holds \"${CMAKE_MATCH_1}\"\n--- stderr\n${err}")
        endif()
        continue()
      endif()
      string(FIND "${err}" "${needle}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "stderr lacks \"${needle}\"\n--- stderr\n${err}")
      endif()
    endforeach()
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
