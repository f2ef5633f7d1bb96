# SPDX-License-Identifier: MIT
# The BMP loader's test; included from tests/CMakeLists.txt.
add_executable(test_BitmapFile kit/test_BitmapFile.cpp)
target_link_libraries(test_BitmapFile PRIVATE plexaro_test_support)
target_include_directories(test_BitmapFile PRIVATE ${PROJECT_SOURCE_DIR}/ui/kit)
add_test(NAME test_BitmapFile COMMAND test_BitmapFile)
set_tests_properties(test_BitmapFile PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
