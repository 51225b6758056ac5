// The version banner, printed once when the library is loaded.
#ifndef ZEMLO_VERSION_H
#define ZEMLO_VERSION_H

namespace zemlo {

class zemlo_version {
 public:
  zemlo_version() { print(); }
  static void print();
};

extern zemlo_version zemlo_version_obj;

}  // namespace zemlo

#endif
