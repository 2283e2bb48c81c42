# The demo network (`make demo`): the test doubles of tests/support as one local network that the
# application is started against.
add_executable(qm-demo-net ${CMAKE_CURRENT_LIST_DIR}/demo_net.cpp)
target_link_libraries(qm-demo-net PRIVATE qm_test_fixtures)
target_precompile_headers(qm-demo-net REUSE_FROM qm_test_main)

# Its test: the network started as a user starts it, each peer tried, stopped by Ctrl-C and by the
# end of the application.
add_executable(test_demo ${CMAKE_CURRENT_LIST_DIR}/demo_net_test.cpp)
target_link_libraries(test_demo PRIVATE qm_test_main qm_test_fixtures)
target_precompile_headers(test_demo REUSE_FROM qm_test_main)
target_compile_definitions(test_demo PRIVATE QM_DEMO_NET="$<TARGET_FILE:qm-demo-net>")
add_dependencies(test_demo qm-demo-net)
add_test(NAME demo.network COMMAND test_demo)
set_tests_properties(demo.network PROPERTIES LABELS "demo;peers" TIMEOUT 600
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QM_TEST_ENV}")
