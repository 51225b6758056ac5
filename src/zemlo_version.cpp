#include "zemlo_version.h"

#include <iostream>
#include <string>

// Constructed after the registries of global_elements.cpp: the build lists
// that unit first, and both live in the same shared library.
namespace zemlo {

const char* const zemlo_library_version = "323";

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
