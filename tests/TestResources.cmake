# The slots CTest shares among the tests (tests/TestSchedule.cmake says which test takes which):
# "cpus" one per processor, "waits" two per processor, "fuzzers" two. Written at configure time
# into the build folder; CTEST_RESOURCE_SPEC_FILE makes every ctest run of this build use it.
cmake_host_system_information(RESULT zyr_cpus QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR zyr_waits "2 * ${zyr_cpus}")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/ctest-resources.json)
file(WRITE ${CTEST_RESOURCE_SPEC_FILE}
     "{\"version\": {\"major\": 1, \"minor\": 0},\n"
     " \"local\": [{\"cpus\": [{\"id\": \"0\", \"slots\": ${zyr_cpus}}], "
     "\"waits\": [{\"id\": \"0\", \"slots\": ${zyr_waits}}],\n"
     "            \"fuzzers\": [{\"id\": \"0\", \"slots\": 2}]}]}\n")
