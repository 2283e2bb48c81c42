# Shared test helpers: a main with a Qt application (async steps need the event loop), the await
# wrapper, and the local peers (anvil, ...) that fixtures start on free loopback ports.
# Included by tests/CMakeLists.txt rather than added as a folder of its own: Qt Test defines the
# test folder per target folder, and the test programs can share a precompiled header with these
# libraries only when those definitions agree.
set(support ${CMAKE_CURRENT_LIST_DIR})
file(GLOB QM_TEST_SUPPORT CONFIGURE_DEPENDS ${support}/*.cpp ${support}/*.h)
list(FILTER QM_TEST_SUPPORT EXCLUDE REGEX "(main_(core|ui)|sandbox)\\.(cpp|h)$")

# The test main of the core programs: a Qt application in its own user-data sandbox. It needs
# nothing of the core but its bottom layer, so a layer's plain tests link that layer alone.
add_library(qm_test_sandbox STATIC ${support}/sandbox.cpp ${support}/sandbox.h)
target_include_directories(qm_test_sandbox PUBLIC ${support})
target_link_libraries(qm_test_sandbox PUBLIC Qt6::Core)
# Where the tests find their scripts and data. Only the tests know it: a path of this checkout on
# the core's compile lines would keep ccache from sharing the core between checkouts.
target_compile_definitions(qm_test_sandbox PUBLIC QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_library(qm_test_main STATIC ${support}/main_core.cpp)
target_link_libraries(qm_test_main PUBLIC qm_test_sandbox qm_base GTest::gtest GTest::gmock Qt6::Test)
# The core test programs' precompiled header (docs/house-notes.md, Build time), made here once.
target_precompile_headers(qm_test_main PRIVATE ${QM_TEST_PCH})

# The local network peers (SOCKS5, HTTP, TLS, microsocks, test certificates) without GoogleTest,
# so that benchmarks can start them too.
set(QM_TEST_PEERS socks_test_server.cpp http_test_server.cpp tls_test_server.cpp microsocks_peer.cpp
    price_test_server.cpp price_test_server.h world_test_server.cpp world_test_server.h
    test_certificates.cpp socks_test_server.h http_test_server.h tls_test_server.h microsocks_peer.h
    test_certificates.h)
set(peer_paths ${QM_TEST_PEERS})
list(TRANSFORM peer_paths PREPEND ${support}/)
list(REMOVE_ITEM QM_TEST_SUPPORT ${peer_paths})
add_library(qm_test_peers STATIC ${peer_paths})
target_include_directories(qm_test_peers PUBLIC ${support})
target_link_libraries(qm_test_peers PUBLIC Qt6::Network OpenSSL::Crypto)

# The test contracts (Solidity, compiled by solc from npm at build time).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/peers ${CMAKE_BINARY_DIR}/tests/peers)

# The fixtures (anvil, EVM, stubs, ...) are built once, for the peer programs and the UI.
add_library(qm_test_fixtures STATIC ${QM_TEST_SUPPORT})
qm_unity_build(qm_test_fixtures)
target_include_directories(qm_test_fixtures PUBLIC ${support})
target_link_libraries(qm_test_fixtures PUBLIC qm_core qm_test_sandbox qm_test_peers qm_test_contracts GTest::gtest GTest::gmock Qt6::Test)
target_compile_definitions(qm_test_fixtures PUBLIC QM_PEERS_DIR="${CMAKE_SOURCE_DIR}/tests/peers")
target_precompile_headers(qm_test_fixtures REUSE_FROM qm_test_main)

add_library(qm_test_support_ui STATIC ${support}/main_ui.cpp)
# The tests initialise Qt WebEngine themselves (main_ui.cpp), so they link it; the program does not.
target_link_libraries(qm_test_support_ui PUBLIC qm_test_sandbox qm_test_fixtures qm_ui qm_uiplugin Qt6::WebEngineQuick)
target_compile_definitions(qm_test_support_ui PUBLIC QM_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
target_precompile_headers(qm_test_support_ui PRIVATE ${QM_UI_TEST_PCH})
