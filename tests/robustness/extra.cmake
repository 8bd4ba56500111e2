# Fixtures, corpus selection and the counting scanner shared by the robustness tests.
target_sources(test_robustness PRIVATE ${CMAKE_CURRENT_LIST_DIR}/robust_support.cpp)
