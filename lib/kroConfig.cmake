# The installed kro library for find_package(kro): the imported target
# kro::kro carries the headers, the static library and, for C programs, the
# C++ runtime it needs.
include("${CMAKE_CURRENT_LIST_DIR}/kroTargets.cmake")
