# The demo network (`make demo`): the test doubles of tests/support as one local network that the
# application is started against.
add_executable(qm-demo-net ${CMAKE_CURRENT_LIST_DIR}/demo_net.cpp)
target_link_libraries(qm-demo-net PRIVATE qm_test_fixtures)
target_precompile_headers(qm-demo-net REUSE_FROM qm_test_main)
# The private pool's model checks proofs with this build's pool library.
target_compile_definitions(qm-demo-net PRIVATE QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>")
add_dependencies(qm-demo-net qm_pool_ffi)

# Its test: the network started as a user starts it, each peer tried, stopped by Ctrl-C and by the
# end of the application.
add_executable(test_demo ${CMAKE_CURRENT_LIST_DIR}/demo_net_test.cpp ${CMAKE_CURRENT_LIST_DIR}/app_exit_test.cpp)
target_link_libraries(test_demo PRIVATE qm_test_main qm_test_fixtures)
target_precompile_headers(test_demo REUSE_FROM qm_test_main)
target_compile_definitions(test_demo PRIVATE QM_DEMO_NET="$<TARGET_FILE:qm-demo-net>")
add_dependencies(test_demo qm-demo-net)
target_compile_definitions(test_demo PRIVATE QM_APPLICATION="$<TARGET_FILE:quenmark>"
  QM_DEMO_PLAYER="$<TARGET_FILE:qm_demo_player>" QM_SCREENSHOTS="${CMAKE_BINARY_DIR}/screenshots")
add_dependencies(test_demo quenmark qm_demo_player)
add_test(NAME demo.network COMMAND test_demo --gtest_filter=DemoNet.*)
set_tests_properties(demo.network PROPERTIES LABELS "demo;peers" TIMEOUT 600
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QM_TEST_ENV}")
# The chains kept between runs: the network started and stopped several times.
add_test(NAME demo.kept_chains COMMAND test_demo --gtest_filter=DemoKept.*)
set_tests_properties(demo.kept_chains PROPERTIES LABELS "demo;peers" TIMEOUT 900
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QM_TEST_ENV}")

# The player: preloaded into the application program by the test below, it plays a new user in the
# window by objectName (Qt only, none of the application's own code).
add_library(qm_demo_player SHARED ${CMAKE_CURRENT_LIST_DIR}/demo_player.cpp)
target_link_libraries(qm_demo_player PRIVATE Qt6::Quick Qt6::Test)

# The application program itself, two windows in a real X server against the network: a new
# wallet gets its coins and pays the other window over the onion route only. Its windows load Qt
# WebEngine ("webengine", which the sanitizer runs read).
add_test(NAME demo.play_xvfb
         COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:test_demo> --gtest_filter=DemoPlay.*)
set_tests_properties(demo.play_xvfb PROPERTIES LABELS "demo;peers;xvfb;webengine" TIMEOUT 900
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")

# The application program's own end in a real X server: a change still on its way to the settings
# file is on disk after SIGTERM and after the window's close button. And its one window per
# settings folder: a second start brings the first forward.
add_test(NAME demo.app_exit_xvfb
         COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:test_demo>
                 --gtest_filter=*AppExit*:*AppWindowExit*:*OneWindowPerSettings*)
set_tests_properties(demo.app_exit_xvfb PROPERTIES LABELS "demo;shell;platform;xvfb" TIMEOUT 600
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
