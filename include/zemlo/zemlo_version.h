// The version banner, printed once when the library is loaded (unless
// SC_COPYRIGHT_MESSAGE=DISABLE, as for SystemC's banner).
#ifndef ZEMLO_VERSION_H
#define ZEMLO_VERSION_H

namespace zemlo {

// The library's version text, as the banner shows it.
extern const char* const zemlo_library_version;

class zemlo_version {
 public:
  zemlo_version() {
    if (!banner_disabled()) print();
  }
  static void print();
  static bool banner_disabled();
};

extern zemlo_version zemlo_version_obj;

}  // namespace zemlo

#endif
