// The version banner, printed once when the library is loaded.
#ifndef ZEMLO_VERSION_H
#define ZEMLO_VERSION_H

namespace zemlo {

// The library's version text, as the banner shows it.
extern const char* const zemlo_library_version;

class zemlo_version {
 public:
  zemlo_version() { print(); }
  static void print();
};

extern zemlo_version zemlo_version_obj;

}  // namespace zemlo

#endif
