# SPDX-License-Identifier: MIT
# The BMP loader's test; included from tests/CMakeLists.txt.
add_executable(test_BitmapFile ui/test_BitmapFile.cpp)
target_link_libraries(test_BitmapFile PRIVATE plexaro_ui Qt6::Test)
target_include_directories(test_BitmapFile PRIVATE ${PROJECT_SOURCE_DIR}/ui/kit common)
target_compile_definitions(test_BitmapFile PRIVATE PLEXARO_ASSETS="${PROJECT_SOURCE_DIR}/assets")
add_test(NAME test_BitmapFile COMMAND test_BitmapFile)
set_tests_properties(test_BitmapFile PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
