#include "zemlo_version.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

// Constructed after the registries of global_elements.cpp: the build lists
// that unit first, and both live in the same shared library.
namespace zemlo {

// The project's version, given by the build.
#ifndef ZEMLO_VERSION_TEXT
#error "ZEMLO_VERSION_TEXT (the project's version, such as \"3.2.3\") must be defined"
#endif
const char* const zemlo_library_version = ZEMLO_VERSION_TEXT;

// SystemC's own switches for its banner silence ours too: a program that
// asked for a quiet kernel (a sweep running thousands of points, a test
// reading the output) gets a quiet library.
bool zemlo_version::banner_disabled() {
  const char* message = std::getenv("SC_COPYRIGHT_MESSAGE");
  return (message != nullptr && std::strcmp(message, "DISABLE") == 0) ||
         std::getenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE") != nullptr;
}

void zemlo_version::print() {
  const std::string stars = " " + std::string(77, '*') + " ";
  std::cout << stars << "\n"
            << " ZemLO Library : " << zemlo_library_version << "\n"
            << " \n"
            << " Copyright (c) ZemLO developers. All rights reserved.\n"
            << " Author: the ZemLO team\n"
            << " Institution: ZemLO project\n"
            << " Department: embedded systems performance analysis\n"
            << " Release date: December 2026\n"
            << " Compilation date: " << __DATE__ << " at " << __TIME__ << "\n"
            << stars << std::endl;
}

zemlo_version zemlo_version_obj;

}  // namespace zemlo
