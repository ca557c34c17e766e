# The raster's fast path: the polar grid, the error bound, one vector kernel per instruction set
# (chosen at run time), the worker pool. Included from this directory's CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SLEEF REQUIRED IMPORTED_TARGET sleef)
find_package(Threads REQUIRED)

target_sources(grating PRIVATE
    fast_raster.cpp
    polar_grid.cpp
    shade_kernel_avx2.cpp
    shade_kernel_avx512.cpp
    shade_kernel_sse2.cpp
    shade_plan.cpp
    worker_pool.cpp
)
# Only these two files may use wider instructions; nothing else is built for them.
set_source_files_properties(shade_kernel_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
set_source_files_properties(shade_kernel_avx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma")
target_link_libraries(grating PRIVATE PkgConfig::SLEEF Threads::Threads)
