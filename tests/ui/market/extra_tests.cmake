# The market's pool steps (payouts, sweeps) load this build's pool library.
if(TARGET test_ui_market_peers)
  add_dependencies(test_ui_market_peers qm_pool_ffi)
  target_compile_definitions(test_ui_market_peers PRIVATE QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>")
endif()
