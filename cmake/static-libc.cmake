# require_static_libc(): stops configuring, naming the package to install,
# unless a static C++ executable links with the launcher's link options.
include(CheckCXXSourceCompiles)

function(require_static_libc)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${LAUNCHER_LINK_OPTIONS})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <cstdio>
int main() { return puts(\"\") < 0; }" STATIC_LIBC_LINKS)
  if(NOT STATIC_LIBC_LINKS)
    message(FATAL_ERROR
      "A static executable does not link: the static C library is missing. "
      "Install it: Debian and Ubuntu libc6-dev, Fedora and RHEL glibc-static, "
      "openSUSE glibc-devel-static.")
  endif()
endfunction()
