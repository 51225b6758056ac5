// The eight registries of FIFO channels by token type, written once: the
// token type's name in an XML description, its registry, the order in which
// a channel is looked up by name, and the lookup that task code uses.
#ifndef ZEMLO_FIFO_BUFFER_REGISTRY_H
#define ZEMLO_FIFO_BUFFER_REGISTRY_H

#include <map>
#include <stdexcept>
#include <string>

#include "global_elements.h"
#include "report.h"
#include "synch_comm/fifo_buffer.h"

namespace zemlo {

template <class T>
struct fifo_token_type;

#define ZEMLO_FIFO_TOKEN_TYPE(T, type_name, global_registry)                          \
  template <>                                                                         \
  struct fifo_token_type<T> {                                                         \
    typedef T token_t;                                                                \
    static const char* name() { return type_name; }                                  \
    static std::map<std::string, fifo_buffer<T>*>& registry() { return global_registry; } \
  };
ZEMLO_FIFO_TOKEN_TYPE(int, "int", fifo_buffer_int)
ZEMLO_FIFO_TOKEN_TYPE(unsigned int, "unsigned", fifo_buffer_uint)
ZEMLO_FIFO_TOKEN_TYPE(short, "short", fifo_buffer_short)
ZEMLO_FIFO_TOKEN_TYPE(unsigned short, "ushort", fifo_buffer_ushort)
ZEMLO_FIFO_TOKEN_TYPE(float, "float", fifo_buffer_float)
ZEMLO_FIFO_TOKEN_TYPE(double, "double", fifo_buffer_double)
ZEMLO_FIFO_TOKEN_TYPE(char, "char", fifo_buffer_char)
ZEMLO_FIFO_TOKEN_TYPE(void*, "voidp", fifo_buffer_voidp)
#undef ZEMLO_FIFO_TOKEN_TYPE

// A list of token types, for what is done to each of them in turn.
template <class... T>
struct fifo_token_type_list {
  // Calls fn(fifo_token_type<T>()) for each type in order until fn returns
  // true; whether one did.
  template <class F>
  static bool any_of(F&& fn) {
    return (fn(fifo_token_type<T>()) || ...);
  }
};
// Every token type above, in the order a channel is looked up by name.
typedef fifo_token_type_list<int, unsigned int, short, unsigned short, float, double, char, void*> fifo_token_types;

// Calls fn(fifo_token_type<T>()) for each token type, in the order a channel
// is looked up by name (int, unsigned, short, ushort, float, double, char,
// voidp), until fn returns true; whether one did.
template <class F>
bool for_each_fifo_token_type(F&& fn) {
  return fifo_token_types::any_of(fn);
}

// The channel registered under that name, whatever its token type, and the
// name of that type in *type_name; null (and *type_name untouched) when
// there is none.
inline const sc_core::sc_object* fifo_buffer_of_any_type(const std::string& channel_name,
                                                         const char** type_name = nullptr) {
  const sc_core::sc_object* found = nullptr;
  for_each_fifo_token_type([&](auto type) {
    const auto& registry = decltype(type)::registry();
    const auto it = registry.find(channel_name);
    if (it == registry.end()) return false;
    found = it->second;
    if (type_name != nullptr) *type_name = decltype(type)::name();
    return true;
  });
  return found;
}

// Name of the token type of the channel registered under that name, or null.
inline const char* fifo_buffer_token_type(const std::string& channel_name) {
  const char* type_name = nullptr;
  fifo_buffer_of_any_type(channel_name, &type_name);
  return type_name;
}

// The channel of that name and token type, for task code. A channel that is
// missing, or registered with another token type, is an error that names it
// and both types (a plain map lookup would only say "map::at").
template <class T>
fifo_buffer<T>& fifo_buffer_by_name(const std::string& channel_name) {
  auto& registry = fifo_token_type<T>::registry();
  const auto found = registry.find(channel_name);
  if (found != registry.end()) return *found->second;
  const std::string expected = fifo_token_type<T>::name();
  // The channel of that name under another token type: the report is about
  // it, at its declaration when a description declared it.
  const char* declared = nullptr;
  const sc_core::sc_object* declared_channel = fifo_buffer_of_any_type(channel_name, &declared);
  if (declared == nullptr)
    ZEMLO_ERROR(report_id::channel, "Channel " + channel_name + " of token type " + expected +
                " is used by the task code, but no channel of that name is declared.");
  else
    ZEMLO_ERROR_ABOUT(declared_channel, report_id::channel,
                      "Channel " + channel_name + " is used by the task code with token type " + expected +
                          ", but it is declared with token type " + declared + ".");
  throw std::out_of_range(channel_name);  // only reached when errors do not throw
}

}  // namespace zemlo

#endif
