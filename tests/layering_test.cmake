# Each layer's view of the sources lets it include its own headers and
# those of the layers below, and nothing higher: compiled alone, an include
# of a higher layer's header must fail, and fail because that header is
# not found there (MPI's headers are on the path, so a header that includes
# <mpi.h> fails for no other reason). Run by ctest with
#   -DCXX=<compiler> -DVIEWS=<build>/layer-views -DWORK=<folder>
#   -DMPI_INCLUDE=<MPI's include folders, separated by |>
set(cases
  # layer     header                        compiles
  "platform core/measurement.h NO"
  "core format/results_format.h NO"
  "core core/single_node_rates.h YES"
  "format report/report_channels.h NO"
  "format core/measurement.h YES"
  "passes report/results_file.h NO"
  "passes clock/wall_clock.h YES"
  "passes progress/progress.h YES"
  "progress passes/file_work.h NO"
  "report passes/file_work.h NO"
  "single cluster/worker_phase.h NO"
  "single report/report_channels.h YES"
  "cluster run/run_driver.h NO"
  "cluster tables/rank_tables.h YES"
  "cluster cluster/phase_report.h YES"
  "tool_text tool/results/results_run.h NO"
  "tool_results tool/statistics/comparison.h NO"
  "tool_results tool/text/text_format.h YES"
  "tool_statistics tool/output/writer.h NO"
  "tool_output tool/charts/chart.h NO"
  "tool_output tool/statistics/studied_run.h YES"
  "tool_charts tool/command/formats.h NO"
  "tool_charts tool/output/writer.h YES"
  "tool_command clock/wall_clock.h NO"
  "tool_command passes/file_work.h NO"
  "tool_command report/report_channels.h NO"
  "tool_command platform/file_tools.h YES")

string(REPLACE "|" ";" mpi_folders "${MPI_INCLUDE}")
set(mpi_flags "")
foreach(folder IN LISTS mpi_folders)
  list(APPEND mpi_flags -I "${folder}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE " " ";" case "${case}")
  list(GET case 0 layer)
  list(GET case 1 header)
  list(GET case 2 expected)
  set(source "${WORK}/${layer}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only -I "${VIEWS}/${layer}" ${mpi_flags}
                          "${source}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(status EQUAL 0)
    set(compiled YES)
  else()
    set(compiled NO)
  endif()
  if(NOT compiled STREQUAL expected)
    message(SEND_ERROR "${layer} including ${header}: compiled ${compiled}, expected ${expected}\n"
                       "${errors}")
    math(EXPR failures "${failures} + 1")
  elseif(compiled STREQUAL NO AND NOT errors MATCHES "${header}: No such file or directory|'${header}' file not found")
    message(SEND_ERROR "${layer} including ${header}: failed for another reason than the "
                       "header not found:\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering case(s) wrong")
endif()
message(STATUS "every layer sees exactly its own and the lower layers' headers")
