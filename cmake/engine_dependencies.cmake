# The libraries the engine links, for the main build and the fuzz build alike:
# sets CADRAL_DEPENDENCIES.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
find_library(FFTW3_THREADS_LIB fftw3_threads REQUIRED)
find_library(FFTW3F_THREADS_LIB fftw3f_threads REQUIRED)
find_package(Threads REQUIRED)

set(CADRAL_DEPENDENCIES
  PkgConfig::FFTW3 ${FFTW3_THREADS_LIB} ${FFTW3F_THREADS_LIB}
  PkgConfig::SOXR PkgConfig::EBUR128 PkgConfig::RUBBERBAND Threads::Threads)
