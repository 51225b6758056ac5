// A counting semaphore whose waits mark the calling task as waiting on
// synchronisation.
#ifndef ZEMLO_SEMAPHORE_H
#define ZEMLO_SEMAPHORE_H

#include <systemc>

namespace zemlo {

class semaphore : public sc_core::sc_semaphore {
 public:
  explicit semaphore(int _size) : sc_core::sc_semaphore(_size) {}
  semaphore(const char* _name, int _size) : sc_core::sc_semaphore(_name, _size) {}
  int wait() override;
};

}  // namespace zemlo

#endif
