# The installed kro library for find_package(kro): the imported targets
# kro::kro (libkro.so) and kro::kro_static (libkro.a, which brings, for C
# programs, the C++ runtime it needs), both with the headers.
include("${CMAKE_CURRENT_LIST_DIR}/kroTargets.cmake")
