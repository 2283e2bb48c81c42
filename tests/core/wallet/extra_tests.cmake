# The pool binding's tests load the real pool library from the build output, and a few
# deliberately wrong ones built here from one C source.
foreach(kind shape2 noabi scripted)
  add_library(qm_pool_fake_${kind} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/core/wallet/pool_fake/pool_fake.c)
  set_target_properties(qm_pool_fake_${kind} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    C_VISIBILITY_PRESET hidden)
  string(TOUPPER ${kind} kind_upper)
  target_compile_definitions(qm_pool_fake_${kind} PRIVATE POOL_FAKE_${kind_upper})
endforeach()
add_dependencies(test_core_wallet qm_pool_ffi qm_pool_fake_shape2 qm_pool_fake_noabi qm_pool_fake_scripted)
target_compile_definitions(test_core_wallet PRIVATE
  QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>"
  QM_POOL_APP_DIR="$<TARGET_FILE_DIR:quenmark>"
  QM_POOL_FAKE_SHAPE2="$<TARGET_FILE:qm_pool_fake_shape2>"
  QM_POOL_FAKE_NOABI="$<TARGET_FILE:qm_pool_fake_noabi>"
  QM_POOL_FAKE_SCRIPTED="$<TARGET_FILE:qm_pool_fake_scripted>")
# The pool's peer tests run the pool address's model on this build's pool library.
if(TARGET test_core_wallet_peers)
  add_dependencies(test_core_wallet_peers qm_pool_ffi)
  target_compile_definitions(test_core_wallet_peers PRIVATE QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>")
endif()
